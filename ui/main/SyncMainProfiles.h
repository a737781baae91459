#pragma once
// The main window's profile management: the profile selector tree above the
// editing pages with its commands (save, save as, rename, delete, new, the
// defaults link), the overview tree and the scheduler grid, and how a
// profile is chosen, loaded, tested for changes and stored.
//
// The window frame derives from this class and overrides the hooks below
// for what only it can do (switch pages, menus, its visibility); with the
// empty defaults the class works in any host widget.
#include "app/TmxMainFormCommon.h"

#include <QByteArray>
#include <QColor>
#include <QComboBox>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QFont;
class QFontMetrics;
class QPainter;
class QPushButton;
class QStyleOptionViewItem;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TPowerStringGridView;
class TProfileGrid;
class TProfilePages;
class tProfile;
namespace SyncPipeClient {
class TdmSyncPipe;
}

// A combo box whose popup is a tree: groups of profiles with their members.
// The selected item may be a group or a member at any depth.
class TProfileTreeCombo : public QComboBox {
public:
    explicit TProfileTreeCombo(QWidget* Parent = nullptr);

    QTreeWidget* Tree() const { return tree_; }
    QTreeWidgetItem* Selected() const;
    // Selects Item (nullptr: nothing) without asking OnChanging and without
    // OnChange.
    void Select(QTreeWidgetItem* Item);
    // Every item in tree order, groups included.
    QList<QTreeWidgetItem*> AllItems() const;
    // The user picks Item: asked before (false refuses) and told after.
    std::function<bool(QTreeWidgetItem* Item)> OnChanging;
    std::function<void()> OnChange;

    void showPopup() override;

private:
    void indexChanged();
    QTreeWidget* tree_;
    QTreeWidgetItem* shown_ = nullptr;
    bool quiet_ = false;
};

// How one cell of the scheduler grid is drawn.
struct TProfileGridCellLook {
    QColor Background, TextColour;
    bool Underlined = false;
    // One piece per line: where it goes and its text (UTF-8 decoded).
    struct TPiece {
        QRect Rect;
        QString Text;
        bool Wrap = false;
    };
    std::vector<TPiece> Pieces;
};

// One entry of the drive cache: the listing of one folder of one profile.
struct TDriveCacheEntry {
    // Profile name, #1, folder path, "\", "*.*".
    QString CacheKey;
    // The cached folder entries; none for a free entry.
    std::unique_ptr<QList<QByteArray>> CachedListing;
    std::int32_t CacheTag = 0;
};

class TFSyncMainProfiles : public TFSyncMainCommon {
public:
    TFSyncMainProfiles();
    ~TFSyncMainProfiles() override;

    // ---- Building ----
    // Makes the selector with its buttons in SelectorParent, the overview
    // tree with its edit button in OverviewParent and the scheduler grid
    // with its check box in GridParent (each gets a layout; any may be
    // null). Pages must be set first when the selector is made.
    void BuildProfileLists(QWidget* SelectorParent, QWidget* OverviewParent, QWidget* GridParent);
    // The editing pages (set by the frame, or by a test).
    TProfilePages* Pages = nullptr;

    // ---- Controls ----
    TProfileTreeCombo* cbProfile = nullptr;
    QPushButton *btRunNow = nullptr, *btSave = nullptr, *btSaveAs = nullptr, *btRename = nullptr,
                *btDelete = nullptr, *btNew = nullptr;
    QTreeWidget* clbMultiple = nullptr;
    QPushButton* btEdit = nullptr;
    TPowerStringGridView* grdProfiles = nullptr;
    QCheckBox* cbOnlyScheduledProfiles = nullptr;

    // ---- State ----
    QByteArray CurrentProfile;
    // The overview tree was not filled by the last refresh.
    bool OverviewNotFilled = true;
    bool DisplayRefreshPending = false;

    // ---- Hooks the frame fills ----
    // Switch PageControl1 to the profile editing page.
    virtual void ShowProfilePage() {}
    // Enable or disable every top-level item of the main menu.
    virtual void SetMenusEnabled(bool On) { (void)On; }
    // The window is shown (not hidden to the tray, not minimized).
    virtual bool ApplicationVisible() const { return true; }
    // The internal scheduler is chosen on the scheduler page (not the
    // service).
    virtual bool InternalSchedulerChosen() const { return true; }
    // The service's current row, when the service is chosen and reports one.
    virtual int ServiceCurrentRow() const { return -1; }
    // Controls re-enabled after the editing lock was lifted.
    virtual void ApplyEditingLock() {}
    // The overview's expansion state (kept by the frame).
    virtual void SaveOverviewState() {}
    virtual void RestoreOverviewState() {}
    // The run button (runs come later).
    virtual void btRunNowClick() {}
    // The handler of the overview's "simultaneously" box.
    virtual void cbSimultaneouslyClick() {}
    // Asks for a profile name (the input dialog); false when cancelled.
    virtual bool AskProfileName(const QString& Prompt, const QString& Initial, QString& Value);
    // The service channel whose record carries RequestedProfile; none by
    // default unless the scheduler has one.
    virtual SyncPipeClient::TdmSyncPipe* ServiceChannel() const;

    // ---- Questions with the scheduler's timer paused ----
    int AskWithTimerPaused(const QByteArray& Question, bool DefaultYes, bool WithCancel,
                           std::uint8_t Kind = 0, std::int32_t QuestionNo = 0, std::int32_t Countdown = 0,
                           const QByteArray& Caption = {});
    void ShowMessageTimerPaused(const QByteArray& Text);

    // ---- Profile selection, saving, renaming and deleting ----
    QByteArray SelectedProfileName() const;
    void LoadSelectedProfile(const QByteArray& Name);
    bool ProfileIsModified();
    bool SaveProfile(const QByteArray& Name, bool RenameFromCurrent);
    bool SaveProfileAs();
    int FindProfileTreeIndex(const QByteArray& Name) const;
    void NewProfile(bool Empty);
    void DisableProfileCommands();
    void EnableProfileCommands();

    void cbProfileChange();
    // False refuses the change.
    bool cbProfileChanging();
    void btSaveClick();
    void btSaveAsClick();
    void btRenameClick();
    void btDeleteClick();
    void btNewClick();
    void btDefaultsClick();
    void edProfileNameChange();
    virtual void acEnableEditingExecute();
    void btEditClick();
    void clbMultipleDblClick();
    void clbMultipleAfterSelectionChange();
    void clbMultipleItemChecked(QTreeWidgetItem* Item);
    void cbRunNowUnattendedClick();
    void cbOnlyScheduledProfilesChange();

    // ---- Profile lists ----
    // The lists rebuilt: the selector (selecting SelectName), with FillGrid
    // the grid and the scheduler's table, with FillOverview the overview.
    // Every refresh comes here, the scheduler's too.
    void RefreshProfileList(const QByteArray& SelectName, bool FillGrid, bool KeepSchedulerTimes,
                            TDateTime Now, bool FillOverview) override;
    void RefreshLists(const QByteArray& SelectName, bool FillGrid, bool KeepSchedulerTimes, TDateTime Now,
                      bool FillOverview) {
        RefreshProfileList(SelectName, FillGrid, KeepSchedulerTimes, Now, FillOverview);
    }
    // RefreshLists for now, grid and overview included.
    void RefreshAllLists(const QByteArray& SelectName);
    void AddProfileToLists(const QByteArray& Name, const QByteArray& OptionRecord,
                           TProfileCallbackParams& Params) override;
    void CollapseSingleMemberGroups(QTreeWidget& Tree);
    void SetupProfileGrid();
    void SizeProfileGridColumns();
    // What DrawProfileGridCell draws for a cell of Rect with the grid's font.
    TProfileGridCellLook ProfileGridCellLook(int ACol, int ARow, const QRect& Rect,
                                             const QFontMetrics& Font) const;
    void DrawProfileGridCell(QPainter& Painter, int ACol, int ARow, const QRect& Rect);
    // The name of a tree item's profile; empty for a group or an item whose
    // index lies outside ProfileNameList.
    QByteArray ItemProfileName(const QTreeWidgetItem* Item) const;

    // ---- Drive cache ----
    std::vector<TDriveCacheEntry> DriveCache;
    void ClearDriveCache(const QByteArray& ProfileName);
    std::int32_t AllocDriveCacheEntry();

    // The pixels per inch that the grid's columns are sized for.
    virtual int ScreenPixelsPerInch() const;

protected:
    std::unique_ptr<TProfileGrid> ownGrid_;
    // The context of every connection to the controls: the frame's widgets
    // outlive this part of the window and must not call back into it.
    std::unique_ptr<QObject> guard_;
    QPointer<TProfileTreeCombo> comboAlive_;
    QPointer<TPowerStringGridView> gridViewAlive_;

private:
    void buildSelector(QWidget* Parent);
    void buildOverview(QWidget* Parent);
    void buildGrid(QWidget* Parent);
    // The grid view's header row and column widths.
    void SetupProfileGridView();
    bool passwordsDiffer() const;
    void showPasswordWarning();
    // The name answered to the name prompt (checked for "=", cut, trimmed),
    // empty when cancelled.
    QByteArray askNewName(const QString& Initial);
    // Save As (Rename false) or Rename: the name asked, the profile stored
    // under it, the lists rebuilt and the profile shown again.
    bool saveUnderNewName(bool Rename);
    // The profile object behind the pages: the one last loaded (it keeps
    // what the pages do not show), or a fresh one for a new profile.
    tProfile& shownProfile();
    void selectByName(QTreeWidget& Tree, QTreeWidgetItem*& Found, const QByteArray& Name);
    std::unique_ptr<tProfile> loadedProfile_;
    // The pages hold a profile, stored or new. Until then their controls
    // are as built, every box unchecked, which no profile ever is.
    bool pagesFilled_ = false;
    // While the lists are filled: the selector item to select, and whether
    // the overview is filled too.
    QTreeWidgetItem* selectItem_ = nullptr;
    bool fillOverview_ = false;
};
