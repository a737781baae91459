#pragma once
// The synchronization preview of an attended run ("Synchronizations-
// Vorschau"): every entry of the run's file list with both sides' dates and
// sizes and the action the run will carry out, filters that narrow the list
// (state, existence, moves, deletions) and the side on which moves are
// carried out, the totals, and Start or Cancel. The profile fills and reads
// it through TPreviewAccess; the window itself reads the run (its file list,
// preview rows and statistics) and asks the profile to rebuild the rows when
// a filter changes.
//
// The popup menu (btMenu, F10, a right click) changes what the run does with
// the selected entries, removes rows or excludes files by mask, selects
// folders, prints the list and reaches the work on single files; its keys
// work on the same rules as its items.
#include "app/RunWindows.h"
#include "ui/widgets/KrForm.h"

#include <QString>

#include <cstdint>
#include <functional>

struct TFileListEntry;
struct TPreviewPrintInput;

class QCheckBox;
class QKeyEvent;
class QLabel;
class QMenu;
class QAction;
class QPushButton;
class TKrLabel;
class TRadioGroup;
class TSyncStatusGrid;
class TSyncStatusGridView;
struct TFileListEntry;
namespace KrFolderTraverse {
class tKrFolderTraverse;
}

class TFSyncStatus : public tKrForm, public TPreviewAccess {
    Q_OBJECT
public:
    explicit TFSyncStatus(QWidget* Owner = nullptr);
    ~TFSyncStatus() override;

    // ---- Controls ----
    TSyncStatusGrid* Grid;
    TSyncStatusGridView* GridView;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6;
    TKrLabel *lbLeftBaseFolder, *lbRightBaseFolder;
    QLabel *lbRightToLeft, *lbMove, *lbLeftToRight, *lbDelete, *lbTotalFilesShown;
    QCheckBox* cbFilesToDelete;
    TRadioGroup *rgState, *rgExistence, *rgMovedFiles, *rgAdjustMovedFiles;
    QPushButton *btMenu, *btStart, *btCancel;
    // The grid's popup menu, in menu order (SyncStatusMenu.cpp).
    QMenu* PopupMenu1;
    QAction* ThisItemShowsWhichFileIsBeingAffected1;
    QMenu* mnAlternates;
    QAction* mnCompare;
    QMenu* sbmnOpenFiles;
    QAction *mnOpenLeft, *mnOpenRight, *mnOpenBoth;
    QAction* WhyConflict1;
    QAction* mnSeeFiltered;
    QAction *SelectAll1, *acClearSelection1, *SelectAllItemsInThisFolder1, *SelectAllItemsInThisSubTree1;
    QAction *RemoveFromList1, *RemoveAllFilesWithThisExtension1, *mnNewExclusionMask;
    QAction *ReverttoDefaultAction1, *LeaveAlone1, *CopyRighttoLeft1, *CopyLefttoRight1, *MovetoFolderXXX1,
        *Delete1;
    QMenu* sbmnDeleteNow;
    QAction *DeleteNowLeft, *DeleteNowRight, *DeleteNowBoth;
    QMenu* sbmnRenameNow;
    QAction *RenameLeft, *RenameRight, *RenameBoth;
    QAction *Print1, *EditPaths1, *acHelp1;

    // ---- Fields ----
    // The caption of the popup's first item.
    QString ItemCaption;
    // The program is changing the filter controls: no rebuild.
    bool ChangingControls = false;
    // Filter clicks rebuild the rows (off until the window shows).
    bool FiltersLive = false;

    // ---- Operations ----
    void FitNameColumn();

    // ---- Handlers ----
    void rgStateClick();
    void rgExistenceClick();
    void rgMovedFilesClick();
    void rgAdjustMovedFilesClick();
    void cbFilesToDeleteChange();
    void btStartClick();
    void btCancelClick();
    // The menu button (and F10): the popup menu 5 pixels right of it.
    void btMenuClick();
    // A key pressed in the window or its grid; true when it was handled
    // (the list editing's keys come here).
    std::function<bool(QKeyEvent& Event)> OnKey;
    void FormClose();
    void FormHide();
    void FormActivate();
    void FormDeactivate();
    void FormResize();

    // ---- The popup menu and the list editing (SyncStatusMenu.cpp) ----
    // The captions, checks and enabled states for the current selection;
    // every command computes them first, so keys follow the menu's rules.
    void PopupMenu1Popup();
    // Enables again the commands whose keys must always reach their
    // handlers (they check the selection themselves).
    void PopupMenu1EndPopup();
    // The selected grid rows (1 the first data row); false when the
    // selection holds no entry of the run or is not one unbroken range
    // (then no command acts on it).
    bool SelectedRows(int& Top, int& Bottom) const;
    void SelectRows(int Top, int Bottom);
    // The entry a grid row shows, or none.
    TFileListEntry* RowEntry(int Row) const;
    // Delta (+1 or -1) of Entry's action in the preview totals; AlsoShown
    // also counts it among the shown rows.
    void UpdateTotals(const TFileListEntry& Entry, int Delta, bool AlsoShown);
    // Takes a row out of the run and the grid (totals labels untouched).
    void RemoveRow(int Row);
    // Removes every row matching Mask (an extension with IsExtension),
    // optionally saving the exclusion in the profile.
    void ApplyExclusion(int ProgressBase, const QString& Mask, bool SaveInProfile, bool IsExtension);
    // A key of the list editing; true when handled.
    bool MenuKey(QKeyEvent& Event);

    void acSelAllExecute();
    void acClearSelectionExecute();
    void SelectAllItemsInThisFolder1Click();
    void SelectAllItemsInThisSubTree1Click();
    void RemoveFromList1Click();
    void acRemoveThisExtensionExecute();
    void acNewExclusionMaskExecute();
    void ReverttoDefaultAction1Click();
    void LeaveAlone1Click();
    void CopyRighttoLeft1Click();
    void CopyLefttoRight1Click();
    void MovetoFolderXXX1Click();
    void Delete1Click();
    void acSeeFilteredExecute();
    void acPrintExecute();
    // What printing is handed: the caption, the grid's widths and every
    // row's cell texts (row 0 the headings).
    TPreviewPrintInput PrintInput() const;
    void acHelpExecute();

    // ---- File operations (SyncStatusFileOps.cpp) ----
    // Each works on the selected rows; without arguments on both sides.
    void OpenFiles(bool Left = true, bool Right = true);
    void DeleteNow(bool Left = true, bool Right = true);
    void RenameNow(bool Left = true, bool Right = true);
    // The first selected entry's pair handed to the program "DiffTool".
    void CompareFiles();
    void EditPaths();
    // The alternate of the given 1-based position (0: the position kept in
    // the data of the menu item that sent the call) for the one selected row.
    void ChooseAlternateVersion(std::int32_t Index = 0);
    void WhyConflict();
    // One checkable item per stored version of E's right file, the last
    // first; each calls ChooseAlternateVersion with its position.
    void AddAlternateItems(QMenu& Menu, TFileListEntry& E);
    void ApplyAlternateVersion(std::int32_t Index, TFileListEntry& E, std::int32_t Row);
    // A server file fetched into the private temporary folder for the
    // compare program; Path becomes the local copy. False (shown) when it
    // could not be fetched.
    bool DownloadForCompare(QString& Path, KrFolderTraverse::tKrFolderTraverse* Traverser);
    // An entry's left file, and its right file as stored.
    QString EntryLeftFile(const TFileListEntry& E) const;
    QString EntryRightFile(const TFileListEntry& E) const;

    // ---- TPreviewAccess ----
    void SetupForProfile() override;
    void SetupGrid() override;
    void ClearGrid() override;
    std::int32_t RowCount() const override;
    void SetRowCount(std::int32_t Rows) override;
    void SetRow(std::int32_t Row, const std::array<QString, 7>& Columns) override;
    QString Cell(std::int32_t Col, std::int32_t Row) const override;
    void SetGridVisible(bool On) override;
    std::int32_t TopRow() const override;
    std::int32_t VisibleRowCount() const override;
    void SetTopRow(std::int32_t Row) override;
    std::int32_t StateFilter() const override;
    std::int32_t ExistenceFilter() const override;
    std::int32_t MovedFilesFilter() const override;
    std::int32_t MovedFilesSide() const override;
    std::int32_t DeletionsFilter() const override;
    void SetTotalText(const char* Label, const QString& Text) override;
    QString TotalText(const char* Label) const override;
    void SetButtonsEnabled(bool On) override;
    void SetCaptionSuffix(const QString& Suffix) override;
    QString Caption() const override;
    std::int32_t Result() const override { return FResult; }
    void SetResult(std::int32_t Result) override { FResult = Result; }
    void SetWindowEnabled(bool On) override;
    void SetBusyCursor(bool On) override;
    void ShowWindow(bool ToFront) override;
    std::int32_t ShowModalWindow() override;
    void HideWindow() override;
    bool WindowShowing() const override;
    void Release() override;

public slots:
    // Escape is the Cancel button.
    void reject() override;

protected:
    void FormShow() override;
    void closeEvent(QCloseEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;

private:
    QLabel* label(const char* Name) const;
    int leftColumnWidth() const;
    void fitSizeColumns(const std::array<QString, 7>& Columns);
    void layoutControls();
    void updateMinimumSize();
    // Rebuilds the rows when the filters are live.
    void filtersChanged();
    // Answers with Result: a modal window ends, a non-modal one stays for
    // the run to read the answer.
    void answer(std::int32_t Result);
    // The popup menu's items and keys.
    void createMenu();
    // F9, F8, F7, Move, Ctrl+D: Item's action for every selected entry.
    void changeAction(QAction* Item, int Action);
    // Rows are being removed: the totals labels are rewritten afterwards.
    bool FQuietTotals = false;

    // The selected grid rows Top..Bottom (0 when none is selected); false
    // when rows between them are not selected.
    bool selectedRange(int& Top, int& Bottom) const;
    // File operations: the selected grid rows (false when the selection
    // is not valid), the entry of a row, and the changes of a row.
    bool fileOpsSelection(std::int32_t& Top, std::int32_t& Bottom) const;
    TFileListEntry* fileOpsEntry(std::int32_t Row) const;
    void fileOpsSetCell(std::int32_t Col, std::int32_t Row, const QString& Text);
    void fileOpsUncount(TFileListEntry& E);
    void fileOpsSideGone(TFileListEntry& E, std::int32_t Row, bool Right, const QString& Mark);
    void fileOpsDone();

    std::int32_t FResult = 0;
    QString FBaseCaption;
    bool FModal = false;
    bool FEmptyGrid = false;
    // The move side may not be changed (a one-way exact mirror).
    bool FMoveSideLocked = false;
    bool FBusyCursor = false;
};

namespace SyncStatus {

// A new preview window (not shown); the caller keeps it in
// RunWindows::Preview and frees it with RunWindows::FreePreview.
TFSyncStatus* Create(QWidget* Parent);

} // namespace SyncStatus
