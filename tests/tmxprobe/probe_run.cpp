// copyentry: one entry between two base folders carried out through the
// run's file copy, for shell checks; temppath: the name under which a copy
// writes a destination's new version (what a killed copy leaves).
#include "tests/tmxprobe/Probe.h"

#include "base/SysUtilsW.h"
#include "engine/run/CopyTemporary.h"
#include "engine/run/SyncProfileRun.h"
#include "platform/Fs.h"
#include "profile/SyncFileStuffEntries.h"
#include "tests/support/EntryFixture.h"
#include "tests/support/HeadlessHost.h"

#include <memory>

namespace {

// Sets up a headless run host from command-line options and copies one relative path between two
// base folders with the run's own preparation and copy steps. The arguments become host fields
// first; then the paths are resolved, the log opened and the drives checked, and last a job is
// prepared and handed to the copy. That order matters, because the entry is built from the
// expanded paths and a forced copy method has to replace what the drive check chose. The outcome
// is printed as a number, and the exit code stays 0 even for a failed copy.
int copyEntryCommand(const QStringList& args) {
    QStringList plain;
    bool rtl = false, move = false, append = false, conflict = false, digests = false;
    int way = -1; // -1 as the drive check decides, 0 block copy, 1 system copy
    QString logFolder;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--rtl"))
            rtl = true;
        else if (a == QLatin1String("--move"))
            move = true;
        else if (a == QLatin1String("--append"))
            append = true;
        else if (a == QLatin1String("--conflict"))
            conflict = true;
        else if (a == QLatin1String("--digests"))
            digests = true;
        else if (a == QLatin1String("--block"))
            way = 0;
        else if (a == QLatin1String("--system"))
            way = 1;
        else if (a == QLatin1String("--log") && i + 1 < args.size())
            logFolder = args.at(++i);
        else
            plain << a;
    }
    // A misspelled option lands among the plain arguments, so it normally shows up here as a
    // fourth one and gives the usage text.
    if (plain.size() != 3)
        return probe::fail(QStringLiteral("usage: copyentry LEFT RIGHT RELPATH [options]"));

    testsupport::HeadlessHost h(nullptr, QByteArray("copyentry"));
    h.LeftPath = plain.at(0);
    h.RightPath = plain.at(1);
    h.LeftToRight = !rtl;
    h.RightToLeft = rtl;
    h.IncludeSubfolders = true;
    h.MoveFilesMode = move ? 1 : 0;
    h.AlwaysAppend = append;
    h.PartialUpdating = h.UseRemoteMd5Service = digests;
    h.RunUnattended = true;
    h.Logging = !logFolder.isEmpty();
    h.LogFolder = logFolder.toUtf8();
    // Held in a named local so that it lasts until the command returns; a discarded temporary
    // would end at once.
    auto scope = h.EnterRunThread();
    try {
        h.ResolveBasePaths(false);
    } catch (const Exception& e) {
        return probe::fail(e.message());
    }
    h.OpenRunLog();
    h.DecideCaseRules();
    h.ResetCounters();
    h.CheckDriveProperties();
    // Must follow CheckDriveProperties, which would otherwise decide the copy method after the
    // forced choice.
    if (way >= 0) h.UseWindowsCopy = way == 1;
    // What an unattended run permits.
    for (bool& a : h.DeletionPermissions.AnsweredForAll)
        a = true;
    h.DeletionPermissions.Allowed[0] = h.OverwriteReadOnly;
    h.DeletionPermissions.Allowed[1] = h.OverwriteLarger;
    h.DeletionPermissions.Allowed[2] = h.OverwriteNewer;
    h.StartCopyProgress();

    // The action has to agree with the direction flags set on the host and with the !rtl passed to
    // PrepareFileCopy below.
    const TEntryAction action = rtl ? (conflict ? cmRightToLeftAfterRename : cmRightToLeft)
                                    : (conflict ? cmLeftToRightAfterRename : cmLeftToRight);
    const auto entry = testsupport::MakeEntry(h.LeftPathExpanded, h.RightPathExpanded, plain.at(2), action);
    TFileCopyJob job;
    // This start value is printed unchanged when PrepareFileCopy declines the entry, which tells
    // "not attempted" from a result of FileCopy.
    std::int32_t result = 123;
    if (h.PrepareFileCopy(*entry, !rtl, job)) result = h.FileCopy(job);
    h.CloseRunLogFile();
    probe::out(QString::number(result));
    // A second line appears when the job carries a renamed source path, so a script can learn
    // which destination name was used.
    if (!job.RenamedSourcePath.isEmpty()) probe::out(job.DestPath);
    return 0;
}

int tempPathCommand(const QStringList& args) {
    if (args.size() != 1) return probe::fail(QStringLiteral("usage: temppath DEST"));
    probe::out(CopyTemporary::PathFor(args.first()));
    return 0;
}

} // namespace

TMX_PROBE("temppath", "DEST: the temporary path a copy to DEST writes (and a killed one leaves)",
          tempPathCommand);

TMX_PROBE("copyentry",
          "LEFT RIGHT RELPATH [--rtl] [--move] [--append] [--conflict] [--digests] [--block|--system] "
          "[--log FOLDER]: result code of the copy (and the destination of a conflict copy)",
          copyEntryCommand);
