/*
 * Carries out the remote file operations over WebDAV: PROPFIND to list and to prove folders, GET,
 * PUT, DELETE, MKCOL and MOVE for the rest, PROPPATCH for file times. The operations build their
 * address with FullURL and go through request, which applies size caps and retries and turns
 * redirections and error statuses into exceptions. The current folder exists only on this side,
 * and ConnectionSet must have set the server prefix and the client before the first request.
 * Listings also teach how the server names and writes its modification time, which FTPSetFileTime
 * uses later.
 */
#include "remote/webdav/SyncFTP_CISWebDAVDM.h"

#include "base/Exceptions.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "platform/FileDevice.h"
#include "platform/FileNames.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncProfileBaseClass.h"
#include "remote/TlsTrust.h"
#include "remote/TransferLimits.h"
#include "remote/UrlHtmlUtils.h"
#include "remote/http/HttpDates.h"
#include "remote/webdav/RangedDownload.h"

#include <QScopeGuard>
#include <initializer_list>
#include <optional>

namespace {

const QByteArray XmlContentType = QByteArrayLiteral("Content-Type: application/xml; charset=utf-8");

QByteArray percentDecoded(const QByteArray& Text) {
    return QByteArray::fromPercentEncoding(Text);
}

// The path of a URL (everything from the first "/" after "://").
QByteArray pathOf(const QByteArray& Url) {
    const qsizetype scheme = Url.indexOf("://");
    if (scheme < 0) return Url;
    const qsizetype slash = Url.indexOf('/', scheme + 3);
    return slash < 0 ? QByteArrayLiteral("/") : Url.mid(slash);
}

// "/a//" becomes "/a", while the root "/" stays as it is.
QByteArray withoutTrailingSlash(QByteArray Path) {
    while (Path.size() > 1 && Path.endsWith('/'))
        Path.chop(1);
    return Path;
}

// Looks for a part of the name, because a qualified name carries a namespace prefix the server is
// free to choose, as in "D:resourcetype".
bool nameHasAny(const QString& Name, std::initializer_list<QLatin1String> Parts) {
    for (const QLatin1String& part : Parts)
        if (Name.contains(part)) return true;
    return false;
}

// The properties that prove a folder.
bool isFolderProperty(const QString& Name) {
    return nameHasAny(Name, {QLatin1String("iscollection"), QLatin1String("resourcetype")});
}

// The properties a listing applies to its entries.
bool isListedProperty(const QString& Name) {
    return nameHasAny(Name, {QLatin1String("getcontentlength"), QLatin1String("getlastmodified"),
                             QLatin1String("iscollection"), QLatin1String("resourcetype")});
}

} // namespace

// A PROPFIND answer read while it arrives, so that an answer of any length
// takes no more memory than the resources its reader hands on keep. Every
// attempt of the request starts a new reader, after Restart has dropped
// what an earlier attempt handed on.
class TMultistatusSink : public THttpSink {
public:
    TMultistatusSink(WebDavXml::TMultistatusReader::TOnResource OnResource,
                     std::function<bool(const QString&)> Wanted, std::function<void()> Restart = {})
        : onResource_(std::move(OnResource)), wanted_(std::move(Wanted)), restart_(std::move(Restart)) {}

    bool Begin() override {
        // Restart runs before the new reader exists, so resources of a broken attempt are gone
        // before those of the next one arrive.
        if (restart_) restart_();
        reader_.emplace(onResource_, wanted_);
        return true;
    }
    bool Write(const char* Data, qint64 Size) override {
        if (reader_->Feed(QByteArrayView(Data, Size))) return true;
        Error = reader_->Error();
        return false;
    }
    // After the answer: false with Error when it was no whole multistatus.
    bool Finish() {
        // An answer without a body may never have started a reader. Starting one here lets the
        // reader itself judge the empty input.
        if (!reader_) Begin();
        if (reader_->Finish()) return true;
        Error = reader_->Error();
        return false;
    }

private:
    WebDavXml::TMultistatusReader::TOnResource onResource_;
    std::function<bool(const QString&)> wanted_;
    std::function<void()> restart_;
    // Empty until Begin; Write relies on Begin having run.
    std::optional<WebDavXml::TMultistatusReader> reader_;
};

TdmCISWebDAV::TdmCISWebDAV() {
    // During a ranged download the client's own count covers the first connection alone, so the
    // sink's total over all ranges is reported instead. Transfers of up to 10000 bytes report
    // nothing.
    client_.Progress = [this](qint64 Bytes) {
        const qint64 done = ranged_ ? ranged_->Done() : Bytes;
        if (done > 10000) Work(true, done);
    };
    client_.Cancelled = [this] { return RunCancelled(); };
}

TdmCISWebDAV::~TdmCISWebDAV() {
    FormDestroy();
}

// Drops what was learnt from the previous server: proven folders, the modification-time property
// and its date style. The Last-Modified flag starts from the setting and may be raised later by
// noteServer.
void TdmCISWebDAV::ConnectionSet() {
    knownFolders_.clear();
    serverSetsLastModified_ = Settings.TimeStampMode == 2;
    modifiedProperty_ = TModifiedProperty{};
    httpDates_ = false;
    serverPrefix_ = HttpClient::ServerPrefix(ConnScheme, ConnHost, Settings.Port);

    client_.Configure(HttpClient::ConfigFor(Settings, ConnUser, ConnPassword, ConnTimeoutMs,
                                            "Mozilla/4.0 (compatible)", "WEBDAV"));
    TlsTrust::NoteVersionSetting(Settings);
}

// Sends no request; a wrong address or login shows up only with the first operation.
void TdmCISWebDAV::FTPConnect(std::int32_t TimeoutMs, bool Unattended) {
    unattended_ = Unattended;
    SetTimeout(TimeoutMs);
    ConnectedOnce = true;
}

void TdmCISWebDAV::FTPDisconnect() {
    client_.Close();
}

// Makes no connection itself: the client is closed, and the next request connects again.
void TdmCISWebDAV::EnsureConnected() {
    client_.Close();
}

void TdmCISWebDAV::SetTimeout(std::int32_t TimeoutMs) {
    client_.SetTimeout(TimeoutMs);
}

// The result can change during a session, since noteServer may raise the flag after any answer.
int TdmCISWebDAV::TimeSetMode() {
    return serverSetsLastModified_ || Settings.TimeStampMode > 0 ? 4 : 1;
}

// With the current folder "/a", "b" gives "/a/b", "/b" stays "/b" and an empty name gives "/a". In
// the root, "b" gives "/b".
QString TdmCISWebDAV::absolutePath(const QString& Name) const {
    if (Name.startsWith(u'/')) return Name;
    if (Name.isEmpty()) return CurrentFolder.isEmpty() ? QStringLiteral("/") : CurrentFolder;
    if (CurrentFolder.isEmpty() || CurrentFolder == QLatin1String("/")) return u'/' + Name;
    return Krutils::NormalizePath(CurrentFolder + u'/' + Name);
}

// The name is turned into bytes first and then percent-encoded segment by segment, so its slashes
// go on separating folders. The root adds nothing to the server prefix. TrailingSlash is for
// folder addresses.
QByteArray TdmCISWebDAV::FullURL(const QString& Name, bool TrailingSlash) const {
    if (ConnHost.trimmed().isEmpty())
        throw Exception(QStringLiteral("WebDAV: no server specified in the URL."));
    const QString path = absolutePath(Name);
    QByteArray url = serverPrefix_.trimmed();
    if (!path.isEmpty() && path != QLatin1String("/")) {
        // A current folder kept without its leading slash would otherwise run into the host name.
        if (!path.startsWith(u'/') && !url.endsWith('/')) url += '/';
        url += UrlHtmlUtils::EncodePathSegments(platform::encodeFileName(path));
    }
    if (TrailingSlash && !url.endsWith('/')) url += '/';
    return url;
}

// Recognises servers that take a file's time from a Last-Modified header on upload; FTPPutLocal
// then sends one. The flag is only raised here, and only after an answer, so an upload that is the
// session's first request does not profit yet.
void TdmCISWebDAV::noteServer(const THttpResponse& Response) {
    for (const QByteArray& line : Response.HeaderLines) {
        if (!line.startsWith("Server: ")) continue;
        if (line == "Server: AppleDotMacServer-1B5411" ||
            line.startsWith("Server: AppleDotMacServer-CrushFTP") ||
            (line.startsWith("Server: CrushFTP Version") && line.mid(25) >= QByteArray("4.3.4")))
            serverSetsLastModified_ = true;
    }
}

// The common path of all operations. Sink takes the body of the answer, Source or Body supplies
// that of the request, with Source going first; an empty Body sends none. The call returns only
// for a successful status, so callers need not test for errors.
THttpResponse TdmCISWebDAV::request(const QByteArray& Method, const QByteArray& Url,
                                    const QList<QByteArray>& Headers, const QByteArray& Body, THttpSink* Sink,
                                    QIODevice* Source, qint64 SourceSize) {
    THttpRequest q;
    q.Method = Method;
    q.Url = Url;
    q.Headers = Headers;
    q.Sink = Sink;
    // The sink's identity tells a listing from a download, as both arrive here as a plain
    // THttpSink.
    if (Sink && Sink == propfindSink_) {
        // An answer read as it arrives is still held to the listing cap,
        // and to the listing's time.
        q.MaxBody = TransferLimits::MaxListingBytes();
        q.Listing = true;
    } else if (Sink && DownloadLimit >= 0) {
        // Every body into a sink is a download: it ends where the listing
        // said the file ends.
        q.MaxBody = DownloadLimit;
        q.TooLargeText = TransferLimits::DownloadTooLargeText(DownloadLimit);
    }
    if (Source) {
        q.Source = Source;
        q.BodySize = SourceSize;
        q.HasBody = true;
    } else if (!Body.isEmpty()) {
        q.Bytes = Body;
        q.HasBody = true;
    }
    THttpResponse r = client_.PerformRetrying(q, Attempts, QStringLiteral("WebDAV"));
    // Done before the status is judged, so that a refused request also reveals the server.
    noteServer(r);
    // Redirections are not followed. The new address goes to the run log, and to a message box
    // only when somebody is there to close it.
    if (r.Status >= 300 && r.Status <= 399) {
        const QString warning = QStringLiteral("The WebDAV server has a new address. Please specify ") +
                                QString::fromUtf8(r.Header("Location")) + QStringLiteral(" in the profile.");
        ProtocolLog::WriteRunLog(warning);
        if (!unattended_) Krutils::ShowWarningW(warning);
        throw EKrHttpStatus<EKrFTPNoRedirection>(RemoteErrors::NoRedirectionText, r.Status);
    }
    if (!r.Ok()) HttpClient::RaiseForStatus(r);
    return r;
}

// Enters a folder only once it is known to exist. The root, the current folder and those in
// knownFolders_ cost no request; for others a PROPFIND of depth 0 must prove a collection.
// CurrentFolder changes only after the proof, so a failure leaves it as it was.
void TdmCISWebDAV::FTPChangeDirectory(const QString& Folder) {
    // An abort left over from an earlier operation would otherwise stop this one as well.
    client_.ClearAbort();
    if (Folder.isEmpty() || Folder == QLatin1String("/") || Folder == CurrentFolder) {
        CurrentFolder = Folder;
        return;
    }
    QString path = absolutePath(Folder);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (knownFolders_.contains(path)) {
        CurrentFolder = path;
        return;
    }
    const QByteArray wanted = platform::encodeFileName(path);
    bool proven = false;
    TMultistatusSink sink(
        [&](WebDavXml::TResource&& Res) {
            // Tested for containment, not equality: an href may carry scheme and host in front and
            // a slash at the end.
            if (!percentDecoded(Res.Href).contains(wanted)) return;
            for (const WebDavXml::TProperty& p : Res.Properties) {
                if ((p.QualifiedName.contains(QLatin1String("iscollection")) && p.Value.toDouble() > 0) ||
                    (p.QualifiedName.contains(QLatin1String("resourcetype")) &&
                     p.Value.contains(QLatin1String("collection"))))
                    proven = true;
            }
        },
        isFolderProperty, [&proven] { proven = false; });
    // Asked with the trailing slash, because a redirection to the slashed address would be raised
    // by request as an error.
    propfind(FullURL(path, true), "0", sink);
    if (!proven) throw EKrFTPError(QStringLiteral("WebDAV not found: ") + Folder);
    CurrentFolder = path;
    knownFolders_.insert(path);
}

// Lists the current folder with a PROPFIND of depth 1. The old listing is replaced by an empty one
// first, so after a failure the caller cannot mistake another folder's entries for this one's.
void TdmCISWebDAV::FTPListDirectory(const QString& Mask, bool Details, bool Flag) {
    Q_UNUSED(Mask);
    Q_UNUSED(Details);
    Q_UNUSED(Flag);
    Listing = std::make_unique<TRemoteListing>();
    ListedRoot = CurrentFolder;
    RefusedNames.clear();
    const QByteArray folderUrl = FullURL(QString(), true);

    // What the answer brings takes effect only once it was read whole.
    auto listing = std::make_unique<TRemoteListing>();
    QStringList refused;
    bool httpDates = false;
    std::optional<TModifiedProperty> modified;
    // Compared by path: hrefs come with or without scheme and host.
    const QByteArray folderPath = percentDecoded(pathOf(folderUrl));
    const QByteArray folderBare = withoutTrailingSlash(folderPath);
    const bool logging = ProtocolLog::IsOn();
    // Turns one resource into one entry: the href is brought to a decoded path, the name is cut
    // from it and checked, and then the properties are applied.
    const auto onResource = [&](WebDavXml::TResource&& Res) {
        QByteArray address = Res.Href;
        // Raw unsafe characters are encoded first, so the decoding below deals with one uniform
        // form. An href without a scheme gets the server prefix for the same reason.
        if (SyncFileStuff::HasUnsafeUrlChars(address)) address = UrlHtmlUtils::EncodeURL(address);
        if (!address.contains("://")) address = serverPrefix_ + address;
        const QByteArray decodedPath = percentDecoded(pathOf(address));
        if (decodedPath.compare(folderPath, Qt::CaseInsensitive) == 0 ||
            decodedPath.compare(folderBare, Qt::CaseInsensitive) == 0)
            return; // the listed folder itself

        QByteArray rest;
        // With the folder "/dav/a/", the href "/dav/a/b.txt" leaves "b.txt" and "/dav/a/sub/"
        // leaves "sub/". Servers may answer in other letter case, so a match that ignores case
        // will do.
        if (decodedPath.startsWith(folderPath) ||
            decodedPath.left(folderPath.size()).compare(folderPath, Qt::CaseInsensitive) == 0) {
            rest = decodedPath.mid(folderPath.size());
        } else {
            // The server answered under another path, so only the last segment counts:
            // "/other/sub/" gives "sub/", whose slash is kept to mark the folder.
            const QByteArray bare = withoutTrailingSlash(decodedPath);
            rest = decodedPath.mid(bare.lastIndexOf('/') + 1);
        }
        TRemoteListItem item;
        item.ItemType = ItemFile;
        // A trailing slash alone makes a folder. The properties below can turn a file into a
        // folder but never the reverse.
        if (rest.endsWith('/')) {
            rest.chop(1);
            item.ItemType = ItemFolder;
        }
        item.FileName = platform::decodeFileName(rest);
        if (!RemoteListing::IsSafeListedName(item.FileName, false)) {
            ProtocolLog::Write(QStringLiteral("WebDAV: ignoring listed name ") + item.FileName +
                               QStringLiteral(" (href ") + QString::fromUtf8(Res.Href) + u')');
            refused.append(item.FileName);
            return;
        }
        // -1 stays when the server names no size; a size that cannot be read as a number becomes
        // 0.
        item.Size = -1;
        for (const WebDavXml::TProperty& p : Res.Properties) {
            const QString& n = p.QualifiedName;
            bool applied = true;
            if (n.contains(QLatin1String("getcontentlength"))) {
                bool ok = false;
                item.Size = p.Value.toLongLong(&ok);
                if (!ok) item.Size = 0;
            } else if (n.contains(QLatin1String("getlastmodified"))) {
                // ISO 8601 is tried first, then the HTTP date form. Which one worked is
                // remembered, because FTPSetFileTime has to write the time in the form this server
                // uses.
                TDateTime d = SyncFileStuff::ParseIso8601(p.Value);
                if (d == 0) {
                    d = HttpDates::InternetDateToLocal(p.Value.toLatin1());
                    if (d > 0) httpDates = true;
                }
                item.ModifiedDate = d;
                // Keeps the exact name and namespace under which the server gave the time, for a
                // later PROPPATCH.
                modified = TModifiedProperty{p.Namespace, p.LocalName, p.QualifiedName};
            } else if (n.contains(QLatin1String("iscollection"))) {
                if (p.Value.toDouble() > 0) item.ItemType = ItemFolder;
            } else if (n.contains(QLatin1String("resourcetype")) &&
                       p.Value.contains(QLatin1String("collection"))) {
                item.ItemType = ItemFolder;
            } else {
                applied = false;
            }
            if (applied && logging)
                ProtocolLog::Write(item.FileName + QStringLiteral(": ") + n + u'=' + p.Value);
        }
        listing->Add(std::move(item));
    };
    TMultistatusSink sink(onResource, isListedProperty, [&] {
        listing = std::make_unique<TRemoteListing>();
        refused.clear();
        httpDates = false;
        modified.reset();
    });
    propfind(folderUrl, "1", sink);

    // Reached only when the whole answer was read, since propfind raises otherwise. A listing
    // without dates leaves the earlier knowledge about the time property alone.
    Listing = std::move(listing);
    for (const QString& name : refused)
        RefuseListedName(name);
    if (httpDates) httpDates_ = true;
    if (modified) modifiedProperty_ = *modified;
}

void TdmCISWebDAV::propfind(const QByteArray& Url, const QByteArray& Depth, TMultistatusSink& Sink) {
    // Tells request that this sink belongs to a listing. The guard clears the pointer on
    // exceptions too; otherwise a later download sink at the same address would be held to the
    // listing cap.
    propfindSink_ = &Sink;
    const auto done = qScopeGuard([this] { propfindSink_ = nullptr; });
    request("PROPFIND", Url, {"Depth: " + Depth, XmlContentType}, WebDavXml::PropfindAllBody(), &Sink);
    // A success status does not mean whole XML: an answer that broke off or is no multistatus is
    // raised here.
    if (!Sink.Finish()) throw EKrFTPError(Sink.Error);
}

void TdmCISWebDAV::FTPDeleteFile(const QString& Name) {
    request("DELETE", FullURL(Name, false), {});
}

void TdmCISWebDAV::FTPMakeDirectory(const QString& Name) {
    request("MKCOL", FullURL(Name, true), {});
}

// Drops a path and everything below it. The slash in the prefix protects neighbours: forgetting
// "/a" removes "/a/b" but keeps "/ab".
void TdmCISWebDAV::forgetFolder(const QString& Path) {
    const QString prefix = Path + u'/';
    for (auto it = knownFolders_.begin(); it != knownFolders_.end();) {
        if (*it == Path || it->startsWith(prefix))
            it = knownFolders_.erase(it);
        else
            ++it;
    }
}

// DELETE on a collection takes its whole content along, so the folder is listed first and refused
// when it holds entries. This replaces Listing and ListedRoot with those of the folder;
// CurrentFolder is restored whether the listing succeeds or fails.
void TdmCISWebDAV::FTPRemoveDirectory(const QString& Name) {
    const QString saved = CurrentFolder;
    // Resolved before the folder changes, since a relative name depends on CurrentFolder.
    const QString path = absolutePath(Name);
    try {
        FTPChangeDirectory(path);
        FTPListDirectory(QString(), true, true);
    } catch (...) {
        CurrentFolder = saved;
        throw;
    }
    CurrentFolder = saved;
    const TRemoteListing* l = Listing.get();
    if (l && (l->Count() > 1 || (l->Count() == 1 && (*l)[0].FileName != QLatin1String("."))))
        throw EKrFTPFolderNotEmpty(RemoteErrors::FolderNotEmptyText);
    // With the trailing slash: servers answer a folder's URL without one
    // with a redirection.
    request("DELETE", FullURL(path, true), {"Depth: infinity"});
    // A removed folder is no longer proven to exist.
    forgetFolder(path);
}

// Overwrite: T lets the move replace an existing target. The old path may have been a folder, so
// it and its subfolders lose their proof; for a file nothing is found to forget.
void TdmCISWebDAV::FTPRename(const QString& OldName, const QString& NewName) {
    request("MOVE", FullURL(OldName, false), {"Destination: " + FullURL(NewName, false), "Overwrite: T"});
    forgetFolder(absolutePath(OldName));
}

void TdmCISWebDAV::get(const QString& RemoteName, THttpSink& Sink) {
    request("GET", FullURL(RemoteName, false), {}, QByteArray(), &Sink);
}

// Resume has no effect: the file is fetched from its start.
void TdmCISWebDAV::FTPGet(const QString& RemoteName, QIODevice& Stream, bool Resume) {
    Q_UNUSED(Resume);
    WorkBegin(0);
    TStreamSink sink(Stream);
    get(RemoteName, sink);
    if (!sink.Finish()) throw EKrFTPIncomplete(sink.Error);
}

// Fetches into a local file, over several connections where the answer allows it. A resumed or
// speed-limited download takes the single stream from the outset. When the ranges fail, the file
// is requested a second time in one stream.
void TdmCISWebDAV::FTPGetFile(const QString& RemoteName, const QString& LocalName, bool AllowOverwrite,
                              bool Resume) {
    Q_UNUSED(AllowOverwrite);
    WorkBegin(0);
    // Ranges on several connections would outrun a speed limit, which
    // throttles the one stream that reports progress.
    const tSyncProfileBase* run = OwnerRun();
    if (Resume || (run && run->ObeySpeedLimit)) {
        TLocalFileSink sink(LocalName);
        get(RemoteName, sink);
        return;
    }
    const QByteArray url = FullURL(RemoteName, false);
    TRangedFileSink::TOptions options;
    options.MinSize = rangedMinSize_;
    options.Parts = RangedGetParts;
    options.Attempts = Attempts;
    options.Who = QStringLiteral("WebDAV");
    options.MaxSize = DownloadLimit;
    QString failure;
    {
        TRangedFileSink sink(LocalName, url, client_, options);
        // Switches the progress callback to the sink's total. The guard is declared after the sink
        // and so runs before it is destroyed, which keeps ranged_ from pointing at a dead object.
        ranged_ = &sink;
        const auto done = qScopeGuard([this] { ranged_ = nullptr; });
        const THttpResponse r = request("GET", url, {}, QByteArray(), &sink);
        if (!sink.Finish()) throw EKrFTPError(sink.Error);
        // Without a cut the first connection brought the whole file and nothing is left to wait
        // for. After a cut the other ranges must finish too.
        if (!r.Cut || sink.AwaitParts([this](qint64 Bytes) { Work(true, Bytes); })) return;
        // Copied out before the block ends. Leaving the block destroys the sink and with it the
        // open file, so the second attempt can open the same path.
        failure = sink.Failure();
    }
    ProtocolLog::Write(QStringLiteral("WebDAV: ranged download of ") + QString::fromUtf8(url) +
                       QStringLiteral(" failed (") + failure + QStringLiteral("), once more in one stream"));
    // Progress starts over, as the second attempt begins at byte 0.
    WorkBegin(0);
    TLocalFileSink sink(LocalName);
    get(RemoteName, sink);
}

void TdmCISWebDAV::put(QIODevice& Stream, const QList<QByteArray>& Headers, const QString& RemoteName) {
    WorkBegin(0);
    request("PUT", FullURL(RemoteName, false), Headers, QByteArray(), nullptr, &Stream, -1);
}

void TdmCISWebDAV::FTPPut(QIODevice& Stream, const FileTime64* FileTime, const QString& RemoteName,
                          std::int64_t Size, std::int64_t StartPos) {
    Q_UNUSED(FileTime);
    Q_UNUSED(Size);
    Q_UNUSED(StartPos);
    put(Stream, {}, RemoteName);
}

// Uploads the file and, if the server or the setting allows, sends its time in the request
// headers. A server known to honour Last-Modified takes precedence over mode 4.
void TdmCISWebDAV::FTPPutLocal(QIODevice& File, const FileTime64* FileTime, const QString& RemoteName,
                               std::int64_t Size, std::int64_t StartPos) {
    Q_UNUSED(Size);
    Q_UNUSED(StartPos);
    // Sent whole, from its start.
    if (!File.seek(0)) throw EKrFTPError(QStringLiteral("Die Quelle kann nicht positioniert werden"));
    QList<QByteArray> headers;
    if (FileTime) {
        const QByteArray date = HttpDates::FormatHttpDate(*FileTime);
        if (serverSetsLastModified_ || Settings.TimeStampMode == 2) {
            headers << "Last-Modified: " + date;
        } else if (Settings.TimeStampMode == 4) {
            headers << "X-Websafe-Created: " + date << "X-Websafe-Modified: " + date;
        }
        // FTPSetFileTime then answers true without a request of its own.
        if (!headers.isEmpty()) timeSentWithUpload_ = true;
    }
    put(File, headers, RemoteName);
}

// Sets the time with a PROPPATCH whose property depends on the mode. Failures are answered with
// false instead of an exception, so a time that cannot be set does not spoil a finished upload.
bool TdmCISWebDAV::FTPSetFileTime(const QString& RemoteName, const FileTime64* FileTime) {
    const int mode = Settings.TimeStampMode;
    if (timeSentWithUpload_ || mode == 2 || mode == 4) return true;
    // One refusal is enough: later files are spared a request that would be refused as well.
    if (propPatchRefused_ || !FileTime) return false;
    const QByteArray httpDate = HttpDates::FormatHttpDate(*FileTime);
    QByteArray body;
    if (mode == 3) {
        body = WebDavXml::ProppatchBody(QString(), QStringLiteral("getlastmodified xmlns=\"DAV:\""), true,
                                        httpDate);
    } else if (mode == 1) {
        body = WebDavXml::ProppatchBody(QStringLiteral("DAV:"), QStringLiteral("srt_modifiedtime"), false,
                                        httpDate);
    } else {
        // Writes the property the last listing read its times from, in the date form seen there:
        // HTTP dates if any listing brought them, ISO 8601 in UTC otherwise.
        const QByteArray value =
            httpDates_ ? httpDate
                       : SyncFileStuff::FormatIso8601Utc(Krutils::FileTimeToDateTime(*FileTime)).toLatin1();
        body =
            WebDavXml::ProppatchBody(modifiedProperty_.Namespace, modifiedProperty_.LocalName, false, value);
    }
    try {
        const THttpResponse r = request("PROPPATCH", FullURL(RemoteName, false), {XmlContentType}, body);
        // A 207 is a success for the request as a whole, yet it may carry a failure for the single
        // property, so the body has to be read.
        if (r.Status == 207) {
            WebDavXml::TMultistatus answer;
            QString error;
            if (!WebDavXml::ParseMultistatus(r.Body, answer, error)) return false;
            if (answer.FirstFailure != 0) {
                // A property the server keeps for itself (409, 403 inside
                // the 207): it will not take any other time either.
                propPatchRefused_ = true;
                ProtocolLog::Write(QStringLiteral("WebDAV: PROPPATCH refused with ") +
                                   QString::number(answer.FirstFailure));
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        // A status means that the server itself said no, and no further attempt is made. Without
        // one, for instance after a broken connection, the next file may try again.
        if (HttpClient::StatusOf(e) != 0) propPatchRefused_ = true;
        return false;
    }
}
