/*
 * Carries out share requests by handing them to the platform's share functions and returning their
 * result codes unchanged. A request about this machine must first bind its entry point; routines
 * that take a level and a buffer then check both and convert between SHARE_INFO_502 and
 * platform::ShareInfo. A listing leaves as a heap array whose address is kept in a mutex-guarded
 * set. NetApiBufferFree looks there before it deletes, so a non-empty listing has to be given back
 * through it once.
 */
#include "base/LM.h"

#include "platform/ErrorCodes.h"
#include "platform/RemoteComputer.h"
#include "platform/Shares.h"

#include <QMutex>
#include <QMutexLocker>
#include <set>

namespace LM {

namespace {

// Null means not bound yet. Each routine has its own pointer, so the share tool is looked for
// until that routine's first success and not afterwards.
void* shareAddEntry = nullptr;
void* shareEnumEntry = nullptr;
void* shareSetInfoEntry = nullptr;
void* shareDelEntry = nullptr;
void* bufferFreeEntry = nullptr;

// Buffers handed out by NetShareEnum; only those are freed.
QMutex buffersLock;
std::set<void*> buffers;

// Permissions, use counts, password and the reserved field have no counterpart in ShareInfo and
// are dropped here.
platform::ShareInfo toShare(const SHARE_INFO_502& s) {
    platform::ShareInfo i;
    i.name = s.shi502_netname;
    i.type = s.shi502_type;
    i.remark = s.shi502_remark;
    i.path = s.shi502_path;
    i.acl = s.shi502_security_descriptor;
    return i;
}

// Fields not set here keep the struct's defaults, for instance shi502_max_uses stays 0xFFFFFFFF.
SHARE_INFO_502 fromShare(const platform::ShareInfo& i) {
    SHARE_INFO_502 s;
    s.shi502_netname = i.name;
    s.shi502_type = i.type;
    s.shi502_remark = i.remark;
    s.shi502_path = i.path;
    s.shi502_security_descriptor = i.acl;
    return s;
}

// Another computer's shares are changed with its own tool, so this machine's
// need not be installed for them.
bool bound(void*& EntryPoint, const char* Name, const QString& ServerName) {
    return !platform::isThisComputer(ServerName) || BindNetApi(EntryPoint, Name);
}

} // namespace

bool BindNetApi(void*& EntryPoint, const char* Name) {
    (void)Name;
    if (EntryPoint) return true;
    if (!platform::sharesAvailable()) return false;
    // The address serves purely as a non-null mark; the routines here call the platform functions
    // directly, not through it.
    EntryPoint = reinterpret_cast<void*>(&platform::sharesAvailable);
    return true;
}

void FreeNetApi() {}

NET_API_STATUS NetShareAdd(const QString& ServerName, std::uint32_t Level, std::uint8_t* Buf,
                           std::uint32_t* ParmErr) {
    if (ParmErr) *ParmErr = 0;
    if (!bound(shareAddEntry, "NetShareAdd", ServerName)) return platform::ERROR_CALL_NOT_IMPLEMENTED;
    if (Level != 502) return ERROR_INVALID_LEVEL;
    if (!Buf) return platform::ERROR_INVALID_PARAMETER;
    return platform::addShare(ServerName, toShare(*reinterpret_cast<const SHARE_INFO_502*>(Buf)));
}

NET_API_STATUS NetShareEnum(const QString& ServerName, std::uint32_t Level, std::uint8_t** BufPtr,
                            std::uint32_t, std::uint32_t* EntriesRead, std::uint32_t* TotalEntries,
                            std::uint32_t* ResumeHandle) {
    // Outputs are cleared before the first check, so a caller that ignores an error code finds a
    // null buffer and zero counts.
    if (BufPtr) *BufPtr = nullptr;
    if (EntriesRead) *EntriesRead = 0;
    if (TotalEntries) *TotalEntries = 0;
    if (!bound(shareEnumEntry, "NetShareEnum", ServerName)) return platform::ERROR_CALL_NOT_IMPLEMENTED;
    if (Level != 502) return ERROR_INVALID_LEVEL;
    if (!BufPtr) return platform::ERROR_INVALID_PARAMETER;
    QList<platform::ShareInfo> shares;
    const std::uint32_t rc = platform::listShares(ServerName, shares);
    if (rc != 0) return rc;
    // The whole list is delivered in one call: nothing is left to resume, the preferred length is
    // ignored, and both counts are equal.
    if (ResumeHandle) *ResumeHandle = 0;
    if (EntriesRead) *EntriesRead = std::uint32_t(shares.size());
    if (TotalEntries) *TotalEntries = std::uint32_t(shares.size());
    // No shares is a success with a null buffer, which NetApiBufferFree accepts.
    if (shares.isEmpty()) return 0;
    SHARE_INFO_502* array = new SHARE_INFO_502[shares.size()];
    for (qsizetype i = 0; i < shares.size(); ++i)
        array[i] = fromShare(shares.at(i));
    {
        QMutexLocker l(&buffersLock);
        buffers.insert(array);
    }
    *BufPtr = reinterpret_cast<std::uint8_t*>(array);
    return 0;
}

NET_API_STATUS NetShareSetInfo(const QString& ServerName, const QString& NetName, std::uint32_t Level,
                               std::uint8_t* Buf, std::uint32_t* ParmErr) {
    if (ParmErr) *ParmErr = 0;
    if (!bound(shareSetInfoEntry, "NetShareSetInfo", ServerName)) return platform::ERROR_CALL_NOT_IMPLEMENTED;
    if (Level != 502) return ERROR_INVALID_LEVEL;
    if (!Buf) return platform::ERROR_INVALID_PARAMETER;
    return platform::updateShare(ServerName, NetName, toShare(*reinterpret_cast<const SHARE_INFO_502*>(Buf)));
}

NET_API_STATUS NetShareDel(const QString& ServerName, const QString& NetName, std::uint32_t) {
    if (!bound(shareDelEntry, "NetShareDel", ServerName)) return platform::ERROR_CALL_NOT_IMPLEMENTED;
    return platform::deleteShare(ServerName, NetName);
}

NET_API_STATUS NetApiBufferFree(void* Buffer) {
    if (!Buffer) return 0;
    {
        QMutexLocker l(&buffersLock);
        // Erasing tests and unregisters in one step under the lock, so of two calls with the same
        // pointer just one reaches the delete; the other gets ERROR_INVALID_PARAMETER.
        if (buffers.erase(Buffer) == 0) return platform::ERROR_INVALID_PARAMETER;
    }
    // The cast restores the type used with new[], which delete[] needs to destroy the QString
    // members.
    delete[] static_cast<SHARE_INFO_502*>(Buffer);
    (void)bufferFreeEntry;
    return 0;
}

} // namespace LM
