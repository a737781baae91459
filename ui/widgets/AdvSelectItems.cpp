/*
 * Shows two check-box folder trees side by side, fills their marks from one selection text and
 * turns the marks back into such a text. The constructor only builds and wires the controls;
 * Profile, ExpandPath and SelectionText must be set before showing, because FormShow reads them
 * and loads both trees through RefreshFolders. Each side's shown flag then decides whether
 * GetSelectionText asks the tree or answers the stored half. Menu clicks act on the current node
 * of their own tree. Closing with OK does not write SelectionText, so a caller fetches the result
 * with GetSelectionText.
 */
#include "ui/widgets/AdvSelectItems.h"

#include "base/KrutilsPaths.h"
#include "kit/FolderSelection.h"
#include "kit/Progress.h"
#include "ui/widgets/AdvSelectFiles.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/ScreenMetrics.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QResizeEvent>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace {

using namespace FolderSelection;

// Layout at the first window size. The right tree starts where the left one ends (8 + 336 = 344)
// and itself ends at 680, which leaves 8 of the 688 wide tab control free. Change these together.
constexpr int DesignWidth = 696;
constexpr int DesignHeight = 440;
constexpr int TreeTop = 88;
constexpr int LeftTreeLeft = 8;
constexpr int RightTreeLeft = 344;
constexpr int TreeWidth = 336;

// Converts a length designed for 96 dpi to the current dpi. Adding 48, half the divisor, rounds to
// nearest instead of down: at 144 dpi a length of 1 gives (144 + 48) / 96 = 2.
int scaled(int V) {
    return (V * ScreenMetrics::LogicalDpi() + 48) / 96;
}

// The accessible name is taken after the replacement, so a screen reader gets the same single "&"
// that is displayed.
QLabel* label(const QString& Text, QWidget* Parent) {
    // "&&" of the designed captions is one "&" on the screen.
    auto* l = new QLabel(QString(Text).replace(QStringLiteral("&&"), QStringLiteral("&")), Parent);
    l->setAccessibleName(l->text());
    return l;
}

// A URL's user and password are never shown in the path fields.
QString withoutCredentials(const QString& Path) {
    // Local paths come back untouched, so an "@" in a folder name survives.
    if (!Krutils::IsRemoteURL(Path)) return Path;
    const qsizetype scheme = Path.indexOf(QStringLiteral("://"));
    if (scheme < 0) return Path;
    // The search for "@" ends at the first slash after the host, which keeps an "@" further down
    // the path. Without such a slash the whole text is searched.
    const qsizetype hostEnd = Path.indexOf(u'/', scheme + 3);
    const qsizetype at = Path.lastIndexOf(u'@', hostEnd < 0 ? -1 : hostEnd);
    if (at <= scheme) return Path;
    return Path.left(scheme + 3) + Path.mid(at + 1);
}

// Empty entries are dropped, so an empty half yields no lines instead of one nameless folder.
QStringList linesOf(const QString& CommaText) {
    QStringList lines = ReadCommaText(CommaText);
    lines.removeAll(QString());
    return lines;
}

} // namespace

TFAdvSelectItems::TFAdvSelectItems(QWidget* Owner) : tKrForm(QStringLiteral("FAdvSelectItems"), Owner) {
    setWindowTitle(QStringLiteral("Auswahl der zu synchronisiernden Ordner und Dateien"));
    setAccessibleName(windowTitle());
    setToolTip(QStringLiteral("Bitte nutzen Sie das Kontextmenü (rechte Maustaste),\r\num die Dateien "
                              "eines Ordners auszuwählen."));
    RestorePlacement = false;
    SavePlacementOnHide = false;

    PageControl1 = new QTabWidget(this);
    PageControl1->setAccessibleName(QStringLiteral("Ordneransicht links/rechts"));
    tsLeftRightView = new QWidget;
    PageControl1->addTab(tsLeftRightView, QStringLiteral("Ordneransicht links/rechts"));
    QWidget* p = tsLeftRightView;

    lbEitherSide = label(
        QStringLiteral(
            "Hinweis: es genügt, die Ordner auf einer Seite auszuwählen. Nur wennn keine der beiden "
            "Seiten alle gewünschten Ordner enthält,\r\nmüssen beide Seiten verwenden. Wenn ein Ordner mit "
            "Sinnbild für \"alle Unterordner\" ausgewählt ist, gilt die Auswahl für alle jetzigen \r\nund "
            "zukünftigen Unterordner, auch für die von der anderen Seite."),
        p);
    lbEitherSide->setStyleSheet(QStringLiteral("color: maroon"));
    QFont small = lbEitherSide->font();
    small.setPointSize(7);
    lbEitherSide->setFont(small);
    lbEitherSide->setGeometry(8, 2, 680, 42);

    cbSubfolders = new QCheckBox(QStringLiteral("Unterordner beim Setzen von Häkchen miteinbeziehen"), p);
    cbSubfolders->setAccessibleName(cbSubfolders->text());
    cbSubfolders->setChecked(true);
    cbSubfolders->setGeometry(8, 44, 400, 18);
    connect(cbSubfolders, &QCheckBox::clicked, this, [this] { cbSubfoldersClick(); });

    lbLeftPath = label(QStringLiteral("Linker Stammpfad:"), p);
    lbLeftPath->move(LeftTreeLeft, 67);
    lbLeftPath->adjustSize();
    edLeftPath = new QLineEdit(p);
    edLeftPath->setAccessibleName(lbLeftPath->text());
    edLeftPath->setReadOnly(true);
    lbRightPath = label(QStringLiteral("Rechter Stammpfad:"), p);
    lbRightPath->move(RightTreeLeft, 67);
    lbRightPath->adjustSize();
    edRightPath = new QLineEdit(p);
    edRightPath->setAccessibleName(lbRightPath->text());
    edRightPath->setReadOnly(true);

    LeftTree = new TJxCheckFolderW(p);
    LeftTree->setAccessibleName(QStringLiteral("Linker Ordnerbaum"));
    RightTree = new TJxCheckFolderW(p);
    RightTree->setAccessibleName(QStringLiteral("Rechter Ordnerbaum"));
    for (TJxCheckFolderW* t : {LeftTree, RightTree}) {
        // Stays off until FormShow copies the check box into the trees. The box emits clicked for
        // the user only, not for setChecked above, so the first RefreshFolders applies the stored
        // marks with this flag off.
        t->IncludeSubfolders = false;
        t->StoreVolumeIndependent = true;
        t->setContextMenuPolicy(Qt::CustomContextMenu);
    }
    lbNoLeftTree = label(QStringLiteral("Folder tree not available for this side."), p);
    lbNoRightTree = label(QStringLiteral("Folder tree not available for this side."), p);
    lbNoLeftTree->hide();
    lbNoRightTree->hide();

    // The legend: the pictures of the marks a user meets most.
    legend_ = new QWidget(p);
    lbLegend = label(QStringLiteral("Legende:"), legend_);
    lbLegend->move(3, 2);
    struct LegendEntry {
        int State;
        const char* Name;
        const char* Text;
    };
    // State is the number handed to StateIcon for the picture. The order matters: the first three
    // entries fill the upper row, the rest the lower one.
    static const LegendEntry entries[] = {
        {6, "lbAllFiles", "alle Dat."},
        {5, "lbAllFilesAndSubfolders", "alle Dateien && Ordner"},
        {8, "lbAllFilesSomeSubfolders", "alle Dat., einige Ordner"},
        {10, "lbAllSubfolders", "alle Ordner"},
        {12, "lbSomeFiles", "einige Dat."},
        {14, "lbSomeFilesAllFolders", "einige Dateien, alle Ordn."},
    };
    int x = 60, row = 0, widest = 0;
    for (const LegendEntry& e : entries) {
        // Compares addresses to notice the fourth entry, where the second row begins at the left
        // start again.
        if (row == 0 && &e == &entries[3]) {
            row = 1;
            x = 60;
        }
        const int y = 2 + row * 18;
        auto* pic = new QLabel(legend_);
        pic->setPixmap(TJxCheckFolderW::StateIcon(e.State).pixmap(16, 16));
        pic->setGeometry(x, y, 16, 16);
        auto* l = label(QString::fromUtf8(e.Text), legend_);
        l->setObjectName(QString::fromLatin1(e.Name));
        pic->setAccessibleName(l->accessibleName());
        l->adjustSize();
        l->move(x + 18, y);
        // Advances past the picture with its gap (18), the text and 16 of spacing: a text 50 wide
        // moves x from 60 to 144. The widest row then sets the width of the legend.
        x += 18 + l->width() + 16;
        widest = std::max(widest, x);
    }
    legend_->resize(widest, 38);

    auto button = [this](const char* Caption) {
        auto* b = new TKrButton(QString::fromUtf8(Caption), this);
        // Without this a focused button would take over the Enter key; now Enter stays with btOK,
        // the only default button.
        b->setAutoDefault(false);
        return b;
    };
    btAll = button("&Alle");
    btNone = button("&Keine");
    btResetFiles = button("Dateiauswahl zurücksetzen");
    btMatchingFolders = button("Ordner auf beiden Seiten");
    btRefresh = button("A&ktualisieren");
    btOK = button("&OK");
    btCancel = button("A&bbrechen");
    btOK->setDefault(true);
    QFont bf = btResetFiles->font();
    bf.setPointSize(7);
    btResetFiles->setFont(bf);
    btMatchingFolders->setFont(bf);
    connect(btAll, &QPushButton::clicked, this, [this] { btAllClick(); });
    connect(btNone, &QPushButton::clicked, this, [this] { btNoneClick(); });
    connect(btResetFiles, &QPushButton::clicked, this, [this] { btResetFilesClick(); });
    connect(btMatchingFolders, &QPushButton::clicked, this, [this] { btMatchingFoldersClick(); });
    connect(btRefresh, &QPushButton::clicked, this, [this] { btRefreshClick(); });
    // The result codes are 1 for OK and 2 for Cancel.
    connect(btOK, &QPushButton::clicked, this, [this] { done(1); });
    connect(btCancel, &QPushButton::clicked, this, [this] { done(2); });

    // The two context menus, alike; their items act on their own tree.
    auto makeMenu = [this](bool Left, QAction** Items) {
        auto* m = new QMenu(this);
        m->setAccessibleName(Left ? QStringLiteral("Menü des linken Ordnerbaums")
                                  : QStringLiteral("Menü des rechten Ordnerbaums"));
        // Indexed by TMenuItem, so captions and enum must keep the same order and count.
        static const char* const captions[miCount] = {
            "no folder selected", "&Alle Dateien",     "Ausge&wählte Dateien...",
            "&Keine Dateien",     "A&lle Unterordner", "Ausgewählte Unterordner",
            "K&eine Unterordner", "&Normaler Ordner",  "Ordner für &veraltete Dateien"};
        QActionGroup* group = nullptr;
        for (int i = 0; i < miCount; ++i) {
            // These three items each open a section with a group of its own. Action groups are
            // exclusive by default, so one choice each for files, subfolders and folder kind can
            // be checked at a time. The first group exists before it is used, because miAllFiles
            // directly follows the heading.
            if (i == miAllFiles || i == miAllSubfolders || i == miNormalFolder) {
                m->addSeparator();
                group = new QActionGroup(m);
            }
            QAction* a = m->addAction(QString::fromUtf8(captions[i]));
            if (i != miWhichFolder) {
                a->setCheckable(true);
                group->addAction(a);
                // Connected to triggered, not toggled: the setChecked calls in TreeViewMenuPopup
                // do not emit triggered, so preparing the menu never changes a node.
                connect(a, &QAction::triggered, this, [this, Left, i] { menuItemClick(Left, TMenuItem(i)); });
            } else {
                // The heading only displays the folder name; it belongs to no group and cannot be
                // chosen.
                a->setEnabled(false);
            }
            Items[i] = a;
        }
        // aboutToShow comes before the menu appears, so the items match the current node each time
        // it opens.
        connect(m, &QMenu::aboutToShow, this, [this, Left] { TreeViewMenuPopup(Left); });
        return m;
    };
    pmLeftTreeViewMenu = makeMenu(true, leftItems_);
    pmRightTreeViewMenu = makeMenu(false, rightItems_);
    for (bool left : {true, false}) {
        TJxCheckFolderW* t = treeOf(left);
        QMenu* m = left ? pmLeftTreeViewMenu : pmRightTreeViewMenu;
        // A right click selects the folder under the mouse first.
        connect(t, &QWidget::customContextMenuRequested, this, [t, m](const QPoint& Pos) {
            // A click beside the items leaves the current item as it is, and the menu then acts on
            // that one.
            if (QTreeWidgetItem* item = t->itemAt(Pos)) t->setCurrentItem(item);
            m->popup(t->viewport()->mapToGlobal(Pos));
        });
    }

    const int w = scaled(DesignWidth), h = scaled(DesignHeight);
    resize(w, h);
    setMinimumSize(w, h);
    // The first size is both the lower limit and the zero point for growth in layoutControls, so
    // it must be stored before that call.
    w0_ = w;
    h0_ = h;
    setSizeGripEnabled(true);
    layoutControls();
}

// Defined here because the header only forward-declares TFAdvSelectFiles, and the unique_ptr needs
// the complete type to delete it.
TFAdvSelectItems::~TFAdvSelectItems() = default;

QAction* TFAdvSelectItems::MenuAction(bool Left, TMenuItem Item) const {
    return Left ? leftItems_[Item] : rightItems_[Item];
}

void TFAdvSelectItems::resizeEvent(QResizeEvent* Event) {
    tKrForm::resizeEvent(Event);
    layoutControls();
}

// The window grows from its first size only; the extra width is shared
// equally by the two trees and their path fields.
void TFAdvSelectItems::layoutControls() {
    const int w = std::max(width(), w0_), h = std::max(height(), h0_);
    // Half of the extra width goes to each tree. A window 100 wider gives g = 50: the trees become
    // 386 wide and the right one moves to 394, again exactly where the left one ends.
    const int g = (w - w0_) / 2;
    const int buttonsTop = h - 32;
    PageControl1->setGeometry(4, 4, w - 8, buttonsTop - 8);
    // The tab bar takes its height from the page. The legend sits at the bottom of what remains,
    // and the trees fill the space between TreeTop and the legend.
    const int pageH = PageControl1->height() - PageControl1->tabBar()->height() - 4;
    const int legendTop = pageH - 40;
    legend_->move(3, legendTop);
    const int treeH = legendTop - TreeTop - 6;
    const int treeW = TreeWidth + g;
    LeftTree->setGeometry(LeftTreeLeft, TreeTop, treeW, treeH);
    RightTree->setGeometry(RightTreeLeft + g, TreeTop, treeW, treeH);
    // Must come before edRightPath is placed, which reads this label's geometry.
    lbRightPath->move(RightTree->x(), lbRightPath->y());
    // QRect::right() is the last pixel inside, so adding 4 leaves a gap of 3, which is subtracted
    // here to end the field flush with the tree. With a label 100 wide at 8 and a tree 336 wide,
    // the field starts at 111, is 233 wide and ends at 344.
    const int edW = treeW - lbLeftPath->width() - 3;
    edLeftPath->setGeometry(lbLeftPath->geometry().right() + 4, 64, edW, 21);
    edRightPath->setGeometry(lbRightPath->geometry().right() + 4, 64, treeW - lbRightPath->width() - 3, 21);
    lbNoLeftTree->setGeometry(LeftTree->x() + 8, TreeTop + 8, treeW - 16, 20);
    lbNoRightTree->setGeometry(RightTree->x() + 8, TreeTop + 8, treeW - 16, 20);
    int x = 8;
    for (TKrButton* b : {btAll, btNone, btResetFiles, btMatchingFolders, btRefresh}) {
        const int bw = (b == btResetFiles || b == btMatchingFolders) ? 132 : b == btRefresh ? 90 : 60;
        b->SetBounds(x, buttonsTop, bw, 23);
        x += bw + 6;
    }
    btCancel->SetBounds(w - 8 - 75, buttonsTop, 75, 23);
    // Placed from the right edge: 8 margin, Cancel, a gap of 6, then OK to its left.
    btOK->SetBounds(w - 8 - 75 - 6 - 75, buttonsTop, 75, 23);
}

// The path for file access, with macros expanded. FormShow displays the unexpanded path instead.
QString TFAdvSelectItems::basePath(bool Left) const {
    const QString raw = Left ? Profile.LeftPath : Profile.RightPath;
    return ExpandPath ? ExpandPath(raw) : raw;
}

void TFAdvSelectItems::FormShow() {
    edLeftPath->setText(withoutCredentials(Profile.LeftPath));
    edRightPath->setText(withoutCredentials(Profile.RightPath));
    // Comes before the check box is passed on, so on the first show the stored marks are applied
    // with IncludeSubfolders still off.
    RefreshFolders();
    cbSubfoldersClick();
    btOK->setFocus();
}

// Loads one tree and records in leftShown_ or rightShown_ whether it has a root. A remote path, a
// tree without a root and an exception all end alike: the tree is hidden and its "not available"
// label takes its place.
void TFAdvSelectItems::fillSide(bool Left) {
    TJxCheckFolderW* tree = treeOf(Left);
    bool& shown = Left ? leftShown_ : rightShown_;
    // Reset first, so a failure during the refresh cannot leave the flag of an earlier load
    // standing.
    shown = false;
    const QString path = Left ? Profile.LeftPath : Profile.RightPath;
    tree->RootDir.clear();
    try {
        if (!Krutils::IsRemoteURL(path)) {
            tree->RootDir = Krutils::NormalizePath(basePath(Left));
            tree->FillTree();
            shown = tree->Root() != nullptr;
        }
    } catch (const std::exception&) {
        shown = false;
    }
    // Fills again from an empty RootDir, so that a failed attempt does not leave its root behind
    // in the hidden tree.
    if (!shown) {
        tree->RootDir.clear();
        tree->FillTree();
    }
    tree->setVisible(shown);
    (Left ? lbNoLeftTree : lbNoRightTree)->setVisible(!shown);
}

void TFAdvSelectItems::RefreshFolders() {
    TFProgress::StartCount(nullptr, 5, false, true);
    if (TFProgress* pw = Progress::ProgressForm()) {
        pw->Controls.Caption = QStringLiteral("Ordner werden eingelesen");
        pw->Refresh();
    }
    TFProgress::UpdateProgress(nullptr, 1);
    fillSide(true);
    TFProgress::UpdateProgress(nullptr, 2);
    fillSide(false);
    TFProgress::UpdateProgress(nullptr, 3);
    // Matching compares the two trees with each other and therefore needs both.
    btMatchingFolders->setEnabled(leftShown_ && rightShown_);

    storedLeft_.clear();
    storedRight_.clear();
    try {
        const TSplitSelectionText split = SplitSelectionText(SelectionText);
        // A legacy text is resolved against both base paths first, while a text of two halves is
        // split and applied directly. Any other kind sets no marks here and leaves the stored
        // halves empty.
        if (split.Kind == TSelectionTextKind::Legacy) {
            applyLegacySelection(SelectionText);
        } else if (split.Kind == TSelectionTextKind::Halves) {
            // Both halves are kept before any tree is touched, so an unshown side can still answer
            // its half if applying the other one throws.
            storedLeft_ = split.Left;
            storedRight_ = split.Right;
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            if (leftShown_) LeftTree->SetCheckedFolders(linesOf(split.Left));
            TFProgress::UpdateProgress(nullptr, 4);
            if (rightShown_) RightTree->SetCheckedFolders(linesOf(split.Right));
            QGuiApplication::restoreOverrideCursor();
        }
    } catch (const std::exception&) {
        // What was applied so far stays.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }
    TFProgress::StopProgress(Progress::FProgress);
}

void TFAdvSelectItems::applyLegacySelection(const QString& Text) {
    const TLegacyLines lines =
        ResolveLegacySelection(Text, basePath(true), basePath(false), Profile.IncludeSubfolders);
    // Kept in the comma-text form of the halves, so even an unshown side answers in the new format
    // once a legacy text was read.
    storedLeft_ = WriteCommaText(lines.Left);
    storedRight_ = WriteCommaText(lines.Right);
    if (leftShown_) LeftTree->SetCheckedFolders(lines.Left);
    if (rightShown_) RightTree->SetCheckedFolders(lines.Right);
}

// Joins the halves of both sides, or answers EverythingText when that says the same. It goes by
// the shown flags, not by widget visibility, and so also works while the dialog is hidden.
QString TFAdvSelectItems::GetSelectionText() const {
    // A side without a tree answers its stored half, never "everything" nor
    // "nothing" on the user's behalf.
    const QString l = leftShown_ ? WriteCommaText(LeftTree->GetCheckedFolders()) : storedLeft_;
    const QString r = rightShown_ ? WriteCommaText(RightTree->GetCheckedFolders()) : storedRight_;
    if (leftShown_ && rightShown_) {
        const bool a = LeftTree->AllChecked(), b = RightTree->AllChecked();
        // Everything means both trees fully checked, or one fully checked and the other without
        // any entry. Left full and right empty gives EverythingText; left full with a single
        // folder listed on the right keeps the two halves.
        if ((a && (b || r.isEmpty())) || (b && (a || l.isEmpty())))
            return QString::fromLatin1(EverythingText);
    }
    return l + HalfSeparator + r;
}

void TFAdvSelectItems::btAllClick() {
    LeftTree->CheckAll();
    RightTree->CheckAll();
}

void TFAdvSelectItems::btNoneClick() {
    LeftTree->UncheckAll();
    RightTree->UncheckAll();
}

void TFAdvSelectItems::btResetFilesClick() {
    for (TJxCheckFolderW* t : {LeftTree, RightTree}) {
        // One try per tree, so a failure in the left tree does not keep the right one from being
        // reset.
        try {
            t->ResetFileSelections();
        } catch (const std::exception&) {
        }
    }
}

void TFAdvSelectItems::btMatchingFoldersClick() {
    LeftTree->MatchFolders(*RightTree);
}

void TFAdvSelectItems::btRefreshClick() {
    // The marks must be read before RefreshFolders, which refills the trees and clears the stored
    // halves. An unshown side's half travels through this text and is stored again from it.
    SelectionText = GetSelectionText();
    RefreshFolders();
    // The text for everything lists no folders to restore, so the marks are set on both trees
    // here.
    if (SelectionText == QLatin1String(EverythingText)) btAllClick();
}

void TFAdvSelectItems::cbSubfoldersClick() {
    LeftTree->IncludeSubfolders = cbSubfolders->isChecked();
    RightTree->IncludeSubfolders = cbSubfolders->isChecked();
}

// Null when the tree has no current item; callers must check.
static TjxcTreeNodeW* selectedNode(TJxCheckFolderW* Tree) {
    QTreeWidgetItem* item = Tree->currentItem();
    return item ? Tree->NodeOf(item) : nullptr;
}

void TFAdvSelectItems::TreeViewMenuPopup(bool Left) {
    TJxCheckFolderW* tree = treeOf(Left);
    QAction* const* items = Left ? leftItems_ : rightItems_;
    TjxcTreeNodeW* node = selectedNode(tree);
    if (!node) {
        for (int i = 0; i < miCount; ++i)
            items[i]->setEnabled(false);
        items[miWhichFolder]->setText(QStringLiteral("no folder selected"));
        return;
    }
    // Enables all items again first, since an earlier popup may have disabled some.
    for (int i = 0; i < miCount; ++i)
        items[i]->setEnabled(i != miWhichFolder);
    items[miWhichFolder]->setText(node->Text);
    using namespace CheckFolder;
    if (!FilesMarked(node->State))
        items[miNoFiles]->setChecked(true);
    else if (WithFileSelection(node->State))
        items[miSelectFiles]->setChecked(true);
    else
        items[miAllFiles]->setChecked(true);
    // "Selected subfolders" describes a state and is not a command: menuItemClick has no case for
    // it. It is enabled only while some, but not all, subfolders are marked.
    if (AllSubfolders(node->State)) {
        items[miAllSubfolders]->setChecked(true);
        items[miSelectedSubfolders]->setEnabled(false);
    } else if (SubfoldersMarked(node->State)) {
        items[miSelectedSubfolders]->setChecked(true);
    } else {
        items[miNoSubfolders]->setChecked(true);
        items[miSelectedSubfolders]->setEnabled(false);
    }
    (node->ObsoleteFilesFolder ? items[miObsoleteFilesFolder] : items[miNormalFolder])->setChecked(true);
}

void TFAdvSelectItems::menuItemClick(bool Left, TMenuItem Item) {
    TJxCheckFolderW* tree = treeOf(Left);
    TjxcTreeNodeW* node = selectedNode(tree);
    if (!node) return;
    switch (Item) {
    case miAllFiles:
        node->SetAllFiles();
        break;
    case miNoFiles:
        node->SetNoFiles();
        break;
    case miAllSubfolders:
        node->SetAllSubfolders();
        break;
    case miNoSubfolders:
        node->SetNoSubfolders();
        break;
    case miNormalFolder:
        node->ObsoleteFilesFolder = false;
        // The flag is set directly on the node, so the tree has to be told to bring the parents up
        // to date.
        tree->UpdateParentStates(node, false);
        break;
    case miObsoleteFilesFolder:
        node->ObsoleteFilesFolder = true;
        // A folder without marked files gets all of them when it becomes an obsolete-files folder.
        // One that already has files marked, such as a selection of names, keeps them and only its
        // parents are updated.
        if (!CheckFolder::FilesMarked(node->State))
            node->SetAllFiles();
        else
            tree->UpdateParentStates(node, false);
        break;
    case miSelectFiles:
        selectFilesClick(tree, Left);
        break;
    default:
        break;
    }
}

// Lets the user pick single files and turns the answer into a node state. The answer is passed
// through node->FileSelection, which serves as both input and output.
void TFAdvSelectItems::selectFilesClick(TJxCheckFolderW* Tree, bool Left) {
    TjxcTreeNodeW* node = selectedNode(Tree);
    if (!node) return;
    // Brings back the names saved earlier, so the dialog opens with those ticked.
    if (node->FileSelection.isEmpty()) node->FileSelection = node->SavedFileSelection;
    if (SelectFiles) {
        SelectFiles(node->Path(), basePath(true), basePath(false), node->FileSelection, Left,
                    Profile.ProcessHiddenFiles);
    } else {
        // Created on first use and then kept for further folders.
        if (!selectFilesForm_) KrForm::CreateForm(selectFilesForm_, this);
        TSelectFilesProfile p;
        p.MatchesFileMasks = Profile.MatchesFileMasks;
        p.ProcessHiddenFiles = Profile.ProcessHiddenFiles;
        selectFilesForm_->Go(node->Path(), basePath(true), basePath(false), node->FileSelection, p, Left,
                             Profile.ProcessHiddenFiles);
    }
    // No text means nothing to apply, and the node keeps its state.
    if (node->FileSelection.isEmpty()) return;
    if (node->FileSelection == QLatin1String("*")) {
        // "*" and "-" are answers, not file names. They are cleared before the node's state takes
        // over their meaning, while a text such as "a.txt|b.txt" stays in the node as its
        // selection.
        node->FileSelection.clear();
        node->SetAllFiles();
    } else if (node->FileSelection == QLatin1String("-")) {
        node->FileSelection.clear();
        node->SetNoFiles();
    } else {
        node->SetSelectedFiles();
    }
}

QString TFAdvSelectItems::ConvertSilently(const TProfileSettings& Settings, const QString& Text,
                                          const std::function<QString(const QString&)>& Expand) {
    TFAdvSelectItems dialog;
    dialog.ExpandPath = Expand;
    dialog.Profile = Settings;
    dialog.SelectionText = Text;
    // Showing runs FormShow, which loads the trees and applies the text; the settings above must
    // therefore be in place. The shown flags outlast hide(), so the result can still be read from
    // the trees afterwards.
    dialog.show();
    dialog.hide();
    return dialog.GetSelectionText();
}
