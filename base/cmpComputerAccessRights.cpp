#include "base/cmpComputerAccessRights.h"

#include "platform/Accounts.h"
#include "platform/ErrorCodes.h"

namespace cmpComputerAccessRights {

namespace {

[[noreturn]] void raise(std::uint32_t code) {
    // A computer that could not be asked has its own, more telling text.
    const QString reason = platform::lastAccountLookupMessage();
    platform::setLastError(code);
    throw EOSError(QStringLiteral("Systemfehler. Code: %1.\r\n%2")
                       .arg(QString::number(code), reason.isEmpty() ? platform::errorText(code) : reason),
                   code);
}

} // namespace

void TComputerAccessRights::SetAccountRight(const QByteArray& SystemName, const QByteArray& AccountName,
                                            const QByteArray& Right, bool Remove) {
    const QString system = QString::fromUtf8(SystemName);
    QByteArray sid;
    QString domain;
    if (!platform::lookupAccountNameOn(system, QString::fromUtf8(AccountName), sid, domain))
        raise(platform::lastError());
    if (!platform::isLocalComputer(QString::fromUtf8(Computer))) raise(platform::ERROR_BAD_NETPATH);
    if (!platform::isLocalComputer(system)) {
        // The policy holds this computer's accounts, and an id of the other
        // computer means nothing here: the account of the same name counts.
        QString name;
        uid_t uid;
        gid_t gid;
        const platform::AccountKind kind = platform::sidToUid(sid, uid)   ? platform::AccountKind::User
                                           : platform::sidToGid(sid, gid) ? platform::AccountKind::Group
                                                                          : platform::AccountKind::Any;
        if (!platform::lookupAccountSidOn(system, sid, name, domain) ||
            !platform::lookupAccountNameOn(QString(), name, sid, domain, kind))
            raise(platform::lastError());
    }
    const bool ok = Remove ? platform::removeAccountRight(sid, Right) : platform::addAccountRight(sid, Right);
    if (!ok) raise(platform::lastError() ? platform::lastError() : platform::ERROR_ACCESS_DENIED);
}

} // namespace cmpComputerAccessRights
