#pragma once
// libcurl, loaded the first time a process makes an HTTP, WebDAV, S3 or mail
// transfer. Linked into the program, it and the two dozen libraries it
// brings were loaded and relocated by every start, which cost runs that
// never leave the local disk more than everything else they do at start.
// The calls mirror libcurl's own of the same names.
#include <QString>

#include <curl/curl.h>

#include <type_traits>

namespace CurlLibrary {

// Loads the library and sets it up for the process, once; false with Error
// saying why when it cannot be loaded (the same answer on every call).
bool Load(QString& Error);

struct TCalls {
    CURL* (*EasyInit)();
    void (*EasyCleanup)(CURL*);
    CURLcode (*EasySetopt)(CURL*, CURLoption, ...);
    CURLcode (*EasyPerform)(CURL*);
    CURLcode (*EasyGetinfo)(CURL*, CURLINFO, ...);
    const char* (*EasyStrerror)(CURLcode);
    curl_slist* (*SlistAppend)(curl_slist*, const char*);
    void (*SlistFreeAll)(curl_slist*);
};
// Valid once Load returned true.
const TCalls& Calls();

// Null when the library is not loaded (Load says why).
CURL* EasyInit();
void EasyCleanup(CURL* Handle);
template <class T> CURLcode EasySetopt(CURL* Handle, CURLoption Option, T Value) {
    // A number goes as the long (or the same-sized curl_off_t) libcurl reads.
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        static_assert(sizeof(long) == sizeof(curl_off_t));
        return Calls().EasySetopt(Handle, Option, static_cast<long>(Value));
    } else {
        return Calls().EasySetopt(Handle, Option, Value);
    }
}
CURLcode EasyPerform(CURL* Handle);
template <class T> CURLcode EasyGetinfo(CURL* Handle, CURLINFO Info, T* Value) {
    return Calls().EasyGetinfo(Handle, Info, Value);
}
const char* EasyStrerror(CURLcode Code);
curl_slist* SlistAppend(curl_slist* List, const char* Text);
void SlistFreeAll(curl_slist* List);

} // namespace CurlLibrary
