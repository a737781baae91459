/*
 * Resolves libcurl's entry points from the shared library at run time and forwards calls through
 * the resulting table. Load does the work once per process and keeps both the outcome and the
 * error text, so a failed load is not tried again.
 */
#include "remote/http/CurlLibrary.h"

#include "platform/ProgramModule.h"

#include <mutex>

namespace CurlLibrary {

namespace {

TCalls calls{};
QString loadError;

template <class F> bool bind(F& Target, const char* Name) {
    Target = reinterpret_cast<F>(platform::systemLibrarySymbol(TMX_CURL_SONAME, Name, loadError));
    return Target != nullptr;
}

// The chain stops at the first symbol that cannot be found, so loadError still holds the reason
// for that one when the library name is put in front.
bool loadOnce() {
    CURLcode (*globalInit)(long) = nullptr;
    if (!bind(globalInit, "curl_global_init") || !bind(calls.EasyInit, "curl_easy_init") ||
        !bind(calls.EasyCleanup, "curl_easy_cleanup") || !bind(calls.EasySetopt, "curl_easy_setopt") ||
        !bind(calls.EasyPerform, "curl_easy_perform") || !bind(calls.EasyGetinfo, "curl_easy_getinfo") ||
        !bind(calls.EasyStrerror, "curl_easy_strerror") || !bind(calls.SlistAppend, "curl_slist_append") ||
        !bind(calls.SlistFreeAll, "curl_slist_free_all")) {
        loadError = QStringLiteral(TMX_CURL_SONAME) + QStringLiteral(": ") + loadError;
        return false;
    }
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        loadError = QStringLiteral(TMX_CURL_SONAME) + QStringLiteral(": curl_global_init failed");
        return false;
    }
    return true;
}

} // namespace

bool Load(QString& Error) {
    static std::once_flag once;
    static bool loaded = false;
    // Threads that arrive during the first load wait here, so none of them sees a half-filled
    // table.
    std::call_once(once, [] { loaded = loadOnce(); });
    if (!loaded) Error = loadError;
    return loaded;
}

const TCalls& Calls() {
    return calls;
}

CURL* EasyInit() {
    QString error;
    return Load(error) ? calls.EasyInit() : nullptr;
}

void EasyCleanup(CURL* Handle) {
    if (Handle) calls.EasyCleanup(Handle);
}

// Calls through the table unchecked: a non-null handle from EasyInit means the load succeeded.
CURLcode EasyPerform(CURL* Handle) {
    return calls.EasyPerform(Handle);
}

const char* EasyStrerror(CURLcode Code) {
    return calls.EasyStrerror ? calls.EasyStrerror(Code) : "libcurl not loaded";
}

curl_slist* SlistAppend(curl_slist* List, const char* Text) {
    return calls.SlistAppend(List, Text);
}

void SlistFreeAll(curl_slist* List) {
    if (List) calls.SlistFreeAll(List);
}

} // namespace CurlLibrary
