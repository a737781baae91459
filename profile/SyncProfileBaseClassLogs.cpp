// The two program-wide logs: the timer log (the scheduler's decisions) and
// the deletions log (one line per item a run deletes). The interactive
// program, worker processes and run threads append to the same files, so
// every line opens the file, takes an exclusive flock without waiting, is
// written with one write() in append mode and the file is closed again.
// Lines of different writers therefore never interleave.
#include "base/KrutilsSettings.h"
#include "base/LogAppend.h"
#include "base/SysUtilsW.h"
#include "platform/AppendFile.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Volumes.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncFileStuffRunContext.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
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

QString accountName(uid_t Uid) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(Uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        return QString::fromUtf8(found->pw_name);
    return QString::number(Uid);
}

// Who deletes is what the system says, not what the command line or the
// environment claims: the effective account, and the real one when a
// set-user-id start made them differ. There is no logon domain here.
QString buildUserTag(const QByteArray& Version) {
    QString user = accountName(::geteuid());
    if (::getuid() != ::geteuid()) user += QLatin1Char('(') + accountName(::getuid()) + QLatin1Char(')');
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
// the file and written to it a moment ago.
int openForAppend(const QByteArray& Path, Outcome& Result, std::uint32_t& Error) {
    int fd = ::open(Path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) return fd;
    Error = platform::errorFromErrno(errno);
    if (Error != platform::ERROR_FILE_NOT_FOUND && Error != platform::ERROR_PATH_NOT_FOUND) {
        Result = Outcome::Failed;
        return -1;
    }
    const QString folder = SysUtilsW::ExtractFilePathW(platform::decodeFileName(Path));
    int created = 0;
    if (!folder.isEmpty() && !SyncFileStuff::ForceFolders(folder, created)) {
        Error = SyncFileStuff::LastFolderError();
        Result = Outcome::CreateFailed;
        return -1;
    }
    fd = ::open(Path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        Error = platform::errorFromErrno(errno);
        Result = Outcome::CreateFailed;
    }
    return fd;
}

// Takes the lock, polling for up to WaitMs: the holder only appends a line,
// so a short poll catches the moment it lets go.
bool lockWithin(int Fd, int WaitMs, std::uint32_t& Error) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(WaitMs);
    int pauseUs = 200;
    for (;;) {
        if (::flock(Fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            Error = platform::errorFromErrno(errno);
            return false;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            Error = platform::ERROR_SHARING_VIOLATION;
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        std::this_thread::sleep_for(std::min(left, std::chrono::microseconds(pauseUs)));
        pauseUs = std::min(pauseUs * 2, 5000);
    }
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
            if (lockWithin(fd, attempt == 0 ? 0 : PauseMs, Error)) {
                platform::appendData(fd, Line);
                ::close(fd); // also releases the lock
                return true;
            }
            ::close(fd);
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
