#include "platform/Shares.h"

#include "platform/Accounts.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Processes.h"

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

struct ToolResult {
    std::uint32_t code = 0;
    QByteArray out;
    QByteArray err;
};

// Runs the tool with an argument vector (never through a shell).
ToolResult runTool(const QString& tool, const QStringList& args) {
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
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QByteArray text = (r.err + r.out).toLower();
        if (text.contains("permission") || text.contains("not allowed") || text.contains("denied"))
            r.code = ERROR_ACCESS_DENIED;
        else if (text.contains("does not exist") || text.contains("not a directory"))
            r.code = NERR_UnknownDevDir;
        else
            r.code = ERROR_GEN_FAILURE;
    }
    return r;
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

std::uint32_t checkedTool(const QString& server, QString& tool) {
    if (!isLocalComputer(server)) return ERROR_CALL_NOT_IMPLEMENTED;
    tool = toolPath();
    return tool.isEmpty() ? std::uint32_t(ERROR_CALL_NOT_IMPLEMENTED) : 0u;
}

bool findShare(const QList<ShareInfo>& shares, const QString& name) {
    for (const ShareInfo& s : shares)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

std::uint32_t writeShare(const QString& tool, const QString& name, const ShareInfo& share) {
    // Names and paths that the tool could read as options are refused; a
    // remark is always a separate argument and ends the options when needed.
    if (name.isEmpty() || name.startsWith(QLatin1Char('-'))) return ERROR_INVALID_NAME;
    if (!share.path.startsWith(QLatin1Char('/'))) return NERR_UnknownDevDir;
    struct stat st;
    if (::stat(encodeFileName(share.path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return NERR_UnknownDevDir;
    QStringList args{QStringLiteral("usershare"), QStringLiteral("add")};
    if (share.remark.startsWith(QLatin1Char('-')) || share.acl.startsWith(QLatin1Char('-')))
        args << QStringLiteral("--");
    args << name << share.path << share.remark
         << (share.acl.isEmpty() ? QStringLiteral("Everyone:R") : share.acl)
         << (share.guestOk ? QStringLiteral("guest_ok=y") : QStringLiteral("guest_ok=n"));
    return runTool(tool, args).code;
}

} // namespace

bool sharesAvailable() {
    return !toolPath().isEmpty();
}

std::uint32_t listShares(const QString& server, QList<ShareInfo>& shares) {
    shares.clear();
    QString tool;
    if (std::uint32_t rc = checkedTool(server, tool)) return rc;
    const ToolResult r =
        runTool(tool, {QStringLiteral("usershare"), QStringLiteral("info"), QStringLiteral("-l")});
    if (r.code != 0) return r.code;
    shares = parseInfo(r.out);
    return 0;
}

std::uint32_t addShare(const QString& server, const ShareInfo& share) {
    QList<ShareInfo> existing;
    if (std::uint32_t rc = listShares(server, existing)) return rc;
    if (findShare(existing, share.name)) return NERR_DuplicateShare;
    QString tool;
    if (std::uint32_t rc = checkedTool(server, tool)) return rc;
    return writeShare(tool, share.name, share);
}

std::uint32_t updateShare(const QString& server, const QString& name, const ShareInfo& share) {
    QList<ShareInfo> existing;
    if (std::uint32_t rc = listShares(server, existing)) return rc;
    if (!findShare(existing, name)) return NERR_NetNameNotFound;
    QString tool;
    if (std::uint32_t rc = checkedTool(server, tool)) return rc;
    return writeShare(tool, name, share);
}

std::uint32_t deleteShare(const QString& server, const QString& name) {
    QList<ShareInfo> existing;
    if (std::uint32_t rc = listShares(server, existing)) return rc;
    if (!findShare(existing, name)) return NERR_NetNameNotFound;
    QString tool;
    if (std::uint32_t rc = checkedTool(server, tool)) return rc;
    if (name.startsWith(QLatin1Char('-'))) return ERROR_INVALID_NAME;
    return runTool(tool, {QStringLiteral("usershare"), QStringLiteral("delete"), name}).code;
}

void setShareTool(const QString& program) {
    QMutexLocker l(&toolLock);
    toolOverride = program;
}

} // namespace platform
