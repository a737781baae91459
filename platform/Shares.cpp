#include "platform/Shares.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Processes.h"
#include "platform/RemoteComputer.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <sys/stat.h>

namespace platform {

namespace {

QMutex toolLock;
QString toolOverride;

QString toolPath() {
    QString tool;
    {
        QMutexLocker l(&toolLock);
        tool = toolOverride;
    }
    if (tool.isEmpty()) tool = QStringLiteral("net");
    const std::uint32_t saved = lastError();
    const QString path = programFileExists(tool) ? findProgram(tool) : QString();
    setLastError(saved);
    return path;
}

// How long a computer that could not be reached is answered at once with
// 120 instead of being asked again.
constexpr int unreachableMs = 60000;
constexpr int remoteTimeoutMs = 30000;
// The longest share list taken from another computer: room for the 100,000
// shares a list is read up to, each a section of a few lines.
constexpr qint64 remoteAnswerLimit = qint64(16) << 20;

struct Unreachable {
    QDeadlineTimer until;
    QString message; // the transport's reason, repeated while it holds
};
QMutex unreachableLock;
QHash<QString, Unreachable> unreachable; // by computer name in lower case

thread_local QString lastMessage;

// Where the share commands run: this machine's tool, or `net` on another
// computer.
struct Target {
    QString computer; // empty: this machine
    QString tool;     // this machine's tool
    bool remote() const { return !computer.isEmpty(); }
};

struct ToolResult {
    std::uint32_t code = 0;
    QByteArray out;
    QByteArray err;
};

// The tool's complaint as a code.
std::uint32_t failureCode(const QByteArray& out, const QByteArray& err) {
    const QByteArray text = (err + out).toLower();
    if (text.contains("permission") || text.contains("not allowed") || text.contains("denied"))
        return ERROR_ACCESS_DENIED;
    if (text.contains("does not exist") || text.contains("not a directory") || text.contains("cannot stat"))
        return NERR_UnknownDevDir;
    return ERROR_GEN_FAILURE;
}

QString computerName(const QString& server) {
    QString c = server;
    while (c.startsWith(QLatin1Char('/')) || c.startsWith(QLatin1Char('\\')))
        c.remove(0, 1);
    return c;
}

bool knownUnreachable(const QString& computer, QString& message) {
    QMutexLocker l(&unreachableLock);
    const auto it = unreachable.constFind(computer.toLower());
    if (it == unreachable.constEnd()) return false;
    if (!it->until.hasExpired()) {
        message = it->message;
        return true;
    }
    unreachable.erase(it);
    return false;
}

void rememberUnreachable(const QString& computer, const QString& message) {
    QMutexLocker l(&unreachableLock);
    unreachable.insert(computer.toLower(), Unreachable{QDeadlineTimer(unreachableMs), message});
}

// ssh hands a command's exit code on as it is, and `net` fails with 255,
// ssh's own code for a failed connection: the computer's lasting connection
// being up (asked of the local control socket, no network) tells that the
// code was the tool's.
bool connectionUp(const QString& computer) {
    SshDestination d;
    if (!parseSshDestination(computer, d)) return false;
    const QString program = findProgram(sshProgram());
    if (program.isEmpty()) return false;
    QProcess p;
    p.start(program, sshArguments(d, {QStringLiteral("-O"), QStringLiteral("check")}));
    if (!p.waitForStarted(5000)) return false;
    p.closeWriteChannel();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Runs `net` there through ssh: the transport quotes every argument for the
// other computer's shell, so names, remarks and paths stay single words.
ToolResult runRemoteTool(const QString& computer, const QStringList& args) {
    ToolResult r;
    if (knownUnreachable(computer, lastMessage)) {
        r.code = ERROR_CALL_NOT_IMPLEMENTED;
        return r;
    }
    RemoteResult rr = runRemote(computer, QStringList{QStringLiteral("net")} + args, {}, remoteTimeoutMs,
                                remoteAnswerLimit);
    if (rr.error != 0 && rr.error != ERROR_TIMEOUT && rr.exitCode == 255 && connectionUp(computer)) {
        rr.error = 0;
        rr.message.clear();
    }
    if (rr.error != 0) {
        rememberUnreachable(computer, rr.message);
        r.code = ERROR_CALL_NOT_IMPLEMENTED;
        lastMessage = rr.message;
        return r;
    }
    r.out = rr.out;
    r.err = rr.err;
    if (rr.exitCode == 127) {
        r.code = ERROR_CALL_NOT_IMPLEMENTED;
        lastMessage =
            QStringLiteral("Auf dem Computer \"%1\" ist das Samba-Programm \"net\" für Freigaben nicht installiert.")
                .arg(computer);
    } else if (rr.exitCode != 0) {
        r.code = failureCode(r.out, r.err);
    }
    return r;
}

// Runs the tool with an argument vector (never through a shell).
ToolResult runLocalTool(const QString& tool, const QStringList& args) {
    ToolResult r;
    QProcess p;
    p.setProgram(tool);
    p.setArguments(args);
    p.start(QIODevice::ReadOnly);
    if (!p.waitForStarted(10000)) {
        r.code = ERROR_FILE_NOT_FOUND;
        return r;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        r.code = ERROR_TIMEOUT;
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) r.code = failureCode(r.out, r.err);
    return r;
}

// The configuration file a test names for this machine's Samba tools.
QString testConfigFile() {
    if (qEnvironmentVariableIsEmpty("TALLOWMERE_HOME")) return QString();
    return qEnvironmentVariable("TMX_TEST_SMB_CONF");
}

ToolResult runTool(const Target& target, const QStringList& args) {
    if (target.remote()) return runRemoteTool(target.computer, args);
    const QString config = testConfigFile();
    return runLocalTool(
        target.tool, config.isEmpty() ? args : QStringList{QStringLiteral("--configfile=") + config} + args);
}

// "[name]" sections with key=value lines, as `net usershare info` prints.
QList<ShareInfo> parseInfo(const QByteArray& text) {
    QList<ShareInfo> out;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.startsWith('[') && line.endsWith(']')) {
            ShareInfo s;
            s.name = QString::fromUtf8(line.mid(1, line.size() - 2));
            out.append(s);
            continue;
        }
        if (out.isEmpty()) continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1);
        ShareInfo& s = out.last();
        if (key == "path")
            s.path = decodeFileName(value);
        else if (key == "comment")
            s.remark = QString::fromUtf8(value);
        else if (key == "usershare_acl")
            s.acl = QString::fromUtf8(value);
        else if (key == "guest_ok")
            s.guestOk = value.trimmed().toLower() == "y";
    }
    return out;
}

std::uint32_t checkedTarget(const QString& server, Target& target) {
    target = Target();
    if (isThisComputer(server)) {
        target.tool = toolPath();
        return target.tool.isEmpty() ? std::uint32_t(ERROR_CALL_NOT_IMPLEMENTED) : 0u;
    }
    target.computer = computerName(server);
    return 0;
}

// The access list as the tool takes it. "Everyone" is written as its
// well-known identifier, which the tool takes without asking the running
// Samba server to look the name up (it refuses the name when none runs), and
// the empty entries of a listed list ("S-1-1-0:R,") are dropped, since the
// tool refuses them.
QString aclForTool(const QString& acl) {
    QStringList entries;
    for (QString entry : acl.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        entry = entry.trimmed();
        if (entry.isEmpty()) continue;
        const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
        if (colon > 0 && entry.left(colon).compare(QLatin1String("Everyone"), Qt::CaseInsensitive) == 0)
            entry = QStringLiteral("S-1-1-0") + entry.mid(colon);
        entries << entry;
    }
    return entries.isEmpty() ? QStringLiteral("S-1-1-0:R") : entries.join(QLatin1Char(','));
}

// The tool fails the whole listing when a single share's folder is gone or
// hidden from the caller (in another account's private home, say), yet
// prints every other share: those are the caller's shares to see.
bool onlyUnreadableShares(const ToolResult& r) {
    if (r.code == ERROR_CALL_NOT_IMPLEMENTED || r.code == ERROR_TIMEOUT || r.code == ERROR_FILE_NOT_FOUND)
        return false;
    bool any = false;
    for (const QByteArray& line : r.err.split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        if (!line.startsWith("info_fn: ")) return false;
        any = true;
    }
    return any;
}

const ShareInfo* findShare(const QList<ShareInfo>& shares, const QString& name) {
    for (const ShareInfo& s : shares)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

// ---- Shares of Samba's own configuration ----

constexpr std::uint32_t STYPE_PRINTQ = 1;
// Configuration dumps are short; a bound keeps a broken or hostile tool from
// filling this process.
constexpr qint64 configAnswerLimit = qint64(16) << 20;

bool yes(const QByteArray& value) {
    const QByteArray v = value.trimmed().toLower();
    return v == "yes" || v == "true" || v == "1" || v == "y";
}

// Account names of a user list ("root @staff, +group"): group marks
// dropped, names with the configuration's substitutions left out (they name
// no one account).
QStringList accountsOf(const QByteArray& list) {
    QStringList out;
    for (QByteArray word : list.simplified().replace(',', ' ').split(' ')) {
        while (word.startsWith('@') || word.startsWith('+') || word.startsWith('&'))
            word.remove(0, 1);
        if (word.startsWith('"') && word.endsWith('"') && word.size() >= 2)
            word = word.mid(1, word.size() - 2);
        if (word.isEmpty() || word.contains('%')) continue;
        out << QString::fromUtf8(word);
    }
    return out;
}

struct ConfiguredShare {
    ShareInfo info;
    bool available = true;
    bool writable = false;
    QByteArray validUsers, invalidUsers, readList, writeList;
};

// The share's access in the form of a user share's access list: refused
// accounts first, then every allowed account (or everyone) with read or
// full access as the share grants it.
QString aclOf(const ConfiguredShare& c) {
    QStringList entries;
    QStringList seen;
    const auto add = [&](const QString& name, QChar right) {
        if (seen.contains(name, Qt::CaseInsensitive)) return;
        seen << name;
        entries << name + QLatin1Char(':') + right;
    };
    for (const QString& n : accountsOf(c.invalidUsers))
        add(n, QLatin1Char('D'));
    for (const QString& n : accountsOf(c.writeList))
        add(n, QLatin1Char('F'));
    for (const QString& n : accountsOf(c.readList))
        add(n, QLatin1Char('R'));
    const QChar base = c.writable ? QLatin1Char('F') : QLatin1Char('R');
    const QStringList valid = accountsOf(c.validUsers);
    if (valid.isEmpty()) {
        add(QStringLiteral("Everyone"), base);
    } else {
        for (const QString& n : valid)
            add(n, base);
    }
    return entries.join(QLatin1Char(','));
}

// "[name]" sections with "key = value" lines, as `testparm -s` and
// `net conf list` print the configuration. The global section, shares
// without a folder (the home and printer templates), switched-off shares and
// folders with substitutions are left out.
QList<ShareInfo> parseConfiguration(const QByteArray& text) {
    QList<ConfiguredShare> sections;
    bool inShare = false;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';')) continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            const QByteArray name = line.mid(1, line.size() - 2).trimmed();
            inShare = !name.isEmpty() && name.toLower() != "global";
            if (inShare) {
                ConfiguredShare c;
                c.info.name = QString::fromUtf8(name);
                c.info.configured = true;
                sections.append(c);
            }
            continue;
        }
        if (!inShare) continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) continue;
        const QByteArray key = line.left(eq).simplified().toLower();
        const QByteArray value = line.mid(eq + 1).trimmed();
        ConfiguredShare& c = sections.last();
        if (key == "path" || key == "directory")
            c.info.path = decodeFileName(value);
        else if (key == "comment")
            c.info.remark = QString::fromUtf8(value);
        else if (key == "printable" || key == "print ok")
            c.info.type = yes(value) ? STYPE_PRINTQ : 0;
        else if (key == "available")
            c.available = yes(value);
        else if (key == "read only")
            c.writable = !yes(value);
        else if (key == "writeable" || key == "writable" || key == "write ok")
            c.writable = yes(value);
        else if (key == "guest ok" || key == "public")
            c.info.guestOk = yes(value);
        else if (key == "valid users")
            c.validUsers = value;
        else if (key == "invalid users")
            c.invalidUsers = value;
        else if (key == "read list")
            c.readList = value;
        else if (key == "write list")
            c.writeList = value;
    }
    QList<ShareInfo> out;
    for (ConfiguredShare& c : sections) {
        if (!c.available || !c.info.path.startsWith(QLatin1Char('/')) ||
            c.info.path.contains(QLatin1Char('%')))
            continue;
        while (c.info.path.size() > 1 && c.info.path.endsWith(QLatin1Char('/')))
            c.info.path.chop(1);
        c.info.acl = aclOf(c);
        out.append(c.info);
    }
    return out;
}

// The shares of Samba's configuration there: the file through `testparm`,
// the registry part through `net conf list`. Either may be missing or
// refuse (no registry configuration, say): then it adds nothing. FileRead:
// the configuration file could be read.
QList<ShareInfo> configuredShares(const Target& target, bool& fileRead) {
    QList<ShareInfo> out;
    const auto read = [&](const QStringList& argv) {
        const RemoteResult r = runRemote(target.computer, argv, {}, remoteTimeoutMs, configAnswerLimit);
        if (r.error != 0 || r.exitCode != 0) return false;
        for (const ShareInfo& s : parseConfiguration(r.out))
            if (!findShare(out, s.name)) out.append(s);
        return true;
    };
    const QString config = target.remote() ? QString() : testConfigFile();
    QStringList testparm{QStringLiteral("testparm"), QStringLiteral("-s")};
    if (!config.isEmpty()) testparm << config;
    fileRead = read(testparm);
    QStringList conf{target.remote() ? QStringLiteral("net") : target.tool};
    if (!config.isEmpty()) conf << QStringLiteral("--configfile=") + config;
    conf << QStringLiteral("conf") << QStringLiteral("list");
    read(conf);
    return out;
}

std::uint32_t writeShare(const Target& target, const QString& name, const ShareInfo& share) {
    // Names and paths that the tool could read as options are refused; a
    // remark is always a separate argument and ends the options when needed.
    if (name.isEmpty() || name.startsWith(QLatin1Char('-'))) return ERROR_INVALID_NAME;
    if (!share.path.startsWith(QLatin1Char('/'))) return NERR_UnknownDevDir;
    // Another computer's folder is checked there, by the tool.
    if (!target.remote()) {
        struct stat st;
        if (::stat(encodeFileName(share.path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return NERR_UnknownDevDir;
    }
    const QString acl = aclForTool(share.acl);
    QStringList args{QStringLiteral("usershare"), QStringLiteral("add")};
    if (share.remark.startsWith(QLatin1Char('-')) || acl.startsWith(QLatin1Char('-'))) args << QStringLiteral("--");
    args << name << share.path << share.remark << acl
         << (share.guestOk ? QStringLiteral("guest_ok=y") : QStringLiteral("guest_ok=n"));
    return runTool(target, args).code;
}

} // namespace

bool sharesAvailable() {
    return !toolPath().isEmpty();
}

std::uint32_t listShares(const QString& server, QList<ShareInfo>& shares) {
    shares.clear();
    lastMessage.clear();
    Target target;
    if (std::uint32_t rc = checkedTarget(server, target)) return rc;
    // "--long": every account's shares, not only the caller's ("-l" would be
    // taken as the tool's own log option).
    const ToolResult r =
        runTool(target, {QStringLiteral("usershare"), QStringLiteral("info"), QStringLiteral("--long")});
    const bool listed = r.code == 0 || onlyUnreadableShares(r);
    if (!listed && (r.code == ERROR_CALL_NOT_IMPLEMENTED || r.code == ERROR_TIMEOUT)) return r.code;
    // Where user shares are switched off or closed to the caller, the
    // configured shares are still there to see.
    bool configRead = false;
    const QList<ShareInfo> configured = configuredShares(target, configRead);
    if (!listed && !configRead) return r.code;
    if (listed) shares = parseInfo(r.out);
    for (const ShareInfo& s : configured)
        if (!findShare(shares, s.name)) shares.append(s);
    return 0;
}

std::uint32_t addShare(const QString& server, const ShareInfo& share) {
    QList<ShareInfo> existing;
    if (std::uint32_t rc = listShares(server, existing)) return rc;
    if (findShare(existing, share.name)) return NERR_DuplicateShare;
    Target target;
    if (std::uint32_t rc = checkedTarget(server, target)) return rc;
    return writeShare(target, share.name, share);
}

std::uint32_t updateShare(const QString& server, const QString& name, const ShareInfo& share) {
    QList<ShareInfo> existing;
    if (std::uint32_t rc = listShares(server, existing)) return rc;
    const ShareInfo* found = findShare(existing, name);
    if (!found) return NERR_NetNameNotFound;
    if (found->configured) return ERROR_ACCESS_DENIED;
    Target target;
    if (std::uint32_t rc = checkedTarget(server, target)) return rc;
    return writeShare(target, name, share);
}

std::uint32_t deleteShare(const QString& server, const QString& name) {
    QList<ShareInfo> existing;
    if (std::uint32_t rc = listShares(server, existing)) return rc;
    const ShareInfo* found = findShare(existing, name);
    if (!found) return NERR_NetNameNotFound;
    if (found->configured) return ERROR_ACCESS_DENIED;
    Target target;
    if (std::uint32_t rc = checkedTarget(server, target)) return rc;
    if (name.startsWith(QLatin1Char('-'))) return ERROR_INVALID_NAME;
    return runTool(target, {QStringLiteral("usershare"), QStringLiteral("delete"), name}).code;
}

QString lastShareMessage() {
    return lastMessage;
}

void setShareTool(const QString& program) {
    QMutexLocker l(&toolLock);
    toolOverride = program;
}

} // namespace platform
