#pragma once
// File shares: Samba user shares, driven through `net usershare`, and the
// shares of Samba's own configuration (smb.conf and its registry part, read
// with `testparm -s` and `net conf list`), which are listed but never
// changed: creating and changing shares stays with user shares. This
// machine's are changed with its own tool (without it every call answers 120,
// not supported on this system); another computer's by running the same
// commands there through ssh (platform/RemoteComputer.h), with each argument
// quoted for its shell. A computer that cannot be reached that way, or that
// lacks the tool, answers 120 as well, and one that could not be reached is
// not asked again for a minute, so that a profile with many shares there
// does not wait for each of them.
#include <QList>
#include <QString>
#include <cstdint>

namespace platform {

// Status codes of the share functions beyond the Windows error numbers.
constexpr std::uint32_t NERR_UnknownDevDir = 2116;   // the shared folder does not exist
constexpr std::uint32_t NERR_DuplicateShare = 2118;  // a share of that name exists
constexpr std::uint32_t NERR_NetNameNotFound = 2310; // no share of that name

struct ShareInfo {
    QString name;
    std::uint32_t type = 0; // 0 = disk share; user shares are always disk shares
    QString remark;
    QString path;
    // The share's access list as `net usershare` writes it, by account name
    // ("Everyone:R,DOMAIN\user:F"); empty = Samba's default.
    QString acl;
    bool guestOk = false;
    // Defined in Samba's configuration: listed only, never changed here.
    bool configured = false;
};

// True when the share tool is installed.
bool sharesAvailable();
// The shares of `server` ("//name", a bare name or empty for this machine;
// see isThisComputer) in the tool's order; 0 or an error code.
std::uint32_t listShares(const QString& server, QList<ShareInfo>& shares);
// Adds a share; NERR_DuplicateShare when one of that name exists (a
// configured one included).
std::uint32_t addShare(const QString& server, const ShareInfo& share);
// Replaces an existing share's description; NERR_NetNameNotFound when none,
// ERROR_ACCESS_DENIED for a configured share (as deleteShare).
std::uint32_t updateShare(const QString& server, const QString& name, const ShareInfo& share);
std::uint32_t deleteShare(const QString& server, const QString& name);

// Why the calling thread's last share call on another computer answered 120
// (a German text naming the computer, for the log); empty when it did not.
QString lastShareMessage();

// The share tool to run instead of `net` from PATH (tests); empty restores
// the default.
//
// With TALLOWMERE_HOME set, TMX_TEST_SMB_CONF names the configuration file
// this machine's Samba tools read instead of the system's (tests).
void setShareTool(const QString& program);

} // namespace platform
