#pragma once
// What fills, checks and applies the connection settings of a remote side
// (profile/InternetProtocolSettings.h).
//
// Stored records may hold values outside the ranges the settings mean
// (older layouts allow more); they are kept as stored and written back
// unchanged, and the Effective... answers are what a connection uses.
#include "profile/InternetProtocolSettings.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace ConnectionSettings {

// The record of a new side: the defaults of the stored profile (port and
// proxy port 21, password authentication), everything else zero.
TInternetProtocolSettings NewSettings();

// The protocol families of the codes (unknown codes are FTP, library 2).
bool IsFtp(std::int32_t Protocol);
bool IsWebDav(std::int32_t Protocol);

// The protocol code a side's URL is served with: an "sftp://" URL (any
// case) is SFTP whatever Stored says; every other URL keeps Stored, so an
// "ftp://" side with code 3 stays SFTP as before.
std::int32_t ProtocolForUrl(const QString& Url, std::int32_t Stored);
// The record a side is connected with: the protocol as ProtocolForUrl says,
// and where the URL forces SFTP onto a record kept with FTP's port (21 or
// unset), SSH's port 22. A port in the URL still wins when connecting.
TInternetProtocolSettings SettingsForUrl(const QString& Url, TInternetProtocolSettings Stored);

// Below 1 means 21.
std::int32_t EffectivePort(const TInternetProtocolSettings& S);
std::int32_t EffectiveProxyPort(const TInternetProtocolSettings& S);
// Hours beyond -24..24 count as 0.
std::int32_t EffectiveTimeZoneHours(const TInternetProtocolSettings& S);
// A negative listing command counts as 0 ("LIST").
std::int32_t EffectiveListCommand(const TInternetProtocolSettings& S);
// WebDAV 0..4, FTP 0..1; anything else counts as 0.
std::int32_t EffectiveTimeStampMode(const TInternetProtocolSettings& S);
// How many proxy choices the protocol offers (1 = only "No Proxy").
std::int32_t ProxyChoiceCount(std::int32_t Protocol);
// A proxy type beyond the protocol's choices counts as 0 (no proxy).
std::int32_t EffectiveProxyType(const TInternetProtocolSettings& S);

// At most MaxBytes bytes of Text, cut at a character boundary (the short
// strings of the record hold 50, certificate names 20).
QByteArray CutTo(const QByteArray& Text, int MaxBytes);

// The URL of a side with stored credentials: Scheme + User, ":" + Password
// when one is given, the separator U+00FF, then Rest.
QString JoinCredentials(const QString& Scheme, const QString& User, const QString& Password,
                        const QString& Rest);

} // namespace ConnectionSettings
