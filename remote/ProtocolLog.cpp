/*
 * Masks protocol lines and appends them to one log file, which Open creates and Close shuts. Write
 * tests logOn, sends the text through Mask and hands the result to appendLine. Mask reads a shared
 * list that TSecret objects fill and empty over their lifetime, so a secret has to be registered
 * before a line holding it is written. One mutex guards the descriptor and another the list, and
 * no function holds both at once.
 */
#include "remote/ProtocolLog.h"

#include "base/LogAppend.h"
#include "base/RunLogHook.h"
#include "platform/AppendFile.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/Locations.h"
#include "profile/SyncProfileBaseClass.h"
#include "remote/UrlHtmlUtils.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace ProtocolLog {

namespace {

std::mutex logMutex;
int logFd = -1;
std::atomic<bool> logOn{false};

// Secrets currently registered; a multiset, as two back-ends may hold the
// same password.
std::mutex secretMutex;
// Callers must hold secretMutex. The list stays sorted longest first, since Mask replaces in list
// order.
std::vector<QByteArray>& secrets() {
    static std::vector<QByteArray> s;
    return s;
}

void appendLine(const QByteArray& Masked) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (logFd < 0) return;
    LogAppend::KeepErrorState keep;
    platform::appendData(logFd, Masked + "\r\n");
}

bool isWordChar(char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_';
}

// Replaces what follows Marker (to the end of its line) wherever Marker
// starts a word, ignoring case.
void maskAfter(QByteArray& Text, const char* Marker) {
    const QByteArray marker(Marker);
    qsizetype from = 0;
    // Marker must be in capitals. QByteArray::toUpper changes ASCII letters only and keeps the
    // length, so offsets found here fit Text.
    QByteArray upper = Text.toUpper();
    for (;;) {
        const qsizetype at = upper.indexOf(marker, from);
        if (at < 0) return;
        from = at + marker.size();
        // "COMPASS x" is left alone, as "M" precedes the marker; the "-" in "Proxy-Authorization:"
        // lets that one match.
        if (at > 0 && isWordChar(Text.at(at - 1))) continue;
        qsizetype end = Text.indexOf('\n', from);
        if (end < 0) end = Text.size();
        if (end > from && Text.at(end - 1) == '\r') --end;
        // Keep the blanks after the marker, hide the value.
        while (from < end && Text.at(from) == ' ')
            ++from;
        if (from >= end) continue;
        if (Text.mid(from, end - from) == MaskText) continue;
        Text.replace(from, end - from, MaskText);
        from += MaskText.size();
        // "PASS abc" has grown from 8 to 13 bytes, so the old offsets no longer fit.
        upper = Text.toUpper();
    }
}

} // namespace

QString FileName() {
    return platform::stateDir() + QStringLiteral("/FTPLOG.TXT");
}

bool Open(const QByteArray& FirstLine) {
    // Frees an earlier descriptor and leaves the log off if a later step fails.
    Close();
    const QString dir = platform::stateDir();
    if (dir.isEmpty() || !platform::ensureDir(dir, 0700)) return false;
    // It may carry private data: ours alone, and each run starts it anew.
    platform::AppendOptions options;
    options.ownerOnly = true;
    options.truncate = true;
    const int fd = platform::openForAppend(FileName(), options);
    if (fd < 0) return false;
    {
        std::lock_guard<std::mutex> lock(logMutex);
        logFd = fd;
    }
    // Set after logFd and before the first Write, which would otherwise drop its line.
    logOn = true;
    QByteArray first = FirstLine;
    if (first.isEmpty()) {
        first = "FTP Log for Tallowmere";
        const QByteArray version = SyncProfileBaseClass::ProgramVersion();
        if (!version.isEmpty()) first += " v" + version;
    }
    Write(first);
    return true;
}

void Close() {
    // Cleared first: new writers turn back, and one already past the test gets the lock either
    // before the file closes or after, when it finds -1.
    logOn = false;
    std::lock_guard<std::mutex> lock(logMutex);
    if (logFd >= 0) platform::closeFile(logFd);
    logFd = -1;
}

bool IsOn() {
    return logOn.load();
}

void Write(const QByteArray& Line) {
    if (!logOn) return;
    appendLine(Mask(Line));
}

void Write(const QString& Line) {
    if (!logOn) return;
    // Must use the same encoding as the TSecret constructor, or a non-ASCII secret would not
    // match.
    appendLine(Mask(platform::encodeFileName(Line)));
}

QString BodyLine(const QString& What, std::int64_t Size) {
    return What + QStringLiteral(": ") + QString::number(Size) + QStringLiteral(" bytes");
}

void WriteRunLog(const QString& Line) {
    if (!RunLogHook::RunLogOpen()) return;
    RunLogHook::WriteRunLog(Mask(platform::encodeFileName(Line)));
}

QByteArray Mask(const QByteArray& Text) {
    QByteArray out = Text;
    {
        std::lock_guard<std::mutex> lock(secretMutex);
        // With "pass" and "password1" registered, the shorter one first would leave
        // "********word1".
        for (const QByteArray& s : secrets())
            if (out.contains(s)) out.replace(s, MaskText);
    }
    maskAfter(out, "PASS ");
    maskAfter(out, "AUTHORIZATION:"); // also "Proxy-Authorization:"
    return out;
}

QString Mask(const QString& Text) {
    const QByteArray bytes = platform::encodeFileName(Text);
    const QByteArray masked = Mask(bytes);
    // Unchanged text goes back as it came, so the byte round trip cannot alter it.
    return masked == bytes ? Text : platform::decodeFileName(masked);
}

TSecret::TSecret(const QString& Secret) : TSecret(platform::encodeFileName(Secret)) {}

TSecret::TSecret(const QByteArray& Secret) : secret_(Secret) {
    if (secret_.isEmpty()) return;
    std::lock_guard<std::mutex> lock(secretMutex);
    auto& list = secrets();
    // The forms a secret takes inside URLs and form data, longest first so
    // that no shorter form leaves part of a longer one readable.
    for (const QByteArray& form :
         {UrlHtmlUtils::EncodePathSegments(secret_, false), UrlHtmlUtils::EncodeURL(secret_), secret_})
        list.push_back(form);
    std::stable_sort(list.begin(), list.end(),
                     [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });
}

TSecret::~TSecret() {
    release();
}

TSecret::TSecret(TSecret&& Other) noexcept : secret_(std::move(Other.secret_)) {
    // An empty secret_ makes the old object's destructor skip release, so the forms stay
    // registered for the new owner.
    Other.secret_.clear();
}

TSecret& TSecret::operator=(TSecret&& Other) noexcept {
    if (this != &Other) {
        release();
        secret_ = std::move(Other.secret_);
        Other.secret_.clear();
    }
    return *this;
}

void TSecret::release() {
    if (secret_.isEmpty()) return;
    std::lock_guard<std::mutex> lock(secretMutex);
    auto& list = secrets();
    // The forms must be built exactly as in the constructor. One copy of each goes, so another
    // object with the same secret keeps it masked.
    for (const QByteArray& form :
         {UrlHtmlUtils::EncodePathSegments(secret_, false), UrlHtmlUtils::EncodeURL(secret_), secret_}) {
        const auto it = std::find(list.begin(), list.end(), form);
        if (it != list.end()) list.erase(it);
    }
    secret_.clear();
}

} // namespace ProtocolLog
