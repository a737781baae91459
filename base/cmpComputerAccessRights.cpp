#include "base/cmpComputerAccessRights.h"

#include "platform/Accounts.h"
#include "platform/ErrorCodes.h"

namespace cmpComputerAccessRights {

namespace {

[[noreturn]] void raise(std::uint32_t code) {
    platform::setLastError(code);
    throw EOSError(QStringLiteral("Systemfehler. Code: %1.\r\n%2").arg(code).arg(platform::errorText(code)),
                   code);
}

} // namespace

void TComputerAccessRights::SetAccountRight(const QByteArray& SystemName, const QByteArray& AccountName,
                                            const QByteArray& Right, bool Remove) {
    if (!platform::isLocalComputer(QString::fromUtf8(SystemName))) raise(platform::ERROR_BAD_NETPATH);
    QByteArray sid;
    QString domain;
    if (!platform::lookupAccountName(QString::fromUtf8(AccountName), sid, domain))
        raise(platform::lastError());
    if (!platform::isLocalComputer(QString::fromUtf8(Computer))) raise(platform::ERROR_BAD_NETPATH);
    const bool ok = Remove ? platform::removeAccountRight(sid, Right) : platform::addAccountRight(sid, Right);
    if (!ok) raise(platform::lastError() ? platform::lastError() : platform::ERROR_ACCESS_DENIED);
}

} // namespace cmpComputerAccessRights
