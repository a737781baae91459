// Whole runs through the run driver (Execute): the summary of the run log,
// the settings checks, the commands before and after the run, retries, the
// safety checks and their confirmation, the verification run and the
// completeness tests.
#include "base/KrExecAndWait.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "engine/run/CopyRoutine.h"
#include "profile/EntryFlags.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/Privileges.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <stdexcept>

using namespace testsupport;

namespace {

// Runs a whole profile through Execute on two real folder trees and checks what is left: the
// result text, the stored result, the run log and the files. A test builds both sides, changes
// Profile() and calls Run(), which reaches RunEngine below; there BeforeExecute gets its chance at
// the loaded host and Executed takes the return value. SetUp turns mirroring and deletions on and
// the special warnings off, so a test that needs a confirmation or a plain copy has to switch
// these itself. The input dialog hook is shared by the whole program and is therefore cleared
// around each test.
class Driver : public TwoSidedFixture {
protected:
    void SetUp() override {
        TwoSidedFixture::SetUp();
        Profile().ExactMirror = true;
        Profile().MayDeleteFiles = true;
        Profile().UnattendedSpecialWarnings = false;
        Profile().WarnDeletions = false;
        Krutils::InputDialogHook = nullptr;
    }
    void TearDown() override {
        // Cleared before the base class tears down, so that a test's answer cannot reach the next
        // test even if this one ended early.
        Krutils::InputDialogHook = nullptr;
        TwoSidedFixture::TearDown();
    }

    // Called on the loaded host right before Execute.
    std::function<void(HeadlessHost&)> BeforeExecute;
    // Holds the outcome of the latest Execute; a run with PrepareOnly does not write it.
    bool Executed = false;

    // Only the preparation, as the plain fixture runs it.
    bool PrepareOnly = false;

    // BeforeExecute comes after the start time and directly before Execute, so the hooks and flags
    // it sets on the host hold for the whole run. It stays set for later calls of Run() in the
    // same test.
    void RunEngine(HeadlessHost& H) override {
        if (PrepareOnly) return TwoSidedFixture::RunEngine(H);
        H.StartTime = SyncProfileBaseClass::CurrentTime();
        if (BeforeExecute) BeforeExecute(H);
        Executed = H.Execute(Unattended, false, false);
    }

    // The root's entries besides the run logs.
    QString rootListing() const {
        // The names come sorted, so two listings can be compared as strings. The log folder is
        // left out because a run may add to it; entries whose names begin with a dot are not
        // listed.
        QStringList names = QDir(Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral("logs"));
        return names.join(QLatin1Char(','));
    }
};

} // namespace

TEST_F(Driver, NothingToDoEndsWithTheSummaryBlock) {
    Build(sdLeft, QStringLiteral("a, B/b"));
    Build(sdRight, QStringLiteral("a, B/b"));
    Run();
    EXPECT_TRUE(Executed);
    // RunState tells the endings apart in these tests: 1 for a run that went through, 0 for one
    // refused before it began, 2 for one broken off at the safety query.
    EXPECT_EQ(Host().RunState, 1);
    EXPECT_EQ(ResultText(), QByteArray("Es gab nichts zu tun."));
    EXPECT_EQ(StoredResultText(), QByteArray("Es gab nichts zu tun."));
    const QByteArray log = RunLogText();
    const qsizetype at = log.indexOf("ZUSAMMENFASSUNG\r\n----------------\r\n");
    ASSERT_GE(at, 0) << log.toStdString();
    // Only the text from the heading on is searched, so a piece that also occurs earlier in the
    // log cannot satisfy the checks.
    const QByteArray tail = log.mid(at);
    for (const char* piece :
         {"Zusammenfassung: Es gab nichts zu tun.\r\n", "Vorgang abgeschlossen um ", " am ", "Gesamtdauer: "})
        EXPECT_TRUE(tail.contains(piece)) << piece << "\n" << tail.toStdString();
    // The block closes with a rule of 66 dashes followed by two empty lines.
    EXPECT_TRUE(tail.contains("\r\n" + QByteArray(66, '-') + "\r\n\r\n\r\n"));
    EXPECT_EQ(log.count("ZUSAMMENFASSUNG"), 1);
}

TEST_F(Driver, SettingsChecksFailThePartAndTouchNothing) {
    struct Case {
        const char* Name;
        // Breaks one setting of an otherwise valid profile; the second argument is the left base,
        // from which the wrong paths are formed.
        std::function<void(tSyncProfileBase&, const QString&)> Set;
        QByteArray Result;
    };
    // The comparison has to work on normalised paths: a trailing "/" still means the same folder,
    // and "/x/../B/neu" lies in B of the left side although the left tree has no folder x.
    const Case cases[] = {
        {"equal paths", [](tSyncProfileBase& P, const QString& L) { P.RightPath = L + QStringLiteral("/"); },
         "Die Pfadangaben für die linke und die rechte Seite müssen unterschiedlich sein!"},
        {"the right base inside the left, through \"..\"",
         [](tSyncProfileBase& P, const QString& L) { P.RightPath = L + QStringLiteral("/x/../B/neu"); },
         "Die Pfadangaben für die linke und die rechte Seite müssen unterschiedlich sein: der rechte Pfad "
         "liegt innerhalb des linken!"},
        {"the left base inside the right",
         [](tSyncProfileBase& P, const QString& L) {
             // Here the left tree's root becomes the right base and its subfolder B the left one,
             // which turns the nesting round.
             P.RightPath = L;
             P.LeftPath = L + QStringLiteral("/B");
         },
         "Die Pfadangaben für die linke und die rechte Seite müssen unterschiedlich sein: der linke Pfad "
         "liegt innerhalb des rechten!"},
        {"a relative left base",
         [](tSyncProfileBase& P, const QString&) { P.LeftPath = QStringLiteral("B"); },
         "Bitte geben Sie für die linke Seite einen vollständigen Pfad an, der mit \"/\" beginnt: B"},
        {"an empty right base", [](tSyncProfileBase& P, const QString&) { P.RightPath.clear(); },
         "Bitte geben Sie einen Pfad für die rechte Seite an"},
        {"intermediate folder with both directions",
         [](tSyncProfileBase& P, const QString& L) {
             P.RightToLeft = true;
             P.IntermediateRightPath = L + QStringLiteral("/../zwischen");
         },
         "Wenn Sie unter \"Weitere Pfade\" einen Zwischenordner angeben, muss die Kopierrichtung links nach "
         "rechts sein."},
        {"encryption without a pass phrase",
         [](tSyncProfileBase& P, const QString&) {
             P.EncryptionMethod = 2;
             P.EncryptionPassword.clear();
         },
         "Sie haben keinen Passwortsatz für die Verschlüsselung angegeben."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Build(sdLeft, QStringLiteral("a, B/b"));
        Build(sdRight, QStringLiteral("x"));
        const QString left = Describe(sdLeft), right = Describe(sdRight);
        // The profile object lives through the whole loop, so each setting a case may change is
        // put back first. Otherwise the left path of the third case, for example, would still be
        // in force for the fourth.
        Profile().LeftPath = Left();
        Profile().RightPath = Right();
        Profile().RightToLeft = false;
        Profile().IntermediateRightPath.clear();
        Profile().EncryptionMethod = 0;
        c.Set(Profile(), Left());
        Run();
        // A refused profile must look the same everywhere: Execute returns false, the state stays
        // 0, and the reason stands both in the host's result and in the stored one.
        EXPECT_FALSE(Executed);
        EXPECT_EQ(Host().RunState, 0);
        EXPECT_EQ(ResultText(), c.Result);
        EXPECT_EQ(StoredResultText(), c.Result);
        // Both trees were described before the run, so a single file added, changed or removed by
        // a refused run would show here.
        EXPECT_EQ(Describe(sdLeft), left);
        EXPECT_EQ(Describe(sdRight), right);
    }
}

TEST_F(Driver, BeforeCommandGetsTheBaseAsOneArgument) {
    // The blank and the semicolon would split the command if the path were put into a shell line
    // as it is.
    const QString odd = Root() + QStringLiteral("/a b;c");
    ASSERT_TRUE(QDir().mkpath(odd));
    writeAll(odd + QStringLiteral("/f"), "f");
    Build(sdRight, QString());
    Profile().LeftPath = odd;
    Profile().ExecuteBefore = QStringLiteral("touch \"$left/ran\"");
    StoreProfile();
    // Taken after the odd folder exists, so that only something made by the run itself can change
    // the listing.
    const QString before = rootListing();
    Run();
    EXPECT_TRUE(Executed) << ResultText().toStdString();
    // The placeholder is written in lower case in the command and must still be replaced.
    EXPECT_EQ(namesIn(odd), QStringList({QStringLiteral("f"), QStringLiteral("ran")}));
    EXPECT_EQ(rootListing(), before) << "nothing made beside the base";
    // The file the command made arrives on the right side, which shows that the command ran before
    // the left side was listed.
    EXPECT_TRUE(QFile::exists(Right() + QStringLiteral("/ran")));
}

TEST_F(Driver, FailedBeforeCommandFailsThePartWithAResult) {
    Build(sdLeft, QStringLiteral("a"));
    Build(sdRight, QString());
    // The command "false" does nothing but exit with a failure code.
    Profile().ExecuteBefore = QStringLiteral("false");
    Run();
    EXPECT_FALSE(Executed);
    EXPECT_EQ(Host().RunState, 0);
    EXPECT_TRUE(ResultText().startsWith("Der Befehl vor dem Lauf ist fehlgeschlagen"))
        << ResultText().toStdString();
    EXPECT_EQ(StoredResultText(), ResultText());
    // The file a is waiting on the left, so an empty right side shows that copying never began.
    ExpectTree(sdRight, QString());
}

TEST_F(Driver, AfterCommandMarkers) {
    struct Case {
        const char* Command;
        bool Entered;
        std::uint8_t State;
        QByteArray Result;
        bool Due;
        const char* Left;
    };
    // Read each row as command, run, answer. With "-" the command is due after a broken-off or
    // incomplete run but not after "1 kopiert". With "++" it is due after "1 kopiert" but not when
    // there was nothing to do, while a single "+" accepts that too, provided ActionEntered is set.
    // Markers may also stand at the end, as in "x-+". The minus in "cmd -a" is part of an
    // argument, and a command without markers is due even in state 0.
    const Case cases[] = {
        {"-x $LEFT", true, 2, "", true, "x $LEFT"},
        {"-x", true, 1, "1 kopiert", false, "x"},
        {"-x", true, 1, "UNVOLLSTÄNDIG: 1 kopiert von 2", true, "x"},
        {"++x", true, 1, "Es gab nichts zu tun.", false, "x"},
        {"++x", true, 1, "1 kopiert", true, "x"},
        {"+x", true, 1, "Es gab nichts zu tun.", true, "x"},
        {"+x", false, 1, "1 kopiert", false, "x"},
        {"x-+", true, 2, "", false, "x"},
        {"cmd -a", false, 0, "", true, "cmd -a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        HeadlessHost h(nullptr, QByteArray("m"));
        h.ActionEntered = c.Entered;
        h.RunState = c.State;
        h.LastResult = c.Result;
        // A copy, because AfterCommandDue strips the markers from its argument. What remains is
        // the command to run, with placeholders such as $LEFT not yet replaced.
        QByteArray command = c.Command;
        EXPECT_EQ(h.AfterCommandDue(command), c.Due);
        EXPECT_EQ(command, QByteArray(c.Left));
    }
}

TEST_F(Driver, AfterCommandRunsOnceAndNotAfterNothingToDo) {
    Build(sdLeft, QStringLiteral("a"));
    Build(sdRight, QStringLiteral("a"));
    const QString mark = Root() + QStringLiteral("/after");
    Profile().ExecuteAfter = QStringLiteral("++touch ") + mark;
    Run();
    EXPECT_EQ(ResultText(), QByteArray("Es gab nichts zu tun."));
    EXPECT_FALSE(QFile::exists(mark));

    // The command appends instead of overwriting, so the file counts its runs: a second one would
    // leave two lines.
    Profile().ExecuteAfter = QStringLiteral("+sh -c \"echo x >>") + mark + QStringLiteral("\"");
    HeadlessHost& h = Run();
    // Run() has already been through the finishing steps; calling them again on the same host must
    // not start the command a second time.
    h.DoSomeFinishingThings();
    EXPECT_EQ(readAll(mark), QByteArray("x\n")) << "the second call runs nothing";
}

TEST_F(Driver, RetryWaitsTenSecondsAndRunsExactlyTwoPasses) {
    Build(sdLeft, QStringLiteral("a"));
    Build(sdRight, QStringLiteral("a, b, c"));
    Profile().RetryRunningProfile = true;
    // Three seconds are asked for, yet the sum checked below is 10000 ms: a shorter setting does
    // not shorten the wait.
    Profile().RetryAfterSeconds = 3;
    Profile().UnattendedSpecialWarnings = true;
    LoggingLevel = 3;
    std::int64_t slept = 0;
    int dialogs = 0;
    BeforeExecute = [&](HeadlessHost& H) {
        // Adds up the requested waiting time instead of sleeping, so the test takes no ten
        // seconds.
        H.SleepMilliseconds = [&](std::int32_t Ms) { slept += Ms; };
        // "Do not run" leaves the run failed: a further pass follows.
        H.SafetyAnswer = [&](const tSyncProfileRun::TSafetyDialogContent&) {
            ++dialogs;
            return 2;
        };
    };
    Run();
    EXPECT_FALSE(Executed);
    // One query per pass. A third dialog would mean a third pass, a single one that the retry
    // never reached the safety checks.
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(Host().PassNumber, 2);
    EXPECT_EQ(slept, 10000);
    // After the retry the host names the log of the second pass, not that of the first.
    EXPECT_TRUE(Host().RunLogPath().endsWith(QStringLiteral(" (Zweiter Durchlauf).log")))
        << Host().RunLogPath().toStdString();
    const QByteArray log = RunLogText();
    EXPECT_TRUE(log.contains("Durchlauf Nr. 2 gestartet um ")) << log.toStdString();
    EXPECT_TRUE(log.contains("(Durchlauf Nr. 2)"));
    ExpectTree(sdRight, QStringLiteral("a, b, c"));
}

TEST_F(Driver, AllFilesOfASideNeedAnUpperCaseJa) {
    for (const char* answer : {"ja", "JA"}) {
        SCOPED_TRACE(answer);
        Build(sdLeft, QString());
        Build(sdRight, QStringLiteral("a, b, c"));
        Unattended = false;
        // The hook's lambda captures nothing and reaches the answer through this static variable.
        // It is assigned separately because a static initialiser runs only once and would keep
        // "ja" for the second round.
        static QString entered;
        entered = QString::fromUtf8(answer);
        Krutils::InputDialogHook = [](const QString&, int, QString& Value) {
            Value = entered;
            return true;
        };
        BeforeExecute = [](HeadlessHost& H) {
            // Answering 1 lets the run go on, but that alone does not release the deletion of a
            // whole side: the typed word decides as well.
            H.SafetyAnswer = [](const tSyncProfileRun::TSafetyDialogContent&) { return 1; };
        };
        Run();
        if (QByteArray(answer) == "JA") {
            ExpectTree(sdRight, QString());
        } else {
            // With "ja" in lower case the run is not cancelled; it goes on without deletions and
            // says so in the log.
            ExpectTree(sdRight, QStringLiteral("a, b, c"));
            EXPECT_TRUE(RunLogText().contains("Das Profil wird ohne Dateilöschungen ausgeführt, da dieses "
                                              "Programm niemals\r\nalle Dateien auf einer Seite löscht."));
        }
    }
}

TEST_F(Driver, UnattendedShareAbove100ActsAs90) {
    QString left, right;
    for (int i = 0; i < 20; ++i) {
        right += QStringLiteral("f%1,").arg(i);
        // The left side gets f0 alone, the right side f0 to f19.
        if (i == 0) left += QStringLiteral("f0");
    }
    // A share of 150 counts as 90, and 95 % is above that, so the deletions are dropped. A share
    // of 100 is taken as it stands, 95 % is below it, and the 19 files go. The larger number is
    // thus the stricter one.
    for (const int share : {150, 100}) {
        SCOPED_TRACE(share);
        Build(sdLeft, left);
        Build(sdRight, right);
        Profile().MaxDeletePercent = share;
        Run();
        // 19 of 20 files (95 %) are to be deleted.
        if (share == 150) {
            EXPECT_EQ(namesIn(Right()).size(), 20);
            EXPECT_TRUE(
                RunLogText().contains("Das Profil wird ohne Dateilöschungen ausgeführt, da die Anzahl"));
        } else {
            EXPECT_EQ(namesIn(Right()), QStringList{QStringLiteral("f0")});
        }
    }
}

TEST_F(Driver, SpecialSafetyAnswers) {
    struct Case {
        const char* Name;
        bool Silent;
        // Left empty, no SafetyAnswer is set and the host has nobody to ask.
        std::function<std::int32_t()> Answer;
        QByteArray Result;
        bool Deleted;
    };
    // Only a confirmed query deletes x. A silent run breaks off altogether, whereas a missing
    // answer or an exception lets the run go on with deletions disabled; an error in the checks
    // must never count as consent.
    const Case cases[] = {
        {"/S", true, nullptr, "Abbruch Spez. Sicherheitsabfr.: s. Register (Un)beaufsichtigt", false},
        {"headless dialog", false, nullptr, "0 kopiert, Löschen deaktiviert, siehe (Un)Beaufsichtigt", false},
        {"confirmed", false, [] { return 1; }, "0 kopiert, 1 gelöscht", true},
        {"exception in the checks", false, []() -> std::int32_t { throw std::runtime_error("kaputt"); },
         "0 kopiert, Löschen deaktiviert, siehe (Un)Beaufsichtigt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Build(sdLeft, QStringLiteral("a, b, c"));
        Build(sdRight, QStringLiteral("a, b, c, x"));
        // SetUp switches this off; with it on, the single file x is enough to bring up the query.
        Profile().UnattendedSpecialWarnings = true;
        BeforeExecute = [&](HeadlessHost& H) {
            H.Silent = c.Silent;
            // The lambda refers to the current case. That holds because BeforeExecute is replaced
            // in each round before Run() uses it.
            if (c.Answer)
                H.SafetyAnswer = [&](const tSyncProfileRun::TSafetyDialogContent&) { return c.Answer(); };
        };
        Run();
        EXPECT_EQ(StoredResultText(), c.Result);
        EXPECT_EQ(QFile::exists(Right() + QStringLiteral("/x")), !c.Deleted);
        EXPECT_EQ(Host().RunState, c.Silent ? 2 : 1);
    }
}

TEST_F(Driver, LongListsAreCut) {
    Build(sdLeft, QString());
    Build(sdRight, QString());
    for (int i = 0; i < 1500; ++i)
        writeAll(Right() + QStringLiteral("/f%1").arg(i, 4, 10, QLatin1Char('0')), "x");
    writeAll(Left() + QStringLiteral("/keep"), "k");
    // The deletion list of the confirmation, from the prepared list.
    PrepareOnly = true;
    // Only the preparation runs, so the 1500 files stay on the disk and the verification below
    // still finds them.
    HeadlessHost& h = Run();
    QStringList left, right;
    h.ListDeletedFiles(left, right);
    EXPECT_TRUE(left.isEmpty());
    // 1000 names and the mark "[...]" that stands for the rest.
    ASSERT_EQ(right.size(), 1001);
    EXPECT_EQ(right.last(), QStringLiteral("[...]"));

    // The verification report of the right-only files.
    HeadlessHost v(nullptr, QByteArray("Docs"));
    ASSERT_TRUE(v.LoadFromStorage());
    v.RunUnattended = true;
    QStringList summary;
    v.VerifySides(true, false, &summary);
    const QStringList& report = v.VerificationReport;
    const qsizetype header =
        report.indexOf(QStringLiteral("Dateien, die nur auf der rechten Seite existieren (1500)"));
    ASSERT_GE(header, 0) << report.join(QLatin1Char('\n')).toStdString();
    // The report cuts one name later than the deletion list: f0000 stands at header + 1 and f1000,
    // the 1001st name, at header + 1001, so the note follows at header + 1002. The file names are
    // padded to four digits so that sorting by name keeps this count.
    EXPECT_EQ(report.at(header + 1002), QStringLiteral("** zu viele Dateien, der Rest wird übersprungen **"));
    EXPECT_TRUE(report.at(header + 1001).startsWith(QStringLiteral("f1000 ")));
    EXPECT_TRUE(
        summary.contains(QStringLiteral("Dateien, die nur auf der rechten Seite existieren:   1500")));
    EXPECT_TRUE(v.VerificationDone);
}

TEST_F(Driver, VerificationAfterACopyFindsNothingAndThenTheMissingCopy) {
    Build(sdLeft, QStringLiteral("a, B/b, B/c"));
    Build(sdRight, QString());
    Run();
    ASSERT_TRUE(Executed) << ResultText().toStdString();
    const auto verify = [&] {
        HeadlessHost v(nullptr, QByteArray("Docs"));
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a lambda that returns one.
        EXPECT_TRUE(v.LoadFromStorage());
        // Without a summary list the line with the counts is looked for in the report itself.
        v.VerifySides(true, false, nullptr);
        return v.VerificationReport;
    };
    QStringList report = verify();
    EXPECT_TRUE(report.contains(QStringLiteral("Dateien, die nur auf der linken Seite existieren:    0")));
    // An opening parenthesis after "existieren" belongs to the heading of a file list; the line
    // with the counts has a colon there. Its absence means that no difference was listed.
    EXPECT_FALSE(report.join(QLatin1Char('\n')).contains(QStringLiteral("existieren (")));
    Remove(sdRight, QStringLiteral("B/c"));
    report = verify();
    const qsizetype header =
        report.indexOf(QStringLiteral("Dateien, die nur auf der linken Seite existieren (1)"));
    ASSERT_GE(header, 0) << report.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(report.at(header + 1), QStringLiteral("B/c "));
}

TEST(DriverTexts, SkipReasons) {
    // The last two rows must give an empty text: a 3 beside ErrorOrMarkBit is none of the marks,
    // and 0x4 alone is no reason either.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {EntryFlags::ErrorOrMarkBit, "(skipped)"},
        {EntryFlags::MarkEmptyZip, "(empty ZIP file)"},
        {EntryFlags::MarkFilteredByMask, "(filtered by mask)"},
        {EntryFlags::MarkDeselected, "(deselected)"},
        {EntryFlags::MarkSkippedOther, "(skipped/other)"},
        {EntryFlags::MarkOlderVersion, "(older version file)"},
        {EntryFlags::MarkEmptyOrphaned, "(empty, orphaned)"},
        {EntryFlags::ErrorOrMarkBit | 3, ""},
        {0x4, ""}};
    for (const auto& [flags, text] : cases) {
        TFileListEntry e;
        e.Flags2 = flags;
        EXPECT_EQ(tSyncProfileRun::GetSkipReasonText(e), QByteArray(text)) << flags;
    }
}

TEST(DriverTexts, PlaceholdersAreReplacedOnceInAnyCase) {
    const QList<KrExecAndWait::TPlaceholder> p = {{QStringLiteral("$LEFT"), QStringLiteral("/l $RIGHT")},
                                                  {QStringLiteral("$RIGHT"), QStringLiteral("/r")}};
    // The value put in for $LEFT contains "$RIGHT" itself and must stay as it is. A folder whose
    // name looks like a placeholder would otherwise be turned into another path.
    EXPECT_EQ(KrExecAndWait::ReplacePlaceholders(QStringLiteral("$left/x:$Right"), p),
              QStringLiteral("/l $RIGHT/x:/r"));
    // A mere beginning of a placeholder is ordinary text.
    EXPECT_EQ(KrExecAndWait::ReplacePlaceholders(QStringLiteral("$LEF"), p), QStringLiteral("$LEF"));
}

TEST_F(Driver, TwoPassRunThroughAnIntermediateFolderRestoresTheProfile) {
    Build(sdLeft, QStringLiteral("a, B/b"));
    Build(sdRight, QString());
    const QString mid = Root() + QStringLiteral("/mid");
    ASSERT_TRUE(QDir().mkpath(mid));
    Profile().ExactMirror = false;
    Profile().IntermediateRightPath = mid;
    Run();
    EXPECT_TRUE(Executed) << ResultText().toStdString();
    ExpectTree(sdRight, QStringLiteral("a, B/b"));
    // The host must come out of the two passes with the paths and the move mode it went in with.
    EXPECT_EQ(Host().LeftPath, Left());
    EXPECT_EQ(Host().MoveFilesMode, 0);
    EXPECT_FALSE(Host().ExactMirror);
    // The run stores its times; the paths and options stay as they were.
    tSyncProfileBase stored(QByteArray("Docs"));
    // Read afresh from the storage, since the host's own fields could be right while a changed
    // path had been saved.
    ASSERT_TRUE(stored.LoadFromStorage());
    EXPECT_EQ(stored.LeftPath, Left());
    EXPECT_EQ(stored.MoveFilesMode, 0);
    EXPECT_EQ(stored.IntermediateRightPath, mid);
}

TEST_F(Driver, AProfileOfAnotherAccountIsLeftToAProcessOfThatAccount) {
    // Root may start a process of any account: then root itself touches
    // none of the profile's files, whatever that process does.
    REQUIRE_ROOT();
    Build(sdLeft, QStringLiteral("a, B/b"));
    Build(sdRight, QString());
    Profile().RunAsOtherUser = true;
    Profile().RunAsUser = QStringLiteral("nobody");
    Profile().RunAsPassword = QStringLiteral("pw-secret");

    // A host that has no such process: the run fails and says why.
    Run();
    EXPECT_FALSE(Executed);
    const QByteArray cannot = "Dieses Programm kann kein Profil als anderer Benutzer ausführen.";
    // The same reason appears in three forms: after the logon text in the result, after the
    // account name in LogonProblem, and on lines of its own in the log.
    EXPECT_EQ(StoredResultText(), "Fehler beim Anmelden als Benutzer nobody: " + cannot);
    EXPECT_TRUE(Host().LogonFailed);
    EXPECT_EQ(Host().LogonProblem, "nobody: " + cannot);
    EXPECT_TRUE(
        RunLogText().contains("Das Profil wird in einem eigenen Prozess als Benutzer nobody ausgeführt."));
    EXPECT_TRUE(RunLogText().contains("Fehler beim Anmelden als Benutzer nobody:\r\n\r\n" + cannot));
    // The password is part of the profile but must not get into the log.
    EXPECT_FALSE(RunLogText().contains("pw-secret"));
    ExpectTree(sdRight, QString());

    // The process of the account ran it: its log and its result are the
    // run's.
    QString account;
    BeforeExecute = [&account](HeadlessHost& H) {
        // Plays the process of the account: it notes which account was asked for, writes one log
        // line and reports a complete run without touching a file.
        H.AccountRun = [&account](TAccountRun& R) {
            account = R.Account;
            R.LogText("Zeile des Prozesses\r\n");
            R.Result = "2 kopiert";
            R.Complete = true;
            return true;
        };
    };
    Run();
    EXPECT_TRUE(Executed);
    EXPECT_EQ(account, QStringLiteral("nobody"));
    EXPECT_EQ(Host().RunState, 1);
    EXPECT_FALSE(Host().LogonFailed);
    EXPECT_TRUE(Host().VerificationDone) << "root must not read the sides to verify them";
    EXPECT_EQ(StoredResultText(), QByteArray("2 kopiert"));
    const QByteArray log = RunLogText();
    // The log may still hold the announcement of the first run, so the line of the process is
    // compared with the last one.
    EXPECT_GT(log.indexOf("Zeile des Prozesses\r\n"),
              log.lastIndexOf("Das Profil wird in einem eigenen Prozess als Benutzer nobody ausgeführt."));
    // The result says "2 kopiert" but the right side is still empty: the numbers come from the
    // process, and this program copied nothing itself.
    ExpectTree(sdRight, QString());

    // An account this machine does not have is not even tried.
    account.clear();
    // BeforeExecute still offers the working process, so an account name that stays empty shows
    // that it was not called.
    Profile().RunAsUser = QStringLiteral("tmx-kein-konto");
    Run();
    EXPECT_FALSE(Executed);
    EXPECT_TRUE(account.isEmpty());
    EXPECT_EQ(Host().LogonProblem,
              "tmx-kein-konto: Den Benutzer tmx-kein-konto gibt es auf diesem Rechner nicht.");
    EXPECT_TRUE(RunLogText().contains("Den Benutzer tmx-kein-konto gibt es auf diesem Rechner nicht."));
    ExpectTree(sdRight, QString());
}

TEST(DriverTexts, IncompleteRuns) {
    struct Case {
        std::uint8_t State;
        QByteArray Result;
        bool Incomplete;
    };
    // State 2 is incomplete whatever the text says; in state 1 the word at the start of the result
    // decides. A run refused for its settings, in state 0, does not count as incomplete.
    const Case cases[] = {
        {1, "3 kopiert", false},
        {2, "x", true},
        {1, "UNVOLLSTÄNDIG: 2 kopiert von 3", true},
        {0, "Die Pfadangaben für die linke und die rechte Seite müssen unterschiedlich sein!", false}};
    for (const Case& c : cases) {
        HeadlessHost h(nullptr, QByteArray("i"));
        h.RunState = c.State;
        h.LastResult = c.Result;
        EXPECT_EQ(h.IsIncomplete(), c.Incomplete) << c.Result.toStdString();
    }
}

namespace {

// A heap that grows by 2 MB whenever the scan asks: a few folders outgrow
// any limit, so that a small tree is run in parts.
std::atomic<std::int64_t> fakeHeap{0};
// Returns the value after the addition, so two calls never see the same size. The counter is not
// set back between runs and simply goes on growing.
std::int64_t growingHeap() {
    return fakeHeap += 2 * 1048576;
}

// For its length every run goes on in parts.
class RunsInParts {
public:
    // The old limit is fetched and replaced in one step and kept for the destructor.
    RunsInParts() : limit_(SyncProfilePrep::ProgramMemoryLimit.exchange(0)) {
        Krutils::AllocatedMemoryHook = growingHeap;
    }
    // Both settings are shared by the whole program; left in place, they would split the runs of
    // later tests too.
    ~RunsInParts() {
        Krutils::AllocatedMemoryHook = nullptr;
        SyncProfilePrep::ProgramMemoryLimit = limit_;
    }
    // A copy would put the limit back a second time, possibly while the other object is still in
    // use.
    RunsInParts(const RunsInParts&) = delete;
    RunsInParts& operator=(const RunsInParts&) = delete;

private:
    const std::int64_t limit_;
};

// Folder 0 and file 1 give "d00/f1", the name the test below looks for.
QString partsItem(int Folder, int File) {
    return QStringLiteral("d%1/f%2").arg(Folder, 2, 10, QLatin1Char('0')).arg(File);
}

} // namespace

TEST_F(Driver, AFileAnEarlierPartMissedFailsTheRunThatGoesOnInParts) {
    QStringList items;
    for (int d = 0; d < 14; ++d)
        for (int f = 0; f < 3; ++f)
            items << partsItem(d, f) + QStringLiteral("=x%1%2").arg(d).arg(f);
    Build(sdLeft, items.join(QStringLiteral(", ")));
    Build(sdRight, QString());
    // The source of one file of the first part changes while it is copied:
    // that copy fails, and the later parts go well.
    bool changed = false;
    TDCopy::AfterBytesCopied = [&](const QString& Source) {
        // Only the first copy of d00/f1 is disturbed; for other files, and once the change is
        // made, the hook does nothing.
        if (changed || !Source.endsWith(QStringLiteral("/d00/f1"))) return;
        changed = true;
        Write(sdLeft, QStringLiteral("d00/f1"), "changed meanwhile");
    };
    {
        const RunsInParts parts;
        Run();
    }
    // The hook refers to local variables of this test and must be gone before they are.
    TDCopy::AfterBytesCopied = nullptr;

    const QByteArray log = RunLogText();
    EXPECT_TRUE(changed);
    // Makes sure the run really was split; in a single part the test would say nothing about
    // carrying an error over.
    EXPECT_TRUE(log.contains("TEIL 2")) << log.toStdString();
    EXPECT_TRUE(log.contains("Datei während des Kopierens geändert")) << log.toStdString();
    // The parts after the first went well, so their results alone would hide the file that was
    // missed.
    EXPECT_TRUE(StoredResultText().startsWith("UNVOLLSTÄNDIG: ")) << StoredResultText().constData();
    EXPECT_TRUE(Host().IsIncomplete());
    EXPECT_EQ(Host().LastSuccess, 0.0) << "no complete run to remember";
    for (int d = 0; d < 14; ++d)
        for (int f = 0; f < 3; ++f) {
            const QString path = partsItem(d, f);
            // The file that changed must be absent on the right, without a partial copy under its
            // name, while the other 41 of the 42 files have arrived.
            EXPECT_EQ(QFileInfo::exists(Right() + QLatin1Char('/') + path), path != QStringLiteral("d00/f1"))
                << qPrintable(path);
        }

    // The next run brings over what the first one missed and succeeds.
    {
        const RunsInParts parts;
        Run();
    }
    // Each part reports its own counts; the last one had nothing to do.
    EXPECT_FALSE(StoredResultText().startsWith("UNVOLLSTÄNDIG: ")) << StoredResultText().constData();
    EXPECT_FALSE(Host().IsIncomplete());
    EXPECT_NE(Host().LastSuccess, 0.0);
    // The copy holds the content written during the first run, not the one the tree was built
    // with.
    EXPECT_EQ(readAll(Right() + QStringLiteral("/d00/f1")), QByteArray("changed meanwhile"));
}
