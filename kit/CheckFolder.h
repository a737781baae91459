#pragma once
// The marks of a check-box folder tree and how they travel between a folder,
// its ancestors and its descendants, without any widget: the tree window
// (ui/widgets/JxCheckFolderW.h) draws these nodes, and the tests drive
// them on real folders.
//
// A mark records separately whether a folder's own files take part (all,
// some = a file selection, none) and whether its subfolders do (all, some,
// none):
//   1 none/none  5 all/all  6 all/none  8 all/some  9 none/some  10 none/all
//   12 some/none 13 some/some 14 some/all; -1 has no check box.
// Folders are listed lazily, one level at a time; symbolic links are never
// listed and a folder that cannot be read has no children.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace CheckFolder {

enum : int {
    NoCheckBox = -1,
    Unmarked = 1,
    AllFilesAllFolders = 5,
    AllFilesOnly = 6,
    AllFilesSomeFolders = 8,
    SomeFoldersOnly = 9,
    AllFoldersOnly = 10,
    SomeFilesOnly = 12,
    SomeFilesSomeFolders = 13,
    SomeFilesAllFolders = 14,
};

bool IsMarked(int State);
bool SubfoldersMarked(int State);
bool FilesMarked(int State);
bool AllSubfolders(int State);
bool WithFileSelection(int State);

} // namespace CheckFolder

class TJxCheckFolderBase;

class TjxcTreeNodeW {
public:
    QString Text;
    int State = CheckFolder::Unmarked;
    // Names joined by "|"; "|" alone = none of its own files; empty = none.
    QString FileSelection;
    QString SavedFileSelection;
    bool ObsoleteFilesFolder = false;
    // The folder has subfolders (or may have: listing decides).
    bool HasExpandMark = false;
    bool Expanded = false;
    bool Listed = false;

    TjxcTreeNodeW* Parent() const { return parent_; }
    int Level() const { return level_; }
    const QString& Path() const { return path_; }
    int ChildCount() const { return int(children_.size()); }
    TjxcTreeNodeW* Child(int I) const { return children_[size_t(I)].get(); }
    TJxCheckFolderBase* Tree() const { return tree_; }

    // Context-menu operations on this folder.
    void SetAllFiles();
    void SetNoFiles();
    // FileSelection already holds the chosen names.
    void SetSelectedFiles();
    void SetAllSubfolders();
    void SetNoSubfolders();

private:
    friend class TJxCheckFolderBase;
    TJxCheckFolderBase* tree_ = nullptr;
    TjxcTreeNodeW* parent_ = nullptr;
    int level_ = 0;
    QString path_;
    std::vector<std::unique_ptr<TjxcTreeNodeW>> children_;
};

class TJxCheckFolderBase {
public:
    TJxCheckFolderBase();
    virtual ~TJxCheckFolderBase();

    QString RootDir;
    bool IncludeSubfolders = false;
    bool StoreVolumeIndependent = false;

    TjxcTreeNodeW* Root() const { return root_.get(); }
    // Pre-order successor of Node among the listed nodes.
    static TjxcTreeNodeW* NextNode(const TjxcTreeNodeW* Node);
    // The listed node of Path (exact), or null; with ListOnTheWay the
    // folders on the way are listed first.
    TjxcTreeNodeW* FindNode(const QString& Path, bool ListOnTheWay);

    QStringList GetCheckedFolders() const;
    void SetCheckedFolders(const QStringList& Lines);
    void FillTree();
    void CheckAll();
    void UncheckAll();
    void ResetFileSelections();
    void MatchFolders(TJxCheckFolderBase& Other);
    void UpdateParentStates(TjxcTreeNodeW* Node, bool PromoteParents);
    // State 0 or less: the node's own.
    void SetChildStates(TjxcTreeNodeW* Node, int State);
    bool AllChecked() const;
    void ToggleNode(TjxcTreeNodeW* Node, bool AllSubfoldersMark, bool PromoteParents);
    // Lists the node's children once (folders, hidden ones included).
    void FillNode(TjxcTreeNodeW* Node);
    // Marks the node listed and expanded (the window shows it open).
    void ExpandNode(TjxcTreeNodeW* Node);
    // A click on the node's check box, on its text.
    void ClickStateIcon(TjxcTreeNodeW* Node);
    void ClickText(TjxcTreeNodeW* Node);
    // Lists anew, keeping the marks.
    void RefreshTree();

protected:
    // After an operation changed nodes or marks: the window redraws.
    virtual void TreeChanged() {}

private:
    friend class TjxcTreeNodeW;
    void listChildren(TjxcTreeNodeW* Node);
    static void saveFileSelection(TjxcTreeNodeW* Node);
    QString lineOf(const TjxcTreeNodeW* Node, bool& Ok) const;
    std::unique_ptr<TjxcTreeNodeW> root_;
};
