#pragma once
// Share functions of the network management library. On this system they
// drive Samba user shares (platform/Shares.h); where Samba's tools are not
// installed the entry points cannot be bound and every routine returns 120
// (ERROR_CALL_NOT_IMPLEMENTED) for this machine. Another computer's shares
// need only its own tools (and answer 120 where it cannot be reached).
#include <QString>
#include <cstdint>

namespace LM {

using NET_API_STATUS = std::uint32_t;

inline constexpr std::uint32_t ERROR_INVALID_LEVEL = 124;
inline constexpr std::uint32_t MAX_PREFERRED_LENGTH = 0xFFFFFFFF;
inline constexpr std::uint32_t STYPE_DISKTREE = 0;

// One share as the level-502 functions describe it. The security
// descriptor is the share's access list by account name, as the share
// service keeps it ("Everyone:R,HOST\user:F"); no numeric account id is
// ever carried to another machine.
struct SHARE_INFO_502 {
    QString shi502_netname;
    std::uint32_t shi502_type = STYPE_DISKTREE;
    QString shi502_remark;
    std::uint32_t shi502_permissions = 0;
    std::uint32_t shi502_max_uses = 0xFFFFFFFF;
    std::uint32_t shi502_current_uses = 0;
    QString shi502_path;
    QString shi502_passwd;
    std::uint32_t shi502_reserved = 0;
    QString shi502_security_descriptor;
};

// True when EntryPoint is bound (at once when it already was); otherwise
// looks for the share tool (a missing one is looked for again next time)
// and marks EntryPoint bound when it is there. Not guarded: the first
// thread that asks binds.
bool BindNetApi(void*& EntryPoint, const char* Name);
// Nothing to free on this system; kept for the program's end.
void FreeNetApi();

// Level 502 only (others: ERROR_INVALID_LEVEL). Buf of NetShareAdd and
// NetShareSetInfo points to one SHARE_INFO_502; NetShareEnum returns an
// array of them in *BufPtr (nullptr when empty), freed with NetApiBufferFree.
NET_API_STATUS NetShareAdd(const QString& ServerName, std::uint32_t Level, std::uint8_t* Buf,
                           std::uint32_t* ParmErr);
NET_API_STATUS NetShareEnum(const QString& ServerName, std::uint32_t Level, std::uint8_t** BufPtr,
                            std::uint32_t PrefMaxLen, std::uint32_t* EntriesRead, std::uint32_t* TotalEntries,
                            std::uint32_t* ResumeHandle);
NET_API_STATUS NetShareSetInfo(const QString& ServerName, const QString& NetName, std::uint32_t Level,
                               std::uint8_t* Buf, std::uint32_t* ParmErr);
NET_API_STATUS NetShareDel(const QString& ServerName, const QString& NetName, std::uint32_t Reserved);
NET_API_STATUS NetApiBufferFree(void* Buffer);

} // namespace LM
