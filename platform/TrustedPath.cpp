/*
 * Walks a path one name at a time, much as opening it would, and stops at the first entry that
 * another account could change. checkTrustedPath keeps the names still to come in a queue, puts
 * the target of a link in front of them, and carries along whether the folder it stands in is
 * shared. A refusal is filled in by refused, and untrustedPathText turns it into a message with a
 * shell command. Nothing is kept between calls, so each check asks the file system afresh.
 */
#include "platform/TrustedPath.h"

#include "platform/FileNames.h"
#include "platform/Identity.h"

#include <QList>

#include <cerrno>
#include <climits>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kMaxLinks = 40; // as the kernel's own limit

// Compares with the effective user, whose rights count when files are opened; a process running as
// root therefore accepts root's files alone.
bool trustedOwner(uid_t uid) {
    return uid == 0 || uid == ::geteuid();
}

QString accountOf(uid_t uid) {
    struct passwd pw {
    }, *res = nullptr;
    char buf[16384];
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &res) == 0 && res) return QString::fromUtf8(res->pw_name);
    return QString::number(uid);
}

QByteArray joined(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// "/a" has its last slash at 0 and gives "/", and "/" gives itself, so ".." at the root stays
// there.
QByteArray parentOf(const QByteArray& folder) {
    const qsizetype slash = folder.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : folder.left(slash);
}

// Goes backwards because each name is prepended: "a/./b" put before a queue of [x] gives [a, b,
// x]. ".." is kept, since its meaning depends on the folder reached by then.
void pushComponents(QList<QByteArray>& queue, const QByteArray& path) {
    const QList<QByteArray> parts = path.split('/');
    for (qsizetype i = parts.size() - 1; i >= 0; --i)
        if (!parts.at(i).isEmpty() && parts.at(i) != ".") queue.prepend(parts.at(i));
}

PathTrust refused(const QByteArray& where, const struct stat* st) {
    PathTrust t;
    t.trusted = false;
    t.culprit = decodeFileName(where);
    if (st) {
        t.owner = st->st_uid;
        t.foreignOwner = !trustedOwner(st->st_uid);
        t.link = S_ISLNK(st->st_mode);
        // Linux shows a link with mode 0777 whoever owns it, so the write bits count only for
        // other entries.
        t.openToOthers = !t.link && (st->st_mode & 022) != 0;
    }
    return t;
}

bool closedToOthers(const struct stat& st) {
    return trustedOwner(st.st_uid) && (st.st_mode & 022) == 0;
}

// Owned by us or root, sticky and open to others: entries stay their owners'.
bool sharedSticky(const struct stat& st) {
    return trustedOwner(st.st_uid) && (st.st_mode & S_ISVTX) != 0 && (st.st_mode & 022) != 0;
}

// Single-quotes for a shell; a quote inside closes the string, is escaped and opens it again, so
// it's becomes 'it'\''s'.
QString quoted(const QString& path) {
    QString q = path;
    q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

} // namespace

PathTrust checkTrustedPath(const QString& path) {
    QByteArray native = encodeFileName(path);
    if (!native.startsWith('/')) {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return PathTrust{}; // nothing relative can be opened either
        native = joined(QByteArray(cwd), native);
    }
    QList<QByteArray> queue;
    pushComponents(queue, native);

    // current is always a folder without links, reached from "/", every
    // folder of it examined on the way.
    QByteArray current("/");
    struct stat st {};
    if (::stat("/", &st) != 0) return PathTrust{};
    if (!closedToOthers(st) && !sharedSticky(st)) return refused(current, &st);
    // Not closed, yet past the check above, can only mean sticky and shared.
    bool currentShared = !closedToOthers(st);
    int links = 0;
    while (!queue.isEmpty()) {
        const QByteArray name = queue.takeFirst();
        if (name == "..") {
            // Every folder above current was examined on the way down.
            current = parentOf(current);
            if (::stat(current.constData(), &st) != 0) return PathTrust{};
            currentShared = !closedToOthers(st);
            continue;
        }
        const QByteArray entry = joined(current, name);
        if (::lstat(entry.constData(), &st) != 0) {
            if (currentShared && errno == ENOENT) {
                PathTrust t = refused(entry, nullptr);
                t.missingInSharedFolder = true;
                return t;
            }
            return PathTrust{};
        }
        // In a shared sticky folder only the entry's owner (or root) can
        // replace it, a link included.
        if (currentShared && !trustedOwner(st.st_uid)) return refused(entry, &st);
        if (S_ISLNK(st.st_mode)) {
            // Ends loops such as a -> b -> a, which would refill the queue forever.
            if (++links > kMaxLinks) {
                PathTrust t = refused(entry, nullptr);
                t.tooManyLinks = true;
                return t;
            }
            char buf[PATH_MAX];
            const ssize_t n = ::readlink(entry.constData(), buf, sizeof buf);
            if (n <= 0 || n >= ssize_t(sizeof buf)) return PathTrust{};
            const QByteArray target(buf, int(n));
            if (target.startsWith('/')) {
                // An absolute target starts again at the root; for a relative one current stays,
                // as it is the folder holding the link.
                current = "/";
                if (::stat("/", &st) != 0) return PathTrust{};
                currentShared = !closedToOthers(st);
            }
            // With "/a/l/x" and l pointing to "b/c", the queue [x] becomes [b, c, x].
            pushComponents(queue, target);
            continue;
        }
        if (queue.isEmpty()) {
            // The file itself (or the folder asked about): never open to
            // others, not even in a sticky folder.
            if (!closedToOthers(st)) return refused(entry, &st);
            return PathTrust{};
        }
        if (!S_ISDIR(st.st_mode)) return PathTrust{}; // nothing below a file can be opened
        if (!closedToOthers(st) && !sharedSticky(st)) return refused(entry, &st);
        currentShared = !closedToOthers(st);
        current = entry;
    }
    // The path named a folder reached through ".." or "/" alone: examined.
    return PathTrust{};
}

QString untrustedPathText(const QString& file, const PathTrust& trust) {
    const QString self = effectiveUserName();
    QString what, fix;
    // These two cases come first because their results were made without a stat: they carry no
    // owner or mode from which a chown or chmod could be built.
    if (trust.tooManyLinks) {
        what = QStringLiteral("führt über zu viele symbolische Verknüpfungen");
        fix = QStringLiteral("die Verknüpfungen auflösen");
    } else if (trust.missingInSharedFolder) {
        what = QStringLiteral("fehlt in einem Ordner, in dem jeder Dateien anlegen darf");
        fix = QStringLiteral("die Einstellungen in einem eigenen Ordner anlegen");
    } else {
        QStringList reasons, fixes;
        if (trust.foreignOwner) {
            reasons << QStringLiteral("gehört dem Konto %1").arg(accountOf(trust.owner));
            fixes << QStringLiteral("chown %1%2 %3")
                         .arg(trust.link ? QStringLiteral("-h ") : QString(), self, quoted(trust.culprit));
        }
        if (trust.openToOthers) {
            reasons << QStringLiteral("ist für andere beschreibbar");
            fixes << QStringLiteral("chmod go-w %1").arg(quoted(trust.culprit));
        }
        what = reasons.join(QStringLiteral(" und "));
        fix = fixes.join(QStringLiteral(" && "));
    }
    // One arg call with all values fills the places in a single pass, so a "%1" inside a file name
    // is left as it is.
    return QStringLiteral("Die Einstellungen in %1 werden nicht verwendet: %2 %3, ein Befehl darin liefe mit "
                          "den Rechten von %4. Abhilfe: %5")
        .arg(file, trust.culprit, what, self, fix);
}

} // namespace platform
