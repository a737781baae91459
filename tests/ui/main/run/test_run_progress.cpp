// The profile's progress operations with the program's windows: real runs
// on the two-sided fixture drive a recording copying status window and tray,
// and single operations are checked where a run cannot reach them (waiting
// for file access on a controlled clock, thread mode).
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/ui/main/run/RunProgressSupport.h"

#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

using namespace runprogress;
using namespace testsupport;

namespace {

QString sizeText(std::int64_t Size) {
    return SyncFileStuff::FormatSize(false, Size).trimmed();
}

class RunProgress : public ProfileRunFixture {
protected:
    FakeRunHost host;
};

// Sets the process's thread-mode byte for one scope.
struct ThreadModeOn {
    ThreadModeOn() { SyncProfileBaseClass::ThreadMode = true; }
    ~ThreadModeOn() { SyncProfileBaseClass::ThreadMode = false; }
};

} // namespace

TEST_F(RunProgress, ARunFollowsTheWindowFromCreationToRelease) {
    const QString tree = QStringLiteral("a=hello, B/b=12345, B/c=more bytes");
    Build(sdLeft, tree);
    Build(sdRight, QString());
    Profile().SpeedLimit = 50;
    Profile().ObeySpeedLimit = true;
    const FakeCopyingStatus* during = nullptr;
    host.OnCreate = [&](FakeCopyingStatus& W) {
        during = &W;
        W.OnText = [&](const char* Control, const QString&) {
            // While it exists the window's value is the run's cancel flag.
            if (QByteArray(Control) == "lbCopying") { EXPECT_EQ(Ran().GetCancelFlag(), &W.CancelValue); }
        };
    };
    ASSERT_TRUE(RunProfile()) << Ran().LastResult.toStdString();
    ExpectTree(sdRight, tree);

    ASSERT_EQ(host.Windows.size(), 1u);
    const FakeCopyingStatus& w = *host.Windows.front();
    EXPECT_EQ(during, &w);
    EXPECT_EQ(w.Profile, &Ran());
    EXPECT_EQ(w.Shows, 1) << "shown while the program is not hidden";
    EXPECT_TRUE(w.Released);
    EXPECT_FALSE(w.Active);
    EXPECT_EQ(RunWindows::CopyingStatus, nullptr);
    EXPECT_EQ(Ran().GetCancelFlag(), &Ran().CancelRequest) << "the window is gone";

    EXPECT_TRUE(w.Visible("lbTotalBytes"));
    EXPECT_TRUE(w.Visible("pbTotalBytes"));
    // Three files and the folder B.
    EXPECT_EQ(w.At("pbFileNumber").Maximum, 4);
    EXPECT_FALSE(w.Visible("btDatabaseModeOff"));
    EXPECT_TRUE(w.Checked("cbSpeedLimit"));
    const QStringList copied = w.At("lbCopying").Texts.filter(QStringLiteral("Kopiere "));
    EXPECT_EQ(copied.size(), 3) << copied.join(u'|').toStdString();
    EXPECT_TRUE(w.Text("lbFileNumber").startsWith(QStringLiteral("Datei Nr. ")));
    EXPECT_TRUE(w.Text("lbFileNumber").endsWith(QStringLiteral(" von 4")))
        << w.Text("lbFileNumber").toStdString();
    const QStringList totals = w.At("lbTotalBytes").Texts;
    // The total is refreshed a few times a second, not for every block.
    ASSERT_FALSE(totals.isEmpty());
    for (const QString& t : totals)
        EXPECT_TRUE(t.contains(QStringLiteral(" von ") + sizeText(20) + QStringLiteral(" (")))
            << t.toStdString();
    // Busy during the run, idle at its end.
    EXPECT_TRUE(host.Calls.contains(QStringLiteral("SetTrayIcon(1)"))) << host.Calls.join(u'|').toStdString();
    EXPECT_EQ(host.Calls.mid(host.Calls.size() - 2),
              (QStringList{QStringLiteral("SetTrayAnimation(off,500)"), QStringLiteral("SetTrayIcon(0)")}));
}

TEST_F(RunProgress, PreviewTotalsOfZeroHideTheTotals) {
    Build(sdLeft, QStringLiteral("empty="));
    Build(sdRight, QString());
    ASSERT_TRUE(RunProfile()) << Ran().LastResult.toStdString();
    ExpectTree(sdLeft, QStringLiteral("empty="));
    ExpectTree(sdRight, QStringLiteral("empty="));
    ASSERT_EQ(host.Windows.size(), 1u);
    const FakeCopyingStatus& w = *host.Windows.front();
    EXPECT_FALSE(w.Visible("lbTotalBytes"));
    EXPECT_FALSE(w.Visible("pbTotalBytes"));
    EXPECT_EQ(w.At("pbTotalBytes").Maximum, 100);
    EXPECT_TRUE(w.At("lbTotalBytes").Texts.isEmpty()) << "a hidden total gets no text";
}

TEST_F(RunProgress, CancelInTheWindowStopsTheRun) {
    Build(sdLeft, QStringLiteral("a, b, c, d, e, f"));
    Build(sdRight, QString());
    host.OnCreate = [&](FakeCopyingStatus& W) {
        W.OnText = [&W](const char* Control, const QString& Text) {
            if (QByteArray(Control) == "lbCopying" && Text.startsWith(QStringLiteral("Kopiere ")))
                W.CancelValue = -1;
        };
    };
    EXPECT_FALSE(RunProfile());
    EXPECT_TRUE(Ran().UserCancelled);
    EXPECT_LT(Describe(sdRight).count(u'\n'), 5) << Describe(sdRight).toStdString();
    ASSERT_EQ(host.Windows.size(), 1u);
    EXPECT_TRUE(host.Windows.front()->Released);
}

TEST_F(RunProgress, SpeedLimitCaptionFollowsTheLocale) {
    struct Case {
        QLocale Locale;
        double Limit;
        const char* Caption;
    };
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), 1, "Tempolimit (1,00 MB/sec)"},
        {QLocale::c(), 1, "Tempolimit (1.00 MB/sec)"},
        {QLocale(QLocale::German, QLocale::Germany), 0.125, "Tempolimit (0,13 MB/sec)"},
    };
    const QLocale saved;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Caption);
        QLocale::setDefault(c.Locale);
        tProfile p(&Main, "Docs");
        p.SpeedLimit = c.Limit;
        p.ObeySpeedLimit = false;
        p.CreateProgressWindow();
        FakeCopyingStatus& w = *host.Windows.back();
        EXPECT_EQ(w.Text("cbSpeedLimit"), QString::fromUtf8(c.Caption));
        EXPECT_FALSE(p.SpeedLimitEnabled());
        // The user switches the limit on during the run.
        w.SetChecked("cbSpeedLimit", true);
        EXPECT_TRUE(p.SpeedLimitEnabled());
        p.CloseProgressWindow();
        EXPECT_FALSE(p.SpeedLimitEnabled()) << "without a window the profile's setting";
    }
    QLocale::setDefault(saved);
}

TEST_F(RunProgress, SingleOperationsFillTheirControls) {
    tProfile p(&Main, "Docs");
    p.CreateProgressWindow();
    FakeCopyingStatus& w = *host.Windows.back();

    // A file of 0 bytes shows only its byte count.
    w.SetVisible("lbBytes", false);
    p.ShowFileBytesProgress(0, 0);
    EXPECT_TRUE(w.Visible("lbBytes"));
    EXPECT_EQ(w.Text("lbBytes"), sizeText(0));
    p.StartFileProgress(true, false, 5000, 0);
    EXPECT_EQ(w.At("pbBytes").Maximum, 5);
    EXPECT_EQ(w.Text("lbBytes"), sizeText(0) + QStringLiteral(" von ") + sizeText(5000));
    p.ShowFileBytesProgress(2500, 5000);
    EXPECT_EQ(w.BarPosition("pbBytes"), 2);
    EXPECT_EQ(w.Text("lbBytes"),
              sizeText(2500) + QStringLiteral(" von ") + sizeText(5000) + QStringLiteral(" ( 50.00%)"));
    p.ShowFileBytesProgress(9000, 5000);
    EXPECT_EQ(w.BarPosition("pbBytes"), 2) << "never past the bar's end";

    // Credentials never reach the window; "nach" only with a destination.
    p.ShowFolders(QStringLiteral("ftp://anna:geheim@host/Docs"), QString());
    EXPECT_FALSE(w.Text("lbFromDir").contains(QStringLiteral("geheim"))) << w.Text("lbFromDir").toStdString();
    EXPECT_TRUE(w.Visible("Label2"));
    EXPECT_FALSE(w.Visible("Label3"));
    p.ShowFolders(QStringLiteral("/a"), QStringLiteral("/b"));
    EXPECT_TRUE(w.Visible("Label3"));

    p.ShowDeleting(true, QStringLiteral("/b/Old"), QStringLiteral("x.txt"));
    EXPECT_EQ(w.Text("lbCopying"), QStringLiteral("Löschen x.txt"));
    EXPECT_EQ(w.Text("lbFromDir"), QStringLiteral("/b/Old"));
    EXPECT_EQ(w.Text("lbToDir"), QString());
    EXPECT_FALSE(w.Visible("Label3"));
    EXPECT_FALSE(w.Visible("pbBytes"));

    p.ShowProgressText(QStringLiteral("Datenbank wird gespeichert"), true);
    for (const char* hidden : {"lbTime", "lbFileNumber", "pbFileNumber", "cbSpeedLimit"})
        EXPECT_FALSE(w.Visible(hidden)) << hidden;
    p.ShowCopying(QStringLiteral("y.txt"));
    EXPECT_TRUE(w.Visible("cbSpeedLimit"));

    p.LastMessage = "Zugriff verweigert";
    p.ShowErrorSummary("Fehler bei 2 Dateien");
    EXPECT_EQ(w.Text("lbErrors"), QStringLiteral("Fehler bei 2 Dateien. Letzte Meldung: Zugriff verweigert"));
    EXPECT_TRUE(w.Visible("lbErrors"));

    p.ShowDatabaseModeButton(true);
    EXPECT_TRUE(w.Visible("btDatabaseModeOff"));
    EXPECT_TRUE(w.Enabled("btDatabaseModeOff"));
    p.DisableCancelButton();
    EXPECT_FALSE(w.Enabled("btCancel"));

    EXPECT_EQ(p.TakeFileBytesBar(), w.Bar("pbBytes"));
    EXPECT_EQ(w.Text("lbBytes"), QString());
    w.SetVisible("pbCopyingZIPPackage", false);
    EXPECT_EQ(p.ShowZipPackageProgress(), w.Bar("pbCopyingZIPPackage"));
    EXPECT_TRUE(w.Visible("pbCopyingZIPPackage"));
    p.GetTransferStatusLabel()->SetCaption(QStringLiteral("Übertragung"));
    EXPECT_EQ(w.Text("lbCopyingZIPPackage"), QStringLiteral("Übertragung"));
    p.GetCopyingLabel()->SetCaption(QStringLiteral("Schattenkopie"));
    EXPECT_EQ(w.Text("lbCopying"), QStringLiteral("Schattenkopie"));

    EXPECT_FALSE(p.AbortRequested());
    p.RequestAbort();
    EXPECT_EQ(w.CancelValue.load(), -1);
    EXPECT_EQ(p.CancelRequest.load(), 0) << "the window's value, not the profile's";
    EXPECT_TRUE(p.AbortRequested());
}

TEST_F(RunProgress, LockedFilesGoIntoTheMemo) {
    tProfile p(&Main, "Docs");
    p.CreateProgressWindow();
    FakeCopyingStatus& w = *host.Windows.back();
    EXPECT_FALSE(w.Visible("Memo1"));

    // The memo is hidden: the engine writes straight into its lines.
    QStringList* list = p.BeginLockedFilesList();
    EXPECT_EQ(list, &w.Memo);
    list->append(QStringLiteral("/a/locked.db"));
    p.ShowLockedFilesPanel();
    EXPECT_TRUE(w.Visible("GroupBox1"));
    EXPECT_TRUE(w.Visible("Memo1"));
    EXPECT_FALSE(w.Visible("Label2"));
    p.SetLockedFilesList(list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(w.Memo, QStringList{QStringLiteral("/a/locked.db")});

    // A second pass while the memo shows: a list of the profile's, which
    // then replaces the memo's lines and goes.
    list = p.BeginLockedFilesList();
    EXPECT_EQ(list, p.LockedFiles.get());
    EXPECT_NE(list, &w.Memo);
    list->append(QStringLiteral("/a/still.db"));
    p.SetLockedFilesList(list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(p.LockedFiles, nullptr);
    EXPECT_EQ(w.Memo, QStringList{QStringLiteral("/a/still.db")});
}

TEST_F(RunProgress, TrayFollowsTheBusyState) {
    tProfile p(&Main, "Docs");
    const struct {
        std::function<void()> Call;
        QStringList Expected;
    } cases[] = {
        {[&] { p.SetBusyAnimation(true); }, {"SetTrayIcon(1)", "SetTrayAnimation(on,500)"}},
        {[&] { p.SetBusyAnimation(false); }, {"SetTrayAnimation(off,500)", "SetTrayIcon(1)"}},
        {[&] { p.SetTrayBusyState(true); }, {"SetTrayIcon(1)"}},
        {[&] { p.SetTrayBusyState(false); }, {"SetTrayAnimation(off,500)", "SetTrayIcon(0)"}},
    };
    for (const auto& c : cases) {
        host.Calls.clear();
        c.Call();
        EXPECT_EQ(host.Calls, c.Expected);
    }
}

TEST_F(RunProgress, AHiddenProgramKeepsTheWindowHidden) {
    host.Hidden = true;
    tProfile p(&Main, "Docs");
    EXPECT_FALSE(p.IsInteractive());
    p.CreateProgressWindow();
    ASSERT_EQ(host.Windows.size(), 1u);
    EXPECT_EQ(host.Windows.back()->Shows, 0);
    EXPECT_TRUE(host.Windows.back()->Active);
    host.Hidden = false;
    EXPECT_TRUE(p.IsInteractive());
}

TEST_F(RunProgress, OnlyTheRunningProfileFreesTheWindow) {
    tProfile p(&Main, "Docs");
    p.CreateProgressWindow();
    FakeCopyingStatus& w = *host.Windows.back();
    {
        // A profile object made to show settings goes while p runs.
        tProfile shown(&Main, "Other");
    }
    EXPECT_FALSE(w.Released);
    EXPECT_EQ(RunWindows::CopyingStatus, &w);
    p.FreeAll();
    EXPECT_TRUE(w.Released);
    EXPECT_EQ(RunWindows::CopyingStatus, nullptr);
}

// The total shown a few times a second ends at the run's final count, not
// at the one of the last refresh (on a clock that hardly moves, only the
// first refresh is due).
TEST_F(RunProgress, TotalEndsAtTheFinalCount) {
    Build(sdLeft, QStringLiteral("a=hello, B/b=12345, B/c=more bytes"));
    Build(sdRight, QString());
    BeforeRun = [](tProfile& P) { P.ClockSeconds = [t = 1000.0]() mutable { return t += 0.0001; }; };
    ASSERT_TRUE(RunProfile()) << Ran().LastResult.toStdString();
    ASSERT_EQ(host.Windows.size(), 1u);
    const QStringList totals = host.Windows.front()->At("lbTotalBytes").Texts;
    ASSERT_FALSE(totals.isEmpty());
    EXPECT_EQ(totals.back(),
              sizeText(20) + QStringLiteral(" von ") + sizeText(20) + QStringLiteral(" (100.00%)"))
        << totals.join(u'|').toStdString();
}

TEST_F(RunProgress, WaitingForFileAccessCountsOnTheRunClock) {
    struct Case {
        const char* Name;
        bool ShutdownRuns;
        std::int32_t Minutes;
        std::int64_t Limit;
        int Steps; // calls that answer true
    };
    const Case cases[] = {
        {"one minute", false, 1, 60, 20},
        {"shutdown runs give up after 6 s", true, 10, 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        host.ShutdownRuns = c.ShutdownRuns;
        tProfile p(&Main, "Docs");
        // Whole milliseconds: no drift of summed tenths.
        std::int64_t nowMs = 500000;
        p.ClockSeconds = [&] { return double(nowMs) / 1000.0; };
        p.SleepMilliseconds = [&](std::int32_t Ms) { nowMs += Ms; };
        p.WaitMinutes = c.Minutes;
        p.CreateProgressWindow();
        FakeCopyingStatus& w = *host.Windows.back();
        tSyncResults results;
        results.FilesWaitingForAccess = 1;
        std::int32_t start = tProfile::NotStartedMarker;
        int steps = 0;
        while (p.WaitForFileAccess(start, results))
            ASSERT_LE(++steps, 300);
        EXPECT_GE(steps, c.Steps);
        EXPECT_LE(steps, c.Steps + 1);
        EXPECT_EQ(w.Text("lbBytes"), QStringLiteral("Warten auf (exklusiven) Zugriff auf 1 Datei(en)"));
        EXPECT_TRUE(w.Visible("lbBytes"));
        EXPECT_TRUE(w.Visible("pbBytes"));
        EXPECT_EQ(w.BarMaximum("pbBytes"), c.Limit);
        EXPECT_TRUE(w.At("lbCopying").Texts.contains(QStringLiteral("Warte seit  0m  3s")))
            << w.At("lbCopying").Texts.mid(0, 40).join(u'|').toStdString();
        if (c.Limit == 60) {
            EXPECT_TRUE(w.At("lbCopying").Texts.contains(QStringLiteral("Warte seit  1m  0s")));
        }
        EXPECT_EQ(w.BarPosition("pbBytes"), c.Limit);

        // Cancel in the window ends the current step within 100 ms.
        start = tProfile::NotStartedMarker;
        w.CancelValue = -1;
        const std::int64_t before = nowMs;
        EXPECT_FALSE(p.WaitForFileAccess(start, results));
        EXPECT_LE(nowMs - before, 100);
        p.CloseProgressWindow();
    }
}

TEST_F(RunProgress, ThreadModeTouchesNoWindow) {
    tProfile p(&Main, "Docs");
    p.CreateProgressWindow();
    FakeCopyingStatus& w = *host.Windows.back();
    host.Calls.clear();
    ThreadModeOn threadMode;
    p.CreateProgressWindow();
    EXPECT_EQ(host.Windows.size(), 1u) << "no new window";
    EXPECT_FALSE(p.IsInteractive());
    EXPECT_EQ(p.GetCancelFlag(), &p.CancelRequest);
    w.CancelValue = -1;
    EXPECT_FALSE(p.AbortRequested());
    w.CancelValue = 0;
    EXPECT_EQ(p.TakeFileBytesBar(), nullptr);
    EXPECT_EQ(p.GetCopyingLabel(), nullptr);
    EXPECT_EQ(p.ShowZipPackageProgress(), nullptr);
    p.ShowCopying(QStringLiteral("a"));
    p.ShowProgressText(QStringLiteral("b"), true);
    p.ShowDeleting(true, QStringLiteral("/x"), QStringLiteral("c"));
    p.ShowFolders(QStringLiteral("/x"), QStringLiteral("/y"));
    p.ShowFileNumber(1);
    p.ShowTimeText("1s");
    p.ShowErrorSummary("Fehler");
    p.ShowLockedFilesPanel();
    p.ShowDatabaseModeButton(true);
    p.SetBusyAnimation(true);
    p.SetTrayBusyState(false);
    p.RequestAbort();
    QStringList* list = p.BeginLockedFilesList();
    EXPECT_EQ(list, p.LockedFiles.get());
    p.SetLockedFilesList(list);
    EXPECT_NE(p.LockedFiles, nullptr) << "the list stays with the profile";
    EXPECT_EQ(p.ShowSpecialSafetyDialog({}), 5);
    EXPECT_EQ(host.SafetyDialogs, 0);
    p.CloseProgressWindow();
    p.FreeAll();

    EXPECT_TRUE(host.Calls.isEmpty()) << host.Calls.join(u'|').toStdString();
    for (const char* control : {"lbCopying", "lbFromDir", "lbFileNumber", "lbTime", "lbErrors"})
        EXPECT_TRUE(w.At(control).Texts.isEmpty()) << control;
    EXPECT_FALSE(w.Visible("Memo1"));
    EXPECT_EQ(w.CancelValue.load(), 0);
    EXPECT_FALSE(w.Released);
    EXPECT_TRUE(w.Active);
}
