// The two program-wide logs: the timer log (the scheduler's decisions) and
// the deletions log (one line per item a run deletes). The interactive
// program, worker processes and run threads append to the same files, so
// every line opens the file, takes an exclusive flock, is written with one
// write() in append mode and the file is closed again.
// Lines of different writers therefore never interleave.
#include "base/KrutilsSettings.h"
#include "base/LogAppend.h"
#include "base/SysUtilsW.h"
#include "platform/AppendFile.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/Identity.h"
#include "platform/Volumes.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncFileStuffRunContext.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace SyncProfileBaseClass {

std::atomic<bool> ThreadMode{false};
std::atomic<TMessagePump> MessagePump{nullptr};

namespace {

struct LogConfig {
    QByteArray timerPath;     // empty: no timer log
    QByteArray deletionsPath; // empty: no deletions log
    QString userTag;
    QByteArray version;
};

std::mutex configLock;
LogConfig config;

// Serialize the writers of one log among the run threads of thread mode.
std::mutex timerSection;
std::mutex deletionsSection;

std::atomic<int> timerPauseMs{100};
std::atomic<int> deletionsPauseMs{250};

constexpr int TimerAttempts = 5;
constexpr int DeletionsAttempts = 40;

LogConfig currentConfig() {
    std::lock_guard<std::mutex> lock(configLock);
    return config;
}

using LogAppend::KeepErrorState;

// Who deletes is what the system says, not what the command line or the
// environment claims: the effective account, and the real one when a
// set-user-id start made them differ. There is no logon domain here.
QString buildUserTag(const QByteArray& Version) {
    QString user = platform::effectiveUserName();
    if (platform::realUserDiffers()) user += QLatin1Char('(') + platform::realUserName() + QLatin1Char(')');
    return platform::hostName() + QStringLiteral(",\\") + user + QStringLiteral(",v") +
           QString::fromUtf8(Version) + QLatin1Char(',');
}

void pumpUnlessThreadMode() {
    if (ThreadMode) return;
    if (TMessagePump pump = MessagePump.load()) pump();
}

enum class Outcome { Written, Failed, CreateFailed };

// Opens Path for appending; a missing file is created (0600) together with
// its missing folders. Never truncates: another process may have created
// the file and written to it a moment ago. The path is the user's choice,
// so a link there is followed and any kind of file is taken.
int openForAppend(const QByteArray& Path, Outcome& Result, std::uint32_t& Error) {
    const QString path = platform::decodeFileName(Path);
    platform::AppendOptions options;
    options.create = false;
    options.followLink = true;
    options.regularOnly = false;
    int fd = platform::openForAppend(path, options);
    if (fd >= 0) return fd;
    Error = platform::lastError();
    if (Error != platform::ERROR_FILE_NOT_FOUND && Error != platform::ERROR_PATH_NOT_FOUND) {
        Result = Outcome::Failed;
        return -1;
    }
    const QString folder = SysUtilsW::ExtractFilePathW(path);
    int created = 0;
    if (!folder.isEmpty() && !SyncFileStuff::ForceFolders(folder, created)) {
        Error = SyncFileStuff::LastFolderError();
        Result = Outcome::CreateFailed;
        return -1;
    }
    options.create = true;
    fd = platform::openForAppend(path, options);
    if (fd < 0) {
        Error = platform::lastError();
        Result = Outcome::CreateFailed;
    }
    return fd;
}

// Up to Attempts attempts, about PauseMs apart. Between attempts messages
// are pumped (outside thread mode). Returns whether the line was written;
// Error holds the last failure.
bool appendLine(const QByteArray& Path, const QByteArray& Line, int Attempts, int PauseMs,
                bool StopWhenCreateFails, std::uint32_t& Error) {
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        Outcome outcome = Outcome::Failed;
        const int fd = openForAppend(Path, outcome, Error);
        if (fd >= 0) {
            // The first try does not wait, so a pump runs before any wait.
            const bool written = platform::appendLocked(fd, Line, attempt == 0 ? 0 : PauseMs);
            if (!written) Error = platform::lastError();
            platform::closeFile(fd); // also releases the lock
            if (written) return true;
        } else if (outcome == Outcome::CreateFailed && StopWhenCreateFails) {
            return false;
        }
        if (attempt + 1 == Attempts) break;
        pumpUnlessThreadMode();
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(PauseMs));
        pumpUnlessThreadMode();
    }
    return false;
}

} // namespace

void SetProgramVersion(const QByteArray& Version) {
    std::lock_guard<std::mutex> lock(configLock);
    config.version = Version;
    if (!config.userTag.isEmpty()) config.userTag = buildUserTag(Version);
}

QByteArray ProgramVersion() {
    std::lock_guard<std::mutex> lock(configLock);
    return config.version;
}

void OpenGlobalLogs() {
    QByteArray deletions, timer;
    Krutils::ReadSetting("DeletionsLogFile", "Main", deletions);
    Krutils::ReadSetting("TimerLogFile", "Main", timer);
    std::lock_guard<std::mutex> lock(configLock);
    config.deletionsPath = deletions;
    config.timerPath = timer;
    config.userTag = buildUserTag(config.version);
}

void CloseGlobalLogs() {
    std::lock_guard<std::mutex> lock(configLock);
    config.deletionsPath.clear();
    config.timerPath.clear();
    config.userTag.clear();
}

bool TimerLogOpen() {
    std::lock_guard<std::mutex> lock(configLock);
    return !config.timerPath.isEmpty();
}

bool DeletionsLogOpen() {
    std::lock_guard<std::mutex> lock(configLock);
    return !config.deletionsPath.isEmpty();
}

QString UserTag() {
    std::lock_guard<std::mutex> lock(configLock);
    return config.userTag.isEmpty() ? buildUserTag(config.version) : config.userTag;
}

void SetLogRetryPauses(int TimerMilliseconds, int DeletionsMilliseconds) {
    timerPauseMs = std::max(0, TimerMilliseconds);
    deletionsPauseMs = std::max(0, DeletionsMilliseconds);
}

void AppendTimerLog(const QByteArray& Line) {
    try {
        const LogConfig c = currentConfig();
        if (c.timerPath.isEmpty()) return;
        KeepErrorState keep;
        std::unique_lock<std::mutex> section(timerSection, std::defer_lock);
        if (ThreadMode) section.lock();
        std::uint32_t error = 0;
        // A line that cannot be written in time is dropped without notice.
        appendLine(c.timerPath, Line + "\r\n", TimerAttempts, timerPauseMs, false, error);
    } catch (...) {
    }
}

} // namespace SyncProfileBaseClass

void tSyncProfileBase::LogDeletion(const QByteArray& Item) {
    using namespace SyncProfileBaseClass;
    try {
        const LogConfig c = currentConfig();
        if (c.deletionsPath.isEmpty()) return;
        KeepErrorState keep;
        std::unique_lock<std::mutex> section(deletionsSection, std::defer_lock);
        if (ThreadMode) section.lock();
        const QByteArray line = dateTimeText(CurrentTime()).toUtf8() + ',' + c.userTag.toUtf8() + Item;
        std::uint32_t error = 0;
        if (appendLine(c.deletionsPath, line + "\r\n", DeletionsAttempts, deletionsPauseMs, true, error))
            return;
        // The line is lost for the log; the run log keeps it.
        SyncFileStuff::WriteRunLog("Error " + QByteArray::number(error) +
                                   " logging the following deletion:\r\n" + line);
    } catch (...) {
    }
}
