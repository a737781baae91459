/*
 * Computes check marks for a folder tree, where one integer per node holds both the file part and
 * the subfolder part of its mark. An operation changes a node's state, after which SetChildStates
 * can carry the mark down over the listed descendants and UpdateParentStates recomputes the
 * ancestors from their children. Nodes come from disk through listChildren, one level per call, so
 * a walk with NextNode sees just what has been listed so far. GetCheckedFolders turns the marks
 * into text lines and SetCheckedFolders replays such lines onto a tree that FillTree has built
 * before. TreeChanged tells a derived class that nodes or marks may have changed.
 */
#include "kit/CheckFolder.h"

#include "kit/FolderSelection.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"

#include <algorithm>

namespace CheckFolder {

// True for a partial mark too: 9, with no files of its own but some subfolders, counts, so a mark
// deep in the tree shows in the ancestors that UpdateParentStates recomputes.
bool IsMarked(int S) {
    return S == 5 || S == 6 || S == 8 || S == 9 || S == 10 || S == 12 || S == 13 || S == 14;
}
bool SubfoldersMarked(int S) {
    return S == 5 || S == 8 || S == 9 || S == 10 || S == 13 || S == 14;
}
bool FilesMarked(int S) {
    return S == 5 || S == 6 || S == 8 || S == 12 || S == 13 || S == 14;
}
bool AllSubfolders(int S) {
    return S == 5 || S == 10 || S == 14;
}
bool WithFileSelection(int S) {
    return S == 12 || S == 13 || S == 14;
}

} // namespace CheckFolder

using namespace CheckFolder;

namespace {

// The three functions from here on fix the subfolder part and let FileSelection decide the file
// part. With names chosen, "all subfolders" is 14, otherwise 5, so FileSelection must be set
// before they are called.
int AllSubfoldersState(const TjxcTreeNodeW* N) {
    return N->FileSelection.isEmpty() ? 5 : 14;
}
int ThisFolderState(const TjxcTreeNodeW* N) {
    return N->FileSelection.isEmpty() ? 6 : 12;
}
int SomeSubfoldersState(const TjxcTreeNodeW* N) {
    return N->FileSelection.isEmpty() ? 8 : 13;
}
// Swaps "all files" for "some files" and keeps the subfolder part: 5 becomes 14, 6 becomes 12, 8
// becomes 13. States without files of their own, such as 1 and 10, pass through unchanged.
int WithFileSelectionMap(int S) {
    return S == 5 ? 14 : S == 6 ? 12 : S == 8 ? 13 : S;
}
int WithoutFileSelectionMap(int S) {
    return S == 12 ? 6 : S == 13 ? 8 : S == 14 ? 5 : S;
}

// The root "/" already ends with the separator, so "home" below it becomes "/home" and not
// "//home". FindNode compares paths as text and relies on this one spelling.
QString ChildPath(const QString& Parent, const QString& Name) {
    return Parent.endsWith(u'/') ? Parent + Name : Parent + u'/' + Name;
}

// Leaving out symbolic links also keeps the tree finite, since a link to an ancestor would
// otherwise list the same folders again below itself.
bool IsListableFolder(const platform::DirEntry& E) {
    return E.info.isDirectory() && !E.info.isSymlink() && E.name != QLatin1String(".") &&
           E.name != QLatin1String("..");
}

// Whether a folder shows an expand mark: it holds a folder that would be
// listed. A folder that cannot be read has none.
bool HasSubfolders(const QString& Path) {
    platform::DirReader r;
    if (!r.open(Path)) return false;
    platform::DirEntry e;
    while (r.next(e))
        if (IsListableFolder(e)) return true;
    return false;
}

// The folder and each of its ancestors below "/", outermost first.
QStringList PathPrefixes(const QString& Path) {
    QStringList out;
    for (qsizetype i = 1; i <= Path.size(); ++i)
        if (i == Path.size() || Path[i] == u'/') out << Path.left(i);
    return out;
}

} // namespace

// ---- node operations ------------------------------------------------------

void TJxCheckFolderBase::saveFileSelection(TjxcTreeNodeW* N) {
    if (!N->FileSelection.isEmpty() && N->FileSelection != QLatin1String(FolderSelection::NoOwnFiles))
        N->SavedFileSelection = N->FileSelection;
    N->FileSelection.clear();
}

// Changes the file part alone: 1 and 12 become 6, 9 and 13 become 8, 10 and 14 become 5. The
// selection is cleared first because UpdateParentStates, when it later recomputes this node as an
// ancestor, picks "all" or "some" files by whether FileSelection is empty.
void TjxcTreeNodeW::SetAllFiles() {
    TJxCheckFolderBase::saveFileSelection(this);
    switch (State) {
    case 1:
    case 12:
        State = 6;
        break;
    case 9:
    case 13:
        State = 8;
        break;
    case 10:
    case 14:
        State = 5;
        break;
    default:
        break;
    }
    tree_->UpdateParentStates(this, false);
    tree_->TreeChanged();
}

void TjxcTreeNodeW::SetNoFiles() {
    TJxCheckFolderBase::saveFileSelection(this);
    switch (State) {
    case 5:
    case 14:
        State = 10;
        break;
    case 6:
    case 12:
        State = 1;
        break;
    case 8:
    case 13:
        State = 9;
        break;
    default:
        break;
    }
    if (HasExpandMark) {
        tree_->UpdateParentStates(this, false);
        tree_->TreeChanged();
    } else {
        // A folder without subfolders has nothing left to take part once its files are out. Its 5
        // has just become 10, and SetNoSubfolders turns that into 1. That call also updates the
        // ancestors and reports the change, so this branch does neither.
        SetNoSubfolders();
    }
}

void TjxcTreeNodeW::SetSelectedFiles() {
    switch (State) {
    case 1:
    case 6:
        State = 12;
        break;
    case 5:
    case 10:
        State = 14;
        break;
    case 8:
    case 9:
        State = 13;
        break;
    default:
        break;
    }
    tree_->UpdateParentStates(this, false);
    tree_->TreeChanged();
}

void TjxcTreeNodeW::SetAllSubfolders() {
    switch (State) {
    case 1:
    case 9:
        State = 10;
        break;
    case 6:
    case 8:
        State = 5;
        break;
    case 12:
    case 13:
        State = 14;
        break;
    default:
        break;
    }
    // Passing 5 rather than this node's own state matters for 10: "no files" is meant for this
    // folder alone, and its descendants still take part with their files. Descendants in state 12
    // or 13 become 14 and so keep their file selection.
    tree_->SetChildStates(this, 5);
    tree_->UpdateParentStates(this, false);
    tree_->TreeChanged();
}

void TjxcTreeNodeW::SetNoSubfolders() {
    switch (State) {
    case 5:
    case 8:
        State = 6;
        break;
    case 9:
    case 10:
        State = 1;
        break;
    case 13:
    case 14:
        State = 12;
        break;
    default:
        break;
    }
    tree_->SetChildStates(this, 1);
    tree_->UpdateParentStates(this, false);
    tree_->TreeChanged();
}

// ---- the tree ---------------------------------------------------------------

TJxCheckFolderBase::TJxCheckFolderBase() = default;
TJxCheckFolderBase::~TJxCheckFolderBase() = default;

// Walks without a stack: first child, else next sibling, else the next sibling of the nearest
// ancestor that has one. The position among the siblings is searched for at each step, so a step
// costs time in proportion to their number. Children listed for a node during a loop are still
// visited, provided they are added before the loop moves on from that node.
TjxcTreeNodeW* TJxCheckFolderBase::NextNode(const TjxcTreeNodeW* N) {
    if (N->ChildCount() > 0) return N->Child(0);
    while (N) {
        const TjxcTreeNodeW* p = N->Parent();
        if (!p) return nullptr;
        const auto& sib = p->children_;
        auto it = std::find_if(sib.begin(), sib.end(), [N](const auto& c) { return c.get() == N; });
        if (it != sib.end() && ++it != sib.end()) return it->get();
        N = p;
    }
    return nullptr;
}

void TJxCheckFolderBase::SetChildStates(TjxcTreeNodeW* Node, int S) {
    if (!Node) return;
    if (S <= 0) S = Node->State;
    // In pre-order the descendants follow their node directly, so the first node at the same or a
    // higher level ends the subtree.
    for (TjxcTreeNodeW* n = NextNode(Node); n && n->Level() > Node->Level(); n = NextNode(n)) {
        if (n->State == NoCheckBox) continue;
        // The node's present state picks the map. With S = 5 a descendant in state 12 becomes 14,
        // while one in state 1 becomes 5; with S = 1 both become 1.
        n->State = WithFileSelection(n->State) ? WithFileSelectionMap(S) : WithoutFileSelectionMap(S);
    }
}

// Works from the nearest ancestor upwards, because each result is an input for the next. The file
// part of an ancestor is kept and just its subfolder part is recomputed. An ancestor at 5 with
// children 5 and 1 drops to 8; an ancestor at 6 whose child becomes marked rises to 8.
void TJxCheckFolderBase::UpdateParentStates(TjxcTreeNodeW* Node, bool PromoteParents) {
    for (TjxcTreeNodeW* p = Node ? Node->Parent() : nullptr; p; p = p->Parent()) {
        if (p->State == NoCheckBox) continue;
        bool some = false, all = true;
        for (const auto& c : p->children_) {
            if (IsMarked(c->State)) some = true;
            // Anything but 5 breaks "all", including 14 and 10, since those folders do not take
            // part with all their files.
            if (c->State != 5) {
                all = false;
                if (some) break;
            }
        }
        // One fully marked child alone does not make "all subfolders": that
        // mark also covers folders made later, which nobody chose.
        if (p->ChildCount() < 2) all = false;
        // Without PromoteParents an ancestor can lose "all subfolders" here but not gain it: at 8
        // with two children at 5 it stays 8, and with PromoteParents it becomes 5.
        if (!AllSubfolders(p->State) && !PromoteParents) all = false;
        const bool files = FilesMarked(p->State);
        if (all)
            p->State = files ? AllSubfoldersState(p) : 10;
        else if (some)
            p->State = files ? SomeSubfoldersState(p) : 9;
        else
            p->State = files ? ThisFolderState(p) : 1;
    }
}

// Applies a mark as a selection line describes it; the caller sets FileSelection first. AllSub
// gives 5 or 14, or 10 when the selection is the "no own files" marker, which is then cleared
// because the state alone expresses it.
void TJxCheckFolderBase::ToggleNode(TjxcTreeNodeW* N, bool AllSub, bool PromoteParents) {
    if (AllSub) {
        if (N->FileSelection == QLatin1String(FolderSelection::NoOwnFiles)) {
            N->State = 10;
            N->FileSelection.clear();
        } else {
            N->State = AllSubfoldersState(N);
        }
    } else if (AllSubfolders(N->State)) {
        // A node that already has all its subfolders keeps them when toggled without AllSub; just
        // its file part follows the current FileSelection.
        N->State = AllSubfoldersState(N);
    } else {
        N->State = SubfoldersMarked(N->State) ? SomeSubfoldersState(N) : ThisFolderState(N);
    }
    UpdateParentStates(N, PromoteParents);
    if (AllSub) {
        // Descendants get 5 because the restriction on files, 10 or 14, concerns this folder's own
        // files and must not spread downwards.
        const int s = (N->State == 10 || N->State == 14) ? 5 : N->State;
        SetChildStates(N, s);
    }
}

void TJxCheckFolderBase::listChildren(TjxcTreeNodeW* Node) {
    Node->Listed = true;
    platform::DirReader r;
    if (!r.open(Node->Path())) return;
    std::vector<std::unique_ptr<TjxcTreeNodeW>> kids;
    platform::DirEntry e;
    while (r.next(e)) {
        if (!IsListableFolder(e)) continue;
        auto c = std::make_unique<TjxcTreeNodeW>();
        c->tree_ = this;
        c->parent_ = Node;
        c->level_ = Node->level_ + 1;
        c->path_ = ChildPath(Node->path_, e.name);
        c->Text = e.name;
        c->HasExpandMark = HasSubfolders(c->path_);
        // Folders that appear under a folder whose subfolders take part
        // come in with everything, as the mark promised.
        c->State = SubfoldersMarked(Node->State) ? AllSubfoldersState(c.get()) : 1;
        kids.push_back(std::move(c));
    }
    // A listing that broke off would look complete: show none rather than
    // some of the folders.
    if (platform::lastError() != platform::ERROR_NO_MORE_FILES) return;
    // Names that differ just in case compare equal at first, so the exact comparison decides:
    // "Data" comes before "data". This keeps the order the same from one listing to the next.
    std::sort(kids.begin(), kids.end(), [](const auto& a, const auto& b) {
        const int c = QString::compare(a->Text, b->Text, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a->Text < b->Text;
    });
    Node->children_ = std::move(kids);
}

// Does nothing once children exist, so their marks and the pointers to them survive repeated
// calls. A listing that gave no children is tried again on the next call.
void TJxCheckFolderBase::FillNode(TjxcTreeNodeW* Node) {
    if (!Node || !Node->HasExpandMark || Node->ChildCount() > 0) return;
    listChildren(Node);
    TreeChanged();
}

void TJxCheckFolderBase::ExpandNode(TjxcTreeNodeW* Node) {
    FillNode(Node);
    if (Node && Node->ChildCount() > 0) Node->Expanded = true;
    TreeChanged();
}

// Destroys the old nodes first, so pointers into the former tree are invalid afterwards. If
// RootDir is empty or not a folder, the tree stays without a root, and other methods must expect
// that.
void TJxCheckFolderBase::FillTree() {
    root_.reset();
    if (RootDir.isEmpty()) {
        TreeChanged();
        return;
    }
    platform::FileInfo fi;
    if (!platform::statTarget(RootDir, fi) || !fi.isDirectory()) {
        TreeChanged();
        return;
    }
    root_ = std::make_unique<TjxcTreeNodeW>();
    root_->tree_ = this;
    root_->Text = RootDir;
    QString p = RootDir;
    // "/data/" becomes "/data" so that path comparisons match, while "/" keeps its single slash.
    // Text still shows RootDir as given.
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    root_->path_ = p;
    root_->State = 1;
    root_->HasExpandMark = true;
    listChildren(root_.get());
    root_->HasExpandMark = root_->ChildCount() > 0;
    root_->Expanded = true;
    TreeChanged();
}

TjxcTreeNodeW* TJxCheckFolderBase::FindNode(const QString& Path, bool ListOnTheWay) {
    TjxcTreeNodeW* n = root_.get();
    if (!n) return nullptr;
    // Only the folders on the way to Path can hold it: descend through them.
    while (n) {
        if (n->Path() == Path) return n;
        const QString& np = n->Path();
        const bool onTheWay =
            Path.startsWith(np) && Path.size() > np.size() && (np.endsWith(u'/') || Path[np.size()] == u'/');
        if (!onTheWay) return nullptr;
        if (ListOnTheWay) FillNode(n);
        TjxcTreeNodeW* next = nullptr;
        for (const auto& c : n->children_) {
            const QString& cp = c->Path();
            // The character after the prefix must be a slash, otherwise "/home/ann" would be taken
            // as the way to "/home/ann2". Reading it is within bounds, because a path that starts
            // with cp and differs from it is longer.
            if (Path == cp || (Path.startsWith(cp) && Path[cp.size()] == u'/')) {
                next = c.get();
                break;
            }
        }
        n = next;
    }
    return nullptr;
}

QString TJxCheckFolderBase::lineOf(const TjxcTreeNodeW* N, bool& Ok) const {
    QString line;
    Ok = FolderSelection::LineForState(N->State, FolderSelection::PathToLineForm(N->Path()),
                                       N->ObsoleteFilesFolder, N->FileSelection, line);
    if (Ok && StoreVolumeIndependent) line = FolderSelection::VolumeIndependent(line);
    return line;
}

QStringList TJxCheckFolderBase::GetCheckedFolders() const {
    FolderSelection::TFolderSelectionList list;
    bool emitLine = true;
    for (const TjxcTreeNodeW* n = root_.get(); n;) {
        // A node at 9 gets no line, as it has no files of its own and its marked descendants
        // supply theirs. State 10 needs one, since it stands for all subfolders.
        if (FilesMarked(n->State) || n->State == 10) {
            if (emitLine) {
                bool ok = false;
                const QString line = lineOf(n, ok);
                if (ok) list.Add(line);
            }
            emitLine = false;
        }
        n = NextNode(n);
        if (!n) break;
        // A parent with all subfolders covers its children by its own line. With the root at 8,
        // child A at 5 and a folder x inside A at 5, lines are tried for the root and A but not
        // for x. Parent() is not null here, because NextNode never returns the root.
        emitLine = !AllSubfolders(n->Parent()->State);
    }
    return list.Lines();
}

void TJxCheckFolderBase::SetCheckedFolders(const QStringList& Lines) {
    UncheckAll();
    if (!root_) return;
    const QString rootPath = root_->Path();
    auto prepared = [&](const QString& L) {
        return StoreVolumeIndependent ? FolderSelection::RebaseLine(L, rootPath)
                                      : FolderSelection::NormalizeLine(L);
    };
    // First the folders on the way to every line are listed, so that the
    // marks below find their nodes and pass on to listed descendants.
    QString last;
    for (const QString& l : Lines) {
        QString p = prepared(l);
        const qsizetype lt = p.indexOf(FolderSelection::FilePartOpen);
        // The suffixes are cut from the end inwards: file part, then obsolete-files mark, then
        // all-subfolders mark. In another order an inner mark would not be at the end and would
        // stay in the path.
        if (lt >= 0) p.truncate(lt);
        if (p.endsWith(FolderSelection::ObsoleteFilesMark)) p.chop(1);
        if (p.endsWith(FolderSelection::AllSubfoldersMark)) p.chop(1);
        const QString path = FolderSelection::LineFormToPath(p);
        platform::FileInfo fi;
        // A path that cannot be examined is not skipped, so its ancestors are still listed. Just
        // an existing non-folder is passed over.
        if (platform::statPath(path, fi) && !fi.isDirectory()) continue;
        const QStringList prefixes = PathPrefixes(path);
        for (qsizetype i = 0; i + 1 < prefixes.size(); ++i) {
            if (prefixes[i] == last) continue;
            last = prefixes[i];
            if (TjxcTreeNodeW* n = FindNode(prefixes[i], true)) FillNode(n);
        }
    }
    for (const QString& l : Lines) {
        FolderSelection::TSelectionLine parsed;
        FolderSelection::ParseLine(prepared(l), parsed);
        TjxcTreeNodeW* n = FindNode(FolderSelection::LineFormToPath(parsed.Path), true);
        // A line whose folder is not in the tree has no effect, so its mark is absent from the
        // next GetCheckedFolders.
        if (!n || n->State == NoCheckBox) continue;
        n->FileSelection = parsed.HasFilePart ? parsed.FileSelection : QString();
        n->ObsoleteFilesFolder = parsed.ObsoleteFiles;
        ToggleNode(n, parsed.AllSubfolders, false);
        if (!parsed.AllSubfolders && SubfoldersMarked(n->State)) ExpandNode(n);
    }
    // Opens the folders with partly marked subfolders so that the marks below them can be seen.
    for (TjxcTreeNodeW* n = root_.get(); n; n = NextNode(n))
        if (n->State == 8 || n->State == 9 || n->State == 13) ExpandNode(n);
    TreeChanged();
}

void TJxCheckFolderBase::CheckAll() {
    for (TjxcTreeNodeW* n = root_.get(); n; n = NextNode(n)) {
        if (n->State == 1 || n->State == 6 || n->State == 8 || n->State == 9 || n->State == 10)
            n->State = 5;
        else if (n->State == 12 || n->State == 13)
            n->State = 14;
    }
    TreeChanged();
}

// Nodes without a check box keep their -1. Current selections move to SavedFileSelection, which
// replaces what was saved there.
void TJxCheckFolderBase::UncheckAll() {
    for (TjxcTreeNodeW* n = root_.get(); n; n = NextNode(n)) {
        if (n->State > 0) n->State = 1;
        if (!n->FileSelection.isEmpty()) {
            n->SavedFileSelection = n->FileSelection;
            n->FileSelection.clear();
        }
    }
    TreeChanged();
}

void TJxCheckFolderBase::ResetFileSelections() {
    for (TjxcTreeNodeW* n = root_.get(); n; n = NextNode(n)) {
        if (n->FileSelection.isEmpty()) continue;
        // Dropping the selection widens the mark: 12 becomes 6, 13 becomes 8 and 14 becomes 5, so
        // a folder with some files chosen then takes part with all of them.
        n->State = WithoutFileSelectionMap(n->State);
        n->SavedFileSelection = n->FileSelection;
        n->FileSelection.clear();
    }
    TreeChanged();
}

bool TJxCheckFolderBase::AllChecked() const {
    if (!root_) return false;
    for (const TjxcTreeNodeW* n = root_.get(); n; n = NextNode(n))
        if (n->State != 5) return false;
    return true;
}

// Marks the folders that both trees have in common. The roots are paired whatever their names;
// deeper nodes need the same name and level and, from level 2 on, a parent of the same name. Both
// trees lose their former marks first, and folders without a partner are not toggled themselves.
void TJxCheckFolderBase::MatchFolders(TJxCheckFolderBase& Other) {
    if (!root_) return;
    UncheckAll();
    Other.UncheckAll();
    for (TjxcTreeNodeW* n = root_.get(); n; n = NextNode(n)) {
        if (n->Level() == 0) {
            ToggleNode(n, false, false);
            if (Other.root_) Other.ToggleNode(Other.root_.get(), false, false);
            continue;
        }
        TjxcTreeNodeW* m = Other.root_.get();
        for (; m; m = NextNode(m)) {
            if (m->Text != n->Text || m->Level() != n->Level() || !m->Parent()) continue;
            if (n->Level() >= 2 && m->Parent()->Text != n->Parent()->Text) continue;
            break;
        }
        if (!m) continue;
        // Opening a branch in both trees when either shows it open lets its children be compared
        // one by one. Children newly listed under n are reached later by the same loop.
        if (n->Expanded && !m->Expanded)
            Other.ExpandNode(m);
        else if (m->Expanded && !n->Expanded)
            ExpandNode(n);
        const bool collapsed = !n->Expanded;
        // A closed folder is marked with its whole subtree. An open one gets its own files first,
        // state 6, and rises to 8 when a matching child is marked later in the walk.
        ToggleNode(n, collapsed, false);
        Other.ToggleNode(m, collapsed, false);
    }
    TreeChanged();
    Other.TreeChanged();
}

void TJxCheckFolderBase::ClickStateIcon(TjxcTreeNodeW* N) {
    if (!N || N->State == NoCheckBox) return;
    switch (N->State) {
    case 1:
    case 8:
    case 9:
    case 10:
    case 13:
        // With IncludeSubfolders a click switches the whole branch: a partial state goes to 5, or
        // from 13 to 14 to keep the chosen files, and a node at 5, 6, 12 or 14 goes to 1. Without
        // it, a click changes the file part through SetAllFiles or SetNoFiles.
        if (IncludeSubfolders) {
            if (N->State == 13) {
                N->State = 14;
            } else {
                N->State = 5;
                saveFileSelection(N);
            }
        } else if (FilesMarked(N->State)) {
            N->SetNoFiles();
        } else {
            N->SetAllFiles();
        }
        break;
    case 5:
    case 6:
    case 12:
    case 14:
        if (IncludeSubfolders) {
            N->State = 1;
            saveFileSelection(N);
        } else {
            N->SetNoFiles();
        }
        break;
    default:
        break;
    }
    if (IncludeSubfolders) {
        UpdateParentStates(N, false);
        // The 0 hands down the node's own state, which is 1, 5 or 14 here. From 14, descendants
        // without a file selection get 5, so the restriction does not spread.
        SetChildStates(N, 0);
    }
    TreeChanged();
}

void TJxCheckFolderBase::ClickText(TjxcTreeNodeW* N) {
    if (!N || N->State == NoCheckBox) return;
    if (FilesMarked(N->State)) {
        // With subfolders below, a click on the text switches the file part and leaves the
        // subfolder marks. A folder without them has just its files to offer, so it goes straight
        // between 1 and 5.
        if (N->HasExpandMark)
            N->SetNoFiles();
        else
            N->State = 1;
    } else {
        if (N->HasExpandMark)
            N->SetAllFiles();
        else
            N->State = 5;
    }
    TreeChanged();
}

void TJxCheckFolderBase::RefreshTree() {
    // The lines must be taken before FillTree, which destroys the nodes holding the marks. Folders
    // that have disappeared since lose their marks, and SavedFileSelection is not carried over.
    const QStringList kept = GetCheckedFolders();
    FillTree();
    SetCheckedFolders(kept);
}
