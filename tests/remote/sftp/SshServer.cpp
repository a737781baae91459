/*
 * Sets up and runs a private sshd for the tests. Start makes the folder, the login, the keys and
 * the ownership, in that order, and then hands over to startDaemon, which writes the configuration
 * and launches sshd on a free port until its log says that it listens. The log file is also what
 * Log returns to the tests, and the daemon's process id is the root from which SessionPids finds
 * the session processes. Stop undoes whatever part of Start was reached, so it also serves after a
 * failed start.
 */
#include "tests/remote/sftp/SshServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace sshtest {

namespace {

// The process belongs to the program and not to a TSshServer object: Stop on one object ends the
// daemon that another one started, so only one server can be in use at a time.
std::unique_ptr<QProcess>& daemonProcess() {
    static std::unique_ptr<QProcess> p;
    return p;
}

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
// port is free again after the close, so another process can take it before sshd does; startDaemon
// therefore tries several times. Returns 0 on failure.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool writeFile(const QString& Path, const QByteArray& Data) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Data) == Data.size();
}

QByteArray readFile(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Error gets the command line and what the program wrote to stderr. Input is not part of that
// text, so a password handed over this way does not show up in a test log.
bool TSshServer::Run(const QString& Program, const QStringList& Args, QString& Error,
                     const QByteArray& Input) {
    QProcess p;
    p.start(Program, Args);
    if (!p.waitForStarted(10000)) {
        Error = Program + QStringLiteral(": cannot start");
        return false;
    }
    if (!Input.isEmpty()) p.write(Input);
    // Programs that read stdin to its end, such as chpasswd, would wait forever without this.
    p.closeWriteChannel();
    // A program still running after 60 seconds counts as failed too.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        Error = Program + u' ' + Args.join(u' ') + QStringLiteral(": ") +
                QString::fromUtf8(p.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

// Depends only on TMPDIR and the process id, so it gives the same answer before and after Start:
// process 4242 without TMPDIR gets /tmp/tmxsshd-4242. An empty TMPDIR counts as unset.
QString TSshServer::PlannedDir() {
    const char* tmp = std::getenv("TMPDIR");
    return QString::fromLocal8Bit(tmp && *tmp ? tmp : "/tmp") + QStringLiteral("/tmxsshd-%1").arg(::getpid());
}

TSshServer::~TSshServer() {
    Stop();
}

QString TSshServer::Log() const {
    return QString::fromUtf8(readFile(Dir + QStringLiteral("/sshd.log")));
}

QList<qint64> TSshServer::SessionPids() const {
    // Parent of every process ("pid (name) state ppid ...", the name may
    // hold blanks), then the descendants of the daemon.
    QMap<qint64, qint64> parent;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        const QByteArray stat = readFile(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // Cutting after the last ')' copes with names that hold blanks or brackets. "812 (sshd) S
        // 790 ..." leaves "S", "790" and so on, so the parent is field 1.
        const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // A process that ended since the folder was listed gives an empty text, which splits into
        // one field and is skipped.
        if (rest.size() > 1) parent[pid] = rest[1].toLongLong();
    }
    QList<qint64> r;
    // Climbs from each process through its parents until it meets the daemon, or ends at pid 1 or
    // an unknown parent. The climb begins at the parent, so the daemon itself is not in the
    // result.
    for (auto it = parent.cbegin(); it != parent.cend(); ++it)
        for (qint64 p = it.value(); p > 1; p = parent.value(p, 0))
            if (p == pid_) {
                r << it.key();
                break;
            }
    return r;
}

bool TSshServer::Start(TKind Kind, QString& Error) {
    kind_ = Kind;
    const bool root = ::geteuid() == 0;
    if (Kind == TKind::Accounts && !root) {
        Error = QStringLiteral("needs root");
        return false;
    }
    Dir = PlannedDir();
    QDir(Dir).removeRecursively(); // what a crashed run of this pid left
    // mkdir fails when the path still exists, so the keys go only into a folder that this call has
    // made.
    if (::mkdir(Dir.toLocal8Bit().constData(), 0700) != 0) {
        Error = QStringLiteral("cannot make ") + Dir;
        return false;
    }
    // Session processes of another account must get in.
    QFile::setPermissions(Dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                   QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                   QFileDevice::ExeOther);
    Data = Dir + QStringLiteral("/data");
    QDir().mkpath(Data);
    const auto at = [&](const char* Name) { return Dir + u'/' + QLatin1String(Name); };

    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (root) {
        // A test account (sshd refuses locked ones such as nobody's); the
        // key-only server runs as it, the other one logs it in through PAM.
        User = QStringLiteral("tmxsftp%1").arg(::getpid() % 100000);
        Password = Kind == TKind::Accounts ? QStringLiteral("Sftp-Pass-1")
                                           : QStringLiteral("unused-%1").arg(::getpid());
        QString ignored;
        // Normally there is no such account and userdel fails, which is why its result is not
        // looked at.
        Run(QStringLiteral("userdel"), {User}, ignored); // what a crashed run left
        if (!Run(QStringLiteral("useradd"),
                 {"--home-dir", Data, "--no-create-home", "--shell", "/bin/sh", User}, Error))
            return false;
        // Set right after useradd, so that Stop removes the account even when a later step of
        // Start fails.
        madeUser_ = true;
        // useradd leaves the account locked until it has a password, so the key-only server needs
        // this step as well.
        if (!Run(QStringLiteral("chpasswd"), {}, Error, (User + u':' + Password + u'\n').toUtf8()))
            return false;
        const passwd* pw = ::getpwnam(User.toLocal8Bit().constData());
        if (!pw) {
            Error = QStringLiteral("no account ") + User;
            return false;
        }
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    } else {
        const passwd* pw = ::getpwuid(uid);
        User = pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
    }
    // startDaemon needs these again to hand over the configuration file and to switch to the
    // account.
    uid_ = uid;
    gid_ = gid;

    const QString keygen = QStringLiteral("ssh-keygen");
    // Each call writes a private key file and, beside it, the public key with .pub added. An empty
    // -N means no pass phrase and keeps ssh-keygen from asking for one.
    if (!Run(keygen, {"-q", "-t", "ed25519", "-N", "", "-C", "testhost", "-f", at("host_ed25519")}, Error) ||
        !Run(keygen, {"-q", "-t", "ed25519", "-N", "", "-C", "plain", "-f", at("client_ed25519")}, Error) ||
        !Run(keygen,
             {"-q", "-t", "ed25519", "-N", KeyPassPhrase, "-C", "enc", "-f", at("client_ed25519_enc")},
             Error) ||
        !Run(keygen,
             {"-q", "-t", "rsa", "-b", "2048", "-N", KeyPassPhrase, "-C", "rsa", "-f", at("client_rsa_enc")},
             Error))
        return false;
    KeyEd25519 = at("client_ed25519");
    KeyEd25519Enc = at("client_ed25519_enc");
    KeyRsaEnc = at("client_rsa_enc");
    // Keeps the key type and the key and drops the comment "testhost", which has no place in a
    // comparison of keys.
    HostKeyLine = QString::fromUtf8(readFile(at("host_ed25519.pub"))).section(u' ', 0, 1);
    {
        QProcess p;
        p.start(keygen, {"-l", "-E", "sha256", "-f", at("host_ed25519.pub")});
        p.waitForFinished(10000);
        // ssh-keygen -l prints the bit length, the fingerprint, the comment and the type; field 1
        // is the fingerprint.
        HostFingerprint = QString::fromUtf8(p.readAllStandardOutput()).section(u' ', 1, 1);
    }
    writeFile(at("authorized_keys"), readFile(KeyEd25519 + ".pub") + readFile(KeyEd25519Enc + ".pub") +
                                         readFile(KeyRsaEnc + ".pub"));
    // Without root the owner is already the current user, so a refusal matters only for root.
    if (::chown(Data.toLocal8Bit().constData(), uid, gid) != 0 && root) {
        Error = QStringLiteral("chown failed");
        return false;
    }
    // The daemon gives up root before it starts, so the account must own the host key, which
    // ssh-keygen makes readable for its owner only, and the folder ("."), where sshd writes its
    // pid file.
    if (Kind == TKind::KeyOnly && root)
        for (const char* f : {"host_ed25519", "host_ed25519.pub", "authorized_keys", "."})
            if (::chown(at(f).toLocal8Bit().constData(), uid, gid) != 0) {
                Error = QStringLiteral("chown failed");
                return false;
            }
    return startDaemon(Error);
}

bool TSshServer::startDaemon(QString& Error) {
    const auto at = [&](const char* Name) { return Dir + u'/' + QLatin1String(Name); };
    const bool accounts = kind_ == TKind::Accounts;
    // StrictModes is off because sshd would otherwise check the owner and mode of authorized_keys
    // and the folders above it. internal-sftp runs inside sshd and needs no separate program, and
    // ForceCommand gives it to every session, whatever the client asks for.
    QByteArray config = "ListenAddress 127.0.0.1\n"
                        "HostKey " +
                        at("host_ed25519").toLocal8Bit() +
                        "\n"
                        "PidFile " +
                        at("sshd.pid").toLocal8Bit() +
                        "\n"
                        "AuthorizedKeysFile " +
                        at("authorized_keys").toLocal8Bit() +
                        "\n"
                        "PubkeyAuthentication yes\n"
                        "PermitRootLogin no\n"
                        "StrictModes no\n"
                        "UseDNS no\n"
                        "PrintMotd no\n"
                        "DisableForwarding yes\n"
                        "Subsystem sftp internal-sftp\n"
                        "ForceCommand internal-sftp\n"
                        "MaxAuthTries 10\n"
                        "LogLevel VERBOSE\n"
                        "AllowUsers " +
                        User.toLocal8Bit() + "\n";
    // One channel per connection here, so that uploads take the path that
    // waits for each write.
    config +=
        accounts ? "PasswordAuthentication yes\nKbdInteractiveAuthentication yes\nUsePAM yes\nMaxSessions 1\n"
                 : "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n";
    if (!writeFile(at("sshd_config"), config)) {
        Error = QStringLiteral("cannot write sshd_config");
        return false;
    }
    if (kind_ == TKind::KeyOnly && ::geteuid() == 0)
        (void)::chown(at("sshd_config").toLocal8Bit().constData(), uid_, gid_);

    // Each round takes a new port, in case the last one was taken in the meantime. A program that
    // cannot be launched at all ends the loop at once.
    for (int tries = 0; tries < 5; ++tries) {
        Port = freePort();
        // The daemon ends with this process, also when it crashes.
        const QString sshd = QStringLiteral("setpriv --pdeathsig TERM /usr/sbin/sshd -D -e -f ") +
                             at("sshd_config") + QStringLiteral(" -p ") + QString::number(Port);
        auto p = std::make_unique<QProcess>();
        // Appending keeps the output of earlier rounds in the log, so the text waited for below
        // names the port of this round.
        p->setStandardErrorFile(at("sshd.log"), QIODevice::Append);
        p->setStandardOutputFile(QProcess::nullDevice());
        if (accounts) {
            // sshd insists on a root-owned /run/sshd: a private /run gives it one.
            p->start(QStringLiteral("unshare"),
                     {"--mount", "--propagation", "private", "sh", "-c",
                      "mount -t tmpfs -o mode=755 tmpfs /run && mkdir -m 755 /run/sshd && exec " + sshd});
        } else if (::geteuid() == 0) {
            // The account is switched first and the parent-death signal set afterwards by the
            // inner setpriv, because the kernel clears that signal when a process changes its
            // user.
            p->start(QStringLiteral("setpriv"),
                     {QStringLiteral("--reuid=%1").arg(uid_), QStringLiteral("--regid=%1").arg(gid_),
                      "--clear-groups", "sh", "-c", "exec " + sshd});
        } else {
            p->start(QStringLiteral("sh"), {"-c", "exec " + sshd});
        }
        if (!p->waitForStarted(10000)) {
            Error = QStringLiteral("sshd does not start");
            return false;
        }
        QElapsedTimer t;
        t.start();
        const QString listening = QStringLiteral("Server listening on 127.0.0.1 port %1").arg(Port);
        while (t.elapsed() < 10000 && p->state() == QProcess::Running && !Log().contains(listening))
            QThread::msleep(5);
        if (p->state() == QProcess::Running && Log().contains(listening)) {
            // Every wrapper replaces itself by exec, so this is the pid of sshd itself and not of
            // a shell. SessionPids relies on that.
            pid_ = p->processId();
            daemonProcess() = std::move(p);
            return true;
        }
        p->kill();
        p->waitForFinished(5000);
        Error = QStringLiteral("sshd failed: ") + Log().right(600);
    }
    return false;
}

// The daemon goes first, since userdel refuses an account that still has processes. Each part
// checks its own state and resets it, so a second call, such as the one from the destructor, does
// nothing.
void TSshServer::Stop() {
    if (auto& p = daemonProcess()) {
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(5000);
        }
        p.reset();
    }
    if (madeUser_) {
        QString ignored;
        Run(QStringLiteral("userdel"), {User}, ignored);
        madeUser_ = false;
    }
    if (!Dir.isEmpty()) {
        QDir(Dir).removeRecursively();
        Dir.clear();
    }
}

QString KnownHostsLine(const TSshServer& Server) {
    return QStringLiteral("[127.0.0.1]:%1 ").arg(Server.Port) + Server.HostKeyLine + u'\n';
}

} // namespace sshtest
