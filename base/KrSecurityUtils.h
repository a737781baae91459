#pragma once
// Account services of the security code and the service installation:
// the SID of an account and the right to log on as a service.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>

namespace KrSecurityUtils {

// Detailed security lines in the run log (command-line switch "/LOGSEC").
extern std::atomic<bool> LogSecurity;

// Error of the calling thread's last failed account lookup by name.
extern thread_local std::uint32_t LastLookupError;

// Grants AccountName (as looked up on SystemName) the right
// "SeServiceLogonRight" on this machine. False when the account does not
// exist, a computer cannot be reached or the right cannot be stored; the
// reason stays in the thread's last error.
bool GrantServiceLogonRight(const QString& SystemName, const QString& AccountName);

// The binary SID of Domain\Account (Account alone for an empty Domain) on
// Computer (empty: this machine; another computer's SID holds that
// computer's id); empty when not found, with the cause in LastLookupError
// (and, when the computer could not be asked, its text in
// platform::lastAccountLookupMessage()).
QByteArray GetAccountSid(const QString& Domain, const QString& Account, const QString& Computer);

} // namespace KrSecurityUtils
