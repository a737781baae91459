#pragma once
// What the three FTP back-ends share, so that each of them holds only its
// own behaviour: the client, the connection data in the client's terms,
// the listing through the side's listing command, the feature reply and
// what it announces, the "MDTM" time stamp, and the local files of
// uploads.
#include "remote/SyncFTP_BaseDM.h"
#include "remote/ftp/FtpClient.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>

// Holds a flag set while it lives ("a library call runs"), for FTPAbort to
// look at from anywhere.
class TFlagScope {
public:
    explicit TFlagScope(std::atomic<bool>& Flag) : flag_(Flag) { flag_ = true; }
    ~TFlagScope() { flag_ = false; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    std::atomic<bool>& flag_;
};

class TFtpBackEnd : public TdmSyncFTP_Base {
public:
    TFtpBackEnd() {
        Client.Cancelled = [this] { return RunCancelled(); };
    }
    bool PreciseTimes() override { return false; }
    // The parsers cut a name exactly where the listing puts it: blanks at
    // either end belong to it on the servers that list them.
    bool KeepNamesUntrimmed() override { return true; }
    // What the stored feature reply announces.
    TServerFeatures ServerFeatures() override;

    // "yyyymmddhhnnss" of a file time: its UTC fields, whatever the local
    // zone ("MDTM" and "MFMT" carry UTC).
    static QByteArray TimeStamp(FileTime64 FileTime);

    // The time-out the client works with now (after SetTimeout's rules).
    int ClientTimeoutMs() const { return Client.Options.TimeoutMs; }

protected:
    ftp::TClient Client;
    // The server's feature reply, all lines; empty when none was read.
    QByteArray FeatReply;

    // Host, port, log-in and TLS of the client from what FTPSetConnection
    // stored. A ":port" in the URL's host wins over the settings' port.
    void ApplyConnectionData();
    // The client certificate of the side's settings; false when the name is
    // not in the certificate list.
    bool FindClientCertificate(QString& CertFile, QString& KeyFile) const;

    // "Nicht verbunden" (EKrFTPNotConnected) unless connected.
    void RequireConnection();

    // The bytes of a name on the wire; a name holding CR, LF or NUL raises
    // EKrFTPError, so that it can never end a command early.
    static QByteArray Wire(const QString& Name);
    static QString FromWire(const QByteArray& Bytes);

    // The side's listing command (and the recursive flag).
    QByteArray ListCommand();
    // Command + " " + Mask, blanks at both ends trimmed.
    static QByteArray ListLine(const QByteArray& Command, const QString& Mask);
    // Changes into CurrentFolder when the traverser set another folder than
    // the server's current one, so that a listing is always of CurrentFolder.
    void FollowCurrentFolder();
    // The folder the server is in (set by a successful change of folder,
    // cleared by whatever may have moved or removed it).
    QString ServerFolder;

    // Before a removal or rename of Name: a name that is more than an entry
    // of the server's folder may be that folder or one above it, and the
    // server's folder is then no longer known.
    void ForgetFolderFor(const QString& Name);

public:
    // Many commands in a row go to one folder (a transfer, its size check,
    // its rename); the server stays in it between them.
    bool ReenterFolder(const QString& Folder) override;

protected:
    // Downloads RemoteName into a local file that is opened (appended to,
    // or created and emptied) only once the server has begun to send, so
    // that a refused download leaves it as it was. RestartAt above 0 asks
    // the server for the rest from there.
    void DownloadToFile(const QString& RemoteName, const QString& LocalName, bool Append,
                        std::int64_t RestartAt, bool Exclusive, ftp::TTransferEvents Events);
    // The size of a local file, 0 when it does not exist.
    static std::int64_t LocalSize(const QString& LocalName);
    // Seeks Stream to Pos or raises.
    static void Position(QIODevice& Stream, std::int64_t Pos);

    // Setting a file's time with a command the feature reply announces, for
    // servers that refuse "MDTM" with a time (it reads the time as part of
    // the name there). Each answers false without sending anything when the
    // server does not announce its command, true when the time was set, and
    // raises when the server refused it.
    // "MFMT yyyymmddhhnnss name" (reply 213).
    bool SetTimeByMfmt(const QByteArray& Stamp, const QByteArray& Name);
    // "SITE UTIME yyyymmddhhnnss name"; when the server does not understand
    // that form, the other one servers use: "SITE UTIME name atime mtime
    // ctime UTC".
    bool SetTimeBySiteUtime(const QByteArray& Stamp, const QByteArray& Name);
    // Whether a "SITE" feature line names Command among its site commands
    // ("SITE UTIME", "SITE MKDIR;UTIME").
    bool AnnouncesSiteCommand(const QByteArray& Command) const;
};
