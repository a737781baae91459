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

// Account rights ("SeServiceLogonRight") of this machine, kept in the machine
// key store for the service manager. The account is given by SID. False with
// the last error when the store cannot be written.
bool addAccountRight(const QByteArray& sid, const QByteArray& right);
bool removeAccountRight(const QByteArray& sid, const QByteArray& right);
bool accountHasRight(const QByteArray& sid, const QByteArray& right);

} // namespace platform
