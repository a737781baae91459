/*
 * Turns failures of the account calls into plain results: a caught exception becomes false, a
 * failed lookup becomes an empty SID with its error code kept per thread.
 */
#include "base/KrSecurityUtils.h"

#include "base/RunLogHook.h"
#include "base/cmpComputerAccessRights.h"
#include "platform/Accounts.h"
#include "platform/ErrorCodes.h"

namespace KrSecurityUtils {

std::atomic<bool> LogSecurity{false};
thread_local std::uint32_t LastLookupError = 0;

bool GrantServiceLogonRight(const QString& SystemName, const QString& AccountName) {
    try {
        cmpComputerAccessRights::TComputerAccessRights rights;
        rights.SetAccountRight(SystemName.toUtf8(), AccountName.toUtf8(), platform::ServiceLogonRight, false);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QByteArray GetAccountSid(const QString& Domain, const QString& Account, const QString& Computer) {
    const QString name = Domain.isEmpty() ? Account : Domain + QLatin1Char('\\') + Account;
    QByteArray sid;
    QString domain;
    // Another computer's accounts are looked up there; the SID then holds
    // that computer's id.
    const bool ok = platform::lookupAccountNameOn(Computer, name, sid, domain);
    if (!ok) {
        // Taken first, before a later call can change the thread's last error.
        LastLookupError = platform::lastError();
        sid.clear();
    }
    // A success does not reset LastLookupError, so a line with OK=TRUE can show the code of an
    // earlier failure on this thread, or 0.
    if (LogSecurity.load())
        RunLogHook::WriteRunLog("Looking for " + name.toUtf8() + ", OK=" + (ok ? "TRUE" : "FALSE") +
                                " result code=" + QByteArray::number(LastLookupError));
    return sid;
}

} // namespace KrSecurityUtils
