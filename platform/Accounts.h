#pragma once
// Accounts of this machine by name, and security identifiers in the binary
// layout the callers were written for (revision, count, 48-bit authority,
// 32-bit sub-authorities). A user is written S-1-22-1-<uid>, a group
// S-1-22-2-<gid>, as Samba writes Unix accounts; S-1-1-0 is Everyone.
// Lookups go by name, so no numeric id of another machine is ever taken as
// one of this machine.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <sys/types.h>

namespace platform {

// Binary SIDs.
QByteArray userSid(uid_t uid);
QByteArray groupSid(gid_t gid);
QByteArray everyoneSid();
bool isValidSid(const QByteArray& sid);
// Bytes of a valid SID (8 + 4 per sub-authority); 0 for an invalid one.
int sidLength(const QByteArray& sid);
// "S-1-22-1-1000"; empty for an invalid SID.
QString sidToString(const QByteArray& sid);
// The uid or gid a Unix account SID stands for.
bool sidToUid(const QByteArray& sid, uid_t& uid);
bool sidToGid(const QByteArray& sid, gid_t& gid);

// The domain name of this machine's own accounts: its host name.
QString localAccountDomain();

// True for an empty computer name or one naming this machine ("//name" or
// "name", without regard to case).
bool isLocalComputer(const QString& computer);

// Finds a user, else a group, by name on this machine. `name` may carry a
// domain ("DOMAIN\name"): this machine's domain is dropped, another one
// stays part of the name looked up. False with the thread's last error
// 1332 (no such account) or the lookup's own error.
bool lookupAccountName(const QString& name, QByteArray& sid, QString& domain);
// Name and domain of a SID of this machine. False with last error 1332.
bool lookupAccountSid(const QByteArray& sid, QString& name, QString& domain);

// Accounts of a computer given by name (platform/RemoteComputer.h): this
// computer's own are looked up as above; another computer's there, with
// "getent passwd|group" over ssh, the name or number passed as one quoted
// argument and the answer read strictly (one record, the asked name or id,
// numeric ids). A SID found on another computer holds that computer's uid or
// gid and names nothing on this one. Answers are remembered for some
// minutes and a computer that cannot be reached for one, so that copying
// many files asks each account and computer once.
enum class AccountKind { Any, User, Group };
// Any finds a user, else a group. A domain part ("DOMAIN\name") naming the
// computer itself is dropped, as above. False with the last error: 1332
// (no such account there), or why the computer could not be asked (53, 5,
// 123, 1460, ...; see lastAccountLookupMessage).
bool lookupAccountNameOn(const QString& computer, const QString& name, QByteArray& sid, QString& domain,
                         AccountKind kind = AccountKind::Any);
// Name and domain of a SID of that computer. False with the last error as
// above.
bool lookupAccountSidOn(const QString& computer, const QByteArray& sid, QString& name, QString& domain);
// The German text of the calling thread's last look-up on another computer
// that could not be made (naming the computer and the cause); empty after a
// look-up that got an answer, found or not.
QString lastAccountLookupMessage();
// Forgets the remembered answers (tests; after accounts were changed).
void clearAccountLookupCache();

// One line of "getent passwd" (Group false) or "getent group" output, read
// strictly: exactly one newline-terminated record with the field count of
// its database, a non-empty name and a decimal id below 4294967295. False
// for anything else.
bool parseAccountRecord(const QByteArray& output, bool group, QByteArray& name, std::uint32_t& id);

// Account rights ("SeServiceLogonRight") of this machine, given by SID. They
// are kept in a machine record that every account can read (a service
// running as an account checks its own right) and only root can change; a
// record that fails the trust rule grants nothing. False with the last error
// when the record cannot be changed.
bool addAccountRight(const QByteArray& sid, const QByteArray& right);
// The right to run as a service.
inline constexpr char ServiceLogonRight[] = "SeServiceLogonRight";
bool removeAccountRight(const QByteArray& sid, const QByteArray& right);
bool accountHasRight(const QByteArray& sid, const QByteArray& right);

} // namespace platform
