// The profile lists of the main window: the selector tree, the overview
// tree and the scheduler grid, built, filled and drawn.
#include "ui/main/SyncMainProfiles.h"

#include "app/ProfileGrid.h"
#include "app/SyncScheduler.h"
#include "app/TmxProfile.h"
#include "base/KrutilsSettings.h"
#include "base/SysUtilsW.h"
#include "profile/SyncProfileBaseClass.h"
#include "ui/main/DialogControls.h"
#include "ui/main/ProfileGridColumns.h"
#include "ui/main/ProfilePages.h"
#include "ui/widgets/HLLabel.h"
#include "ui/widgets/KrElTreeUtils.h"
#include "ui/widgets/PowerStringGridView.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

using DialogControls::Named;

namespace {

// Each profile item holds its index into ProfileNameList under this role, and ItemProfileName
// turns that index back into the name.
constexpr int TagRole = KrElTreeUtils::DataRole;
// Character code 1 inside a grid cell's text parts its first line from its second.
// ProfileGridCellLook splits there.
const QChar Sep(1);

// Puts an item ahead of its children, so a group precedes its members in the list.
void collectItems(QTreeWidgetItem* Item, QList<QTreeWidgetItem*>& Out) {
    Out << Item;
    for (int i = 0; i < Item->childCount(); ++i)
        collectItems(Item->child(i), Out);
}

// The list holds plain pointers into the tree, so it is valid just until an item is deleted, for
// example by clear() or CollapseSingleMemberGroups.
QList<QTreeWidgetItem*> treeItems(const QTreeWidget& Tree) {
    QList<QTreeWidgetItem*> out;
    for (int i = 0; i < Tree.topLevelItemCount(); ++i)
        collectItems(Tree.topLevelItem(i), out);
    return out;
}

// The grid's cells drawn by the window's cell routine.
class ProfileGridDelegate : public QStyledItemDelegate {
public:
    ProfileGridDelegate(TFSyncMainProfiles& Main, QObject* Parent)
        : QStyledItemDelegate(Parent), main_(Main) {}
    // Replaces the standard painting completely: the index serves for the cell's position, and the
    // text and colours come from the main window's grid.
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override {
        // Model row r shows row r + 1 of the grid (row 0 is the header).
        main_.DrawProfileGridCell(*Painter, Index.column(), Index.row() + 1, Option.rect);
    }

private:
    TFSyncMainProfiles& main_;
};

// The grid's columns follow its width.
class GridResizeFilter : public QObject {
public:
    GridResizeFilter(TFSyncMainProfiles& Main, QObject* Parent) : QObject(Parent), main_(Main) {}
    // The event is passed on, so the view still does its own work for the resize.
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Resize) main_.SizeProfileGridColumns();
        return QObject::eventFilter(Watched, Event);
    }

private:
    TFSyncMainProfiles& main_;
};

// The overview: name, timer and summary as wide as their texts; the summary
// gets its text's width up to the window, the list scrolls sideways for it.
void fitOverviewColumns(QTreeWidget& Tree) {
    FitColumnsToText(Tree, *Tree.header(), {150, 50, 100}, 2, true);
}

class OverviewResizeFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Resize)
            if (auto* tree = qobject_cast<QTreeWidget*>(Watched)) fitOverviewColumns(*tree);
        return QObject::eventFilter(Watched, Event);
    }
};

} // namespace

// ---- The selector's combo box ----

TProfileTreeCombo::TProfileTreeCombo(QWidget* Parent) : QComboBox(Parent), tree_(new QTreeWidget) {
    tree_->setColumnCount(1);
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setItemsExpandable(true);
    // The model first, so that the view keeps its own.
    setModel(tree_->model());
    // The combo box takes ownership of the view here; the tree was created without a parent.
    setView(tree_);
    setMaxVisibleItems(20);
    // The signal also comes when the program changes the index. Select raises quiet_ to keep such
    // changes away from the callbacks.
    connect(this, &QComboBox::currentIndexChanged, this, [this] { indexChanged(); });
}

// Answers from shown_ and not from the combo box's index, because that index is just a row below
// some parent and does not tell which group it belongs to.
QTreeWidgetItem* TProfileTreeCombo::Selected() const {
    return shown_;
}

void TProfileTreeCombo::Select(QTreeWidgetItem* Item) {
    quiet_ = true;
    if (!Item) {
        setCurrentIndex(-1);
    } else {
        const QModelIndex index =
            tree_->model()->index(tree_->indexFromItem(Item).row(), 0, tree_->indexFromItem(Item).parent());
        // A combo box counts its rows below the root index, so the root is moved to the item's
        // parent for a moment. The third member of a group is row 2 below that group. Resetting
        // the root afterwards lets the popup show the whole tree again.
        setRootModelIndex(index.parent());
        setCurrentIndex(index.row());
        setRootModelIndex(QModelIndex());
    }
    // The list holds the chosen item as its current and selected one before
    // it is first opened: an assistive tool reads the choice from there.
    if (Item)
        tree_->setCurrentItem(Item);
    else
        tree_->clearSelection();
    // indexChanged returns early while quiet_ is set, so the new choice has to be recorded here.
    shown_ = Item;
    quiet_ = false;
}

QList<QTreeWidgetItem*> TProfileTreeCombo::AllItems() const {
    return treeItems(*tree_);
}

// Opens every group above the chosen item, so that the popup shows it even when its group was
// collapsed.
void TProfileTreeCombo::showPopup() {
    if (shown_) {
        for (QTreeWidgetItem* p = shown_->parent(); p; p = p->parent())
            p->setExpanded(true);
        tree_->setCurrentItem(shown_);
    }
    tree_->setMinimumWidth(std::max(width(), 200));
    QComboBox::showPopup();
}

void TProfileTreeCombo::indexChanged() {
    if (quiet_) return;
    // The item the user picked: the popup's current one, or (keyboard on
    // the closed box) the row of the top level.
    QModelIndex index = tree_->currentIndex();
    // The tree's current item counts as the pick only if its row and text both agree with what the
    // combo box now reports. If the keyboard moved the closed box to row 1 while the tree still
    // stands on row 0, the item is looked up by row instead.
    if (!index.isValid() || index.row() != currentIndex() || index.data().toString() != currentText())
        index = model()->index(currentIndex(), 0, rootModelIndex());
    QTreeWidgetItem* item = index.isValid() ? tree_->itemFromIndex(index) : nullptr;
    // Picking the shown item again neither asks nor reports anything.
    if (item == shown_) return;
    if (OnChanging && !OnChanging(item)) {
        // shown_ still names the old item at this point. Select puts it back quietly, so the
        // refusal does not raise a second question.
        Select(shown_);
        return;
    }
    // Stored before OnChange runs, so that a handler calling Selected() gets the new item. During
    // OnChanging it still gets the old one.
    shown_ = item;
    if (OnChange) OnChange();
}

// ---- Building ----

void TFSyncMainProfiles::BuildProfileLists(QWidget* SelectorParent, QWidget* OverviewParent,
                                           QWidget* GridParent) {
    if (SelectorParent) buildSelector(SelectorParent);
    if (OverviewParent) buildOverview(OverviewParent);
    if (GridParent) buildGrid(GridParent);
}

// Every connection made here has guard_ as its context and ends when guard_ is destroyed, even if
// the widgets live on.
void TFSyncMainProfiles::buildSelector(QWidget* Parent) {
    auto* row = new QHBoxLayout(Parent);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = DialogControls::Label(Parent, "lbProfile", QStringLiteral("Profil:"));
    cbProfile = Named(new TProfileTreeCombo(Parent), "cbProfile", QStringLiteral("Profil:"));
    // The guarded pointer becomes null when the widget is destroyed, while cbProfile would keep
    // the stale address.
    comboAlive_ = cbProfile;
    cbProfile->setMinimumWidth(220);
    label->setBuddy(cbProfile);
    cbProfile->OnChanging = [this](QTreeWidgetItem*) { return cbProfileChanging(); };
    cbProfile->OnChange = [this] { cbProfileChange(); };
    const auto button = [&](QPushButton*& B, const char* Name, const QString& Caption) {
        B = DialogControls::Button<QPushButton>(Parent, Name, Caption);
    };
    button(btRunNow, "btRunNow", QStringLiteral("S&tarten"));
    button(btSave, "btSave", QStringLiteral("&Speichern"));
    button(btSaveAs, "btSaveAs", QStringLiteral("Sp. unter"));
    button(btRename, "btRename", QStringLiteral("&Umbenennen..."));
    button(btDelete, "btDelete", QStringLiteral("Löschen"));
    button(btNew, "btNew", QStringLiteral("Neu"));
    row->addWidget(label);
    row->addWidget(cbProfile, 1);
    for (QPushButton* b : {btRunNow, btSave, btSaveAs, btRename, btDelete, btNew})
        row->addWidget(b);
    QObject::connect(btRunNow, &QPushButton::clicked, guard_.get(), [this] { btRunNowClick(); });
    QObject::connect(btSave, &QPushButton::clicked, guard_.get(), [this] { btSaveClick(); });
    QObject::connect(btSaveAs, &QPushButton::clicked, guard_.get(), [this] { btSaveAsClick(); });
    QObject::connect(btRename, &QPushButton::clicked, guard_.get(), [this] { btRenameClick(); });
    QObject::connect(btDelete, &QPushButton::clicked, guard_.get(), [this] { btDeleteClick(); });
    QObject::connect(btNew, &QPushButton::clicked, guard_.get(), [this] { btNewClick(); });
    // The page controls are connected once, here. Setting Pages after this call leaves the
    // defaults link and the name field without their handlers.
    if (Pages) {
        QObject::connect(Pages->lbDefaults, &THotLinkLabel::Clicked, guard_.get(),
                         [this] { btDefaultsClick(); });
        // textEdited reports typing by the user but not setText, so filling the pages from a
        // profile does not count as a change of name.
        QObject::connect(Pages->edProfileName, &QLineEdit::textEdited, guard_.get(),
                         [this] { edProfileNameChange(); });
    }
}

void TFSyncMainProfiles::buildOverview(QWidget* Parent) {
    auto* box = new QVBoxLayout(Parent);
    box->setContentsMargins(0, 0, 0, 0);
    clbMultiple = Named(new QTreeWidget(Parent), "clbMultiple", QStringLiteral("Profile"));
    clbMultiple->setColumnCount(3);
    clbMultiple->setHeaderLabels(
        {QStringLiteral("Profilname"), QStringLiteral("Timer"), QStringLiteral("Zusammenfassung")});
    clbMultiple->setColumnWidth(0, 200);
    clbMultiple->setColumnWidth(1, 50);
    clbMultiple->setRootIsDecorated(true);
    // The filter belongs to guard_, not to the tree, and so it goes away together with the
    // connections.
    clbMultiple->installEventFilter(new OverviewResizeFilter(guard_.get()));
    btEdit = DialogControls::Button<QPushButton>(Parent, "btEdit", QStringLiteral("&Bearbeiten"));
    box->addWidget(clbMultiple, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(btEdit);
    row->addStretch(1);
    box->addLayout(row);
    QObject::connect(clbMultiple, &QTreeWidget::currentItemChanged, guard_.get(),
                     [this] { clbMultipleAfterSelectionChange(); });
    QObject::connect(clbMultiple, &QTreeWidget::itemChanged, guard_.get(),
                     [this](QTreeWidgetItem* Item, int Column) {
                         // itemChanged also reports new texts and check states set by the program.
                         // The check boxes sit in column 0, and changes made during a refresh are
                         // not the user's.
                         if (Column == 0 && !ListRefreshing) clbMultipleItemChecked(Item);
                     });
    QObject::connect(clbMultiple, &QTreeWidget::itemDoubleClicked, guard_.get(),
                     [this] { clbMultipleDblClick(); });
    QObject::connect(btEdit, &QPushButton::clicked, guard_.get(), [this] { btEditClick(); });
}

void TFSyncMainProfiles::buildGrid(QWidget* Parent) {
    auto* box = new QVBoxLayout(Parent);
    box->setContentsMargins(0, 0, 0, 0);
    // A grid that is already set is used as it is. Otherwise this class makes and owns one, and
    // ProfileGrid points to it.
    if (!ProfileGrid) {
        ownGrid_ = std::make_unique<TProfileGrid>();
        ProfileGrid = ownGrid_.get();
    }
    grdProfiles = Named(new TPowerStringGridView(Parent), "grdProfiles", QStringLiteral("Profile"));
    gridViewAlive_ = grdProfiles;
    grdProfiles->SetGrid(ProfileGrid);
    grdProfiles->setItemDelegate(new ProfileGridDelegate(*this, grdProfiles));
    grdProfiles->setSelectionMode(QAbstractItemView::NoSelection);
    grdProfiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdProfiles->verticalHeader()->hide();
    // Room for two lines of text: with a font 14 pixels high, ProfileGridCellLook makes two bands
    // of 16 below a margin of 2, which is 34.
    grdProfiles->verticalHeader()->setDefaultSectionSize(34);
    grdProfiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grdProfiles->installEventFilter(new GridResizeFilter(*this, guard_.get()));
    // The texts change with the runs and the clock: the columns follow them,
    // once for each burst of changes.
    auto* refit = new QTimer(grdProfiles);
    refit->setSingleShot(true);
    // An interval of 0 fires when control returns to the event loop, and starting a running timer
    // merely restarts it. Fifty changed cells in a row therefore lead to one fitting.
    refit->setInterval(0);
    QObject::connect(refit, &QTimer::timeout, guard_.get(), [this] { SizeProfileGridColumns(); });
    // The timer is the receiver of these three connections and a child of the view, so they end
    // with the view even if the grid model lives longer.
    QObject::connect(ProfileGrid, &QAbstractItemModel::modelReset, refit, [refit] { refit->start(); });
    QObject::connect(ProfileGrid, &QAbstractItemModel::dataChanged, refit, [refit] { refit->start(); });
    QObject::connect(ProfileGrid, &QAbstractItemModel::rowsInserted, refit, [refit] { refit->start(); });
    cbOnlyScheduledProfiles = DialogControls::CheckBox(Parent, "cbOnlyScheduledProfiles",
                                                       QStringLiteral("Show &only scheduled profiles"));
    box->addWidget(grdProfiles, 1);
    box->addWidget(cbOnlyScheduledProfiles);
    QObject::connect(cbOnlyScheduledProfiles, &QCheckBox::toggled, guard_.get(),
                     [this] { cbOnlyScheduledProfilesChange(); });
    // Must follow the creation of grdProfiles, since the header and column setup does nothing
    // without the view.
    SetupProfileGrid();
}

// ---- Filling ----

void TFSyncMainProfiles::RefreshAllLists(const QByteArray& SelectName) {
    // The grid and the overview are requested just where their widgets were built.
    RefreshLists(SelectName, grdProfiles != nullptr, true, SyncProfileBaseClass::CurrentTime(),
                 clbMultiple != nullptr);
}

// Works in three stages: remember the overview's state and empty the trees, let the inherited
// refresh run while AddProfileToLists fills them, then fold, sort and select. selectItem_ and
// fillOverview_ carry information between the stages and have no meaning outside a refresh.
void TFSyncMainProfiles::RefreshProfileList(const QByteArray& SelectName, bool FillGrid,
                                            bool KeepSchedulerTimes, TDateTime Now, bool FillOverview) {
    QByteArray overviewName;
    fillOverview_ = FillOverview && clbMultiple;
    if (fillOverview_) {
        // An empty tree has no expansion state to keep, and saving it would replace the one
        // remembered earlier.
        if (clbMultiple->topLevelItemCount() > 0) SaveOverviewState();
        // clear() deletes the items, so the current one is remembered by name and looked up again
        // after filling.
        overviewName = ItemProfileName(clbMultiple->currentItem());
        // Keeps the selection and check handlers silent while the tree is emptied and refilled. It
        // is undone below, once the old item is current again.
        clbMultiple->blockSignals(true);
        clbMultiple->clear();
        clbMultiple->setUpdatesEnabled(false);
    }
    ListRefreshing = true;
    if (cbProfile) {
        // Lets go of the shown item before clear() deletes it; shown_ would otherwise point to
        // freed memory.
        cbProfile->Select(nullptr);
        cbProfile->Tree()->clear();
    }
    selectItem_ = nullptr;
    // Copied before the inherited refresh, so that the refresh works with the box's present state.
    if (cbOnlyScheduledProfiles) OnlyScheduledProfiles = cbOnlyScheduledProfiles->isChecked();

    TFSyncMainCommon::RefreshProfileList(SelectName, FillGrid, KeepSchedulerTimes, Now, FillOverview);

    // Raised again so that the steps below run with the flag set, whatever the inherited call left
    // in it.
    ListRefreshing = true;
    if (cbProfile) {
        QTreeWidget& tree = *cbProfile->Tree();
        // Comes before the folding, because CollapseSingleMemberGroups reads the current item to
        // find it again if its group is folded.
        tree.setCurrentItem(selectItem_);
        CollapseSingleMemberGroups(tree);
        // Sorting follows the folding, which changes top-level texts: "Backup" may have become
        // "Backup Documents" and belong elsewhere.
        tree.sortItems(0, Qt::AscendingOrder);
        QTreeWidgetItem* chosen = nullptr;
        // Searched by name and not taken from selectItem_, since the folding may have deleted that
        // item.
        if (!SelectName.isEmpty()) selectByName(tree, chosen, SelectName);
        const QList<QTreeWidgetItem*> items = cbProfile->AllItems();
        // Without a match the first item is shown, provided there are at least two, groups
        // included. A group with two members makes three items, and the group itself may come
        // first. With a single item nothing is selected.
        if (!chosen && items.size() >= 2) chosen = items.first();
        // Select runs no callback, so a refresh by itself neither asks about changes nor loads a
        // profile.
        cbProfile->Select(chosen);
    }
    if (fillOverview_) {
        CollapseSingleMemberGroups(*clbMultiple);
        clbMultiple->sortItems(0, Qt::AscendingOrder);
        RestoreOverviewState();
        QTreeWidgetItem* again = nullptr;
        if (!overviewName.isEmpty()) selectByName(*clbMultiple, again, overviewName);
        // Signals are still blocked here, so restoring the old selection does not call
        // clbMultipleAfterSelectionChange.
        if (again) clbMultiple->setCurrentItem(again);
        clbMultiple->setUpdatesEnabled(true);
        clbMultiple->blockSignals(false);
        fitOverviewColumns(*clbMultiple);
        OverviewNotFilled = false;
    } else {
        OverviewNotFilled = true;
    }
    if (FillGrid) SetupProfileGridView();
    fillOverview_ = false;
    ListRefreshing = false;
}

// Considers items without children, which includes a folded group. Found becomes the first match
// in tree order, or null when the name is absent.
void TFSyncMainProfiles::selectByName(QTreeWidget& Tree, QTreeWidgetItem*& Found, const QByteArray& Name) {
    Found = nullptr;
    for (QTreeWidgetItem* item : treeItems(Tree))
        if (item->childCount() == 0 && ItemProfileName(item) == Name) {
            Found = item;
            return;
        }
}

void TFSyncMainProfiles::AddProfileToLists(const QByteArray& Name, const QByteArray& OptionRecord,
                                           TProfileCallbackParams& Params) {
    // The inherited method decides whether the profile is listed. If the name list has not grown,
    // the profile was left out and must get no tree item either.
    const qsizetype before = ProfileNameList.size();
    TFSyncMainCommon::AddProfileToLists(Name, OptionRecord, Params);
    if (ProfileNameList.size() == before || ServiceProgram) return;
    // The new name is the last in the list: the third profile listed gets tag 2.
    const int tag = int(ProfileNameList.size() - 1);

    // The first word is the group: "Backup Documents" is "Documents" under
    // "Backup", and "Backup: Docs" is "Docs" under "Backup".
    QByteArray rest = Name;
    QByteArray word = SysUtilsW::CutWord(rest);
    QString group, text;
    if (!word.isEmpty() && !rest.isEmpty()) {
        // Dropping the colon puts "Backup: Docs" and "Backup Documents" into the same group.
        if (word.endsWith(':')) word.chop(1);
        group = QString::fromUtf8(word);
        text = QString::fromUtf8(rest);
    } else {
        // A name of one word, such as "Music", has no group and stands at the top level.
        text = QString::fromUtf8(Name);
    }

    const auto addTo = [&](QTreeWidget& Tree) {
        QTreeWidgetItem* parent =
            group.isEmpty() ? nullptr : KrElTreeUtils::FindOrAddItem(Tree, group, 0, -1, true);
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(&Tree);
        item->setText(0, text);
        item->setData(0, TagRole, tag);
        // The item's text may lack the group word, so the full name is kept as the tooltip.
        // CollapseSingleMemberGroups takes it from there.
        item->setToolTip(0, QString::fromUtf8(Name));
        return item;
    };
    if (cbProfile) {
        QTreeWidgetItem* item = addTo(*cbProfile->Tree());
        if (Params.SelectName == Name) selectItem_ = item;
    }
    // The selector is filled on every refresh. The overview needs the record parsed and a setting
    // read for each profile, which is skipped unless it was requested.
    if (!fillOverview_ || !clbMultiple) return;

    tProfile profile(this, Name);
    // A profile whose record cannot be parsed is missing from the overview, though it already
    // stands in the selector.
    if (!profile.ParseOptionRecord(OptionRecord)) return;
    Krutils::ReadSetting("rep_" + profile.ProfileKey(), "Reports", profile.LastResult);
    QTreeWidgetItem* item = addTo(*clbMultiple);
    item->setCheckState(0, Qt::Unchecked);
    // A tree item has no check box until a state is set. The first member gives its group one; for
    // later members the state exists and is left alone.
    if (QTreeWidgetItem* p = item->parent(); p && p->data(0, Qt::CheckStateRole).isNull())
        p->setCheckState(0, Qt::Unchecked);
    item->setText(1, profile.Scheduled ? QStringLiteral("ja") : QStringLiteral(" "));
    // The summary reads left path, arrow, right path, a slash, then the texts for the last start
    // and the last success.
    item->setText(2, SyncProfileBaseClass::StripUrlCredentials(profile.LeftPath) + QStringLiteral("  ") +
                         QString::fromUtf8(profile.DirectionArrow()) + QStringLiteral("  ") +
                         SyncProfileBaseClass::StripUrlCredentials(profile.RightPath) +
                         QStringLiteral(" / ") + QString::fromUtf8(profile.LastStartText()) +
                         QStringLiteral(" ") + QString::fromUtf8(profile.LastSuccessText()));
}

// Turns a top-level group with a single member into that member, so that the user need not open
// it. The group item survives and takes over the child's data.
void TFSyncMainProfiles::CollapseSingleMemberGroups(QTreeWidget& Tree) {
    if (Tree.topLevelItemCount() == 0) return;
    // Read before any child is deleted, because the current item may be one of them.
    const QByteArray selected = ItemProfileName(Tree.currentItem());
    for (int i = 0; i < Tree.topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = Tree.topLevelItem(i);
        // The second condition spares a group whose one member is itself a group.
        if (group->childCount() != 1 || group->child(0)->childCount() != 0) continue;
        QTreeWidgetItem* child = group->child(0);
        // The tooltip holds the full name: "Backup" with the one member "Documents" becomes
        // "Backup Documents".
        group->setText(0, child->toolTip(0));
        group->setToolTip(0, child->toolTip(0));
        // With the member's index the former group now answers to ItemProfileName like any other
        // profile item.
        group->setData(0, TagRole, child->data(0, TagRole));
        for (int c = 1; c < Tree.columnCount(); ++c)
            group->setText(c, child->text(c));
        group->setCheckState(0, child->checkState(0));
        // takeChild merely detaches the item, so it has to be deleted here. Pointers kept to it,
        // selectItem_ among them, are invalid from now on.
        delete group->takeChild(0);
    }
    // Needed when the deletion left the tree without a current item. Searching the top level is
    // enough, as a folded profile stands there.
    if (!Tree.currentItem() && !selected.isEmpty()) {
        for (int i = 0; i < Tree.topLevelItemCount(); ++i)
            if (ItemProfileName(Tree.topLevelItem(i)) == selected) Tree.setCurrentItem(Tree.topLevelItem(i));
    }
}

// ---- The scheduler grid ----

void TFSyncMainProfiles::SetupProfileGrid() {
    // The grid is set up before the view, since the column sizing skips a grid that does not have
    // its five columns.
    if (ProfileGrid) ProfileGrid->Setup();
    SetupProfileGridView();
}

// Touches the view alone, so that RefreshProfileList can call it after filling without setting up
// the grid's contents again.
void TFSyncMainProfiles::SetupProfileGridView() {
    if (!grdProfiles) return;
    grdProfiles->horizontalHeader()->setFixedHeight(17);
    grdProfiles->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SizeProfileGridColumns();
}

// Before the grid view exists, the usual 96 pixels per inch are assumed.
int TFSyncMainProfiles::ScreenPixelsPerInch() const {
    return grdProfiles ? grdProfiles->logicalDpiX() : 96;
}

void TFSyncMainProfiles::SizeProfileGridColumns() {
    // Resizes and model changes can arrive before the view and the grid are ready; they change
    // nothing until the five columns exist.
    if (!grdProfiles || !ProfileGrid || ProfileGrid->ColCount() != 5) return;
    FitProfileGridColumns(*grdProfiles, ScreenPixelsPerInch());
}

// Works out colours and text positions without painting. It also copes without a grid or a view,
// using empty text and the default palette.
TProfileGridCellLook TFSyncMainProfiles::ProfileGridCellLook(int ACol, int ARow, const QRect& Rect,
                                                             const QFontMetrics& Font) const {
    TProfileGridCellLook look;
    QString text = ProfileGrid ? QString::fromUtf8(ProfileGrid->Cell(ACol, ARow)) : QString();
    const QPalette palette = grdProfiles ? grdProfiles->palette() : QPalette();
    // The current row comes from the internal scheduler's grid or from the service, depending on
    // which is chosen. The header, row 0, is never highlighted, and the service's default answer
    // of -1 matches no row.
    const bool highlighted =
        ARow > 0 &&
        ((InternalSchedulerChosen() && Scheduler && ProfileGrid && ProfileGrid->CurrentRow == ARow) ||
         (!InternalSchedulerChosen() && ServiceCurrentRow() == ARow));
    if (highlighted) {
        look.Background = QColor(Qt::blue);
        look.TextColour = QColor(Qt::white);
    } else {
        look.Background = palette.color(ARow == 0 ? QPalette::Button : QPalette::Base);
        look.TextColour = palette.color(QPalette::Text);
    }
    // The mark "[b]" at the start of a text is removed and shown as an underline: "[b]Docs" is
    // drawn as an underlined "Docs".
    if (text.startsWith(QStringLiteral("[b]"))) {
        text.remove(0, 3);
        look.Underlined = true;
        // In the highlighted row the text stays white, because blue would vanish on the blue
        // background.
        if (look.Background != QColor(Qt::blue)) look.TextColour = QColor(Qt::blue);
    }
    const int sep = text.indexOf(Sep);
    if (sep < 0) {
        // A text without a separator gets the whole cell, less a margin of 2 at the left and top,
        // and may wrap.
        look.Pieces.push_back({Rect.adjusted(2, 2, 0, 0), text, true});
    } else {
        const int band = Font.height() + 2;
        const QRect first(Rect.left() + 2, Rect.top() + 2, Rect.width() - 2, band);
        // Starts right below the first band and takes the rest of the cell. In a cell from 0 to 33
        // with a font 14 high, the first line covers 2 to 17 and the second 18 to 33.
        const QRect second(Rect.left() + 2, first.bottom() + 1, Rect.width() - 2,
                           Rect.bottom() - first.bottom());
        look.Pieces.push_back({first, text.left(sep), false});
        // The split is at the first separator; a further one would remain in the second line's
        // text.
        look.Pieces.push_back({second, text.mid(sep + 1), false});
    }
    return look;
}

void TFSyncMainProfiles::DrawProfileGridCell(QPainter& Painter, int ACol, int ARow, const QRect& Rect) {
    // The measuring and the drawing use the same font, so the bands fit the text drawn in them.
    QFont font = grdProfiles ? grdProfiles->font() : Painter.font();
    const TProfileGridCellLook look = ProfileGridCellLook(ACol, ARow, Rect, QFontMetrics(font));
    // The delegate uses one painter for many cells. Without save and restore, this cell's font and
    // pen would carry over to the next.
    Painter.save();
    Painter.fillRect(Rect, look.Background);
    font.setUnderline(look.Underlined);
    Painter.setFont(font);
    Painter.setPen(look.TextColour);
    for (const auto& piece : look.Pieces)
        Painter.drawText(piece.Rect,
                         Qt::AlignLeft | Qt::AlignTop | (piece.Wrap ? Qt::TextWordWrap : Qt::TextSingleLine),
                         piece.Text);
    Painter.restore();
}
