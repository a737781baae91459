/*
 * Builds FTP back-ends from a protocol code and moves test data through them from memory. Side
 * fills the settings, Prepare creates the back-end and stores the connection data, and Connect
 * builds on Prepare and logs in; Put and Get then expect a connected back-end. The other helpers
 * make repeatable bytes, read or hash local files for comparison, and turn a thrown error into its
 * class.
 */
#include "tests/remote/ftp/FtpTestSupport.h"

#include "base/KrutilsSettings.h"
#include "platform/Fs.h"
#include "remote/BackEndFactory.h"
#include "remote/TlsTrust.h"
#include "tests/remote/FreshStore.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <random>

namespace ftptest {

TInternetProtocolSettings Side(int Code, int Security, std::uint16_t Port, bool Passive) {
    TInternetProtocolSettings s;
    s.Protocol = Code;
    s.Security = Security;
    s.Port = Port;
    s.Passive = Passive;
    s.AbsolutePath = true;
    return s;
}

std::unique_ptr<TdmSyncFTP_Base> Prepare(const TInternetProtocolSettings& Settings, const QString& User,
                                         const QString& Password, const QString& Host) {
    std::unique_ptr<TdmSyncFTP_Base> b = BackEndFactory::Create(Settings.Protocol);
    b->FTPSetConnection(QStringLiteral("ftp://"), Host, User, Password, QString(), 20000, Settings, false);
    return b;
}

std::unique_ptr<TdmSyncFTP_Base> Connect(const TInternetProtocolSettings& Settings, const QString& User,
                                         const QString& Password, const QString& Host) {
    std::unique_ptr<TdmSyncFTP_Base> b = Prepare(Settings, User, Password, Host);
    b->FTPConnect(20000, true);
    return b;
}

void Put(TdmSyncFTP_Base& B, const QString& Name, const QByteArray& Data) {
    // QBuffer takes a pointer to a non-const array, so Data cannot be handed over directly.
    QByteArray copy = Data;
    QBuffer source(&copy);
    source.open(QIODevice::ReadOnly);
    // The final 0 is the offset to start from, so the upload sends the whole of Data.
    B.FTPPut(source, nullptr, Name, Data.size(), 0);
}

QByteArray Get(TdmSyncFTP_Base& B, const QString& Name) {
    QByteArray data;
    QBuffer sink(&data);
    sink.open(QIODevice::WriteOnly);
    B.FTPGet(Name, sink, false);
    return data;
}

void UseKeyStore(const QString& TrustedCa) {
    testsupport::UseFreshKeyStore();
    if (TrustedCa.isEmpty())
        Krutils::DeleteSetting(TlsTrust::TrustedCAFileKey, "Main");
    else
        Krutils::WriteSetting(TlsTrust::TrustedCAFileKey, QFile::encodeName(TrustedCa), "Main");
}

QByteArray Content(std::int64_t Size, unsigned Seed) {
    QByteArray d(qsizetype(Size), Qt::Uninitialized);
    std::mt19937 rng(Seed);
    // The standard fixes what mt19937 yields, so a seed gives the same bytes on every run; a size
    // of 0 gives an empty array.
    for (std::int64_t i = 0; i < Size; ++i)
        d[qsizetype(i)] = char(rng() & 0xFF);
    return d;
}

QByteArray Md5(const QByteArray& Data) {
    return QCryptographicHash::hash(Data, QCryptographicHash::Md5).toHex();
}

QByteArray Md5OfFile(const QString& Path) {
    QFile f(Path);
    // No hex digest can equal this text, so a file that cannot be opened fails a comparison with
    // Md5.
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(&f);
    return h.result().toHex();
}

QByteArray ReadFile(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteFile(const QString& Path, const QByteArray& Data) {
    QFile f(Path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(Data);
}

FileTime64 FileTimeOf(int Year, int Month, int Day, int Hour, int Minute, int Second) {
    const QDateTime t(QDate(Year, Month, Day), QTime(Hour, Minute, Second), Qt::UTC);
    // A FILETIME counts steps of 100 ns, 10000000 to the second: one second past 1970 gives
    // kUnixEpochAsFileTime + 10000000.
    return platform::kUnixEpochAsFileTime + FileTime64(t.toSecsSinceEpoch()) * 10000000;
}

std::int64_t MTimeOf(const QString& Path) {
    return QFileInfo(Path).lastModified().toSecsSinceEpoch();
}

std::optional<RemoteErrors::TRemoteErrorClass> ClassOf(const std::function<void()>& Op, QString* Message) {
    // Only exceptions derived from std::exception are classified; others pass through to the test.
    try {
        Op();
    } catch (const std::exception& e) {
        if (Message) *Message = RemoteErrors::MessageOf(e);
        return RemoteErrors::Classify(e);
    }
    if (Message) *Message = QStringLiteral("<no error>");
    return std::nullopt;
}

} // namespace ftptest
