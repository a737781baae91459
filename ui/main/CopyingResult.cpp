/*
 * Builds the results window in code and runs what happens while it is open. Callers fill labels by
 * name and the memo line by line; FormShow then lays the window out from that content and starts
 * the timers. Timer1 refreshes the count of pending packages, and the visibility of lbUnpacked is
 * the shared signal: EmailTimer sends the report once that label is hidden. OK sends a waiting
 * report at once, and hiding the window stops both timers. A single file-level pointer holds the
 * instance that CopyingResultForm creates.
 */
#include "ui/main/CopyingResult.h"

#include "app/SyncEmail.h"
#include "app/TmxProfile.h"
#include "profile/SyncProfileBaseClass.h"
#include "ui/main/DialogControls.h"
#include "ui/main/NamedControls.h"
#include "ui/widgets/KrLabel.h"
#include "ui/widgets/MultiEditTool.h"
#include "ui/widgets/ScreenMetrics.h"
#include "ui/widgets/ValueLabels.h"
#include "ui/widgets/WidgetsBackend.h"

#include <QFontMetrics>
#include <QHideEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

#include <stdexcept>

namespace {

// Designed in pixels at 96 dpi.
int px(int Pixels) {
    // Multiplies before dividing, since the integer quotient 120 / 96 would be 1. At 120 dpi, 16
    // becomes 20; fractions are cut off, so 15 becomes 18.
    return Pixels * ScreenMetrics::LogicalDpi() / 96;
}

QRect design(int Left, int Top, int Width, int Height) {
    return QRect(px(Left), px(Top), px(Width), px(Height));
}

const QColor Maroon(0x80, 0, 0);
const QColor Navy(0, 0, 0x80);

QLabel* makeLabel(QWidget* Parent, const char* Name, const QString& Text, const QRect& Where) {
    auto* l = new QLabel(Text, Parent);
    l->setObjectName(QString::fromLatin1(Name));
    // Plain text keeps Qt from reading a caption or message that contains "<" as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(Where);
    return l;
}

void setColour(QLabel& Label, const QColor& Colour) {
    QPalette palette = Label.palette();
    palette.setColor(QPalette::WindowText, Colour);
    Label.setPalette(palette);
}

void setBold(QWidget& Control, bool On = true) {
    QFont font = Control.font();
    font.setBold(On);
    Control.setFont(font);
}

// The row head a value label is read with.
struct TValueRow {
    const char* Head;
    const char* Left;
    const char* Right;
};

// The report e-mail moves the window's bar.
class TBarRef : public SyncEmail::TProgressBarRef {
public:
    explicit TBarRef(QProgressBar& Bar) : bar_(Bar) {}
    // QProgressBar ignores a value outside its range, here 0 to 100, so Position then still
    // returns the previous one.
    void SetPosition(std::int32_t Position) override { bar_.setValue(Position); }
    std::int32_t Position() const override { return bar_.value(); }

private:
    // Held by reference: the adapter must not outlive the bar. sendReport keeps it on the stack
    // for the length of one send.
    QProgressBar& bar_;
};

// Set by CopyingResultForm alone. The destructor clears it too, so it does not dangle when the
// window is deleted other than through FreeForm.
TFCopyingResult* form = nullptr;

} // namespace

TFCopyingResult::TFCopyingResult(QWidget* Owner) : tKrForm(QStringLiteral("FCopyingResult"), Owner) {
    RestoreSize = false;
    SetDialogBorder(true);
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Ergebnisse"));
    setProperty("HelpContext", 8000);
    DialogControls::SetDialogFont(*this);
    resize(px(372), px(394));

    lbLeft = makeLabel(this, "lbLeft", QStringLiteral("Links"), design(150, 8, 100, 15));
    LMDSimpleLabel2 = makeLabel(this, "LMDSimpleLabel2", QStringLiteral("Rechts"), design(258, 8, 100, 15));
    for (auto [head, colour] : {std::pair{lbLeft, Maroon}, std::pair{LMDSimpleLabel2, Navy}}) {
        QFont font = head->font();
        font.setUnderline(true);
        font.setBold(true);
        head->setFont(font);
        setColour(*head, colour);
    }

    // Object names, by which callers address the labels. The order must match heads and the
    // assignments from made below; a row moved in one place only would show its counts under
    // another caption.
    const TValueRow rows[] = {{"LMDSimpleLabel1", "lbAddedL", "lbAddedR"},
                              {"lbMoved", "lbMovedL", "lbMovedR"},
                              {"lbDeleted", "lbDeletedL", "lbDeletedR"},
                              {"lbRenamed", "lbFilesRenamedL", "lbFilesRenamedR"},
                              {"lbFoldersCreated", "lbFoldersCreatedL", "lbFoldersCreatedR"},
                              {"lbFoldersRemoved", "lbFoldersRemovedL", "lbFoldersRemovedR"}};
    const QString heads[] = {QStringLiteral("Dateien kopiert nach:"), QStringLiteral("Verschobene Dateien:"),
                             QStringLiteral("Gelöschte Dateien:"),    QStringLiteral("Umbenannt (ältere):"),
                             QStringLiteral("Erzeugte Ordner:"),      QStringLiteral("Entfernte Ordner:")};
    QLabel* made[6][3];
    int top = 28;
    // The rows stand at 28, 46 and so on to 118, so the next free line is 136, where
    // lbSecurityUpdates goes. A further row would need everything below moved.
    for (int r = 0; r < 6; ++r, top += 18) {
        made[r][0] = makeLabel(this, rows[r].Head, heads[r], design(8, top, 140, 15));
        made[r][1] = makeLabel(this, rows[r].Left, QString(), design(150, top, 106, 15));
        made[r][2] = makeLabel(this, rows[r].Right, QString(), design(258, top, 106, 15));
        setBold(*made[r][1]);
        setBold(*made[r][2]);
        setColour(*made[r][1], Maroon);
        setColour(*made[r][2], Navy);
        // A value is read with its row and its side.
        ValueLabels::Mark(*made[r][1], heads[r] + QStringLiteral(" Links"));
        ValueLabels::Mark(*made[r][2], heads[r] + QStringLiteral(" Rechts"));
    }
    LMDSimpleLabel1 = made[0][0];
    lbAddedL = made[0][1];
    lbAddedR = made[0][2];
    lbMoved = made[1][0];
    lbMovedL = made[1][1];
    lbMovedR = made[1][2];
    lbDeleted = made[2][0];
    lbDeletedL = made[2][1];
    lbDeletedR = made[2][2];
    lbRenamed = made[3][0];
    lbFilesRenamedL = made[3][1];
    lbFilesRenamedR = made[3][2];
    lbFoldersCreated = made[4][0];
    lbFoldersCreatedL = made[4][1];
    lbFoldersCreatedR = made[4][2];
    lbFoldersRemoved = made[5][0];
    lbFoldersRemovedL = made[5][1];
    lbFoldersRemovedR = made[5][2];

    // Owners and permissions brought up to date: one count for both sides,
    // on a line of its own below the rows.
    lbSecurityUpdates = makeLabel(this, "lbSecurityUpdates", QString(), design(8, 136, 356, 15));
    setBold(*lbSecurityUpdates);
    ValueLabels::Mark(*lbSecurityUpdates, QStringLiteral("Besitzer/Rechte aktualisiert"));
    lbConflicts = makeLabel(this, "lbConflicts", QString(), design(8, 158, 356, 15));
    lbConflicts->setWordWrap(true);
    ValueLabels::Mark(*lbConflicts, QStringLiteral("Konflikte"));
    lbUnpacked = makeLabel(this, "lbUnpacked", QString(), design(8, 176, 356, 13));
    ValueLabels::Mark(*lbUnpacked, QStringLiteral("ZIP packages"));
    MultiEditTool::ApplySmallFont(*lbUnpacked);
    // Takes the same place as lbUnpacked. The two do not overlap on screen because the report is
    // sent only after lbUnpacked has been hidden.
    lbEmail =
        makeLabel(this, "lbEmail", QStringLiteral("Sende Benachrichtigungsmail..."), design(8, 176, 356, 13));
    MultiEditTool::ApplySmallFont(*lbEmail);
    for (QLabel* small : {lbUnpacked, lbEmail}) {
        QFont font = small->font();
        font.setPointSize(7);
        small->setFont(font);
    }
    setColour(*lbUnpacked, Qt::red);
    ProgressBar1 = DialogControls::Named(new QProgressBar(this), "ProgressBar1",
                                         QStringLiteral("Sende Benachrichtigungsmail"));
    ProgressBar1->setGeometry(design(8, 191, 356, 10));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    btOK = DialogControls::Named(new QPushButton(QStringLiteral("&OK"), this), "btOK", QStringLiteral("&OK"));
    btOK->setGeometry(design(143, 206, 86, 25));
    btOK->setDefault(true);
    lbCountDown = makeLabel(this, "lbCountDown", QString(), design(240, 211, 100, 15));
    ValueLabels::Mark(*lbCountDown, QStringLiteral("Countdown"));

    lbErrors = makeLabel(this, "lbErrors", QString(), design(8, 237, 356, 13));
    ValueLabels::Mark(*lbErrors, QStringLiteral("Fehler"));
    lbLastError = makeLabel(this, "lbLastError", QString(), design(8, 252, 356, 15));
    ValueLabels::Mark(*lbLastError, QStringLiteral("Letzte Meldung"));
    for (QLabel* red : {lbConflicts, lbErrors, lbLastError}) {
        setBold(*red);
        setColour(*red, Qt::red);
    }
    lbErrors->setWordWrap(true);
    const QString memoHead = QStringLiteral("Dateien, die nicht verarbeitet werden konnten:");
    Label1 = makeLabel(this, "Label1", memoHead, design(8, 270, 356, 15));
    RichEdit1 = DialogControls::Named(new QPlainTextEdit(this), "RichEdit1", memoHead);
    RichEdit1->setGeometry(design(8, 286, 356, 102));
    RichEdit1->setReadOnly(true);
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // Hidden explicitly, as Qt would otherwise show these children together with the window.
    lbUnpacked->hide();
    lbEmail->hide();
    ProgressBar1->hide();
    lbCountDown->hide();

    Timer1.setInterval(1000);
    EmailTimer.setInterval(250);
    connect(&Timer1, &QTimer::timeout, this, &TFCopyingResult::Timer1Timer);
    connect(&EmailTimer, &QTimer::timeout, this, &TFCopyingResult::EmailTimerTimer);
    connect(btOK, &QPushButton::clicked, this, &TFCopyingResult::btOKClick);
    // The calls go through members so that they can be replaced after construction; both expect a
    // profile, and the callers here check for null first.
    CountPendingPackages = [](tProfile& P) { return P.CountPendingPackages(); };
    SendReportEmail = [](tProfile& P, SyncEmail::TProgressBarRef* Bar) {
        SyncEmail::Form().SendReportEmail(P, Bar);
    };

    // From here on the run reaches this window through RunWindows::Results. A window built later
    // takes the place over.
    RunWindows::Results = this;
    DoCreate();
}

TFCopyingResult::~TFCopyingResult() {
    // Cleared only while it still points here, so that destroying an older window does not
    // unregister a newer one.
    if (RunWindows::Results == static_cast<TResultsAccess*>(this)) RunWindows::Results = nullptr;
    if (form == this) form = nullptr;
}

// ---- Showing ----

void TFCopyingResult::FormShow() {
    // Unprocessed files decide the layout: without them the window is 372 wide and ends below the
    // button or the messages, with them it is 490 wide and includes the memo.
    const int width = RichEdit1->toPlainText().isEmpty() ? px(372) : px(490);
    // The memo and the lines above it span the window.
    const int inner = width - 2 * px(8);
    for (QWidget* wide : {static_cast<QWidget*>(RichEdit1), static_cast<QWidget*>(Label1),
                          static_cast<QWidget*>(lbLastError), static_cast<QWidget*>(lbErrors),
                          static_cast<QWidget*>(lbConflicts), static_cast<QWidget*>(lbSecurityUpdates)})
        wide->resize(inner, wide->height());
    // Centred again for the chosen width: at 96 dpi (372 - 86) / 2 gives the designed 143, and 490
    // gives 202.
    btOK->move((width - btOK->width()) / 2, btOK->y());

    if (!RichEdit1->toPlainText().isEmpty()) {
        RichEdit1->show();
        Label1->show();
        lbErrors->resize(lbErrors->width(), px(13));
        lbErrors->show();
        // Puts the line back to its designed place, since an earlier showing without unprocessed
        // files may have moved it.
        lbLastError->move(px(8), px(252));
        lbLastError->show();
        // QRect's bottom() is top + height - 1, hence the + 1. At 96 dpi the height is 286 + 102 +
        // 6 = 394.
        setFixedSize(width, RichEdit1->geometry().bottom() + 1 + px(6));
    } else {
        RichEdit1->hide();
        Label1->hide();
        lbLastError->hide();
        // The lower edge of what is shown so far; each message below pushes it down. At 96 dpi the
        // button ends at 231. With a ZIP failure lbErrors reaches 267, a last message then stands
        // at 273 and ends at 288, and the window becomes 294 high.
        int bottom = btOK->geometry().bottom() + 1;
        tProfile* p = Profile;
        const bool createFailed = p && p->ZipCreationFailed;
        const bool copyFailed = p && p->ZipTransferFailed;
        if (createFailed || copyFailed) {
            if (createFailed && copyFailed)
                lbErrors->setText(
                    QStringLiteral("Fehler beim Erstellen der ZIP-Pakete im Ordner TEMP und beim "
                                   "Kopieren zum Zielrechner. Vorgang vermutlich unvollständig!"));
            else if (copyFailed)
                lbErrors->setText(QStringLiteral(
                    "Fehler beim Kopieren der ZIP-Pakete zum Zielrechner. Vorgang unvollständig!"));
            else
                lbErrors->setText(QStringLiteral("Fehler beim Erstellen der ZIP-Pakete im Ordner TEMP. "
                                                 "Vorgang vermutlich unvollständig!"));
            // Room for two wrapped lines; fitLabel looks at this height to choose between
            // measuring wrapped text and a single line.
            lbErrors->resize(lbErrors->width(), px(30));
            lbErrors->show();
            bottom = lbErrors->geometry().bottom() + 1;
        } else {
            lbErrors->hide();
        }
        // A message without unprocessed files (the outcome of a cancelled
        // or incomplete run) is shown as well: the counts alone would read
        // like a run that did all it had to.
        if (!lbLastError->text().isEmpty()) {
            lbLastError->move(px(8), bottom + px(6));
            lbLastError->show();
            bottom = lbLastError->geometry().bottom() + 1;
        }
        setFixedSize(width, bottom + px(6));
    }
    // Must come before the timer decision, which reads the label's visibility. isHidden gives the
    // label's own flag, whether or not the window itself is on screen yet.
    UpdatePendingPackages();
    lbCountDown->hide();
    if (!lbUnpacked->isHidden())
        Timer1.start();
    else
        Timer1.stop();
    // Fitted last, because fitLabel measures against the memo's width and the label heights set
    // above.
    FitErrorsLabel();
    FitLastErrorLabel();
    // OK stays off until the first tick, 250 ms later. That tick either sends the report or, with
    // packages still pending, turns OK on and keeps waiting.
    if (Profile && Profile->ActionEntered && !Profile->ReportEmailSent && ReportEmailWanted) {
        EmailTimer.start();
        btOK->setEnabled(false);
    }
    btOK->setFocus();
}

void TFCopyingResult::hideEvent(QHideEvent* Event) {
    // Closed without OK (Esc, the close box): a report not sent yet is left
    // to the end of the run, which sends it; a timer still running would
    // send it a second time later.
    Timer1.stop();
    EmailTimer.stop();
    QDialog::hideEvent(Event);
}

std::int32_t TFCopyingResult::ShowModalWindow() {
    // Test runs of the program answer it as they answer boxes, once OK can
    // be pressed (a report being sent holds it).
    if (WidgetsBackend::ScriptedClicks().contains(QStringLiteral("OK"))) {
        // Started before exec, which blocks; the ticks arrive in the dialog's own event loop. A
        // click on a disabled button does nothing, so the timer retries every 50 ms until OK is
        // enabled, or gives up once the window is no longer visible.
        auto* press = new QTimer(this);
        press->setInterval(50);
        connect(press, &QTimer::timeout, this, [this, press] {
            if (!isVisible() || btOK->isEnabled()) {
                press->stop();
                // deleteLater, because the timer is still inside its own signal here.
                press->deleteLater();
                if (isVisible()) btOK->click();
            }
        });
        press->start();
    }
    return exec();
}

void TFCopyingResult::SetWindowEnabled(bool On) {
    setEnabled(On);
}

// ---- Pending packages and the report e-mail ----

void TFCopyingResult::UpdatePendingPackages() {
    // Without a profile, or when ZIP does not go through the remote service, nothing can be
    // pending. Hiding the label also lets EmailTimer go ahead.
    if (!Profile || !Profile->ZipViaRemoteService) {
        lbUnpacked->hide();
        return;
    }
    const std::int32_t pending = CountPendingPackages(*Profile);
    // A count of 1 has its own wording, 3 gives "3  ZIP packages not unpacked yet", and 0 sets a
    // text that the next line hides.
    lbUnpacked->setText(pending == 1
                            ? QStringLiteral("One ZIP package not unpacked yet")
                            : QString::number(pending) + QStringLiteral("  ZIP packages not unpacked yet"));
    lbUnpacked->setVisible(pending > 0);
}

void TFCopyingResult::Timer1Timer() {
    UpdatePendingPackages();
    // With the last package unpacked the polling ends, and the next EmailTimer tick finds the
    // label hidden and sends the report.
    if (lbUnpacked->isHidden()) Timer1.stop();
}

void TFCopyingResult::EmailTimerTimer() {
    // Packages are still pending: the timer runs on, and OK is enabled so that the user can send
    // the report without waiting.
    if (!lbUnpacked->isHidden()) {
        btOK->setEnabled(true);
        return;
    }
    // Stopped before the send, so that a tick handled during it cannot start a second one.
    EmailTimer.stop();
    sendReport();
}

void TFCopyingResult::sendReport() {
    // The bar keeps the value of an earlier send, so it starts again from 0.
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    lbEmail->show();
    btOK->setEnabled(false);
    if (Profile) {
        TBarRef bar(*ProgressBar1);
        try {
            SendReportEmail(*Profile, &bar);
        } catch (...) {
            // The report writes its outcome to the run log; the window only
            // has to close.
        }
    }
    ProgressBar1->hide();
    lbEmail->hide();
    btOK->setEnabled(true);
}

void TFCopyingResult::btOKClick() {
    btOK->setEnabled(false);
    // An active timer means that a report is still waiting. If it has been sent already or was not
    // wanted, OK just closes the window.
    if (EmailTimer.isActive()) {
        // The report goes out without waiting for the packages.
        lbUnpacked->hide();
        EmailTimer.stop();
        // Otherwise a tick of Timer1 could show lbUnpacked again on top of the e-mail line.
        Timer1.stop();
        sendReport();
    }
    btOK->setEnabled(true);
    accept();
}

// ---- Fitting the error lines ----

void TFCopyingResult::fitLabel(QLabel& Label, bool SmallFontOnlyForLatin1) {
    // The steps run from mild to harsh, each only if the caption is still too wide: bold 8 point,
    // normal weight, 7 point, shortened words, then cut off with dots. The last ones change the
    // text itself, so Text and LastMessage afterwards return the shortened caption.
    const int room = RichEdit1->width();
    // A label with room for more than one line (lbErrors with a ZIP
    // problem) is too wide when its wrapped text is taller than the label.
    auto wider = [&](int Slack = 0) {
        const QFontMetrics metrics(Label.font());
        // Only a label at least two text lines high is measured wrapped; lbErrors at its usual
        // height of 13 counts as one line although it has word wrap.
        if (Label.wordWrap() && Label.height() >= 2 * metrics.height())
            return metrics.boundingRect(QRect(0, 0, room + Slack, 100000), Qt::TextWordWrap, Label.text())
                       .height() > Label.height();
        return metrics.horizontalAdvance(Label.text()) > room + Slack;
    };
    QString text = Label.text();
    text.remove(QStringLiteral("\r\n"));
    Label.setText(text);
    Label.resize(room, Label.height());
    // Starts from the full font each time, since an earlier call may have left the label small or
    // without bold.
    QFont font(QStringLiteral("Tahoma"), 8);
    font.setBold(true);
    Label.setFont(font);
    if (wider()) {
        font.setBold(false);
        Label.setFont(font);
    }
    if (wider()) {
        bool latin1 = true;
        for (QChar c : Label.text())
            latin1 = latin1 && c.unicode() <= 0xFF;
        // For lbErrors one character above 0xFF rules out the small font; lbLastError takes it
        // regardless. The family changes only below 110 dpi, so at 120 dpi just the size shrinks.
        if (!SmallFontOnlyForLatin1 || latin1) {
            font.setPointSize(7);
            if (ScreenMetrics::LogicalDpi() < 110) font.setFamily(MultiEditTool::SmallFontName);
            Label.setFont(font);
        }
    }
    if (wider()) {
        text = Label.text();
        text.replace(QStringLiteral("essage"), QStringLiteral("sg"));
        text.replace(QStringLiteral("ESSAGE"), QStringLiteral("SG"));
        Label.setText(text);
    }
    if (wider() && Label.text().contains(QStringLiteral("Fehler bei "))) {
        text = Label.text();
        // 11 is the length of "Fehler bei " with its blank, so "Fehler bei 3 Dateien" becomes "3
        // Errors".
        text.remove(text.indexOf(QStringLiteral("Fehler bei ")), 11);
        text.replace(QStringLiteral("Dateien"), QStringLiteral("Errors"));
        Label.setText(text);
    }
    if (wider()) {
        text = Label.text() + QStringLiteral("...");
        Label.setText(text);
        while (wider(3) && text.size() > 3) {
            // Drops the character just before the three dots: "abcdef..." has 9 characters, index
            // 5 is removed and "abcde..." remains. At size 3 only the dots are left and the loop
            // ends. An overhang of up to 3 pixels is accepted here.
            text.remove(text.size() - 4, 1);
            Label.setText(text);
        }
    }
}

void TFCopyingResult::FitErrorsLabel() {
    fitLabel(*lbErrors, true);
}

void TFCopyingResult::FitLastErrorLabel() {
    fitLabel(*lbLastError, false);
}

// ---- TResultsAccess ----

QLabel* TFCopyingResult::label(const char* Name) const {
    // A name that is missing or belongs to another kind of control throws, so a misspelt name does
    // not pass unnoticed. Every access by name goes through here.
    if (auto* l = qobject_cast<QLabel*>(NamedControls::FindOrNull(*this, Name))) return l;
    throw std::logic_error(std::string("no label named ") + Name);
}

void TFCopyingResult::SetText(const char* Label, const QString& Text) {
    label(Label)->setText(Text);
}

QString TFCopyingResult::Text(const char* Label) const {
    return label(Label)->text();
}

void TFCopyingResult::SetVisible(const char* Label, bool On) {
    label(Label)->setVisible(On);
}

bool TFCopyingResult::Visible(const char* Label) const {
    // Reads the label's own flag; isVisible would be false for all labels while the window is
    // closed.
    return !label(Label)->isHidden();
}

void TFCopyingResult::SetLastMessage(const QString& Text) {
    if (Text.isEmpty()) {
        lbLastError->clear();
        return;
    }
    // Brings the label to the memo's current width before the text is fitted. FormShow may change
    // that width later and fits the line again.
    lbLastError->resize(RichEdit1->width(), lbLastError->height());
    KrLabel::FitCaption(*lbLastError, Text);
}

QString TFCopyingResult::LastMessage() const {
    return lbLastError->text();
}

void TFCopyingResult::AddUnprocessedLine(const QString& Line) {
    // The memo itself is the store: whether it holds text decides the layout the next time
    // FormShow runs.
    RichEdit1->appendPlainText(Line);
}

void TFCopyingResult::ClearUnprocessed() {
    RichEdit1->clear();
}

QStringList TFCopyingResult::UnprocessedLines() const {
    const QString text = RichEdit1->toPlainText();
    // Splitting an empty string would give a list with one empty entry, which would read as one
    // unprocessed file.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

namespace CopyingResult {

TFCopyingResult* CopyingResultForm() {
    // Checked before the pointer, so thread mode gets null even if a window exists; callers have
    // to test the result.
    if (SyncProfileBaseClass::ThreadMode.load()) return nullptr;
    if (!form) form = new TFCopyingResult(nullptr);
    return form;
}

TFCopyingResult* ExistingForm() {
    return form;
}

void FreeForm() {
    // Deleting null is harmless, so this may run without a window or twice. Pointers handed out
    // earlier are invalid afterwards, and the next CopyingResultForm builds a new window.
    delete form;
    form = nullptr;
}

} // namespace CopyingResult
