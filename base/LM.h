#pragma once
// Share functions of the network management library, bound by name at first
// use so that the program runs where the library is missing. Every routine
// returns the library's status, or 120 (ERROR_CALL_NOT_IMPLEMENTED) when its
// entry point cannot be bound.
#include <QString>
#include <cstdint>

namespace LM {

using NET_API_STATUS = std::uint32_t;

// True when EntryPoint is bound (at once when it already was); otherwise
// loads the library if needed (a failed load is tried again next time),
// looks Name up and stores the result in EntryPoint. Not guarded: the first
// thread that asks binds.
bool BindNetApi(void*& EntryPoint, const char* Name);
// Frees the library when it was loaded; called at program end.
void FreeNetApi();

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
