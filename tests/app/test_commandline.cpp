// The command line: the switch table in its order, the run list and its
// expansion against the stored profiles.
#include "app/TmxMainFormCommon.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "tests/app/AppFixture.h"

#include <functional>

using TmxMainFormCommon::ParseArguments;
using TmxMainFormCommon::TCommandLine;

namespace {

// Checks the command line in two stages. ParseArguments turns a list of arguments into a
// TCommandLine, which the switch table examines case by case without a main object.
// TFSyncMainCommon then works with the outcome: ParseCommandLine publishes switches in
// process-wide variables, and ExpandRunList replaces starred names by profiles found in the
// current settings store. Those variables and Krutils::SettingsIniFile are shared by the whole
// process, so a test that changes them affects what runs after it.
struct ParseCase {
    QStringList args;
    // A predicate over the whole result, so that a case can also demand that neighbouring flags
    // stay off.
    std::function<bool(const TCommandLine&)> holds;
    const char* what;
};

} // namespace

TEST(CommandLine, SwitchTable) {
    // Serves the length limit from both sides: "/" with 299 characters makes a value of 300 and
    // passes, while "/" with all 300, or all 300 with "y", makes 301 and is refused.
    const QString long300(300, QLatin1Char('x'));
    const std::vector<ParseCase> cases = {
        {{"/run=b", "/RUN=A", "/RUN=a"},
         [](const TCommandLine& c) {
             // "A" and "a" count as one name and the first spelling stays; "b" was given first but
             // sorts behind "A".
             return c.RunList == QStringList{"A", "b"} && c.RunListGiven && c.AutoRun;
         },
         "sorted without case, the later a dropped"},
        {{"/autostart"},
         [](const TCommandLine& c) { return c.AutoRun && c.SchedulerAfterRuns && c.MinimizeAtStart; },
         "compared upper-cased"},
        {{"/AUTOSTARTX"},
         [](const TCommandLine& c) {
             return !c.AutoRun && !c.MinimizeAtStart && c.CommandLineError.isEmpty();
         },
         "whole-argument switches need the whole argument; /AUTOSTART with more is passed over"},
        {{"/RUNX=A", "/DRYRUN", "-n"},
         [](const TCommandLine& c) {
             // "/NOMINIMIZE" was not among the arguments, so it can only come from the list of
             // valid switches in the message.
             return c.CommandLineError.contains(QLatin1String("\"/DRYRUN\"")) &&
                    !c.CommandLineError.contains(QLatin1String("-n")) &&
                    c.CommandLineError.contains(QLatin1String("/NOMINIMIZE"));
         },
         "an unknown argument refuses the command line, named with the valid switches"},
        {{"/LOGSTUFF"},
         [](const TCommandLine& c) { return c.LogSmartTracking && !c.LogSecurity; },
         "prefix switch"},
        {{"/SHUTDOWNNOW"}, [](const TCommandLine& c) { return c.ShutdownAfterRuns; }, "prefix switch"},
        {{"/M", "/NOMINIMIZE"},
         [](const TCommandLine& c) { return !c.MinimizeAtStart && c.UnattendedRuns; },
         "a later /NOMINIMIZE clears"},
        {{"/NOMINIMIZE", "/M"}, [](const TCommandLine& c) { return c.MinimizeAtStart; }, "a later /M sets"},
        {{"/S"}, [](const TCommandLine& c) { return c.UnattendedRuns && c.SilentRuns; }, "silent"},
        {{"/u", "/r", "/p", "/i"},
         [](const TCommandLine& c) {
             // Lower-case letters match as well. SilentRuns stays off here, whereas "/S" in the
             // case before sets it together with UnattendedRuns.
             return c.UnattendedRuns && !c.SilentRuns && c.QuietSettingsCheck && c.PipeWorker &&
                    c.InteractiveRuns;
         },
         "single letters"},
        {{"/T"}, [](const TCommandLine& c) { return c.ThreadMode; }, "thread mode"},
        {{"/RUNX=Mein Profil"},
         [](const TCommandLine& c) { return c.WorkerRun && c.RunList == QStringList{"Mein Profil"}; },
         "the worker switch"},
        {{"/ini=/Daten/MeineEinstellungen.INI"},
         [](const TCommandLine& c) {
             // The switch is matched in any case, but its value must come through as typed,
             // because file names on Linux differ by case.
             return c.IniFileName == QLatin1String("/Daten/MeineEinstellungen.INI");
         },
         "values keep their case"},
        {{"/LOGFILE=/var/log/tmx/run.log"},
         [](const TCommandLine& c) {
             // The folder keeps its final slash.
             return c.LogFileOverride == QLatin1String("/var/log/tmx/run.log") &&
                    c.LogFolderOverride == QLatin1String("/var/log/tmx/");
         },
         "the log file's folder becomes the log folder"},
        {{"/LEFT=/a", "/RIGHT=/b", "/LOGSEC", "/LOGTIMING", "/LOGFTP", "/LOGLIST", "/NODEMANGLE"},
         [](const TCommandLine& c) {
             return c.LeftPathOverride == QLatin1String("/a") && c.RightPathOverride == QLatin1String("/b") &&
                    c.LogSecurity && c.LogTiming && c.LogFtp && c.LogListings && c.NoNameDecoding;
         },
         "program-wide switches"},
        {{"/INI=/" + long300.left(299)},
         [](const TCommandLine& c) { return c.CommandLineError.isEmpty(); },
         "300 characters are a value"},
        {{"/INI=/" + long300},
         [](const TCommandLine& c) { return !c.CommandLineError.isEmpty(); },
         "a longer value is refused, never cut to another file"},
        {{"/RUN=" + long300 + "y"},
         [](const TCommandLine& c) { return c.CommandLineError.contains("/RUN="); },
         "for every switch with a value"},
    };
    // The arguments are cut to 80 characters in the failure text because some cases carry values
    // of 300 and more.
    for (const ParseCase& pc : cases)
        EXPECT_TRUE(pc.holds(ParseArguments(pc.args)))
            << pc.what << ": " << pc.args.join(' ').left(80).toStdString();

    TmxMainFormCommon::TOwnSwitches own;
    own.Accepts = [](const QString& A) { return A == QLatin1String("/OWN"); };
    own.Names = QStringLiteral("/OWN");
    EXPECT_TRUE(ParseArguments({"/OWN", "/S"}, own).CommandLineError.isEmpty()) << "a program's own switch";
    // Accepts sees the argument as typed, not upper-cased: its exact comparison fails for "/own",
    // so the command line is refused and the message ends with the text from Names.
    EXPECT_TRUE(ParseArguments({"/own"}, own).CommandLineError.endsWith(QLatin1String(", /OWN")))
        << "own switches are listed after the shared ones";
}

class RunListTest : public apptest::AppFixture {};

TEST_F(RunListTest, StarExpandsWithCaseAgainstStoredProfiles) {
    // While this file is set, storeProfile and the expansion use it; the reset further down moves
    // both to the key store.
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(path("s.ini"));
    for (const char* name : {"Backup Docs", "Backup Photos", "backup old", "Other", "Ba*ck*"})
        storeProfile(name);

    TFSyncMainCommon main;
    const auto expand = [&](const QStringList& List) {
        // AddRunProfile adds to the list, so names left from the call before would mix into this
        // result.
        main.RunList.clear();
        for (const QString& n : List)
            main.AddRunProfile(n.toUtf8());
        main.ExpandRunList();
        return main.RunList;
    };
    // The part before the star is compared with case, which leaves out "backup old"; "Ba*ck*" does
    // not begin with "Back" either.
    EXPECT_EQ(expand({"Back*"}), (QStringList{"Backup Docs", "Backup Photos"}));
    // The result is sorted without case: "*" comes before letters, which puts "Ba*ck*" first, and
    // "backup old" falls between Docs and Photos.
    EXPECT_EQ(expand({"*"}), (QStringList{"Ba*ck*", "Backup Docs", "backup old", "Backup Photos", "Other"}));
    // If the inner star matched any text, "Backup Docs" and "Backup Photos" would appear too.
    // "Nothing*" fits no profile and leaves no entry behind.
    EXPECT_EQ(expand({"Ba*ck*", "Nothing*"}), (QStringList{"Ba*ck*"})) << "only a final, single star expands";
    // "Oth*" expands to "Other", which is already in the list.
    EXPECT_EQ(expand({"Other", "Oth*"}), (QStringList{"Other"})) << "a name runs once";

    // The same walk over the key store.
    Krutils::SettingsIniFile.reset();
    storeProfile("Backup Keys");
    // "Backup Docs" and "Backup Photos" exist only in the ini file, so their absence shows that
    // the key store was read.
    EXPECT_EQ(expand({"Back*"}), (QStringList{"Backup Keys"}));
}

TEST_F(RunListTest, ParseSetsTheProgramWideSwitches) {
    TFSyncMainCommon main;
    // "/LOGST" is the bare form of the prefix switch that the table tests as "/LOGSTUFF".
    main.Arguments = {"/LOGST", "/LOGLIST", "/NODEMANGLE", "/LEFT=/x/links", "/P", "/RUNX=A", "/S"};
    main.ParseCommandLine();
    EXPECT_TRUE(SyncProfilePrep::LogSmartTracking.load());
    EXPECT_TRUE(SyncProfilePrep::LogList.load());
    EXPECT_TRUE(SyncProfilePrep::NoDemangle.load());
    EXPECT_EQ(SyncProfilePrep::LeftPathOverride(), QLatin1String("/x/links"));
    EXPECT_TRUE(SyncProfileBaseClass::WorkerProcess.load());
    EXPECT_TRUE(SyncProfileBaseClass::RunsOneNamedProfile.load());
    EXPECT_TRUE(SyncProfileBaseClass::RunsWithoutWindows.load());

    // "/NODEMANGLE" holds for one command line only; the others stay set.
    main.Arguments = {"/INI=rel/s.ini"};
    // Parsing again with the same object shows what a second command line resets: "/NODEMANGLE" is
    // not repeated, so its variable must go back to false.
    main.ParseCommandLine();
    EXPECT_FALSE(SyncProfilePrep::NoDemangle.load());
    // An absolute name keeps pointing to the same file even if the current folder changes later.
    EXPECT_TRUE(main.IniFileName.startsWith(QLatin1Char('/')))
        << "a relative file lies below the current folder";
    EXPECT_TRUE(main.IniFileName.endsWith(QLatin1String("/rel/s.ini")));

    // These variables outlive main, so later tests in this process would otherwise run with the
    // left path "/x/links" and as a worker. NoDemangle is not in the list because the second parse
    // has cleared it. The checks above are EXPECT, not ASSERT, so a failed one still gets here.
    SyncProfilePrep::LogSmartTracking = SyncProfilePrep::LogList = false;
    SyncProfilePrep::SetPathOverrides(QString(), QString());
    SyncProfileBaseClass::WorkerProcess = SyncProfileBaseClass::RunsOneNamedProfile = false;
    SyncProfileBaseClass::RunsWithoutWindows = false;
}
