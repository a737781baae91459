/*
 * Builds and drives the window that shows what a synchronization is about to do: a grid of planned
 * actions, counters above it and filters on the left. SetupForProfile fits the controls to the
 * current profile, the grid is filled row by row through SetRow, and FormShow makes the filters
 * live. From then on a filter change passes through filtersChanged, which asks the profile to
 * refresh the preview. Start and Cancel store a result that ShowModalWindow returns. The Profile
 * pointer is dropped by Release and can be null.
 */
#include "ui/main/SyncStatus.h"

#include "app/TmxProfile.h"
#include "profile/SyncProfileBaseClass.h"
#include "ui/main/DialogControls.h"
#include "ui/main/SyncStatusGrid.h"
#include "ui/widgets/KrLabel.h"
#include "ui/widgets/RadioGroup.h"
#include "ui/widgets/ScreenMetrics.h"
#include "ui/widgets/ValueLabels.h"
#include "ui/widgets/WidgetsBackend.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <stdexcept>

namespace {

// The designed layout (logical pixels at 96 dpi).
constexpr int LeftColumnX = 4, DesignedLeftColumnWidth = 88;
constexpr int GridTop = 42, Margin = 5;
constexpr int ButtonWidth = 75, ButtonHeight = 25;
constexpr int MinimumWidth = 800, MinimumHeight = 483;

// The grid's 96-dpi column widths and headings.
constexpr int ColumnWidths[TSyncStatusGrid::ColumnCount] = {38, 190, 128, 62, 56, 128, 62};
// The size columns grow to their widest value: a clipped number would show
// a wrong first digit. The cell draws its text 1 pixel in and the grid line
// takes one more; the rest keeps the digits off the neighbour's text.
constexpr int SizeColumns[] = {3, 6};
constexpr int SizeCellPadding = 6;
const char* const ColumnHeadings[TSyncStatusGrid::ColumnCount] = {
    "", "    Dateiname", "Datum links", "Größe", "Aktion", "Datum rechts", "Größe"};

// Navy stands for the right side and copies going to it, maroon for the left; the folder lines and
// the copy counters share the two colours.
const QColor Navy(0, 0, 128), Maroon(128, 0, 0);

template <class T> T* named(T* Control, const char* Name, const QString& Caption) {
    // The object name has a use at run time: label() finds the counters by it.
    Control->setObjectName(QString::fromLatin1(Name));
    if (!Caption.isEmpty()) Control->setAccessibleName(DialogControls::SpokenCaption(Caption));
    return Control;
}

QLabel* makeLabel(QWidget* Parent, const char* Name, const QString& Text, const QString& Spoken,
                  const QColor& Colour = QColor(), bool Bold = false) {
    auto* l = named(new QLabel(Text, Parent), Name, Spoken);
    l->setTextFormat(Qt::PlainText);
    if (Colour.isValid()) {
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, Colour);
        l->setPalette(palette);
    }
    if (Bold) {
        QFont font = l->font();
        font.setBold(true);
        l->setFont(font);
    }
    return l;
}

TRadioGroup* radioGroup(QWidget* Parent, const char* Name, const QString& Caption, const QStringList& Items,
                        int Index) {
    auto* g = named(new TRadioGroup(Caption, Items, Parent), Name, Caption);
    if (QLayout* layout = g->layout()) {
        layout->setContentsMargins(2, 1, 1, 1);
        layout->setSpacing(0);
    }
    g->SetItemIndex(Index);
    return g;
}

// The width a label needs for its text.
int textWidth(const QLabel* Label) {
    return QFontMetrics(Label->font()).horizontalAdvance(Label->text()) + 2;
}

// The position is the value that StateFilter returns, so the order must not change.
// SetupForProfile replaces the words at position 2 or 3 but keeps the positions.
const QStringList StateItems = {QStringLiteral("alle"), QStringLiteral("betroffene"),
                                QStringLiteral("L nach R"), QStringLiteral("R nach L"),
                                QStringLiteral("nicht betr.")};

} // namespace

TFSyncStatus::TFSyncStatus(QWidget* Owner) : tKrForm(QStringLiteral("FSyncStatus"), Owner) {
    RunWindows::PreviewWindowsAlive.fetch_add(1);
    setModal(false);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Synchronizations-Vorschau"));
    setToolTip(QStringLiteral("Drücken Sie F1 für Hilfe!"));
    setProperty("HelpContext", 200);
    DialogControls::SetDialogFont(*this);

    // The base folders and the counters above the grid.
    Label1 = makeLabel(this, "Label1", QStringLiteral("Links:"), QStringLiteral("Links:"));
    lbLeftBaseFolder = named(new TKrLabel(this), "lbLeftBaseFolder", QStringLiteral("Links:"));
    Label2 = makeLabel(this, "Label2", QStringLiteral("Rechts:"), QStringLiteral("Rechts:"));
    lbRightBaseFolder = named(new TKrLabel(this), "lbRightBaseFolder", QStringLiteral("Rechts:"));
    for (auto [l, colour] : {std::pair{lbLeftBaseFolder, Maroon}, std::pair{lbRightBaseFolder, Navy}}) {
        l->setTextFormat(Qt::PlainText);
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, colour);
        l->setPalette(palette);
    }
    Label4 =
        makeLabel(this, "Label4", QStringLiteral("Nach R kopieren:"), QStringLiteral("Nach R kopieren:"));
    lbLeftToRight =
        makeLabel(this, "lbLeftToRight", QString(), QStringLiteral("Nach R kopieren:"), Navy, true);
    Label3 =
        makeLabel(this, "Label3", QStringLiteral("Nach L kopieren:"), QStringLiteral("Nach L kopieren:"));
    lbRightToLeft =
        makeLabel(this, "lbRightToLeft", QString(), QStringLiteral("Nach L kopieren:"), Maroon, true);
    Label5 = makeLabel(this, "Label5", QStringLiteral("Versch.:"), QStringLiteral("Versch.:"));
    lbMove = makeLabel(this, "lbMove", QString(), QStringLiteral("Versch.:"), QColor(), true);
    cbFilesToDelete =
        named(new QCheckBox(QStringLiteral("Löschen:"), this), "cbFilesToDelete", QStringLiteral("Löschen:"));
    cbFilesToDelete->setTristate(true);
    lbDelete = makeLabel(this, "lbDelete", QString(), QStringLiteral("Löschen:"), QColor(), true);

    // The filters in the left column.
    rgState = radioGroup(this, "rgState", QStringLiteral("Status"), StateItems, 1);
    rgExistence = radioGroup(
        this, "rgExistence", QStringLiteral("Dat. vorhanden"),
        {QStringLiteral("zeige alle"), QStringLiteral("auf 1 Seite"), QStringLiteral("auf beiden")}, 0);
    rgMovedFiles =
        radioGroup(this, "rgMovedFiles", QStringLiteral("Verschobene"),
                   {QStringLiteral("zeige"), QStringLiteral("zeige nur"), QStringLiteral("zeige nicht")}, 0);
    rgAdjustMovedFiles = radioGroup(this, "rgAdjustMovedFiles", QStringLiteral("verschieben"),
                                    {QStringLiteral("links"), QStringLiteral("rechts")}, 0);
    Label6 = makeLabel(this, "Label6", QStringLiteral("Dateien:"), QStringLiteral("Dateien:"));
    lbTotalFilesShown = makeLabel(this, "lbTotalFilesShown", QStringLiteral("0"), QStringLiteral("Dateien:"));
    lbTotalFilesShown->setFont(QFont(QStringLiteral("Arial"), 8));
    // The counters are named by their captions; the count is what they read.
    for (auto [counter, caption] : {std::pair{lbLeftToRight, Label4}, std::pair{lbRightToLeft, Label3},
                                    std::pair{lbMove, Label5}, std::pair{lbTotalFilesShown, Label6}})
        ValueLabels::Mark(*counter, caption->accessibleName());
    ValueLabels::Mark(*lbDelete, cbFilesToDelete->accessibleName());
    btMenu = named(new QPushButton(QStringLiteral("Menü ->"), this), "btMenu", QStringLiteral("Menü ->"));
    btStart = named(new QPushButton(QStringLiteral("&Start"), this), "btStart", QStringLiteral("&Start"));
    btCancel =
        named(new QPushButton(QStringLiteral("Abbrechen"), this), "btCancel", QStringLiteral("Abbrechen"));
    // Push buttons in a dialog are auto-default, so without this Enter pressed in another control
    // could click one of them.
    for (QPushButton* b : {btMenu, btStart, btCancel})
        b->setAutoDefault(false);

    Grid = new TSyncStatusGrid(this);
    GridView = named(new TSyncStatusGridView(Grid, this), "Grid", QStringLiteral("Vorschau"));
    // The delegate gets a function, not the pointer itself, because Profile can change during the
    // window's life and is cleared by Release.
    GridView->setItemDelegate(
        new TSyncStatusDelegate([this]() -> const tProfile* { return Profile; }, GridView));
    // Keys go to the focused grid first, so the window's keyPressEvent would miss those the grid
    // uses; eventFilter offers them to OnKey before that.
    GridView->installEventFilter(this);

    PopupMenu1 = named(new QMenu(this), "PopupMenu1", QStringLiteral("Menü"));
    mnSeeFiltered = PopupMenu1->addAction(QStringLiteral("Gefilterte Dateien anzeigen..."));
    mnSeeFiltered->setObjectName(QStringLiteral("mnSeeFiltered"));
    mnSeeFiltered->setVisible(false);
    createMenu();

    connect(rgState, &TRadioGroup::Changed, this, &TFSyncStatus::rgStateClick);
    connect(rgExistence, &TRadioGroup::Changed, this, &TFSyncStatus::rgExistenceClick);
    connect(rgMovedFiles, &TRadioGroup::Changed, this, &TFSyncStatus::rgMovedFilesClick);
    connect(rgAdjustMovedFiles, &TRadioGroup::Changed, this, &TFSyncStatus::rgAdjustMovedFilesClick);
    connect(cbFilesToDelete, &QCheckBox::stateChanged, this, &TFSyncStatus::cbFilesToDeleteChange);
    connect(btMenu, &QPushButton::clicked, this, [this] { btMenuClick(); });
    connect(btStart, &QPushButton::clicked, this, &TFSyncStatus::btStartClick);
    connect(btCancel, &QPushButton::clicked, this, &TFSyncStatus::btCancelClick);

    SetTotalText("lbLeftToRight", QStringLiteral("0"));
    SetTotalText("lbRightToLeft", QStringLiteral("0"));
    SetTotalText("lbMove", QStringLiteral("0"));
    SetTotalText("lbDelete", QStringLiteral("0"));
    resize(MinimumWidth, MinimumHeight);
    // A hidden window gets its resize event when it is shown, so the layout is done by hand here.
    // The minimum size reads the resulting positions and has to follow.
    layoutControls();
    updateMinimumSize();
    SetupGrid();
    DoCreate();
}

TFSyncStatus::~TFSyncStatus() {
    // Another preview may have taken the global place meanwhile, so it is cleared just when it
    // still points here. The cast gives the base type that the global pointer is compared with.
    if (RunWindows::Preview == static_cast<TPreviewAccess*>(this)) RunWindows::Preview = nullptr;
    if (FBusyCursor) QGuiApplication::restoreOverrideCursor();
    RunWindows::PreviewWindowsAlive.fetch_sub(1);
}

// ---- Layout ----

int TFSyncStatus::leftColumnWidth() const {
    // The designed width, or what the longest filter item needs in the
    // font at hand.
    int widest = 0;
    for (const TRadioGroup* g : {rgState, rgExistence, rgMovedFiles, rgAdjustMovedFiles})
        for (int i = 0; i < g->Count(); ++i)
            widest = std::max(widest, g->Button(i)->sizeHint().width());
    return std::max(DesignedLeftColumnWidth, widest + 6);
}

void TFSyncStatus::layoutControls() {
    // Sets absolute positions from the current size, so it must run after a change of the window's
    // size or of a counter's width. With a column of 88, the grid starts at 4 + 88 + 4 = 96.
    const int w = width(), h = height();
    const int LeftColumnWidth = leftColumnWidth();
    const int GridLeft = LeftColumnX + LeftColumnWidth + 4;
    // The base folders share the top line.
    const int half = (w - 2 * Margin) / 2;
    Label1->setGeometry(Margin, 4, 40, 16);
    lbLeftBaseFolder->setGeometry(Margin + 42, 4, half - 48, 16);
    Label2->setGeometry(Margin + half, 4, 44, 16);
    lbRightBaseFolder->setGeometry(Margin + half + 46, 4, w - Margin - (Margin + half + 46), 16);
    // The counters: each value 5 pixels right of its caption.
    int x = GridLeft;
    // x is shared by the four calls, so a long value pushes the following counters right.
    // ValueWidth is a minimum. Starting at 96 with a caption of 90 and a value of 100, the value
    // stands at 191 and the next caption at 301.
    const auto place = [&x](QWidget* Caption, QLabel* Value, int ValueWidth) {
        const int captionWidth = qobject_cast<QLabel*>(Caption) ? textWidth(static_cast<QLabel*>(Caption))
                                                                : Caption->sizeHint().width();
        ValueWidth = std::max(ValueWidth, textWidth(Value));
        Caption->setGeometry(x, 22, captionWidth, 17);
        Value->setGeometry(x + captionWidth + 5, 22, ValueWidth, 17);
        x += captionWidth + 5 + ValueWidth + 10;
    };
    place(Label4, lbLeftToRight, 100);
    place(Label3, lbRightToLeft, 100);
    place(Label5, lbMove, 60);
    place(cbFilesToDelete, lbDelete, 80);
    // The left column.
    int y = GridTop;
    // y runs down the column: from 42 the four groups end at 353, the file count takes 36 more,
    // and the three buttons start at 389, 418 and 447.
    for (auto [g, height] : {std::pair{rgState, 108}, std::pair{rgExistence, 73}, std::pair{rgMovedFiles, 75},
                             std::pair{rgAdjustMovedFiles, 55}}) {
        g->setGeometry(LeftColumnX, y, LeftColumnWidth, height);
        y += height;
    }
    Label6->setGeometry(LeftColumnX + 2, y + 3, LeftColumnWidth, 15);
    lbTotalFilesShown->setGeometry(LeftColumnX + 2, y + 17, LeftColumnWidth, 15);
    y += 36;
    for (QPushButton* b : {btMenu, btStart, btCancel}) {
        b->setGeometry(LeftColumnX + (LeftColumnWidth - ButtonWidth) / 2, y, ButtonWidth, ButtonHeight);
        y += ButtonHeight + 4;
    }
    GridView->setGeometry(GridLeft, GridTop, std::max(w - GridLeft - Margin, 50),
                          std::max(h - GridTop - Margin, 50));
}

// right() and bottom() name the last pixel inside, hence the + 1. A wide counter moves the
// deletions value right and can so raise the minimum width. In height, the last button ends at
// 472, which needs 477, so the 483 stands.
void TFSyncStatus::updateMinimumSize() {
    // Never so small that the deletions counter or Cancel would be cut.
    setMinimumSize(std::max(MinimumWidth, lbDelete->geometry().right() + 1 + Margin),
                   std::max(MinimumHeight, btCancel->geometry().bottom() + 1 + Margin));
}

void TFSyncStatus::resizeEvent(QResizeEvent* Event) {
    tKrForm::resizeEvent(Event);
    layoutControls();
    FormResize();
}

void TFSyncStatus::FormResize() {
    FitNameColumn();
}

// ---- Set-up ----

void TFSyncStatus::SetupForProfile() {
    // Keeps the filter handlers quiet from here until FormShow, so setting the controls below
    // starts no refresh of the preview.
    FiltersLive = false;
    if (width() < GridView->geometry().right() + 1 + Margin ||
        height() < GridView->geometry().bottom() + 1 + Margin)
        resize(std::max(width(), GridView->geometry().right() + 1 + Margin),
               std::max(height(), GridView->geometry().bottom() + 1 + Margin));
    if (!Profile) return;
    ChangingControls = true;
    FBaseCaption = QStringLiteral("Synchronizations-Vorschau: ") + Profile->ProfileName;
    setWindowTitle(FBaseCaption);
    // Either setting opens the check box, in the middle state that DeletionsFilter reports as 1.
    // The counter beside it depends on ExactMirror alone.
    const bool deletions = Profile->ExactMirror || Profile->SmartTracking;
    cbFilesToDelete->setEnabled(deletions);
    cbFilesToDelete->setCheckState(deletions ? Qt::PartiallyChecked : Qt::Unchecked);
    lbDelete->setEnabled(Profile->ExactMirror);
    rgAdjustMovedFiles->setEnabled(true);
    FMoveSideLocked = false;
    rgState->SetItems(StateItems);
    const bool toRight = Profile->LeftToRight, toLeft = Profile->RightToLeft;
    // The start filter follows the directions: both give 1, to the right 2, to the left 3, none 0.
    // With both, the move side comes from MovedFileMode, where 1 means left; with one, it is the
    // receiving side. ExactMirror with one direction also locks that side and renames the state
    // entry of the unused direction to deletions and moves.
    if (toRight && toLeft) {
        rgState->SetItemIndex(1);
        rgAdjustMovedFiles->SetItemIndex(Profile->MovedFileMode == 1 ? 0 : 1);
    } else if (toRight) {
        rgState->SetItemIndex(2);
        rgAdjustMovedFiles->SetItemIndex(1);
        if (Profile->ExactMirror) {
            QStringList items = StateItems;
            items[3] = QStringLiteral("lösch/versch");
            rgState->SetItems(items);
            FMoveSideLocked = true;
        }
    } else if (toLeft) {
        rgState->SetItemIndex(3);
        rgAdjustMovedFiles->SetItemIndex(0);
        if (Profile->ExactMirror) {
            QStringList items = StateItems;
            items[2] = QStringLiteral("lösch/versch");
            rgState->SetItems(items);
            FMoveSideLocked = true;
        }
    } else {
        rgState->SetItemIndex(0);
        rgAdjustMovedFiles->SetItemIndex(0);
    }
    rgAdjustMovedFiles->setEnabled(!FMoveSideLocked);
    btCancel->setEnabled(true);
    btStart->setEnabled(true);
    ChangingControls = false;
}

void TFSyncStatus::SetupGrid() {
    // Undoes ClearGrid as well: headings and columns come back with their designed widths, and any
    // widening by fitSizeColumns is lost.
    const int dpi = ScreenMetrics::LogicalDpi();
    FEmptyGrid = false;
    GridView->horizontalHeader()->show();
    GridView->verticalHeader()->setMinimumSectionSize(1);
    // Multiplied before dividing, so that whole-number arithmetic loses less: at 144 dpi a row is
    // 17 * 144 / 96 = 25 pixels, and the name column starts at 285.
    GridView->verticalHeader()->setDefaultSectionSize(17 * dpi / 96);
    Grid->SetColCount(TSyncStatusGrid::ColumnCount);
    for (int c = 0; c < TSyncStatusGrid::ColumnCount; ++c) {
        GridView->setColumnHidden(c, false);
        GridView->setColumnWidth(c, ColumnWidths[c] * dpi / 96);
        Grid->SetCell(c, 0, QByteArray(ColumnHeadings[c]));
    }
    if (isVisible()) FitNameColumn();
}

void TFSyncStatus::fitSizeColumns(const std::array<QString, 7>& Columns) {
    // The size columns grow and do not shrink until SetupGrid. At 96 dpi they start at 62: a text
    // of 55 pixels needs 61 and changes nothing, while one of 70 widens the column to 76, and in a
    // visible window the name column is then fitted again.
    const QFontMetrics metrics(GridView->font());
    bool widened = false;
    for (const int c : SizeColumns) {
        const QString& text = Columns[std::size_t(c)];
        if (text.isEmpty()) continue;
        const int needed = metrics.horizontalAdvance(text) + SizeCellPadding;
        if (needed <= GridView->columnWidth(c)) continue;
        GridView->setColumnWidth(c, needed);
        widened = true;
    }
    if (widened && isVisible()) FitNameColumn();
}

// Column 0 stays visible, and FEmptyGrid keeps FitNameColumn from working until SetupGrid clears
// it.
void TFSyncStatus::ClearGrid() {
    // One empty cell: no headings, no entries.
    FEmptyGrid = true;
    Grid->SetRowCount(1);
    GridView->horizontalHeader()->hide();
    for (int c = 1; c < TSyncStatusGrid::ColumnCount; ++c)
        GridView->setColumnHidden(c, true);
}

void TFSyncStatus::FitNameColumn() {
    if (Grid->ColCount() <= 6 || FEmptyGrid) return;
    const int reserve = 30 * ScreenMetrics::LogicalDpi() / 96;
    int sum = 0;
    for (int c = 0; c < Grid->ColCount(); ++c)
        sum += GridView->columnWidth(c);
    // sum contains the name column's own width, which is why that is added back. With the designed
    // widths, 664 together, and a grid 699 wide at 96 dpi: 190 + 669 - 664 = 195, which fills the
    // grid up to the reserve. Too little room still leaves 20.
    const int width = GridView->columnWidth(1) + (GridView->width() - reserve) - sum;
    GridView->setColumnWidth(1, std::max(width, 20));
}

// ---- The grid ----

std::int32_t TFSyncStatus::RowCount() const {
    return Grid->RowCount();
}

void TFSyncStatus::SetRowCount(std::int32_t Rows) {
    Grid->SetRowCount(std::max(Rows, 1));
}

void TFSyncStatus::SetRow(std::int32_t Row, const std::array<QString, 7>& Columns) {
    // Row 0 belongs to the headings and is not overwritten from here; entries start at 1.
    if (Row < 1) return;
    // A hidden grid draws every row afresh when it shows again: the rows of
    // a rebuild need not be announced one cell at a time.
    const bool quiet = !GridView->isVisible();
    // The former state is kept because signals may already be blocked by someone else. With a
    // visible grid the && stops before blockSignals, and the signals stay as they were.
    const bool blocked = quiet && Grid->blockSignals(true);
    for (int c = 0; c < TSyncStatusGrid::ColumnCount; ++c)
        Grid->SetCell(c, Row,
                      (c == 4 ? SyncStatus::GridActionText(Columns[4]) : Columns[std::size_t(c)]).toUtf8());
    if (quiet) Grid->blockSignals(blocked);
    fitSizeColumns(Columns);
}

QString TFSyncStatus::Cell(std::int32_t Col, std::int32_t Row) const {
    return Grid->Text(Col, Row);
}

void TFSyncStatus::SetGridVisible(bool On) {
    GridView->setVisible(On);
}

std::int32_t TFSyncStatus::TopRow() const {
    return GridView->TopRow();
}

std::int32_t TFSyncStatus::VisibleRowCount() const {
    return GridView->VisibleRowCount();
}

void TFSyncStatus::SetTopRow(std::int32_t Row) {
    GridView->SetTopRow(Row);
}

// ---- Filters ----

std::int32_t TFSyncStatus::StateFilter() const {
    return rgState->ItemIndex();
}

std::int32_t TFSyncStatus::ExistenceFilter() const {
    return rgExistence->ItemIndex();
}

std::int32_t TFSyncStatus::MovedFilesFilter() const {
    return rgMovedFiles->ItemIndex();
}

std::int32_t TFSyncStatus::MovedFilesSide() const {
    return rgAdjustMovedFiles->ItemIndex();
}

std::int32_t TFSyncStatus::DeletionsFilter() const {
    switch (cbFilesToDelete->checkState()) {
    case Qt::Checked:
        return 2;
    case Qt::PartiallyChecked:
        return 1;
    default:
        return 0;
    }
}

void TFSyncStatus::filtersChanged() {
    // Three reasons to stay quiet: the window has not been shown since set-up, code is moving the
    // controls, or no profile is attached.
    if (!FiltersLive || ChangingControls || !Profile) return;
    QPointer<TFSyncStatus> self(this);
    Profile->RefreshPreview(1);
    if (self) FitNameColumn();
}

void TFSyncStatus::rgStateClick() {
    filtersChanged();
}

void TFSyncStatus::rgExistenceClick() {
    // A moved file exists on one side only: "on both sides" and "only
    // moved files" exclude each other.
    if (rgExistence->ItemIndex() == 2 && rgMovedFiles->ItemIndex() == 1) {
        // ChangingControls is set so that the correction starts no refresh of its own; the one
        // call below covers both changes. The old value is put back, as SetupForProfile may have
        // set it.
        const bool changing = ChangingControls;
        ChangingControls = true;
        rgMovedFiles->SetItemIndex(0);
        ChangingControls = changing;
    }
    filtersChanged();
}

void TFSyncStatus::rgMovedFilesClick() {
    // The counterpart of the rule in rgExistenceClick, so the choice made last stands and the
    // other group falls back to showing all.
    if (rgMovedFiles->ItemIndex() == 1 && rgExistence->ItemIndex() == 2) {
        const bool changing = ChangingControls;
        ChangingControls = true;
        rgExistence->SetItemIndex(0);
        ChangingControls = changing;
    }
    // The side can be chosen as long as moved files are shown, which is index 0 or 1, and it stays
    // closed under a lock.
    rgAdjustMovedFiles->setEnabled(!FMoveSideLocked && rgMovedFiles->ItemIndex() < 2);
    filtersChanged();
}

void TFSyncStatus::rgAdjustMovedFilesClick() {
    filtersChanged();
}

void TFSyncStatus::cbFilesToDeleteChange() {
    filtersChanged();
}

// ---- Labels, buttons, caption ----

QLabel* TFSyncStatus::label(const char* Name) const {
    const QByteArray name(Name);
    for (QLabel* l : {lbLeftToRight, lbRightToLeft, lbMove, lbDelete, lbTotalFilesShown})
        if (l->objectName().toLatin1() == name) return l;
    throw std::logic_error(std::string("no totals label named ") + Name);
}

void TFSyncStatus::SetTotalText(const char* Label, const QString& Text) {
    QLabel* l = label(Label);
    l->setText(Text);
    // The file count has a fixed place in the left column. The other counters share a line, where
    // a longer text moves its neighbours and can raise the minimum width.
    if (l != lbTotalFilesShown) {
        layoutControls();
        updateMinimumSize();
    }
}

QString TFSyncStatus::TotalText(const char* Label) const {
    return label(Label)->text();
}

void TFSyncStatus::SetButtonsEnabled(bool On) {
    // FormActivate reads a disabled Start button as the sign that the run has begun, and reject()
    // does nothing while Cancel is disabled.
    btStart->setEnabled(On);
    btCancel->setEnabled(On);
}

void TFSyncStatus::SetCaptionSuffix(const QString& Suffix) {
    // Once the base caption is set, the suffix goes behind it and not behind the shown title, so a
    // new suffix replaces the last: first "X (1)", then "X (2)", not "X (1) (2)".
    setWindowTitle((FBaseCaption.isEmpty() ? windowTitle() : FBaseCaption) + Suffix);
}

QString TFSyncStatus::Caption() const {
    return windowTitle();
}

// ---- The window ----

void TFSyncStatus::SetWindowEnabled(bool On) {
    setEnabled(On);
}

void TFSyncStatus::SetBusyCursor(bool On) {
    // Equal calls are ignored, so this window has at most one cursor on the application's stack
    // and the restore matches it.
    if (On == FBusyCursor) return;
    FBusyCursor = On;
    if (On)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void TFSyncStatus::ShowWindow(bool ToFront) {
    show();
    if (ToFront) {
        raise();
        activateWindow();
    }
}

std::int32_t TFSyncStatus::ShowModalWindow() {
    // FModal lets answer() end the loop of exec. The answer is read from FResult, which FormClose
    // sets to 2 if the window closes with none.
    FModal = true;
    exec();
    FModal = false;
    return FResult;
}

void TFSyncStatus::HideWindow() {
    hide();
}

bool TFSyncStatus::WindowShowing() const {
    return isVisible();
}

void TFSyncStatus::Release() {
    // After this the window can no longer be reached through the global pointer, though it still
    // exists: deleteLater waits for the event loop, so a handler of this window may be the caller.
    if (RunWindows::Preview == static_cast<TPreviewAccess*>(this)) RunWindows::Preview = nullptr;
    // The run that it showed may be freed before the window is.
    Profile = nullptr;
    hide();
    deleteLater();
}

void TFSyncStatus::answer(std::int32_t Result) {
    FResult = Result;
    if (FModal) done(Result);
}

void TFSyncStatus::btStartClick() {
    answer(1);
}

void TFSyncStatus::btCancelClick() {
    answer(2);
}

void TFSyncStatus::reject() {
    // QDialog sends Esc here. Passing it through the button gives it the same result as a click,
    // and nothing happens while Cancel is disabled or hidden.
    if (btCancel->isVisible() && btCancel->isEnabled()) btCancel->click();
}

// ---- Showing, closing, activation ----

void TFSyncStatus::FormShow() {
    ChangingControls = false;
    // Off while the preview is open; FormClose and FormHide switch it on again, and both may do so
    // for one closing.
    if (RunWindows::Host) RunWindows::Host->SetSchedulerNowEnabled(false);
    btStart->setFocus();
    if (Profile) {
        // The paths may be URLs that carry a login, which is taken out before they are displayed.
        lbLeftBaseFolder->SetFittedCaption(SyncProfileBaseClass::StripUrlCredentials(Profile->LeftPath));
        lbRightBaseFolder->SetFittedCaption(SyncProfileBaseClass::StripUrlCredentials(Profile->RightPath));
    }
    FitNameColumn();
    mnSeeFiltered->setVisible(Profile && !Profile->SkippedItems.isEmpty());
    // Last, when the controls have their start values: from here a change of filter refreshes the
    // preview.
    FiltersLive = true;
    // Test runs of the program answer the preview as they answer questions.
    if (const QStringList clicks = WidgetsBackend::ScriptedClicks(); !clicks.isEmpty()) {
        QPointer<TFSyncStatus> self(this);
        QTimer::singleShot(0, this, [self, clicks] {
            for (const QString& caption : clicks)
                for (QPushButton* b : {self->btStart, self->btCancel}) {
                    if (!self || !self->isVisible()) return;
                    if (b->isVisible() && b->isEnabled() && QString(b->text()).remove(u'&') == caption)
                        b->click();
                }
        });
    }
}

void TFSyncStatus::FormClose() {
    if (FResult == 0) FResult = 2;
    if (RunWindows::Host) RunWindows::Host->SetSchedulerNowEnabled(true);
}

void TFSyncStatus::FormHide() {
    if (RunWindows::Host) RunWindows::Host->SetSchedulerNowEnabled(true);
}

void TFSyncStatus::FormActivate() {
    // Companion windows stay in front: an open question first, then the
    // copying status window once the run has started.
    QWidget* next = nullptr;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this && modal->isVisible())
        next = modal;
    else if (!btStart->isEnabled() && RunWindows::CopyingStatus)
        if (auto* status = dynamic_cast<QWidget*>(RunWindows::CopyingStatus);
            status && status->isVisible() && status->isEnabled())
            next = status;
    if (!next) return;
    QPointer<QWidget> target(next);
    // Waits until the present activation is finished, as activating another window inside it could
    // be undone by the rest of it. The target may vanish in between, hence the guarded pointer.
    QTimer::singleShot(0, this, [target] {
        if (!target) return;
        target->raise();
        target->activateWindow();
    });
}

void TFSyncStatus::FormDeactivate() {
    if (IsMinimized() && RunWindows::Host) RunWindows::Host->HideToTray();
}

void TFSyncStatus::closeEvent(QCloseEvent* Event) {
    FormClose();
    tKrForm::closeEvent(Event);
}

void TFSyncStatus::hideEvent(QHideEvent* Event) {
    tKrForm::hideEvent(Event);
    // A spontaneous hide comes from the window system, for instance on minimizing, and leaves the
    // scheduler as it is.
    if (!Event->spontaneous()) FormHide();
}

void TFSyncStatus::changeEvent(QEvent* Event) {
    tKrForm::changeEvent(Event);
    // If the window is deactivated before its minimized state is set, the test in FormDeactivate
    // fails the first time; this call covers that order.
    if (Event->type() == QEvent::WindowStateChange && IsMinimized()) FormDeactivate();
}

bool TFSyncStatus::event(QEvent* Event) {
    if (Event->type() == QEvent::WindowActivate)
        FormActivate();
    else if (Event->type() == QEvent::WindowDeactivate)
        FormDeactivate();
    return tKrForm::event(Event);
}

void TFSyncStatus::keyPressEvent(QKeyEvent* Event) {
    if (OnKey && OnKey(*Event)) return;
    tKrForm::keyPressEvent(Event);
}

bool TFSyncStatus::eventFilter(QObject* Watched, QEvent* Event) {
    // Returning true here keeps the key from the grid; other keys go on to it as usual.
    if (Watched == GridView && Event->type() == QEvent::KeyPress && OnKey)
        if (OnKey(*static_cast<QKeyEvent*>(Event))) return true;
    return tKrForm::eventFilter(Watched, Event);
}

namespace SyncStatus {

TFSyncStatus* Create(QWidget* Parent) {
    return new TFSyncStatus(Parent);
}

} // namespace SyncStatus
