#include "platform/Accounts.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Registry.h"
#include "platform/Volumes.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// S-<1>-<authority>-<sub>...
QByteArray makeSid(std::uint64_t authority, std::initializer_list<std::uint32_t> subs) {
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

std::uint64_t authorityOf(const QByteArray& sid) {
    std::uint64_t a = 0;
    for (int i = 2; i < 8; ++i)
        a = (a << 8) | std::uint8_t(sid.at(i));
    return a;
}

std::uint32_t subAuthority(const QByteArray& sid, int index) {
    const int at = 8 + 4 * index;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | std::uint8_t(sid.at(at + i));
    return v;
}

bool unixSid(const QByteArray& sid, std::uint32_t kind, std::uint32_t& id) {
    if (!isValidSid(sid) || sid.at(1) != 2 || authorityOf(sid) != 22 || subAuthority(sid, 0) != kind)
        return false;
    id = subAuthority(sid, 1);
    return true;
}

std::vector<char> lookupBuffer() {
    long n = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    return std::vector<char>(n > 0 ? std::size_t(n) : 16384);
}

// 0 found, -1 not found, else errno.
int userByName(const QByteArray& name, uid_t& uid) {
    std::vector<char> buf = lookupBuffer();
    for (;;) {
        passwd pw, *res = nullptr;
        const int rc = ::getpwnam_r(name.constData(), &pw, buf.data(), buf.size(), &res);
        if (rc == ERANGE) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc != 0 && rc != ENOENT && rc != ESRCH) return rc;
        if (!res) return -1;
        uid = pw.pw_uid;
        return 0;
    }
}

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

const QByteArray kRightsKey = QByteArrayLiteral("Security\\AccountRights");

} // namespace

QByteArray userSid(uid_t uid) {
    return makeSid(22, {1u, std::uint32_t(uid)});
}

QByteArray groupSid(gid_t gid) {
    return makeSid(22, {2u, std::uint32_t(gid)});
}

QByteArray everyoneSid() {
    return makeSid(1, {0u});
}

bool isValidSid(const QByteArray& sid) {
    if (sid.size() < 8 || sid.at(0) != 1) return false;
    const int count = std::uint8_t(sid.at(1));
    return count <= 15 && sid.size() >= 8 + 4 * count;
}

int sidLength(const QByteArray& sid) {
    return isValidSid(sid) ? 8 + 4 * std::uint8_t(sid.at(1)) : 0;
}

QString sidToString(const QByteArray& sid) {
    if (!isValidSid(sid)) return QString();
    QString s = QStringLiteral("S-1-") + QString::number(authorityOf(sid));
    for (int i = 0; i < std::uint8_t(sid.at(1)); ++i)
        s += QLatin1Char('-') + QString::number(subAuthority(sid, i));
    return s;
}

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
    QString c = computer;
    while (c.startsWith(QLatin1Char('/')) || c.startsWith(QLatin1Char('\\')))
        c.remove(0, 1);
    if (c.isEmpty() || c == QLatin1String(".") ||
        c.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    return c.compare(hostName(), Qt::CaseInsensitive) == 0;
}

bool lookupAccountName(const QString& name, QByteArray& sid, QString& domain) {
    QString account = name;
    const qsizetype bs = account.indexOf(QLatin1Char('\\'));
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
    int rc = userByName(bytes, uid);
    if (rc == 0) {
        sid = userSid(uid);
        domain = localAccountDomain();
        return true;
    }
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
    if ((sidToUid(sid, uid) && userName(uid, found)) || (sidToGid(sid, gid) && groupName(gid, found))) {
        name = found;
        domain = localAccountDomain();
        return true;
    }
    setLastError(ERROR_NONE_MAPPED);
    return false;
}

bool addAccountRight(const QByteArray& sid, const QByteArray& right) {
    if (!isValidSid(sid)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    RegistryKey key;
    if (!key.open(RegRoot::LocalMachine, kRightsKey + '\\' + sidToString(sid).toLatin1(), true)) return false;
    return key.writeInteger(right, 1);
}

bool removeAccountRight(const QByteArray& sid, const QByteArray& right) {
    if (!isValidSid(sid)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    RegistryKey key;
    if (!key.open(RegRoot::LocalMachine, kRightsKey + '\\' + sidToString(sid).toLatin1(), false))
        return lastError() == ERROR_FILE_NOT_FOUND;
    if (!key.valueExists(right)) return true;
    return key.deleteValue(right);
}

bool accountHasRight(const QByteArray& sid, const QByteArray& right) {
    if (!isValidSid(sid)) return false;
    RegistryKey key;
    std::int64_t v = 0;
    return key.open(RegRoot::LocalMachine, kRightsKey + '\\' + sidToString(sid).toLatin1(), false) &&
           key.readInteger(right, v) && v != 0;
}

} // namespace platform
