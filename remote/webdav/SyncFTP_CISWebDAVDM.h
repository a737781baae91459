#pragma once
// The WebDAV back-end (protocol codes 4 and 5, both the same here): folders
// listed with PROPFIND, files read with GET and written with PUT, folders
// made with MKCOL, entries deleted with DELETE and renamed with MOVE, all
// over the HTTP client of remote/http. HTTP keeps no session: connecting
// sends nothing, and a request that loses its connection midway is made
// again (six attempts in all).
//
// Modification times cannot be set the same way on every server, so the
// side's TimeStampMode names the kind of server: the time travels in the
// upload's headers ("Last-Modified", or the two "X-Websafe" headers) or is
// set afterwards with PROPPATCH; a server that refuses PROPPATCH once is not
// asked again.
//
// A large file downloaded into a local file comes over several connections
// at once when the server serves byte ranges (remote/webdav/RangedDownload.h),
// unless the run obeys a speed limit.
//
// PROPFIND answers are read as they arrive (WebDavXml::TMultistatusReader):
// a listing holds its entries, never the answer's bytes, which stay under
// the listing cap all the same.
//
// Names are addressed segment by segment with every reserved byte encoded,
// so that a file named "a?b" is "a%3Fb" and never "a". Listed names that
// would leave the folder ("..", "a/b", "", ".") are dropped.
#include "remote/SyncFTP_BaseDM.h"
#include "remote/http/HttpClient.h"
#include "remote/webdav/WebDavXml.h"

class TRangedFileSink;
class TMultistatusSink;

#include <QSet>

class TdmCISWebDAV : public TdmSyncFTP_Base {
public:
    TdmCISWebDAV();
    ~TdmCISWebDAV() override;

    void FTPChangeDirectory(const QString& Folder) override;
    void FTPListDirectory(const QString& Mask, bool Details, bool Flag) override;
    void FTPConnect(std::int32_t TimeoutMs, bool Unattended) override;
    void FTPDisconnect() override;
    bool FTPConnected() override { return true; }
    QString FTPCurrentDirectory() override { return CurrentFolder; }
    void FTPDeleteFile(const QString& Name) override;
    void FTPMakeDirectory(const QString& Name) override;
    void FTPRemoveDirectory(const QString& Name) override;
    void FTPRename(const QString& OldName, const QString& NewName) override;
    void FTPGet(const QString& RemoteName, QIODevice& Stream, bool Resume) override;
    void FTPGetFile(const QString& RemoteName, const QString& LocalName, bool AllowOverwrite,
                    bool Resume) override;
    void FTPPut(QIODevice& Stream, const FileTime64* FileTime, const QString& RemoteName, std::int64_t Size,
                std::int64_t StartPos) override;
    void FTPPutLocal(QIODevice& File, const FileTime64* FileTime, const QString& RemoteName, std::int64_t Size,
                     std::int64_t StartPos) override;
    void FTPAbort() override { client_.Abort(); }
    void EnsureConnected() override;
    std::int32_t BlockSize() override { return 32768; }
    void SetTimeout(std::int32_t TimeoutMs) override;
    int TimeSetMode() override;
    bool CanResume() override { return false; }
    bool KeepNamesUntrimmed() override { return true; }
    bool PreciseTimes() override { return true; }
    bool CheckSizeAfterTransfer() override { return false; }
    bool FTPSetFileTime(const QString& RemoteName, const FileTime64* FileTime) override;

    // The URL of a name (a path when it begins with "/", else in the
    // current folder), with a trailing "/" for folders.
    QByteArray FullURL(const QString& Name, bool TrailingSlash) const;
    // Scheme, host and port that every URL begins with.
    const QByteArray& ServerPrefixText() const { return serverPrefix_; }
    // The state that decides how times are set (for the protocol log and
    // the tests).
    bool ServerSetsLastModified() const { return serverSetsLastModified_; }
    bool PropPatchRefused() const { return propPatchRefused_; }
    bool HttpDatesListed() const { return httpDates_; }
    const QString& ModifiedTimeProperty() const { return modifiedProperty_.QualifiedName; }
    bool IsKnownFolder(const QString& Folder) const { return knownFolders_.contains(Folder); }

    // The number of attempts one operation makes at most (retries + 1).
    static constexpr int Attempts = 6;
    // Files of this size or more are downloaded in ranges over this many
    // connections; the size may be lowered for tests.
    static constexpr qint64 RangedGetMinSize = qint64(256) << 20;
    static constexpr int RangedGetParts = 4;
    void SetRangedGetMinSize(qint64 Bytes) { rangedMinSize_ = Bytes; }

protected:
    void ConnectionSet() override;

private:
    struct TModifiedProperty {
        QString Namespace = QStringLiteral("DAV:");
        QString LocalName = QStringLiteral("getlastmodified");
        QString QualifiedName = QStringLiteral("a:getlastmodified");
    };

    QString absolutePath(const QString& Name) const;
    // One request with the in-operation retries; raises for an answer that
    // is not 2xx (a redirection after the warning, unfollowed).
    THttpResponse request(const QByteArray& Method, const QByteArray& Url, const QList<QByteArray>& Headers,
                          const QByteArray& Body = QByteArray(), THttpSink* Sink = nullptr,
                          QIODevice* Source = nullptr, qint64 SourceSize = -1);
    void noteServer(const THttpResponse& Response);
    void put(QIODevice& Stream, const QList<QByteArray>& Headers, const QString& RemoteName);
    void get(const QString& RemoteName, THttpSink& Sink);
    void forgetFolder(const QString& Path);
    // PROPFIND of all properties with that depth, its answer read into
    // Sink as it arrives and held to the listing cap.
    void propfind(const QByteArray& Url, const QByteArray& Depth, TMultistatusSink& Sink);

    THttpClient client_;
    QByteArray serverPrefix_;
    QSet<QString> knownFolders_;
    bool serverSetsLastModified_ = false;
    bool timeSentWithUpload_ = false;
    bool propPatchRefused_ = false;
    bool httpDates_ = false;
    bool unattended_ = false;
    TModifiedProperty modifiedProperty_;
    qint64 rangedMinSize_ = RangedGetMinSize;
    // The ranged download running now, whose byte count progress reports.
    TRangedFileSink* ranged_ = nullptr;
    // The PROPFIND answer being read now.
    TMultistatusSink* propfindSink_ = nullptr;
};
