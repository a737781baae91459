#include "platform/Locations.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

#include <QByteArray>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString envPath(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return QString();
    return decodeFileName(QByteArray(v));
}

QString homeDir() {
    QString h = envPath("HOME");
    return h.isEmpty() ? QStringLiteral("/") : h;
}

QString underHome(const char* sub) {
    QString h = envPath("TALLOWMERE_HOME");
    if (h.isEmpty()) return QString();
    while (h.size() > 1 && h.endsWith(QLatin1Char('/'))) h.chop(1);
    return h + QLatin1Char('/') + QLatin1String(sub);
}

QString xdg(const char* var, const char* fallback) {
    QString base = envPath(var);
    // The XDG rules ignore relative values.
    if (base.isEmpty() || !base.startsWith(QLatin1Char('/'))) base = homeDir() + QLatin1String(fallback);
    return base + QStringLiteral("/tallowmere");
}

} // namespace

QString configDir() {
    QString h = underHome("config");
    return h.isEmpty() ? xdg("XDG_CONFIG_HOME", "/.config") : h;
}

QString stateDir() {
    QString h = underHome("state");
    return h.isEmpty() ? xdg("XDG_STATE_HOME", "/.local/state") : h;
}

QString dataDir() {
    QString h = underHome("data");
    return h.isEmpty() ? xdg("XDG_DATA_HOME", "/.local/share") : h;
}

QString runtimeDir() {
    QString h = underHome("runtime");
    if (!h.isEmpty()) return h;
    QString r = envPath("XDG_RUNTIME_DIR");
    if (!r.isEmpty() && r.startsWith(QLatin1Char('/'))) return r + QStringLiteral("/tallowmere");
    QString t = privateTempDir();
    return t.isEmpty() ? QString() : t + QStringLiteral("/runtime");
}

QString serviceRuntimeDir() {
    QString h = underHome("runtime");
    return h.isEmpty() ? QStringLiteral("/run/tallowmere") : h + QStringLiteral("/service");
}

QString machineDir() {
    QString h = underHome("machine");
    return h.isEmpty() ? QStringLiteral("/etc/tallowmere") : h;
}

QString programPath() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return QString();
    return decodeFileName(QByteArray(buf, int(n)));
}

QString programDir() {
    QString p = programPath();
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return QString();
    return slash == 0 ? QStringLiteral("/") : p.left(slash);
}

QString privateTempDir() {
    QString base = envPath("TMPDIR");
    if (base.isEmpty() || !base.startsWith(QLatin1Char('/'))) base = QStringLiteral("/tmp");
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QString dir = base + QStringLiteral("/tallowmere-") + QString::number(getuid());
    const QByteArray native = encodeFileName(dir);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        setLastErrorFromErrno();
        return QString();
    }
    struct stat st {};
    if (lstat(native.constData(), &st) != 0) {
        setLastErrorFromErrno();
        return QString();
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077) != 0) {
        setLastError(ERROR_ACCESS_DENIED);
        return QString();
    }
    return dir;
}

bool ensureDir(const QString& path, unsigned mode) {
    if (path.isEmpty()) return false;
    QByteArray native = encodeFileName(path);
    struct stat st {};
    if (stat(native.constData(), &st) == 0) return S_ISDIR(st.st_mode);
    // Create each missing parent in turn; never changes the current folder.
    for (qsizetype i = 1; i <= native.size(); ++i) {
        if (i != native.size() && native.at(i) != '/') continue;
        const QByteArray part = native.left(i);
        if (mkdir(part.constData(), mode) != 0 && errno != EEXIST) {
            setLastErrorFromErrno();
            return false;
        }
    }
    return stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace platform
