/*
 * Translates between account names and Windows-style SIDs, for this computer and for others, and
 * keeps the rights granted to accounts. Local lookups go to the system's user and group database;
 * remote ones run getent on the other computer, and their answers are kept for a while in two
 * tables guarded by one lock. Both paths end in the same SID form, with the Unix id as its last
 * number. The rights part stores lines of SID and right in a machine record, changed under a lock,
 * and also consults an older key store. Functions returning false mostly explain themselves
 * through the last error.
 */
#include "platform/Accounts.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Locations.h"
#include "platform/MachineRecord.h"
#include "platform/Registry.h"
#include "platform/RemoteComputer.h"
#include "platform/TrustedPath.h"
#include "platform/UpdateLock.h"
#include "platform/Volumes.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// S-<1>-<authority>-<sub>...
QByteArray makeSid(std::uint64_t authority, std::initializer_list<std::uint32_t> subs) {
    // Layout: revision, count, six authority bytes with the highest first, then each sub-authority
    // as four bytes with the lowest first. User 1000 becomes 01 02, 00 00 00 00 00 16, 01 00 00
    // 00, E8 03 00 00, which is 16 bytes.
    QByteArray s;
    s.append(char(1));
    s.append(char(subs.size()));
    for (int i = 5; i >= 0; --i)
        s.append(char((authority >> (8 * i)) & 0xFF));
    for (std::uint32_t v : subs)
        for (int i = 0; i < 4; ++i)
            s.append(char((v >> (8 * i)) & 0xFF));
    return s;
}

// Reads bytes 2 to 7 back, highest first. The caller must have checked the SID; the cast to an
// unsigned byte keeps values from 0x80 up from being sign-extended.
std::uint64_t authorityOf(const QByteArray& sid) {
    std::uint64_t a = 0;
    for (int i = 2; i < 8; ++i)
        a = (a << 8) | std::uint8_t(sid.at(i));
    return a;
}

std::uint32_t subAuthority(const QByteArray& sid, int index) {
    // Index 1 starts at byte 12, after the 8 header bytes and one sub-authority. There is no range
    // check here, so the index must be below the count in byte 1.
    const int at = 8 + 4 * index;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | std::uint8_t(sid.at(at + i));
    return v;
}

// Accepts S-1-22-<kind>-<id> alone, where kind 1 is a user and 2 a group. Checking validity first
// makes the byte accesses that follow legal; id is untouched when the answer is false.
bool unixSid(const QByteArray& sid, std::uint32_t kind, std::uint32_t& id) {
    if (!isValidSid(sid) || sid.at(1) != 2 || authorityOf(sid) != 22 || subAuthority(sid, 0) != kind)
        return false;
    id = subAuthority(sid, 1);
    return true;
}

std::vector<char> lookupBuffer() {
    // The system's value is a suggestion and may be -1 for "no fixed limit"; the callers start
    // with this size and grow it on ERANGE.
    long n = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    return std::vector<char>(n > 0 ? std::size_t(n) : 16384);
}

// 0 found, -1 not found, else errno.
int userByName(const QByteArray& name, uid_t& uid) {
    std::vector<char> buf = lookupBuffer();
    for (;;) {
        passwd pw, *res = nullptr;
        const int rc = ::getpwnam_r(name.constData(), &pw, buf.data(), buf.size(), &res);
        // The record's strings didn't fit, which says nothing about whether the account exists.
        // The buffer is doubled and the question repeated, for example 1024, 2048, 4096.
        if (rc == ERANGE) {
            buf.resize(buf.size() * 2);
            continue;
        }
        // Some name services answer "no such account" with ENOENT or ESRCH instead of an empty
        // result. Both fall through to the -1 below, so that callers can tell a missing account
        // from a failed lookup.
        if (rc != 0 && rc != ENOENT && rc != ESRCH) return rc;
        if (!res) return -1;
        uid = pw.pw_uid;
        return 0;
    }
}

// Has the same results as userByName: 0, -1 or a positive errno. The callers rely on the sign to
// decide whether to go on searching.
int groupByName(const QByteArray& name, gid_t& gid) {
    std::vector<char> buf = lookupBuffer();
    for (;;) {
        group gr, *res = nullptr;
        const int rc = ::getgrnam_r(name.constData(), &gr, buf.data(), buf.size(), &res);
        if (rc == ERANGE) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc != 0 && rc != ENOENT && rc != ESRCH) return rc;
        if (!res) return -1;
        gid = gr.gr_gid;
        return 0;
    }
}

// Unlike the lookups by name, this doesn't distinguish a missing account from a failed query; both
// give false and leave name as it was.
bool userName(uid_t uid, QString& name) {
    std::vector<char> buf = lookupBuffer();
    for (;;) {
        passwd pw, *res = nullptr;
        const int rc = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &res);
        if (rc == ERANGE) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (!res) return false;
        // pw_name points into buf, which is gone when the function returns, so the text is copied
        // out here.
        name = decodeFileName(QByteArray(pw.pw_name));
        return true;
    }
}

bool groupName(gid_t gid, QString& name) {
    std::vector<char> buf = lookupBuffer();
    for (;;) {
        group gr, *res = nullptr;
        const int rc = ::getgrgid_r(gid, &gr, buf.data(), buf.size(), &res);
        if (rc == ERANGE) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (!res) return false;
        name = decodeFileName(QByteArray(gr.gr_name));
        return true;
    }
}

// Parent key of the older store of rights. legacyRight and removeAccountRight append the SID's
// text to it, giving one subkey per account.
const QByteArray kRightsKey = QByteArrayLiteral("Security\\AccountRights");

} // namespace

// User 1000 is S-1-22-1-1000 and group 1000 is S-1-22-2-1000, so equal numbers of the two kinds
// don't collide.
QByteArray userSid(uid_t uid) {
    return makeSid(22, {1u, std::uint32_t(uid)});
}

QByteArray groupSid(gid_t gid) {
    return makeSid(22, {2u, std::uint32_t(gid)});
}

// S-1-1-0, the well-known SID for everyone. It has no Unix id, so the lookups below handle it
// before they ask any database.
QByteArray everyoneSid() {
    return makeSid(1, {0u});
}

bool isValidSid(const QByteArray& sid) {
    // Eight bytes are the fixed header. A count of 2 then asks for at least 8 + 4 * 2 = 16 bytes.
    // More are allowed, so a SID at the start of a longer buffer is valid too; sidLength tells how
    // much of it belongs to the SID.
    if (sid.size() < 8 || sid.at(0) != 1) return false;
    const int count = std::uint8_t(sid.at(1));
    return count <= 15 && sid.size() >= 8 + 4 * count;
}

// The 0 for an invalid SID can't be confused with a real length, as the shortest valid one has 8
// bytes.
int sidLength(const QByteArray& sid) {
    return isValidSid(sid) ? 8 + 4 * std::uint8_t(sid.at(1)) : 0;
}

// The 16 bytes of user 1000 give "S-1-22-1-1000". The rights record and the older key store use
// this text as their key, so changing its form would orphan the rights already stored.
QString sidToString(const QByteArray& sid) {
    if (!isValidSid(sid)) return QString();
    QString s = QStringLiteral("S-1-") + QString::number(authorityOf(sid));
    for (int i = 0; i < std::uint8_t(sid.at(1)); ++i)
        s += QLatin1Char('-') + QString::number(subAuthority(sid, i));
    return s;
}

// Group SIDs are refused here as user SIDs are in sidToGid, so a caller can try one after the
// other to find the kind.
bool sidToUid(const QByteArray& sid, uid_t& uid) {
    std::uint32_t id = 0;
    if (!unixSid(sid, 1, id)) return false;
    uid = uid_t(id);
    return true;
}

bool sidToGid(const QByteArray& sid, gid_t& gid) {
    std::uint32_t id = 0;
    if (!unixSid(sid, 2, id)) return false;
    gid = gid_t(id);
    return true;
}

QString localAccountDomain() {
    return hostName();
}

bool isLocalComputer(const QString& computer) {
    return isThisComputer(computer);
}

bool lookupAccountName(const QString& name, QByteArray& sid, QString& domain) {
    QString account = name;
    const qsizetype bs = account.indexOf(QLatin1Char('\\'));
    // The part before the backslash is dropped only if it names this computer. With any other
    // prefix the whole text is looked up as it stands, so a foreign account isn't mistaken for a
    // local one of the same name.
    if (bs >= 0 && isLocalComputer(account.left(bs))) account = account.mid(bs + 1);
    if (account.isEmpty()) {
        setLastError(ERROR_NONE_MAPPED);
        return false;
    }
    if (account.compare(QLatin1String("Everyone"), Qt::CaseInsensitive) == 0) {
        sid = everyoneSid();
        domain.clear();
        return true;
    }
    const QByteArray bytes = encodeFileName(account);
    uid_t uid = 0;
    // Users are searched before groups, so where both have the same name the user is found.
    // lookupLocalKind can ask for the group specifically.
    int rc = userByName(bytes, uid);
    if (rc == 0) {
        sid = userSid(uid);
        domain = localAccountDomain();
        return true;
    }
    // A failed query ends the search. Going on to the groups could return a group although a user
    // of that name exists and merely couldn't be read.
    if (rc > 0) {
        setLastErrorFromErrno(rc);
        return false;
    }
    gid_t gid = 0;
    rc = groupByName(bytes, gid);
    if (rc == 0) {
        sid = groupSid(gid);
        domain = localAccountDomain();
        return true;
    }
    if (rc > 0)
        setLastErrorFromErrno(rc);
    else
        setLastError(ERROR_NONE_MAPPED);
    return false;
}

bool lookupAccountSid(const QByteArray& sid, QString& name, QString& domain) {
    if (sid == everyoneSid()) {
        name = QStringLiteral("Everyone");
        domain.clear();
        return true;
    }
    uid_t uid;
    gid_t gid;
    QString found;
    // An id without an entry in the database is not given a made-up name; it ends in
    // ERROR_NONE_MAPPED. The outputs are written only after a hit.
    if ((sidToUid(sid, uid) && userName(uid, found)) || (sidToGid(sid, gid) && groupName(gid, found))) {
        name = found;
        domain = localAccountDomain();
        return true;
    }
    setLastError(ERROR_NONE_MAPPED);
    return false;
}

// ---- accounts of another computer ------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

// Accounts change rarely; a computer that could not be reached is tried
// again soon, but not for every file of a copy.
constexpr auto kAnswerLifetime = std::chrono::minutes(10);
constexpr auto kUnreachableLifetime = std::chrono::minutes(1);
// Twenty seconds bound a single query. A computer that doesn't answer costs a caller this wait
// once, after which gUnreachable answers for a minute.
constexpr int kLookupTimeoutMs = 20000;
// One account record is a line; an answer of a megabyte is no record.
constexpr qint64 kLookupAnswerLimit = qint64(1) << 20;
// Bounds the memory of each table; remember empties a table that has reached it.
constexpr qsizetype kMaxRemembered = 20000;

// Kept per thread like an errno, so a lookup on another thread can't replace the message between a
// failure and the call that fetches it.
thread_local QString tLastLookupMessage;

// Also holds failures, so that these can be remembered like hits. name and id may be used only
// when error is 0: an answer that was rejected because of its name can still carry both.
struct RemoteAnswer {
    std::uint32_t error = 0; // 0 found, ERROR_NONE_MAPPED, or why it could not be asked
    QString message;
    QByteArray name;
    std::uint32_t id = 0;
};

struct Remembered {
    RemoteAnswer answer;
    // Measured on the steady clock, so setting the system time neither prolongs nor cuts short an
    // entry's life.
    Clock::time_point until;
};

// Guards both tables, but just for the moment of access and not while a remote computer is being
// asked. Two threads may therefore send the same question at once; the later answer replaces the
// earlier one.
QMutex gLookupLock;
QHash<QString, Remembered> gAnswers;     // by computer, database and key
QHash<QString, Remembered> gUnreachable; // by computer

// "\\server" and "//server" name the computer "server".
QString bareComputer(const QString& computer) {
    QString c = computer;
    while (c.startsWith(QLatin1Char('/')) || c.startsWith(QLatin1Char('\\')))
        c.remove(0, 1);
    return c;
}

// The domain of that computer's accounts: its host name as the computer
// name gives it.
QString remoteDomain(const QString& computer) {
    SshDestination d;
    // If the name can't be taken apart as an ssh destination, it serves as the domain unchanged.
    return parseSshDestination(computer, d) ? d.host : computer;
}

bool namesComputer(const QString& domain, const QString& computer) {
    // Accepts the dot for "that computer", the name as the caller wrote it, and the bare host
    // within it, so a domain returned by an earlier lookup is recognised again.
    return domain == QLatin1String(".") || domain.compare(computer, Qt::CaseInsensitive) == 0 ||
           domain.compare(remoteDomain(computer), Qt::CaseInsensitive) == 0;
}

// No account name holds a colon (the field separator of the answer) or a
// control character; such a name is not asked for at all.
bool askableName(const QString& name) {
    if (name.isEmpty()) return false;
    for (QChar c : name)
        if (c == QLatin1Char(':') || c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    return true;
}

bool lookupRemembered(QHash<QString, Remembered>& table, const QString& key, RemoteAnswer& out) {
    QMutexLocker lock(&gLookupLock);
    const auto it = table.constFind(key);
    if (it == table.constEnd()) return false;
    // An expired entry is dropped on the way and counts as not found, which makes the caller ask
    // afresh. Entries that are not asked for again stay until their table is emptied.
    if (Clock::now() >= it->until) {
        table.erase(it);
        return false;
    }
    out = it->answer;
    return true;
}

void remember(QHash<QString, Remembered>& table, const QString& key, const RemoteAnswer& answer,
              Clock::duration lifetime) {
    QMutexLocker lock(&gLookupLock);
    // Empties the whole table instead of searching for the oldest entry. This loses no information
    // for good; the next lookups merely have to ask again.
    if (table.size() >= kMaxRemembered) table.clear();
    table.insert(key, Remembered{answer, Clock::now() + lifetime});
}

// One "getent DATABASE KEY" on the computer: the record's name and id, or
// ERROR_NONE_MAPPED when there is none, or why it could not be asked.
RemoteAnswer askGetent(const QString& computer, bool group, const QString& key, bool byId) {
    const QString database = group ? QStringLiteral("group") : QStringLiteral("passwd");
    // The mark before the key keeps id 1000 ("#1000") apart from an account named "1000"
    // ("=1000"). The separator is a control character, which askableName refuses in names, so two
    // different questions can't produce the same key.
    const QString cacheKey =
        computer + QChar(0x1F) + database + QChar(0x1F) + (byId ? QLatin1Char('#') : QLatin1Char('=')) + key;
    RemoteAnswer answer;
    // The unreachable table is asked first, so one failed connection answers each question to that
    // computer for a minute, even one whose answer is still in gAnswers.
    if (lookupRemembered(gUnreachable, computer, answer) || lookupRemembered(gAnswers, cacheKey, answer))
        return answer;

    // "--" keeps a name that starts with "-" from being read as an option.
    const RemoteResult r =
        runRemote(computer, {QStringLiteral("getent"), QStringLiteral("--"), database, key}, {},
                  kLookupTimeoutMs, kLookupAnswerLimit);
    // Here the command itself couldn't be carried out, so the failure is filed under the computer
    // and not under the key. The exit codes below concern a computer that did answer, and they go
    // into gAnswers.
    if (r.error != 0) {
        answer.error = r.error;
        answer.message = r.message.isEmpty()
                             ? QStringLiteral("Der Computer \"%1\" ist nicht erreichbar (Fehler %2).")
                                   .arg(computer, QString::number(r.error))
                             : r.message;
        remember(gUnreachable, computer, answer, kUnreachableLifetime);
        return answer;
    }
    if (r.exitCode == 2) {
        // getent: the key is not in the database.
        answer.error = ERROR_NONE_MAPPED;
    } else if (r.exitCode == 127 || r.exitCode == 126) {
        // By shell convention 127 means the program was not found and 126 that it couldn't be
        // executed.
        answer.error = ERROR_NOT_SUPPORTED;
        answer.message = QStringLiteral("Auf dem Computer \"%1\" kann das Programm \"getent\" nicht "
                                        "ausgeführt werden; seine Konten lassen sich nicht nachschlagen.")
                             .arg(computer);
    } else if (r.exitCode != 0) {
        answer.error = ERROR_UNEXP_NET_ERR;
        answer.message = QStringLiteral("Der Computer \"%1\" konnte das Konto \"%2\" nicht nachschlagen "
                                        "(Exitcode %3).")
                             .arg(computer, key, QString::number(r.exitCode));
    } else if (!parseAccountRecord(r.out, group, answer.name, answer.id) ||
               (byId && QString::number(answer.id) != key)) {
        // Reached when the output is no single well-formed record, or when an id was asked for and
        // a different one came back. Neither may be turned into a SID.
        answer.error = ERROR_UNEXP_NET_ERR;
        answer.message =
            QStringLiteral(
                "Der Computer \"%1\" hat die Kontenabfrage nicht in der erwarteten Form beantwortet.")
                .arg(computer);
    } else if (!byId && decodeFileName(answer.name) != key) {
        // getent takes a number for an id: "0" finds root, which is no
        // account named "0". Only the account asked for counts.
        answer.error = ERROR_NONE_MAPPED;
    }
    // A name parsed from an answer that was then refused must not linger in the cache. The missing
    // account is remembered as well: one created just afterwards shows up after ten minutes or
    // after clearAccountLookupCache.
    if (answer.error != 0 && answer.error != ERROR_NONE_MAPPED) answer.name.clear();
    remember(gAnswers, cacheKey, answer, kAnswerLifetime);
    return answer;
}

// Sets the message and the error together so that lastAccountLookupMessage fits the last error,
// and returns false so that callers can return its result directly.
bool failLookup(const RemoteAnswer& answer) {
    tLastLookupMessage = answer.message;
    setLastError(answer.error);
    return false;
}

// This computer's accounts of one kind, by name.
bool lookupLocalKind(const QString& name, AccountKind kind, QByteArray& sid, QString& domain) {
    // Only Any knows "Everyone" and falls back from users to groups. For User or Group the name is
    // looked up in that one database, so a user and a group with the same name can be told apart.
    if (kind == AccountKind::Any) return lookupAccountName(name, sid, domain);
    QString account = name;
    const qsizetype bs = account.indexOf(QLatin1Char('\\'));
    if (bs >= 0 && isLocalComputer(account.left(bs))) account = account.mid(bs + 1);
    if (account.isEmpty()) {
        setLastError(ERROR_NONE_MAPPED);
        return false;
    }
    const QByteArray bytes = encodeFileName(account);
    int rc;
    if (kind == AccountKind::User) {
        uid_t uid = 0;
        rc = userByName(bytes, uid);
        // The SID is written only after a hit; on a failure the caller's value stays as it was.
        if (rc == 0) sid = userSid(uid);
    } else {
        gid_t gid = 0;
        rc = groupByName(bytes, gid);
        if (rc == 0) sid = groupSid(gid);
    }
    if (rc == 0) {
        domain = localAccountDomain();
        return true;
    }
    if (rc > 0)
        setLastErrorFromErrno(rc);
    else
        setLastError(ERROR_NONE_MAPPED);
    return false;
}

} // namespace

// Deliberately strict, as the text comes from another computer and becomes an id.
// "backup:x:34:34:backup:/var/backups:/bin/sh" plus a newline has seven fields and gives "backup"
// and 34; a group such as "staff:x:50:" has four. The outputs are set only when each check has
// passed.
bool parseAccountRecord(const QByteArray& output, bool group, QByteArray& name, std::uint32_t& id) {
    // Exactly one line, and it must be complete: a missing newline points to an answer that was
    // cut off, and a second one to extra output such as a greeting.
    if (!output.endsWith('\n') || output.count('\n') != 1 || output.contains('\r') || output.contains('\0'))
        return false;
    const QList<QByteArray> fields = output.left(output.size() - 1).split(':');
    if (fields.size() != (group ? 4 : 7)) return false;
    const QByteArray& n = fields.at(0);
    if (n.isEmpty()) return false;
    for (char c : n)
        if (std::uint8_t(c) < 0x20 || c == 0x7F) return false;
    const QByteArray& number = fields.at(2);
    // Ten digits are enough for any 32-bit number and can't overflow the 64-bit sum below. Leading
    // zeros are refused so that a number has one spelling, while a single "0" passes.
    if (number.isEmpty() || number.size() > 10 || (number.size() > 1 && number.at(0) == '0')) return false;
    std::uint64_t v = 0;
    for (char c : number) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + std::uint64_t(c - '0');
    }
    // 4294967295 is the "no id" of chown and never an account's.
    if (v >= 0xFFFFFFFFull) return false;
    name = n;
    id = std::uint32_t(v);
    return true;
}

bool lookupAccountNameOn(const QString& computer, const QString& name, QByteArray& sid, QString& domain,
                         AccountKind kind) {
    // Cleared first, so that a message from an earlier lookup isn't shown for this one; local
    // failures and unknown names leave it empty.
    tLastLookupMessage.clear();
    if (isLocalComputer(computer)) return lookupLocalKind(name, kind, sid, domain);
    const QString there = bareComputer(computer);
    QString account = name;
    const qsizetype bs = account.indexOf(QLatin1Char('\\'));
    // "server\name" asked of that same server becomes "name". With a foreign prefix the backslash
    // stays, and the whole text is sent as the key.
    if (bs >= 0 && namesComputer(account.left(bs), there)) account = account.mid(bs + 1);
    if (!askableName(account)) {
        setLastError(ERROR_NONE_MAPPED);
        return false;
    }
    if (kind == AccountKind::Any && account.compare(QLatin1String("Everyone"), Qt::CaseInsensitive) == 0) {
        sid = everyoneSid();
        domain.clear();
        return true;
    }
    // Asks for the user first and then for the group, as the local lookup does; a kind given by
    // the caller skips the other database. For Any, a group thus costs two remote questions,
    // unless the answers are remembered.
    for (const bool group : {false, true}) {
        if ((group && kind == AccountKind::User) || (!group && kind == AccountKind::Group)) continue;
        const RemoteAnswer a = askGetent(there, group, account, false);
        // Only "no such account" leads on to the next database. Other errors end the search, since
        // a group found after a failed user query might be the wrong account.
        if (a.error == ERROR_NONE_MAPPED) continue;
        if (a.error != 0) return failLookup(a);
        sid = group ? groupSid(gid_t(a.id)) : userSid(uid_t(a.id));
        domain = remoteDomain(there);
        return true;
    }
    setLastError(ERROR_NONE_MAPPED);
    return false;
}

bool lookupAccountSidOn(const QString& computer, const QByteArray& sid, QString& name, QString& domain) {
    tLastLookupMessage.clear();
    if (isLocalComputer(computer)) return lookupAccountSid(sid, name, domain);
    if (sid == everyoneSid()) {
        name = QStringLiteral("Everyone");
        domain.clear();
        return true;
    }
    const QString there = bareComputer(computer);
    uid_t uid;
    gid_t gid;
    // Starts with error 0, so each of the three branches below has to decide the outcome. A SID
    // that is neither user nor group fails without the computer being asked.
    RemoteAnswer a;
    if (sidToUid(sid, uid))
        a = askGetent(there, false, QString::number(uid), true);
    else if (sidToGid(sid, gid))
        a = askGetent(there, true, QString::number(gid), true);
    else
        a.error = ERROR_NONE_MAPPED;
    if (a.error != 0) return failLookup(a);
    name = decodeFileName(a.name);
    domain = remoteDomain(there);
    return true;
}

QString lastAccountLookupMessage() {
    return tLastLookupMessage;
}

// Makes the next lookups ask again, for example after accounts were changed. A question already
// under way on another thread still stores its answer afterwards.
void clearAccountLookupCache() {
    QMutexLocker lock(&gLookupLock);
    gAnswers.clear();
    gUnreachable.clear();
}

namespace {

// The machine's account rights: one "SID right" per line in a machine
// record, so that a service running as an account can read its own right;
// only root may change it. Rights that an older version kept in root's
// machine key store still count until they are removed.
const QString kRightsRecord = QStringLiteral("accountrights");
// Ten seconds for another process to finish its change; after that changeRight fails instead of
// writing without the lock.
constexpr int kRightsLockWaitMs = 10000;

using RightLines = QList<QByteArray>;

// The flag separates "no rights granted" from "couldn't be read", since both give an empty list.
// changeRight depends on it: rewriting the record after a failed read would wipe out the rights of
// the other accounts.
RightLines readRightLines(bool& readable) {
    RightLines lines;
    readable = false;
    const QString path = machineRecordPath(kRightsRecord);
    // Whoever could change the record could grant any right.
    if (!checkTrustedPath(path).trusted) return lines;
    QByteArray content;
    switch (readMachineRecord(kRightsRecord, content)) {
    case ReadResult::Ok:
        break;
    // No record yet is an ordinary state: nobody has been granted anything, and the first grant
    // may create it.
    case ReadResult::Missing:
        readable = true;
        return lines;
    case ReadResult::Failed:
        return lines;
    }
    readable = true;
    // Blank lines are skipped, among them the empty piece after the final newline that changeRight
    // writes. Trimming lets the comparison with rightLine work despite stray spaces at the ends.
    for (const QByteArray& line : content.split('\n'))
        if (!line.trimmed().isEmpty()) lines.append(line.trimmed());
    return lines;
}

// Yields, for instance, "S-1-22-1-1000 SomeRight". Rights are found by comparing whole lines, so
// reading and writing must both use this form.
QByteArray rightLine(const QByteArray& sid, const QByteArray& right) {
    return sidToString(sid).toLatin1() + ' ' + right;
}

// In the older store each right is an integer value under the account's key, and any number but 0
// means granted. A missing key or value means no.
bool legacyRight(const QByteArray& sid, const QByteArray& right) {
    RegistryKey key;
    std::int64_t v = 0;
    return key.open(RegRoot::LocalMachine, kRightsKey + '\\' + sidToString(sid).toLatin1(), false) &&
           key.readInteger(right, v) && v != 0;
}

// Adds (Grant) or removes the line under the record's lock.
bool changeRight(const QByteArray& sid, const QByteArray& right, bool Grant) {
    // A space or newline inside the right would break the form of one pair per line; a newline
    // could even smuggle in a line that grants something to another SID.
    if (!isValidSid(sid) || right.isEmpty() || right.contains(' ') || right.contains('\n')) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!ensureDir(machineDir(), 0755)) {
        // Gives the caller a reason when the call before left none.
        if (lastError() == ERROR_SUCCESS) setLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    UpdateLock lock;
    // Taken before the record is read. If two processes read first and then wrote in turn, the
    // second would undo the change of the first.
    if (!lock.acquire(machineRecordPath(kRightsRecord), kRightsLockWaitMs, Companion::Keep)) return false;
    bool readable = false;
    RightLines lines = readRightLines(readable);
    if (!readable) {
        if (lastError() == ERROR_SUCCESS) setLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    const QByteArray line = rightLine(sid, right);
    const bool had = lines.contains(line);
    if (Grant && !had) lines.append(line);
    if (!Grant) lines.removeAll(line);
    // Nothing to do: granting what is there (true, true) or removing what is absent (false, false)
    // succeeds without touching the file. In the two other cases the list has really changed.
    if (Grant == had) return true;
    // Sorting makes the content independent of the order of the grants. After the last right is
    // removed the record is a lone newline, which reads back as an empty list.
    std::sort(lines.begin(), lines.end());
    return writeMachineRecord(kRightsRecord, lines.join('\n') + '\n');
}

} // namespace

bool addAccountRight(const QByteArray& sid, const QByteArray& right) {
    return changeRight(sid, right, true);
}

bool removeAccountRight(const QByteArray& sid, const QByteArray& right) {
    // Both stores must be cleared, as accountHasRight accepts a right from either of them. The
    // record comes first; if that fails, the older store is left as it is.
    if (!changeRight(sid, right, false)) return false;
    RegistryKey key;
    if (!key.open(RegRoot::LocalMachine, kRightsKey + '\\' + sidToString(sid).toLatin1(), false))
        return lastError() == ERROR_FILE_NOT_FOUND || lastError() == ERROR_ACCESS_DENIED;
    // An older key without this value has nothing to remove, so the request is already fulfilled.
    if (!key.valueExists(right)) return true;
    return key.deleteValue(right);
}

bool accountHasRight(const QByteArray& sid, const QByteArray& right) {
    if (!isValidSid(sid)) return false;
    bool readable = false;
    // The flag is not evaluated here: an unreadable record gives an empty list and so grants
    // nothing, and the older store then decides. A failed read is therefore not distinguishable
    // from a missing right for the caller.
    if (readRightLines(readable).contains(rightLine(sid, right))) return true;
    return legacyRight(sid, right);
}

} // namespace platform
