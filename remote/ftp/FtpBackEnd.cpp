/*
 * Translates between the profile's connection data and file names on one side and the FTP client's
 * options and wire bytes on the other. ApplyConnectionData fills the client's options and has to
 * run before the client connects. CurrentFolder is the folder that is wanted and ServerFolder the
 * one the server is known to be in; the folder methods compare the two to save commands. Names
 * pass through Wire before they go into a command. Downloads hand the opening of the local file to
 * the client as an event, so that the server's answer decides whether the file is touched.
 */
#include "remote/ftp/FtpBackEnd.h"

#include "base/KrutilsDates.h"
#include "base/KrutilsMessages.h"
#include "platform/FileDevice.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "profile/SyncProfileBaseClass.h"
#include "remote/Certificates.h"
#include "remote/ConnectionSettings.h"

#include <QDate>
#include <QTime>

TServerFeatures TFtpBackEnd::ServerFeatures() {
    TServerFeatures f;
    f.MdtmSetsTime = Client.HasFeature("MDTM");
    f.MachineListings = Client.HasFeature("MLST") || Client.HasFeature("MLSD");
    f.Md5 = Client.HasFeature("XMD5") || Client.HasFeature("MD5");
    f.ModeZ = Client.HasFeature("MODE Z");
    return f;
}

QByteArray TFtpBackEnd::TimeStamp(FileTime64 FileTime) {
    QDate d;
    QTime t;
    // A time that cannot be decoded gives an empty stamp instead of an error, so the caller has to
    // test for it.
    if (!Krutils::DecodeDateTime(Krutils::FileTimeToDateTime(FileTime), d, t)) return QByteArray();
    // Fixed widths filled with zeros keep the stamp at 14 digits for years up to 9999: 5 March
    // 2024, 07:08:09 gives "20240305070809".
    return QStringLiteral("%1%2%3%4%5%6")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'))
        .toLatin1();
}

bool TFtpBackEnd::SetTimeByMfmt(const QByteArray& Stamp, const QByteArray& Name) {
    if (!Client.HasFeature("MFMT")) return false;
    Client.Command("MFMT " + Stamp + ' ' + Name, {213});
    return true;
}

bool TFtpBackEnd::SetTimeBySiteUtime(const QByteArray& Stamp, const QByteArray& Name) {
    if (!AnnouncesSiteCommand("UTIME")) return false;
    // Sent without a list of expected codes, because a refusal must be looked at here before it
    // may raise: 501 leads to the second form, 550 raises at once.
    const ftp::TReply timeFirst = Client.Command("SITE UTIME " + Stamp + ' ' + Name);
    if (timeFirst.Code / 100 == 2) return true;
    // 500-504: the server does not understand this form (or its arguments).
    if (timeFirst.Code < 500 || timeFirst.Code > 504) ftp::TClient::RaiseFor(timeFirst);
    Client.Command("SITE UTIME " + Name + ' ' + Stamp + ' ' + Stamp + ' ' + Stamp + " UTC", {200, 213, 250});
    return true;
}

bool TFtpBackEnd::AnnouncesSiteCommand(const QByteArray& Command) const {
    for (const QByteArray& f : Client.FeatureLines()) {
        const QByteArray line = f.trimmed();
        if (!line.startsWith("SITE ") && !line.startsWith("site ")) continue;
        // The text after "SITE " may list several commands: "MKDIR;UTIME" becomes the words
        // "MKDIR" and "UTIME", which are compared whole, so "UTIMEX" does not count as "UTIME".
        for (const QByteArray& word : line.mid(5).replace(';', ' ').split(' '))
            if (word.trimmed().compare(Command, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

void TFtpBackEnd::ApplyConnectionData() {
    ftp::TOptions& o = Client.Options;
    QString host = ConnHost.trimmed();
    std::int32_t port = ConnectionSettings::EffectivePort(Settings);
    // "host:port" or "[v6]:port" from the URL.
    const qsizetype colon = host.lastIndexOf(u':');
    // The last colon starts a port if it directly follows "]" or is the sole colon of an
    // unbracketed host. A bare IPv6 address such as "::1" therefore keeps all its colons, while
    // "[::1]:2121" gives port 2121 and "[::1]".
    if (colon > 0 && (host.startsWith(u'[') ? host.at(colon - 1) == u']' : host.count(u':') == 1)) {
        bool ok = false;
        const int p = host.mid(colon + 1).toInt(&ok);
        // With an unreadable port or one outside 1 to 65535, the settings' port stays and the host
        // keeps its suffix.
        if (ok && p > 0 && p < 65536) {
            port = p;
            host.truncate(colon);
        }
    }
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    o.Host = host;
    o.Port = std::uint16_t(port);
    o.User = ConnUser.toUtf8();
    o.Password = ConnPassword.toUtf8();
    o.Passive = Settings.Passive;
    o.ProxyHost = QString::fromUtf8(Settings.ProxyHost).trimmed();
    o.ProxyPort = std::uint16_t(ConnectionSettings::EffectiveProxyPort(Settings));
    o.ProxyUser = Settings.ProxyUser;
    o.ProxyPassword = Settings.ProxyPassword;
    // Emptied so that the certificate of earlier connection data does not stay in the options;
    // whoever wants one sets it after this call.
    o.ClientCertFile.clear();
    o.ClientKeyFile.clear();
    o.ClientKeyPassword.clear();
}

bool TFtpBackEnd::FindClientCertificate(QString& CertFile, QString& KeyFile) const {
    const std::int32_t n = Certificates::FindCertificate(ClientCertificates, Settings.ClientCertificate);
    // The number found counts from 1, so it is checked against the list before n - 1 is used as an
    // index.
    if (n <= 0 || n > ClientCertificates.Count) return false;
    CertFile = platform::decodeFileName(ClientCertificates.CertFiles[size_t(n - 1)]);
    KeyFile = platform::decodeFileName(ClientCertificates.KeyFiles[size_t(n - 1)]);
    return true;
}

void TFtpBackEnd::RequireConnection() {
    if (!FTPConnected()) throw EKrFTPNotConnected(QStringLiteral("Nicht verbunden"));
}

QByteArray TFtpBackEnd::Wire(const QString& Name) {
    const QByteArray bytes = platform::encodeFileName(Name);
    // The error text shows "?" for the refused characters, so that it stays on one line itself.
    if (bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0'))
        throw EKrFTPError(QStringLiteral("Invalid character (CR, LF or NUL) in the name: ") +
                          QString(Name).replace(u'\r', u'?').replace(u'\n', u'?').replace(QChar(0), u'?'));
    return bytes;
}

QString TFtpBackEnd::FromWire(const QByteArray& Bytes) {
    return platform::decodeFileName(Bytes);
}

QByteArray TFtpBackEnd::ListCommand() {
    bool recursive = false;
    const QByteArray command = SyncProfileBaseClass::FtpListCommand(
        ConnectionSettings::EffectiveListCommand(Settings), OwnerRun(), recursive);
    // Kept as a side effect for the reading of the listing, so it belongs to the command that was
    // built last.
    RecursiveListing = recursive;
    return command;
}

QByteArray TFtpBackEnd::ListLine(const QByteArray& Command, const QString& Mask) {
    // With an empty mask the trimming removes the joining blank, and the bare command is left.
    return (Command + ' ' + Wire(Mask)).trimmed();
}

bool TFtpBackEnd::ReenterFolder(const QString& Folder) {
    const QString folder = Folder.isEmpty() ? QStringLiteral("/") : Folder;
    // Sends nothing: true means that the server is known to be there already. An unknown
    // ServerFolder or a lost connection gives false, and the caller has to change the folder
    // itself.
    if (ServerFolder.isEmpty() || folder != ServerFolder || !FTPConnected()) return false;
    CurrentFolder = folder;
    return true;
}

void TFtpBackEnd::ForgetFolderFor(const QString& Name) {
    // "a.txt" can only be an entry of the folder and keeps it known; "../a" holds a separator and
    // may lead elsewhere, so it clears it.
    for (const QChar c : Name)
        if (c == u'/' || c == u'\\' || c == u':' || c == u'[' || c == u']') {
            ServerFolder.clear();
            return;
        }
    if (Name.isEmpty() || Name == QLatin1String(".") || Name == QLatin1String("..")) ServerFolder.clear();
}

void TFtpBackEnd::FollowCurrentFolder() {
    // After ForgetFolderFor has cleared ServerFolder the two differ, so the next call sends the
    // change again. An empty CurrentFolder means that none was asked for.
    if (!CurrentFolder.isEmpty() && CurrentFolder != ServerFolder) FTPChangeDirectory(CurrentFolder);
}

void TFtpBackEnd::DownloadToFile(const QString& RemoteName, const QString& LocalName, bool Append,
                                 std::int64_t RestartAt, bool Exclusive, ftp::TTransferEvents Events) {
    platform::FileDevice file;
    // Retrieve calls this once the data connection stands. An error raised here makes it stop the
    // transfer on the server as well, and the local file is declared outside so that it outlives
    // the callback.
    Events.Opened = [&] {
        platform::OpenOptions how;
        how.access = platform::Access::Write;
        how.share = Exclusive ? platform::Share::None : platform::Share::ReadWrite;
        how.disposition = Append ? platform::Disposition::OpenAlways : platform::Disposition::CreateAlways;
        // A link put where the download goes is never written through.
        how.noFollow = true;
        if (!file.openFile(LocalName, how, QIODevice::WriteOnly))
            throw EKrFTPError(QStringLiteral("Cannot open ") + LocalName + QStringLiteral(": ") +
                              QString::fromUtf8(Krutils::LastErrorText(true, 0)));
        // An opened file starts at its beginning, where the download would overwrite what is
        // there.
        if (Append) Position(file, file.size());
    };
    Client.Retrieve(Wire(RemoteName), file, RestartAt, Events, DownloadLimit);
}

std::int64_t TFtpBackEnd::LocalSize(const QString& LocalName) {
    platform::FileInfo info;
    return platform::statPath(LocalName, info) ? info.size : 0;
}

void TFtpBackEnd::Position(QIODevice& Stream, std::int64_t Pos) {
    if (!Stream.seek(Pos))
        throw EKrFTPError(QStringLiteral("Cannot position the stream at ") + QString::number(Pos));
}
