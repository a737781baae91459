// prepare: runs the preparation of a stored profile headless and prints the
// built file list, one line per entry (tests/support/FileListText.h).
#include "tests/tmxprobe/Probe.h"

#include "base/Exceptions.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "base/QuestionHooks.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/support/FileListText.h"
#include "tests/support/HeadlessHost.h"

#include <cstdio>

namespace {

// Does by hand the steps that lead up to a synchronization and stops once the file list exists.
// prepareCmd sets the global settings, loads the profile into a HeadlessHost, enters the run
// thread scope, and then resolves the paths, opens the log, decides the case rules, builds the
// list and runs the post passes, in that order. The list goes to stdout, the inaccessible paths to
// stderr.
const char* Usage = "prepare --ini FILE [--unattended] [--log FOLDER] [--sequential] PROFILE";

int prepareCmd(const QStringList& args) {
    QString ini, profile, logFolder;
    bool unattended = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--ini") && i + 1 < args.size())
            ini = args.at(++i);
        else if (a == QLatin1String("--log") && i + 1 < args.size())
            logFolder = args.at(++i);
        else if (a == QLatin1String("--unattended"))
            unattended = true;
        else if (a == QLatin1String("--sequential"))
            SyncProfilePrep::ParallelSideReading = false;
        else if (profile.isEmpty() && !a.startsWith(QLatin1String("--")))
            profile = a;
        else
            return probe::fail(Usage);
    }
    if (ini.isEmpty() || profile.isEmpty()) return probe::fail(Usage);
    // The store must be in place before ReadSetting and LoadFromStorage below, which read from it.
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(ini);
    Krutils::RegistryKeyPath = "Software\\Tallowmere";
    Krutils::AnswerQuestionsWithDefault = true;
    SyncProfileBaseClass::RunsWithoutWindows = true;
    // The settings a real run takes from the program options.
    QByteArray neverSplit;
    Krutils::ReadSetting("NeverSplitJobs", "Main", neverSplit);
    // Only the exact text 1 turns this on; a value left empty counts as off.
    SyncProfilePrep::GlobalNeverSplitJobs = neverSplit == "1";

    testsupport::HeadlessHost host(nullptr, profile.toUtf8());
    if (!host.LoadFromStorage()) return probe::fail(QStringLiteral("no stored profile ") + profile);
    host.RunUnattended = unattended;
    host.Logging = !logFolder.isEmpty();
    host.LogFolder = logFolder.toUtf8();
    // Held in a variable so that the scope lasts until prepareCmd returns, past the closing of the
    // log and the output.
    auto scope = host.EnterRunThread();
    // Stays false when a step before or inside BuildFileList throws, which leads to the failure
    // exit with the exception's text.
    bool built = false;
    try {
        host.ResolveBasePaths(true);
        host.OpenRunLog();
        host.DecideCaseRules();
        // The selection counts only if it is switched on and names something; a text of blanks
        // alone is trimmed to nothing and treated as no selection.
        const bool selection = host.SelectBaseFolderItems && !host.BaseFolderItems.trimmed().isEmpty();
        built = host.BuildFileList(host.IncludeSubfolders, selection, true, unattended, true, false);
        if (built) host.RunPostPasses();
    } catch (const Exception& e) {
        host.LastResult = e.message().toUtf8();
    }
    // Stands after the catch so that the log is closed on the failure path as well.
    host.CloseRunLogFile();
    if (!built) return probe::fail(QString::fromUtf8(host.LastResult));
    // Large lists go out in one piece rather than line by line.
    const QByteArray text = testsupport::FileListText(host.FileList).toUtf8();
    // Written by length, so the bytes go out unchanged. The closing newline is added only to a
    // non-empty text, so an empty list prints nothing at all.
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    if (!text.isEmpty()) std::fputc('\n', stdout);
    // Kept off stdout so that the list can be compared as it is; these paths do not change the
    // exit code.
    for (const QString& path : std::as_const(host.InaccessiblePaths))
        std::fprintf(stderr, "inaccessible: %s\n", path.toUtf8().constData());
    return 0;
}

} // namespace

TMX_PROBE("prepare", "--ini FILE [--unattended] [--log FOLDER] [--sequential] PROFILE", prepareCmd);
