#include "platform/Locations.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/TrustedPath.h"

#include <QByteArray>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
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

QString errnoText(int err) {
    char buf[256];
    return QString::fromLocal8Bit(strerror_r(err, buf, sizeof buf));
}

QString accountName(uid_t uid) {
    struct passwd pw {
    }, *found = nullptr;
    char buf[16384];
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found) return QString::fromUtf8(found->pw_name);
    return QString::number(uid);
}

// Why a folder cannot hold this account's temporary files: the error code
// for the callers and a German phrase that follows the folder's name.
struct Refusal {
    std::uint32_t code = ERROR_SUCCESS;
    QString text;
};

// Creates Path with mode 0700 unless it exists, and accepts it only as a
// real folder (never a symbolic link) of this account that nobody else may
// enter. An existing folder is never loosened or taken over: another
// account could have made it, or be holding it open.
Refusal makePrivateFolder(const QString& Path) {
    const QByteArray native = encodeFileName(Path);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        const int err = errno;
        return {errorFromErrno(err), QStringLiteral("kann nicht angelegt werden (%1)").arg(errnoText(err))};
    }
    struct stat st {};
    if (lstat(native.constData(), &st) != 0) {
        const int err = errno;
        return {errorFromErrno(err), QStringLiteral("ist nicht erreichbar (%1)").arg(errnoText(err))};
    }
    if (S_ISLNK(st.st_mode)) return {ERROR_ACCESS_DENIED, QStringLiteral("ist eine symbolische Verknüpfung")};
    if (!S_ISDIR(st.st_mode)) return {ERROR_ACCESS_DENIED, QStringLiteral("ist kein Ordner")};
    if (st.st_uid != getuid())
        return {ERROR_ACCESS_DENIED, QStringLiteral("gehört dem Konto %1").arg(accountName(st.st_uid))};
    if ((st.st_mode & 0077) != 0)
        return {ERROR_ACCESS_DENIED, QStringLiteral("ist für andere Konten zugänglich (Modus %1)")
                                         .arg(QString::number(st.st_mode & 07777, 8))};
    return {};
}

// Path, or a folder on the way to it, that another account could change,
// and so put anything in the place of what we keep there.
Refusal untrustedFolder(const QString& Path) {
    const PathTrust trust = checkTrustedPath(Path);
    if (trust.trusted) return {};
    QString what;
    if (trust.tooManyLinks)
        what = QStringLiteral("führt über zu viele symbolische Verknüpfungen");
    else if (trust.missingInSharedFolder)
        what = QStringLiteral("liegt in einem Ordner, in dem jeder Einträge anlegen darf");
    else if (trust.foreignOwner)
        what = QStringLiteral("liegt in %1, das dem Konto %2 gehört")
                   .arg(trust.culprit, accountName(trust.owner));
    else
        what = QStringLiteral("liegt in %1, das andere Konten ändern dürfen").arg(trust.culprit);
    return {ERROR_ACCESS_DENIED, what};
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
    const QString shared = base + QStringLiteral("/tallowmere-") + QString::number(getuid());
    const Refusal sharedFault = makePrivateFolder(shared);
    if (sharedFault.code == ERROR_SUCCESS) return shared;

    // Any other account may have taken the shared name first, and without a
    // runtime folder of its own (su, cron) the account's sockets live there
    // too. A name below our own state folder, reached only through folders
    // that no other account can change, cannot be taken that way.
    const QString own = stateDir() + QStringLiteral("/tmp");
    Refusal ownFault = untrustedFolder(stateDir());
    if (ownFault.code == ERROR_SUCCESS && !ensureDir(stateDir(), 0700)) {
        const std::uint32_t code = lastError();
        ownFault = {code, QStringLiteral("kann nicht angelegt werden: %1").arg(errorText(code))};
    }
    if (ownFault.code == ERROR_SUCCESS) ownFault = makePrivateFolder(own);
    // What was created may not have been there to examine before.
    if (ownFault.code == ERROR_SUCCESS) ownFault = untrustedFolder(own);
    if (ownFault.code == ERROR_SUCCESS) return own;
    setLastError(ownFault.code, QStringLiteral("Kein privater Ordner für temporäre Dateien: %1 %2; %3 %4.")
                                    .arg(shared, sharedFault.text, own, ownFault.text));
    return QString();
}

QString shortPrivateTempDir() {
    const QString dir = QStringLiteral("/tmp/tallowmere-") + QString::number(getuid());
    return makePrivateFolder(dir).code == ERROR_SUCCESS ? dir : QString();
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
