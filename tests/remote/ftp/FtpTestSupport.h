#pragma once
// Back-ends of the three FTP personalities connected to a test server, and
// the data the FTP tests send.
#include "remote/SyncFTP_BaseDM.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ftptest {

// A side's settings: protocol code, security (0 none, 1 implicit, 2
// explicit) and the server's port.
TInternetProtocolSettings Side(int Code, int Security, std::uint16_t Port, bool Passive = true);

// A back-end of Settings.Protocol with the connection data stored, not yet
// connected.
std::unique_ptr<TdmSyncFTP_Base> Prepare(const TInternetProtocolSettings& Settings,
                                         const QString& User = QStringLiteral("tuser"),
                                         const QString& Password = QStringLiteral("tpass"),
                                         const QString& Host = QStringLiteral("127.0.0.1"));
// The same, connected.
std::unique_ptr<TdmSyncFTP_Base> Connect(const TInternetProtocolSettings& Settings,
                                         const QString& User = QStringLiteral("tuser"),
                                         const QString& Password = QStringLiteral("tpass"),
                                         const QString& Host = QStringLiteral("127.0.0.1"));

// Uploads Data to Name from a stream; downloads Name whole.
void Put(TdmSyncFTP_Base& B, const QString& Name, const QByteArray& Data);
QByteArray Get(TdmSyncFTP_Base& B, const QString& Name);

// A fresh key store whose trusted-CA setting names the test CA (empty: the
// system CAs only).
void UseKeyStore(const QString& TrustedCa);

// Size bytes that differ from seed to seed.
QByteArray Content(std::int64_t Size, unsigned Seed);
QByteArray Md5(const QByteArray& Data);
// The MD5 of a file, read in blocks.
QByteArray Md5OfFile(const QString& Path);
QByteArray ReadFile(const QString& Path);
void WriteFile(const QString& Path, const QByteArray& Data);

// "yyyymmddhhnnss" of a UTC time, and its FILETIME.
FileTime64 FileTimeOf(int Year, int Month, int Day, int Hour, int Minute, int Second);
// The modification time of a local file as seconds since 1970.
std::int64_t MTimeOf(const QString& Path);

// The class of a failure as the transfer engine sees it; none when Op did
// not fail.
std::optional<RemoteErrors::TRemoteErrorClass> ClassOf(const std::function<void()>& Op,
                                                       QString* Message = nullptr);

} // namespace ftptest
