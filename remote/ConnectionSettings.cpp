/*
 * Builds the connection record for a URL and reduces stored values to ones a connection can use.
 * The Effective functions read the record and return a usable value without altering it, and some
 * depend on the protocol code, so they belong after SettingsForUrl has settled that code. Two
 * further helpers cut text at a character boundary and assemble a URL with credentials.
 */
#include "remote/ConnectionSettings.h"

#include "base/KrutilsPaths.h"

#include <cstdlib>

namespace ConnectionSettings {

using P = TInternetProtocolSettings;

TInternetProtocolSettings NewSettings() {
    TInternetProtocolSettings s;
    s.Port = 21;
    s.ProxyPort = 21;
    s.AuthOptions = P::AuthPassword;
    return s;
}

std::int32_t ProtocolForUrl(const QString& Url, std::int32_t Stored) {
    return Url.startsWith(QLatin1String("sftp://"), Qt::CaseInsensitive) ? std::int32_t(P::Sftp) : Stored;
}

TInternetProtocolSettings SettingsForUrl(const QString& Url, TInternetProtocolSettings Stored) {
    const std::int32_t protocol = ProtocolForUrl(Url, Stored.Protocol);
    // Tested before the new protocol is stored, as the change itself is the condition. A record
    // with port 0 or 21 gets 22, one with port 2200 keeps it, and a record already set to SFTP
    // keeps its port even when that is 21.
    if (protocol != Stored.Protocol && EffectivePort(Stored) == 21) Stored.Port = 22;
    Stored.Protocol = protocol;
    return Stored;
}

bool IsWebDav(std::int32_t Protocol) {
    return Protocol == P::WebDav1 || Protocol == P::WebDav2;
}

bool IsFtp(std::int32_t Protocol) {
    // Negative codes and codes above the highest known one count as FTP, in line with the
    // factory's default row.
    return Protocol < P::Sftp || Protocol > P::Http;
}

std::int32_t EffectivePort(const TInternetProtocolSettings& S) {
    return S.Port < 1 ? 21 : S.Port;
}

std::int32_t EffectiveProxyPort(const TInternetProtocolSettings& S) {
    return S.ProxyPort < 1 ? 21 : S.ProxyPort;
}

std::int32_t EffectiveTimeZoneHours(const TInternetProtocolSettings& S) {
    // Out-of-range hours are dropped, not clamped: 25 gives 0, not 24.
    return std::abs(S.TimeZoneHours) > 24 ? 0 : S.TimeZoneHours;
}

std::int32_t EffectiveListCommand(const TInternetProtocolSettings& S) {
    return S.ListCommand < 0 ? 0 : S.ListCommand;
}

std::int32_t EffectiveTimeStampMode(const TInternetProtocolSettings& S) {
    const std::int32_t highest = IsWebDav(S.Protocol) ? 4 : IsFtp(S.Protocol) ? 1 : 0;
    return S.TimeStampMode < 0 || S.TimeStampMode > highest ? 0 : S.TimeStampMode;
}

std::int32_t ProxyChoiceCount(std::int32_t Protocol) {
    switch (Protocol) {
    case P::Sftp:
        return 1;
    case P::WebDav1:
    case P::WebDav2:
    case P::Http:
        return 3;
    case P::AmazonS3:
        return 2;
    case P::FtpLibrary1:
    case P::FtpLibrary3:
        return 6;
    default:
        return 2; // library 2 and unknown codes
    }
}

std::int32_t EffectiveProxyType(const TInternetProtocolSettings& S) {
    // Valid types run from 0 to the count less one: type 5 holds for FTP library 1, but becomes 0
    // for WebDAV with its three choices.
    return S.ProxyType < 0 || S.ProxyType >= ProxyChoiceCount(S.Protocol) ? 0 : S.ProxyType;
}

QByteArray CutTo(const QByteArray& Text, int MaxBytes) {
    if (Text.size() <= MaxBytes) return Text;
    // Text is longer than MaxBytes here, so reading the byte at n is within bounds. For UTF-8
    // "aé", three bytes, and a limit of 2, that byte is a continuation byte, so n drops to 1 and
    // "a" remains.
    qsizetype n = MaxBytes;
    // Back to the first byte of the character that does not fit whole.
    while (n > 0 && (static_cast<unsigned char>(Text.at(n)) & 0xC0) == 0x80)
        --n;
    return Text.left(n);
}

QString JoinCredentials(const QString& Scheme, const QString& User, const QString& Password,
                        const QString& Rest) {
    QString url = Scheme + User;
    if (!Password.isEmpty()) url += u':' + Password;
    return url + Krutils::CredentialSeparator + Rest;
}

} // namespace ConnectionSettings
