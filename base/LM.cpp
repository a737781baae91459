#include "base/LM.h"

#include "platform/ErrorCodes.h"

namespace LM {

// No share back-end is available on this platform yet, so no entry point
// ever binds and every share routine reports "not implemented".
bool BindNetApi(void*& EntryPoint, const char* Name) {
    (void)Name;
    return EntryPoint != nullptr;
}

void FreeNetApi() {}

namespace {

void* shareAddEntry = nullptr;
void* shareEnumEntry = nullptr;
void* shareSetInfoEntry = nullptr;
void* shareDelEntry = nullptr;
void* bufferFreeEntry = nullptr;

} // namespace

NET_API_STATUS NetShareAdd(const QString&, std::uint32_t, std::uint8_t*, std::uint32_t*) {
    BindNetApi(shareAddEntry, "NetShareAdd");
    return platform::ERROR_CALL_NOT_IMPLEMENTED;
}

NET_API_STATUS NetShareEnum(const QString&, std::uint32_t, std::uint8_t** BufPtr, std::uint32_t,
                            std::uint32_t* EntriesRead, std::uint32_t* TotalEntries, std::uint32_t*) {
    if (BufPtr) *BufPtr = nullptr;
    if (EntriesRead) *EntriesRead = 0;
    if (TotalEntries) *TotalEntries = 0;
    BindNetApi(shareEnumEntry, "NetShareEnum");
    return platform::ERROR_CALL_NOT_IMPLEMENTED;
}

NET_API_STATUS NetShareSetInfo(const QString&, const QString&, std::uint32_t, std::uint8_t*, std::uint32_t*) {
    BindNetApi(shareSetInfoEntry, "NetShareSetInfo");
    return platform::ERROR_CALL_NOT_IMPLEMENTED;
}

NET_API_STATUS NetShareDel(const QString&, const QString&, std::uint32_t) {
    BindNetApi(shareDelEntry, "NetShareDel");
    return platform::ERROR_CALL_NOT_IMPLEMENTED;
}

NET_API_STATUS NetApiBufferFree(void*) {
    BindNetApi(bufferFreeEntry, "NetApiBufferFree");
    return platform::ERROR_CALL_NOT_IMPLEMENTED;
}

} // namespace LM
