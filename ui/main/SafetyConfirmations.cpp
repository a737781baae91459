/*
 * Asks the user, in a fixed-size modal dialog, whether a run may delete the listed files and
 * folders. Show builds the dialog, hands it the content and runs it; SetContent fills the captions
 * and lists and decides which side columns appear, and FormShow sets the fixed texts and starts
 * the countdown. Buttons, Escape and the last tick all end in done, which stops the timer before
 * the dialog closes. The result code is the only thing handed back, and Show turns whatever is
 * neither a confirmation nor a run without deletions into a cancel.
 */
#include "ui/main/SafetyConfirmations.h"

#include "ui/main/DialogControls.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/KrLabel.h"

#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

using namespace DialogControls;

namespace {

// The designed client area and the two columns.
constexpr int ClientWidth = 616;
constexpr int ClientHeight = 454;
constexpr int LeftX = 16;
// The left column ends at 16 + 280 = 296, so 24 pixels separate the columns, and the right one
// ends at 320 + 280 = 600, which leaves the same 16 pixel margin as on the left.
constexpr int RightX = 320;
constexpr int ColumnWidth = 280;
// A column alone reaches the right edge with the same margin.
constexpr int WideWidth = ClientWidth - 2 * LeftX;

// The rows of a column: side, files label, files memo, folders label,
// folders memo (top and height each).
constexpr int SideTop = 86, SideHeight = 16;
constexpr int FilesTop = 104, FilesHeight = 16;
constexpr int FilesMemoTop = 122, FilesMemoHeight = 120;
constexpr int FoldersTop = 248, FoldersHeight = 30;
constexpr int FoldersMemoTop = 280, FoldersMemoHeight = 90;

// A list with one entry per line: without wrapping a long path stays on its own line and is
// reached with the horizontal bar, so the number of lines matches the number of entries.
QPlainTextEdit* memo(QWidget* Parent, const char* Name, const QString& Label) {
    auto* m = Named(new QPlainTextEdit(Parent), Name, Label);
    m->setReadOnly(true);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Read-only, yet the user scrolls it by keyboard.
    m->setFocusPolicy(Qt::StrongFocus);
    m->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return m;
}

} // namespace

TFSafetyConfirmations::TFSafetyConfirmations(QWidget* Parent)
    : tKrForm(QStringLiteral("TFSafetyConfirmations"), Parent) {
    // Always where the main window is, at its designed size.
    RestorePlacement = false;
    SavePlacementOnHide = false;
    SetDialogBorder(true);
    SetDialogFont(*this);
    setFixedSize(ClientWidth, ClientHeight);

    // The captions start empty; SetContent fills those that depend on the profile and FormShow the
    // fixed ones.
    lbProfileName = Label(this, "lbProfileName", QString());
    QFont bold = lbProfileName->font();
    bold.setBold(true);
    lbProfileName->setFont(bold);
    Label2 = Label(this, "Label2", QString());
    Label3 = Label(this, "Label3", QString());
    lbLeftSide = Label(this, "lbLeftSide", QString());
    lbRightSide = Label(this, "lbRightSide", QString());
    lbLeftSide->setFont(bold);
    lbRightSide->setFont(bold);
    lbLeftFiles = Label(this, "lbLeftFiles", QString());
    lbRightFiles = Label(this, "lbRightFiles", QString());
    lbLeftFolders = Label(this, "lbLeftFolders", QString());
    lbRightFolders = Label(this, "lbRightFolders", QString());
    // A folders caption may wrap to two lines. Aligned to the bottom, a caption of one line still
    // sits directly above its memo: the label ends at 248 + 30 = 278 and the memo begins at 280.
    for (QLabel* l : {lbLeftFolders, lbRightFolders}) {
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    }
    lbSeconds = Label(this, "lbSeconds", QString());
    lbSeconds->setFont(bold);
    memLeftFiles = memo(this, "memLeftFiles", QStringLiteral("Zu löschende Dateien links"));
    memRightFiles = memo(this, "memRightFiles", QStringLiteral("Zu löschende Dateien rechts"));
    memLeftFolders = memo(this, "memLeftFolders", QStringLiteral("Ordner links"));
    memRightFolders = memo(this, "memRightFolders", QStringLiteral("Ordner rechts"));
    btConfirm = Button(this, "btConfirm", QStringLiteral("LÖSCHUNGEN BESTÄTIGEN"));
    btNoDeletions = Button(this, "btNoDeletions", QStringLiteral("Ausführen ohne Löschen"));
    btCancel = Button(this, "btCancel", QStringLiteral("Nicht ausführen"));
    // Enter must never confirm deletions.
    for (QPushButton* b : {btConfirm, btNoDeletions, btCancel})
        b->setAutoDefault(false);

    lbProfileName->setGeometry(LeftX, 8, WideWidth, 18);
    Label2->setGeometry(LeftX, 30, WideWidth, 16);
    // Two lines where the font is wider than designed.
    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label3->setGeometry(LeftX, 48, WideWidth, 32);
    lbSeconds->setGeometry(LeftX, 382, WideWidth, 18);
    // Three equal buttons with gaps of 16: (584 - 32) / 3 = 184, so they start at 16, 216 and 416
    // and the last one ends at 600, the right margin.
    const int buttonWidth = (WideWidth - 2 * 16) / 3;
    btConfirm->setGeometry(LeftX, 412, buttonWidth, 28);
    btNoDeletions->setGeometry(LeftX + buttonWidth + 16, 412, buttonWidth, 28);
    btCancel->setGeometry(LeftX + 2 * (buttonWidth + 16), 412, buttonWidth, 28);
    // Both sides count as shown until SetContent runs, so this first layout places two columns.
    layoutColumns();

    // Owned by the dialog and left stopped here; the countdown must not run before FormShow has
    // reset the ticks.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // ConfirmResult has the same value as QDialog::Accepted, so a call of accept() would also
    // count as confirming the deletions.
    connect(btConfirm, &QPushButton::clicked, this, [this] { done(ConfirmResult); });
    connect(btNoDeletions, &QPushButton::clicked, this, [this] { done(NoDeletionsResult); });
    connect(btCancel, &QPushButton::clicked, this, [this] { done(CancelResult); });
}

// Sets the accessible name along with the text, so that a screen reader does not keep an earlier
// caption, such as an old number of seconds.
void TFSafetyConfirmations::setLabel(QLabel* Label, const QString& Text) {
    Label->setText(Text);
    Label->setAccessibleName(SpokenCaption(Text));
}

void TFSafetyConfirmations::SetContent(const tSyncProfileRun::TSafetyDialogContent& Content) {
    setLabel(lbProfileName, Content.ProfileLabel);
    setLabel(lbLeftFiles, Content.LeftFilesLabel);
    setLabel(lbRightFiles, Content.RightFilesLabel);
    setLabel(lbLeftFolders, Content.LeftFoldersLabel);
    setLabel(lbRightFolders, Content.RightFoldersLabel);
    // The side captions do not go through setLabel, because FitCaption sets what they show to suit
    // the column's width. The accessible name and the tooltip carry the whole text.
    lbLeftSide->setAccessibleName(Content.LeftSideLabel);
    lbRightSide->setAccessibleName(Content.RightSideLabel);
    lbLeftSide->setToolTip(Content.LeftSideLabel);
    lbRightSide->setToolTip(Content.RightSideLabel);
    // Kept whole for fitting once the columns have their widths.
    lbLeftSide->setProperty("fullText", Content.LeftSideLabel);
    lbRightSide->setProperty("fullText", Content.RightSideLabel);
    memLeftFiles->setPlainText(Content.LeftFiles.join(QLatin1Char('\n')));
    memRightFiles->setPlainText(Content.RightFiles.join(QLatin1Char('\n')));
    memLeftFolders->setPlainText(Content.LeftFolders.join(QLatin1Char('\n')));
    memRightFolders->setPlainText(Content.RightFolders.join(QLatin1Char('\n')));
    FShowLeft = Content.ShowLeft;
    // At least one column stays visible: with neither side flagged, the right one is shown and
    // takes the full width of 584.
    FShowRight = Content.ShowRight || !Content.ShowLeft;
    layoutColumns();
}

// Places and shows the columns from FShowLeft and FShowRight. With both sides each is 280 wide; a
// side on its own starts at 16 and is 584 wide. It must run again whenever one of the flags
// changes.
void TFSafetyConfirmations::layoutColumns() {
    const std::initializer_list<QWidget*> left = {lbLeftSide, lbLeftFiles, memLeftFiles, lbLeftFolders,
                                                  memLeftFolders};
    const std::initializer_list<QWidget*> right = {lbRightSide, lbRightFiles, memRightFiles, lbRightFolders,
                                                   memRightFolders};
    // A side without deletions gives its place to the other one.
    const int leftWidth = FShowRight ? ColumnWidth : WideWidth;
    const int rightX = FShowLeft ? RightX : LeftX;
    const int rightWidth = FShowLeft ? ColumnWidth : WideWidth;
    const auto place = [](std::initializer_list<QWidget*> Column, int X, int Width) {
        // Indexed in step with the widget lists above: side, files label, files memo, folders
        // label, folders memo. A widget added to a list needs its entry at the same place in both
        // arrays, or the index runs past their end.
        const int tops[] = {SideTop, FilesTop, FilesMemoTop, FoldersTop, FoldersMemoTop};
        const int heights[] = {SideHeight, FilesHeight, FilesMemoHeight, FoldersHeight, FoldersMemoHeight};
        int i = 0;
        for (QWidget* w : Column) {
            w->setGeometry(X, tops[i], Width, heights[i]);
            ++i;
        }
    };
    place(left, LeftX, leftWidth);
    place(right, rightX, rightWidth);
    for (QWidget* w : left)
        w->setVisible(FShowLeft);
    for (QWidget* w : right)
        w->setVisible(FShowRight);
    // Comes after the geometry is set, since the fit depends on the label's width. Starting from
    // the stored full text lets a caption grow again when its column becomes wider; before
    // SetContent the property is unset and gives an empty string.
    for (QLabel* side : {lbLeftSide, lbRightSide})
        KrLabel::FitCaption(*side, side->property("fullText").toString());
}

void TFSafetyConfirmations::resizeEvent(QResizeEvent* Event) {
    tKrForm::resizeEvent(Event);
    // Fitting needs the final font metrics of the shown window.
    for (QLabel* side : {lbLeftSide, lbRightSide})
        KrLabel::FitCaption(*side, side->property("fullText").toString());
}

// Prepares each showing: the tick count goes back to zero before the timer starts, so the user
// gets the full 120 seconds.
void TFSafetyConfirmations::FormShow() {
    FTicks = 0;
    setWindowTitle(QStringLiteral("Spezielle Sicherheits-Bestätigung zum Löschen erforderlich"));
    setLabel(Label2,
             QStringLiteral(
                 "Dieses Profil benötigt Ihre Bestätigung wegen der Menge zu löschender Dateien/Ordner."));
    setLabel(Label3,
             QStringLiteral("Diese Sicherheitsabfrage kann auf den Registerblättern Beaufsichtigt und "
                            "Unbeaufsichtigt abgeschaltet werden."));
    const std::pair<QPushButton*, QString> buttons[] = {
        {btConfirm, QStringLiteral("LÖSCHUNGEN BESTÄTIGEN")},
        {btNoDeletions, QStringLiteral("Ausführen ohne Löschen")},
        {btCancel, QStringLiteral("Nicht ausführen")},
    };
    for (const auto& [button, caption] : buttons) {
        button->setText(caption);
        button->setAccessibleName(SpokenCaption(caption));
    }
    setLabel(lbSeconds, QStringLiteral("HINWEIS: in %1 Sekunden wird das Profil ohne Löschungen ausgeführt.")
                            .arg(CountdownSeconds));
    // The lists come first: the user reads them before answering.
    for (QPlainTextEdit* m : {memLeftFiles, memRightFiles, memLeftFolders, memRightFolders})
        if (!m->isHidden()) {
            // The first list that is not hidden takes the focus: the left files, or the right
            // files when the left column is hidden. isHidden looks at the widget's own state, so
            // the choice holds even while the dialog is not yet on the screen.
            m->setFocus();
            break;
        }
    Timer1->start();
}

// Counts ticks, not clock time. The first tick shows 119 seconds left; the 120th shows 0 and
// closes the dialog with NoDeletionsResult.
void TFSafetyConfirmations::Timer1Timer() {
    ++FTicks;
    setLabel(lbSeconds, QStringLiteral("HINWEIS: in ") + QString::number(CountdownSeconds - FTicks) +
                            QStringLiteral(" Sekunden wird das Profil ohne Löschungen ausgeführt."));
    if (FTicks >= CountdownSeconds) done(NoDeletionsResult);
}

// QDialog's own reject would finish with 0, which is none of the three answers.
void TFSafetyConfirmations::reject() {
    done(CancelResult);
}

void TFSafetyConfirmations::done(int Result) {
    // Stopped first, so that no later tick can call done again and replace the answer already
    // given.
    Timer1->stop();
    tKrForm::done(Result);
}

namespace SafetyConfirmations {

std::int32_t Show(const tSyncProfileRun::TSafetyDialogContent& Content, QWidget* Parent) {
    // The guarded pointer turns null if the dialog is destroyed during exec, which runs its own
    // event loop; a plain pointer would then be deleted twice.
    QPointer<TFSafetyConfirmations> dialog = new TFSafetyConfirmations(Parent);
    dialog->SetContent(Content);
    const int result = dialog->exec();
    // The dialog may have gone with its parent while it was open.
    if (dialog) delete dialog.data();
    // Whatever is not an explicit answer to run counts as a cancel, including the 0 that exec
    // returns when the dialog was destroyed while open.
    if (result == TFSafetyConfirmations::ConfirmResult || result == TFSafetyConfirmations::NoDeletionsResult)
        return result;
    return TFSafetyConfirmations::CancelResult;
}

} // namespace SafetyConfirmations
