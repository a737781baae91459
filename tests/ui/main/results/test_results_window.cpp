// The results window: its size by what it shows, the rows the profile
// fills, the "nothing done" box, fitting the error lines, the report e-mail
// held while ZIP packages are pending, and attended runs of the real engine
// that end in it.
#include "app/RunWindows.h"
#include "base/KrFileSecurity.h"
#include "base/WinFile64.h"
#include "app/TmxProfile.h"
#include "engine/run/SyncResults.h"
#include "tests/ui/main/results/ResultsWindowSupport.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/CopyingResult.h"
#include "ui/main/CopyingStatus.h"
#include "ui/widgets/ScreenMetrics.h"

#include <QAbstractButton>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace resultstest;

namespace {

// The bottom edge of a control plus one: where the client area would end
// right below it.
int below(const QWidget* W) {
    return W->geometry().bottom() + 1;
}

// Shows the window as the end of a run does (without the modal loop) and
// hides it again afterwards.
struct Shown {
    explicit Shown(TFCopyingResult& W) : w(W) {
        w.show();
        QApplication::processEvents();
    }
    ~Shown() { w.hide(); }
    TFCopyingResult& w;
};

class ResultsWindow : public ::testing::Test {
protected:
    void TearDown() override {
        StopWaitingForResults();
        CopyingResult::FreeForm();
        ScreenMetrics::SetLogicalDpiForTests(0);
    }
};

} // namespace

TEST_F(ResultsWindow, SizeFollowsTheMemoAndTheZipProblems) {
    const struct {
        const char* Name;
        bool Memo, CreateFailed, CopyFailed;
        int Width;
        const char* ErrorText; // null: lbErrors hidden
    } cases[] = {
        {"plain", false, false, false, 372, nullptr},
        {"create and copy", false, true, true, 372,
         "Fehler beim Erstellen der ZIP-Pakete im Ordner TEMP und beim Kopieren zum Zielrechner. Vorgang "
         "vermutlich unvollständig!"},
        {"copy", false, false, true, 372,
         "Fehler beim Kopieren der ZIP-Pakete zum Zielrechner. Vorgang unvollständig!"},
        {"create", false, true, false, 372,
         "Fehler beim Erstellen der ZIP-Pakete im Ordner TEMP. Vorgang vermutlich unvollständig!"},
        {"unprocessed files", true, true, false, 490, nullptr},
    };
    tProfile p(nullptr);
    TFCopyingResult& w = *CopyingResult::CopyingResultForm();
    w.Profile = &p;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        p.ZipCreationFailed = c.CreateFailed;
        p.ZipTransferFailed = c.CopyFailed;
        w.ClearUnprocessed();
        if (c.Memo) w.AddUnprocessedLine(QStringLiteral("/left/locked.doc"));
        Shown shown(w);
        EXPECT_EQ(w.width(), c.Width);
        EXPECT_EQ(w.RichEdit1->isVisible(), c.Memo);
        EXPECT_EQ(w.Label1->isVisible(), c.Memo);
        EXPECT_EQ(w.lbLastError->isVisible(), c.Memo);
        if (c.Memo) {
            EXPECT_EQ(w.height(), below(w.RichEdit1) + 6);
            EXPECT_TRUE(w.lbErrors->isVisible());
            EXPECT_EQ(w.lbErrors->height(), 13);
        } else if (c.ErrorText) {
            EXPECT_TRUE(w.lbErrors->isVisible());
            EXPECT_EQ(w.lbErrors->height(), 30);
            EXPECT_EQ(w.lbErrors->text(), QString::fromUtf8(c.ErrorText));
            EXPECT_EQ(w.height(), below(w.lbErrors) + 6);
        } else {
            EXPECT_FALSE(w.lbErrors->isVisible());
            EXPECT_EQ(w.height(), below(w.btOK) + 6);
        }
        // The pictures show a few rows, as after a run.
        if (!c.ErrorText && !windowstest::ScreenshotFolder().isEmpty()) {
            w.hide();
            w.lbAddedR->setText(QStringLiteral("3 (3,0 MB)"));
            w.lbFoldersCreatedR->setText(QStringLiteral("1"));
            w.lbConflicts->setText(QStringLiteral("Konflikte: 2"));
            if (c.Memo) {
                w.lbErrors->setText(QStringLiteral("Fehler bei 1 Dateien."));
                w.SetLastMessage(
                    QStringLiteral("Letzte Meldung: Der Prozess kann nicht auf die Datei zugreifen"));
            }
            w.show();
            windowstest::Screenshot(w, c.Memo ? QStringLiteral("ResultsWindow490")
                                              : QStringLiteral("ResultsWindow372"));
        }
    }
}

// Sizes are for 96 dpi: a 144 dpi screen makes them half as large again.
TEST_F(ResultsWindow, SizesScaleWithTheScreensDpi) {
    ScreenMetrics::SetLogicalDpiForTests(144);
    tProfile p(nullptr);
    TFCopyingResult& w = *CopyingResult::CopyingResultForm();
    w.Profile = &p;
    {
        Shown shown(w);
        EXPECT_EQ(w.width(), 558);
        EXPECT_EQ(w.height(), below(w.btOK) + 9);
    }
    w.AddUnprocessedLine(QStringLiteral("x"));
    Shown shown(w);
    EXPECT_EQ(w.width(), 735);
    EXPECT_EQ(w.height(), below(w.RichEdit1) + 9);
}

TEST_F(ResultsWindow, ShowResultsFillsTheRowsAndShowsTheWindow) {
    ResultsHost host;
    tProfile p(nullptr);
    const struct {
        const char* Name;
        std::function<void(tSyncResults&)> Set;
        std::vector<std::pair<const char*, const char*>> Texts; // label, caption ("" empty)
        std::vector<const char*> HiddenHeads;
    } cases[] = {
        {"copies, errors and conflicts",
         [](tSyncResults& r) {
             r.FilesAddedRight = 3;
             r.BytesAddedRight = 3 * 1024 * 1024;
             r.FilesWithErrors = 3;
             r.Conflicts = 2;
         },
         {{"lbAddedR", "3 (3,0 MB)"},
          {"lbAddedL", ""},
          {"lbErrors", "Fehler bei 3 Dateien."},
          {"lbConflicts", "Konflikte: 2"}},
         {"lbMoved", "lbDeleted", "lbRenamed", "lbFoldersCreated", "lbFoldersRemoved"}},
        {"older versions renamed on the left",
         [](tSyncResults& r) {
             r.NameChangesLeft = 1;
             r.FilesDeletedRight = 2;
             r.BytesDeletedRight = 2048;
         },
         {{"lbRenamed", "Umbenannt (ältere):"},
          {"lbFilesRenamedL", "1"},
          {"lbFilesRenamedR", ""},
          {"lbDeletedR", "2 (2,0 kB)"},
          {"lbErrors", ""},
          {"lbConflicts", ""}},
         {"lbMoved", "lbFoldersCreated", "lbFoldersRemoved"}},
        {"renamed on the right only, folders",
         [](tSyncResults& r) {
             r.NameChangesRight = 2;
             r.FoldersCreatedRight = 4;
         },
         {{"lbRenamed", "Umbenannt (ältere Versionen):"},
          {"lbFilesRenamedR", "2"},
          {"lbFoldersCreatedR", "4"}},
         {"lbMoved", "lbDeleted", "lbFoldersRemoved"}},
        // What partial updating saved is taken off the copied size, unless
        // it exceeds it.
        {"partial savings",
         [](tSyncResults& r) {
             r.FilesAddedRight = 1;
             r.BytesAddedRight = 4096;
             r.Partial.SavedDir[0] = 2048;
             r.FilesAddedLeft = 1;
             r.BytesAddedLeft = 1024;
             r.Partial.SavedDir[1] = 5000;
         },
         {{"lbAddedR", "1 (2,0 kB)"}, {"lbAddedL", "1 (1,0 kB)"}},
         {}},
        // Owners and permissions brought up to date alone fill a line.
        {"security only",
         [](tSyncResults& r) { r.SecurityUpdates = 3; },
         {{"lbSecurityUpdates", "Besitzer/Rechte aktualisiert: 3"}, {"lbAddedR", ""}, {"lbConflicts", ""}},
         {"lbMoved", "lbDeleted", "lbRenamed", "lbFoldersCreated", "lbFoldersRemoved"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        tSyncResults r;
        c.Set(r);
        std::vector<std::pair<std::string, std::string>> seen;
        QStringList visibleHeads;
        bool shown = false;
        WhenResultsShow(
            [&](TFCopyingResult& w) {
                for (const auto& [label, text] : c.Texts)
                    seen.emplace_back(label, w.Text(label).toStdString());
                for (const char* head : c.HiddenHeads)
                    if (w.Visible(head)) visibleHeads << QString::fromLatin1(head);
                w.btOK->click();
            },
            &shown);
        p.ShowResults(r);
        ASSERT_TRUE(shown);
        std::vector<std::pair<std::string, std::string>> expected;
        // Sizes carry the locale's decimal point.
        for (const auto& [label, text] : c.Texts)
            expected.emplace_back(
                label, QString::fromUtf8(text).replace(u',', QLocale().decimalPoint()).toStdString());
        EXPECT_EQ(seen, expected);
        EXPECT_TRUE(visibleHeads.isEmpty()) << visibleHeads.join(u' ').toStdString();
        EXPECT_EQ(RunWindows::Results->Profile, &p);
    }
}

// Nothing done (conflicts alone do not count): an information box instead
// of the window.
TEST_F(ResultsWindow, NothingDoneShowsTheBoxTitledWithTheProgramsName) {
    ResultsHost host;
    BoxRecorder boxes;
    tProfile p(nullptr);
    for (const int conflicts : {0, 2}) {
        SCOPED_TRACE(conflicts);
        boxes.Boxes.clear();
        boxes.Kinds.clear();
        tSyncResults r;
        r.Conflicts = conflicts;
        bool shown = false;
        WhenResultsShow([](TFCopyingResult& w) { w.btOK->click(); }, &shown);
        p.ShowResults(r);
        EXPECT_FALSE(shown);
        EXPECT_EQ(boxes.Boxes, (std::vector<ShownBox>{
                                   {QStringLiteral("Es wurden keine Dateien kopiert oder Ordner angelegt."),
                                    QStringLiteral("Tallowmere")}}));
        EXPECT_EQ(boxes.Kinds, std::vector<Krutils::TBoxKind>{Krutils::TBoxKind::Information});
        QTest::qWait(20);
    }
}

TEST_F(ResultsWindow, ErrorLinesShrinkToTheMemosWidth) {
    TFCopyingResult& w = *CopyingResult::CopyingResultForm();
    const QString sevenErrors = QStringLiteral("Fehler bei 7 Dateien.");
    // Wide enough: as it stands, bold.
    w.RichEdit1->resize(356, w.RichEdit1->height());
    w.lbErrors->setText(sevenErrors);
    w.FitErrorsLabel();
    EXPECT_EQ(w.lbErrors->text(), sevenErrors);
    EXPECT_TRUE(w.lbErrors->font().bold());
    // Too wide after the font steps: the count and "Errors".
    w.RichEdit1->resize(60, w.RichEdit1->height());
    w.lbErrors->setText(sevenErrors);
    w.FitErrorsLabel();
    EXPECT_EQ(w.lbErrors->text(), QStringLiteral("7 Errors."));

    // The last message: "Message" shortened, then cut with "..." to at most
    // 3 pixels beyond the memo.
    w.RichEdit1->resize(120, w.RichEdit1->height());
    w.lbLastError->setText(
        QStringLiteral("Letzte Meldung: Message from the remote side about a file that went away"));
    w.FitLastErrorLabel();
    const QString fitted = w.lbLastError->text();
    EXPECT_TRUE(fitted.startsWith(QStringLiteral("Letzte Meldung: Msg"))) << fitted.toStdString();
    EXPECT_TRUE(fitted.endsWith(QStringLiteral("..."))) << fitted.toStdString();
    EXPECT_LE(QFontMetrics(w.lbLastError->font()).horizontalAdvance(fitted), 123);
    // Line ends go.
    w.RichEdit1->resize(356, w.RichEdit1->height());
    w.lbLastError->setText(QStringLiteral("a\r\nb"));
    w.FitLastErrorLabel();
    EXPECT_EQ(w.lbLastError->text(), QStringLiteral("ab"));
}

// The report waits while packages are pending; OK sends it at once, and
// once none is pending it goes out by itself. Runs that carried nothing
// out, or whose report went already, send nothing here.
TEST_F(ResultsWindow, PendingPackagesHoldTheReportUntilOk) {
    ResultsHost host;
    TFSyncMainCommon main;
    main.EmailOptions = 1 | 4; // on, after manual runs
    const struct {
        const char* Name;
        bool Executed, AlreadySent;
        int Pending;
        bool ClearPending; // the packages arrive while the window shows
        const char* Unpacked;
        int SentBeforeOk, SentAfterOk;
    } cases[] = {
        {"two pending, OK", true, false, 2, false, "2  ZIP packages not unpacked yet", 0, 1},
        {"one pending, arrives", true, false, 1, true, "One ZIP package not unpacked yet", 1, 1},
        {"none pending", true, false, 0, false, nullptr, 1, 1},
        {"nothing carried out", false, false, 2, false, "2  ZIP packages not unpacked yet", 0, 0},
        {"sent already", true, true, 0, false, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        tProfile p(&main);
        p.ZipViaRemoteService = true;
        p.ActionEntered = c.Executed;
        p.ReportEmailSent = c.AlreadySent;
        TFCopyingResult& w = *CopyingResult::CopyingResultForm();
        int pending = c.Pending, sent = 0;
        bool barShownWhileSending = false;
        w.CountPendingPackages = [&](tProfile&) { return pending; };
        w.SendReportEmail = [&](tProfile& P, SyncEmail::TProgressBarRef* Bar) {
            EXPECT_EQ(&P, &p);
            EXPECT_NE(Bar, nullptr);
            barShownWhileSending =
                w.ProgressBar1->isVisible() && w.lbEmail->isVisible() && !w.btOK->isEnabled();
            ++sent;
        };
        QString unpacked;
        bool unpackedVisible = false, timerOn = false;
        int sentBeforeOk = -1;
        bool shown = false;
        WhenResultsShow(
            [&](TFCopyingResult& win) {
                unpacked = win.lbUnpacked->text();
                unpackedVisible = win.lbUnpacked->isVisible();
                timerOn = win.Timer1.isActive();
                if (c.ClearPending) pending = 0;
                QTest::qWait(c.ClearPending ? 1400 : 600);
                sentBeforeOk = sent;
                EXPECT_TRUE(win.btOK->isEnabled());
                win.btOK->click();
            },
            &shown);
        tSyncResults r;
        r.FilesAddedRight = 1;
        p.ShowResults(r);
        ASSERT_TRUE(shown);
        EXPECT_EQ(unpackedVisible, c.Unpacked != nullptr);
        EXPECT_EQ(timerOn, c.Unpacked != nullptr);
        if (c.Unpacked) { EXPECT_EQ(unpacked, QString::fromUtf8(c.Unpacked)); }
        EXPECT_EQ(sentBeforeOk, c.SentBeforeOk);
        EXPECT_EQ(sent, c.SentAfterOk);
        if (sent) { EXPECT_TRUE(barShownWhileSending); }
        EXPECT_FALSE(w.ProgressBar1->isVisible());
        EXPECT_FALSE(w.isVisible());
        CopyingResult::FreeForm();
    }
}

// Closed without OK, the window sends nothing, then or later: the run's
// end sends the report.
TEST_F(ResultsWindow, ClosedWithoutOkTheWindowLeavesTheReportToTheRun) {
    ResultsHost host;
    TFSyncMainCommon main;
    main.EmailOptions = 1 | 4;
    tProfile p(&main);
    p.ZipViaRemoteService = true;
    p.ActionEntered = true;
    TFCopyingResult& w = *CopyingResult::CopyingResultForm();
    int pending = 2, sent = 0;
    w.CountPendingPackages = [&](tProfile&) { return pending; };
    w.SendReportEmail = [&](tProfile&, SyncEmail::TProgressBarRef*) { ++sent; };
    bool shown = false;
    WhenResultsShow(
        [&](TFCopyingResult& win) {
            QTest::qWait(300);
            win.reject();
        },
        &shown);
    tSyncResults r;
    r.FilesAddedRight = 1;
    p.ShowResults(r);
    ASSERT_TRUE(shown);
    pending = 0;
    QTest::qWait(1300);
    EXPECT_EQ(sent, 0);
    EXPECT_FALSE(w.EmailTimer.isActive());
    EXPECT_FALSE(w.Timer1.isActive());
}

// The last message and the unprocessed files come from the run; " " empties
// the message, a null text changes nothing.
TEST_F(ResultsWindow, TheRunsMessagesGoIntoTheWindow) {
    ResultsHost host;
    tProfile p(nullptr);
    p.ShowLastMessage("Zugriff verweigert");
    TResultsAccess* w = RunWindows::Results;
    ASSERT_NE(w, nullptr) << "created on first use";
    EXPECT_EQ(w->LastMessage(), QStringLiteral("Letzte Meldung: Zugriff verweigert"));
    p.ShowLastMessage(QByteArray());
    EXPECT_EQ(w->LastMessage(), QStringLiteral("Letzte Meldung: Zugriff verweigert"));
    p.ShowLastMessage(" ");
    EXPECT_EQ(w->LastMessage(), QString());

    p.AddMessageLine(QStringLiteral("/left/a.doc"), false, 0);
    p.AddMessageLine(QStringLiteral("/left/b.doc"), true, 13);
    const QStringList lines = w->UnprocessedLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0), QStringLiteral("/left/a.doc"));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("/left/b.doc  Letzte Meldung: ")))
        << lines.at(1).toStdString();
}

// The result text of an incomplete run goes into the last-message line,
// shown even without unprocessed files; a message of the run stays, and a
// complete run adds nothing.
TEST_F(ResultsWindow, IncompleteRunShowsItsResultText) {
    ResultsHost host;
    const struct {
        const char* Name;
        const char* Result;
        const char* Message; // the run's last message, null: none
        const char* Shown;   // lbLastError, "" hidden
    } cases[] = {
        {"incomplete", "UNVOLLSTÄNDIG: 2 kopiert von 3", nullptr,
         "Letzte Meldung: UNVOLLSTÄNDIG: 2 kopiert von 3"},
        {"message of the run", "UNVOLLSTÄNDIG: 2 kopiert von 3", "Zugriff verweigert",
         "Letzte Meldung: Zugriff verweigert"},
        {"complete", "2 kopiert", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        tProfile p(nullptr);
        p.LastResult = c.Result;
        p.ShowLastMessage(" ");
        if (c.Message) p.ShowLastMessage(c.Message);
        tSyncResults r;
        r.FilesAddedRight = 2;
        r.BytesAddedRight = 2048;
        QString text;
        bool visible = false;
        bool shown = false;
        WhenResultsShow(
            [&](TFCopyingResult& w) {
                text = w.lbLastError->text();
                visible = w.lbLastError->isVisible();
                w.btOK->click();
            },
            &shown);
        p.ShowResults(r);
        ASSERT_TRUE(shown);
        EXPECT_EQ(text, QString::fromUtf8(c.Shown));
        EXPECT_EQ(visible, *c.Shown != 0);
    }
}

TEST_F(ResultsWindow, EveryControlCarriesAName) {
    TFCopyingResult& w = *CopyingResult::CopyingResultForm();
    QStringList unnamed;
    for (QWidget* c : w.findChildren<QWidget*>()) {
        if (c->objectName().startsWith(u"qt_") || c->objectName().isEmpty()) continue;
        if (c->accessibleName().trimmed().isEmpty() &&
            (!qobject_cast<QLabel*>(c) || qobject_cast<QLabel*>(c)->text().trimmed().isEmpty()))
            unnamed << c->objectName();
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u' ').toStdString();
}

// ---- Attended runs of the real engine ----

namespace {

class ResultsRun : public ResultsRunFixture {
protected:
    void TearDown() override {
        StopWaitingForResults();
        ResultsRunFixture::TearDown();
    }
};

} // namespace

// A run shows what it did; a second run in the same process reuses the
// window and lists only its own unprocessed files.
TEST_F(ResultsRun, AttendedRunEndsInTheResultsWindow) {
    Build(sdLeft, QStringLiteral("A/a1, A/a2, b"));
    Build(sdRight, QString());
    QString added, folders;
    int width = 0;
    bool shown = false;
    WhenResultsShow(
        [&](TFCopyingResult& w) {
            added = w.lbAddedR->text();
            folders = w.lbFoldersCreatedR->text();
            width = w.width();
            windowstest::Screenshot(w, QStringLiteral("ResultsWindowAfterRun"));
            w.btOK->click();
        },
        &shown);
    EXPECT_TRUE(RunAttended());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(added.startsWith(QStringLiteral("3 ("))) << added.toStdString();
    EXPECT_EQ(folders, QStringLiteral("1"));
    EXPECT_EQ(width, 372);
    TResultsAccess* first = RunWindows::Results;

    first->AddUnprocessedLine(QStringLiteral("/left/left-over.doc"));
    first->SetLastMessage(QStringLiteral("Letzte Meldung: alt"));
    Write(sdLeft, QStringLiteral("c"), "neu");
    QStringList memo;
    QString last;
    shown = false;
    WhenResultsShow(
        [&](TFCopyingResult& w) {
            memo = w.UnprocessedLines();
            last = w.LastMessage();
            w.btOK->click();
        },
        &shown);
    EXPECT_TRUE(RunAttended());
    ASSERT_TRUE(shown);
    EXPECT_EQ(RunWindows::Results, first);
    EXPECT_TRUE(memo.isEmpty()) << memo.join(u'\n').toStdString();
    EXPECT_TRUE(last.isEmpty()) << last.toStdString();
}

// A run cancelled with "Abbrechen" and "Ja" after its first file says so in
// the window: the counts alone ("0 (0 kB)") read like a run that was done.
// The second file crawls at the lowest speed limit, so the cancel comes
// while it is copied.
TEST_F(ResultsRun, CancelledRunShowsItsResultText) {
    Build(sdLeft, QString());
    Write(sdLeft, QStringLiteral("a"), "1");
    Write(sdLeft, QStringLiteral("b"), QByteArray(8192, 'x'));
    Build(sdRight, QString());
    Profile().ObeySpeedLimit = true;
    Profile().SpeedLimit = 0.001;
    BoxRecorder boxes; // answers the question with yes
    auto* cancel = new QTimer(qApp);
    cancel->setInterval(10);
    QObject::connect(cancel, &QTimer::timeout, cancel, [cancel] {
        auto* status = dynamic_cast<TFCopyingStatus*>(RunWindows::CopyingStatus);
        if (!status || !status->isVisible() || !status->lbCopying->text().endsWith(u'b')) return;
        cancel->stop();
        cancel->deleteLater();
        status->btCancel->click();
    });
    cancel->start();
    QString last;
    bool lastVisible = false;
    int height = 0, bottom = 0;
    bool shown = false;
    WhenResultsShow(
        [&](TFCopyingResult& w) {
            last = w.lbLastError->text();
            lastVisible = w.lbLastError->isVisible();
            height = w.height();
            bottom = below(w.lbLastError);
            windowstest::Screenshot(w, QStringLiteral("ResultsWindowCancelled"));
            w.btOK->click();
        },
        &shown);
    EXPECT_FALSE(RunAttended());
    ASSERT_TRUE(shown);
    ASSERT_FALSE(boxes.Boxes.empty());
    EXPECT_EQ(boxes.Boxes.front().Text, QStringLiteral("Soll der Vorgang abgebrochen werden?"));
    EXPECT_EQ(Ran().LastResult, QByteArray("UNVOLLSTÄNDIG: 1 kopiert von 2"));
    EXPECT_EQ(last, QStringLiteral("Letzte Meldung: UNVOLLSTÄNDIG: 1 kopiert von 2"));
    EXPECT_TRUE(lastVisible);
    EXPECT_EQ(height, bottom + 6) << "the window ends below the line";
}

// A run whose only changes are files' access lists did something: its
// results show the line for them and no "nothing done" box, and the stored
// result and the run log's summary name them too.
TEST_F(ResultsRun, SecurityOnlyRunShowsItsLineAndNoBox) {
    Build(sdLeft, QStringLiteral("a, b, c"));
    const auto setfacl = [this](const char* Name) {
        const QString path = Left() + u'/' + QLatin1String(Name);
        return std::system(("setfacl -m u:nobody:r-- '" + path.toStdString() + "' 2>/dev/null").c_str()) == 0;
    };
    if (!setfacl("c")) GTEST_SKIP() << "setfacl is missing or the test folder keeps no access lists";
    // The program reads and writes security through the provider it
    // installs at its start.
    KrFileSecurity::InstallFileSecurityProvider();
    struct Uninstall {
        ~Uninstall() { WinFile64::SetFileSecurityProvider(nullptr); }
    } uninstall;
    Build(sdRight, QString());
    // Copy and update owner, group and permissions.
    Profile().SecurityFlags = 127;
    Profile().SecurityOptions = 32;
    WhenResultsShow([](TFCopyingResult& w) { w.btOK->click(); }, nullptr);
    ASSERT_TRUE(RunAttended());
    ASSERT_TRUE(setfacl("a") && setfacl("b"));

    Main.LoggingMode = 2;
    BoxRecorder boxes;
    QString line;
    bool visible = false, shown = false;
    WhenResultsShow(
        [&](TFCopyingResult& w) {
            line = w.lbSecurityUpdates->text();
            visible = w.lbSecurityUpdates->isVisible();
            w.btOK->click();
        },
        &shown);
    EXPECT_TRUE(RunAttended());
    EXPECT_TRUE(shown);
    EXPECT_EQ(line, QStringLiteral("Besitzer/Rechte aktualisiert: 2"));
    EXPECT_TRUE(visible);
    EXPECT_TRUE(boxes.Boxes.empty()) << boxes.Boxes.front().Text.toStdString();
    EXPECT_EQ(Ran().LastResult, QByteArray("0 kopiert, 2 Besitzer/Rechte aktualisiert"));
    QFile log(Ran().RunLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << Ran().RunLogPath().toStdString();
    const QByteArray logText = log.readAll();
    EXPECT_TRUE(logText.contains("Besitzer/Rechte aktualisiert: 2\r\n")) << logText.toStdString();
}
