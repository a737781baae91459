/*
 * Mounts and unmounts cifs shares by running the system's mount and umount programs and waiting
 * for them. SystemConnector does the real work; networkConnector() hands it out unless
 * setNetworkConnector() has installed another. Exit codes of the programs mean nothing to callers,
 * so connect and disconnect translate them into error codes before returning.
 */
#include "platform/NetworkMounts.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Locations.h"
#include "platform/Processes.h"
#include "platform/Volumes.h"

#include <QDir>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int CommandWaitMs = 60000;

// The result mixes three sources: the last error if the program did not start, ERROR_TIMEOUT after
// 60 seconds, otherwise the program's own exit code. Callers must translate it.
std::uint32_t runAndWait(const QString& Program, const QStringList& Args) {
    const pid_t pid = spawnProcess(Program, Args);
    if (pid == 0) return lastError();
    std::uint32_t code = 0;
    if (!processEnded(pid, code, CommandWaitMs)) {
        releaseProcess(pid);
        return ERROR_TIMEOUT;
    }
    return code;
}

class SystemConnector : public NetworkConnector {
public:
    bool currentConnection(const QString& LocalName, QString& Source, QString& User) override {
        Source.clear();
        User.clear();
        MountEntry m;
        if (LocalName.isEmpty() || !mountOf(LocalName, m)) return false;
        // Only a mount at LocalName itself counts. For a mount at /mnt/a, the name /mnt/a/ matches
        // after cleaning, while /mnt/a/b does not.
        if (QDir::cleanPath(m.mountPoint) != QDir::cleanPath(LocalName)) return false;
        Source = networkSource(m);
        User = networkUserName(m);
        return !Source.isEmpty();
    }

    std::uint32_t connect(const QString& NetworkPath, const QString& LocalName, const QString& User,
                          const QString& Password) override {
        // mount hands the type cifs to the helper mount.cifs, so its absence is detected here,
        // before a password is written to disk.
        if (LocalName.isEmpty() || ::geteuid() != 0 || !programFileExists(QStringLiteral("mount.cifs")))
            return ERROR_NOT_SUPPORTED;
        // The credentials file is line based.
        for (const QString& v : {User, Password})
            if (v.contains(QLatin1Char('\n')) || v.contains(QLatin1Char('\r')) || v.contains(QChar(0)))
                return ERROR_INVALID_PARAMETER;
        const QString dir = privateTempDir();
        if (dir.isEmpty()) return lastError();
        QString file;
        int fd = -1;
        // O_EXCL guarantees a newly created file, so the password never lands in one that somebody
        // else made or holds open. A taken name moves on to the next of 100 numbers; other errors
        // end the attempt at once.
        for (int i = 0; i < 100 && fd < 0; ++i) {
            file = dir + QStringLiteral("/cifs-%1-%2.cred").arg(::getpid()).arg(i);
            fd = ::open(encodeFileName(file).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST) return setLastErrorFromErrno();
        }
        if (fd < 0) return ERROR_FILE_EXISTS;
        const QByteArray text = "username=" + User.toUtf8() + "\npassword=" + Password.toUtf8() + "\n";
        const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
        ::close(fd);
        // A short write counts as failure, and mount is then not run with a truncated password.
        // The file is removed on both paths, but only after the wait for mount, which needs to
        // read it by name.
        std::uint32_t code = written ? std::uint32_t(0) : std::uint32_t(ERROR_WRITE_FAULT);
        if (written)
            code = runAndWait(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("cifs"), NetworkPath, LocalName,
                               QStringLiteral("-o"), QStringLiteral("credentials=") + file});
        ::unlink(encodeFileName(file).constData());
        // Timeout and write fault keep their codes. Other failures, such as mount's exit code 32,
        // become ERROR_BAD_NETPATH, since an exit code would be misread as an unrelated error
        // code.
        if (code != 0 && code != ERROR_TIMEOUT && code != ERROR_WRITE_FAULT) code = ERROR_BAD_NETPATH;
        return code;
    }

    // Any failure of umount, a timeout included, is reported as ERROR_BUSY.
    std::uint32_t disconnect(const QString& Name) override {
        if (::geteuid() != 0) return ERROR_NOT_SUPPORTED;
        const std::uint32_t code = runAndWait(QStringLiteral("umount"), {Name});
        return code == 0 ? std::uint32_t(0) : std::uint32_t(ERROR_BUSY);
    }
};

SystemConnector gSystem;
// Null stands for gSystem. The pointer is not owned, and being atomic it can be exchanged while
// another thread reads it; a reference already handed out still points to the former connector.
std::atomic<NetworkConnector*> gConnector{nullptr};

} // namespace

NetworkConnector& networkConnector() {
    NetworkConnector* c = gConnector.load();
    return c ? *c : gSystem;
}

void setNetworkConnector(NetworkConnector* Connector) {
    gConnector = Connector;
}

} // namespace platform
