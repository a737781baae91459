#pragma once
// The HTTP source (protocol code 7): a plain web server as a read-only side.
// Files are read with GET and HEAD; a folder is listed by fetching its page
// (the server's index page or its default page) and turning the links of
// HTML pages into files and folders, parsing linked pages in turn up to a
// limit per run. Links into other folders are kept in an additional listing
// and merged when the scan reaches their folder, or handed to the
// preparation at once as late entries. Uploads are refused.
//
// Where the walk meets the local side (late entries, local copies of
// pages) every path is made relative to the base folder and checked: a page
// can name no place outside it ("Ignoring link: " in the run log), and a
// link to another host lands in a folder named after that host.
#include "remote/SyncFTP_BaseDM.h"
#include "remote/http/HttpClient.h"
#include "remote/http/HttpScanHost.h"
#include "remote/http/ListProgressState.h"

#include <QSet>
#include <vector>

class TdmCIShttp : public TdmSyncFTP_Base {
public:
    TdmCIShttp();
    ~TdmCIShttp() override;

    void FTPChangeDirectory(const QString& Folder) override;
    void FTPListDirectory(const QString& Mask, bool Details, bool Flag) override;
    void FTPConnect(std::int32_t TimeoutMs, bool Unattended) override;
    void FTPDisconnect() override { client_.Close(); }
    bool FTPConnected() override { return true; }
    QString FTPCurrentDirectory() override { return CurrentFolder; }
    void PrefetchListings(const QByteArray& Folders, bool ClearAdditional, bool LateEntryMode) override;
    void FTPDeleteFile(const QString& Name) override;
    void FTPMakeDirectory(const QString&) override {}
    void FTPRemoveDirectory(const QString& Name) override;
    void FTPRename(const QString&, const QString&) override {}
    void FTPGet(const QString& RemoteName, QIODevice& Stream, bool Resume) override;
    void FTPGetFile(const QString& RemoteName, const QString& LocalName, bool AllowOverwrite,
                    bool Resume) override;
    // "Forbidden: HTTP Put not supported."
    void FTPPut(QIODevice& Stream, const FileTime64* FileTime, const QString& RemoteName, std::int64_t Size,
                std::int64_t StartPos) override;
    void FTPPutLocal(QIODevice& File, const FileTime64* FileTime, const QString& RemoteName, std::int64_t Size,
                     std::int64_t StartPos) override;
    void FTPAbort() override;
    std::int32_t BlockSize() override { return 32768; }
    bool QueryFileInfo(const QString& Path, std::int64_t& Size, TDateTime& ModifiedDate,
                       bool IsFolder) override;
    void SetTimeout(std::int32_t TimeoutMs) override;
    int TimeSetMode() override { return 0; }
    bool CanResume() override { return false; }
    bool KeepNamesUntrimmed() override { return true; }
    bool PreciseTimes() override { return true; }
    bool CheckSizeAfterTransfer() override { return false; }
    bool CanWrite() override { return false; }

    // ---- the walk's partners ----
    void SetScanHost(THttpScanHost* Host) { host_ = Host ? Host : &defaultHost_; }
    // The late reading after a scan is over: later listings are ordinary
    // ones again.
    void EndLateEntries() { lateEntryMode_ = false; }
    // The profile's options; FTPSetConnection takes them from the owning
    // run's profile when there is one.
    THttpOptions Options;
    TListProgressState& ListProgress() { return progress_; }

    // ---- URL building (8-bit, encoded unless NoEncoding) ----
    // The site-relative path of a name ("/../host/..." for another host).
    QByteArray RelativePath(const QByteArray& Name) const;
    QByteArray ResolveLink(const QByteArray& Link) const;
    QByteArray BuildURL(const QString& Name, bool AddSlash, bool NoEncoding) const;
    const QByteArray& SiteRoot() const { return siteRoot_; }
    // The path of a page's URL relative to the base folder ("$index.html"
    // for a folder), or empty when it lies outside it.
    QString LocalRelativePath(const QByteArray& Url) const;

protected:
    void ConnectionSet() override;

private:
    struct TItem {
        TRemoteListItem Item;
        bool Approx = false; // the size came from a rounded index-page figure
    };
    using TItems = std::vector<TItem>;

    static bool contains(const TItems& Items, const QString& Name);
    void plog(const QString& Line) const;
    void status(const QString& Text);
    bool stopRequested() const;

    THttpResponse perform(const QByteArray& Method, const QByteArray& Url, THttpSink* Sink, int Attempts,
                          qint64 MaxBody = -1, const QString& TooLargeText = QString(), bool Listing = false);
    // A file (held to DownloadLimit, widened for a rounded listed size), or
    // with Page a page to parse (held to the listing cap).
    void get(const QString& RemoteName, THttpSink& Sink, bool Page = false);
    // Notes the URL of an item whose size is a rounded figure.
    void noteSize(const TItem& Item);
    void queryHead(const QByteArray& Url, bool Force);
    bool fetchItemInfo(TItem& Item, bool& Moved, bool Keep);
    QByteArray loadPage(const QByteArray& Url, TDateTime PageTime);
    void parsePage(const QByteArray& Url, TDateTime PageTime);
    void parseRemainingPages(const QByteArray& FolderUrl);
    void mergeAdditionalListing();
    void addLinkedFile(TItem Item);
    void publishListing();

    THttpClient client_;
    THttpScanHost defaultHost_;
    THttpScanHost* host_ = &defaultHost_;
    TListProgressState progress_;
    QByteArray siteRoot_;
    QByteArray basePath_; // without leading and trailing "/"
    bool unattended_ = false;
    bool skipRest_ = false;
    bool redirectAllowed_ = false;
    QByteArray redirectTarget_;
    bool prefetchMode_ = false;
    bool lateEntryMode_ = false;
    bool parseLogOn_ = false;
    int pagesStillToParse_ = 0;
    TItems listing_, additional_;
    TDateTime lastTime_ = 0;
    std::int64_t lastLength_ = -1;
    QByteArray lastContentType_;
    QSet<QByteArray> failed_, pagesToParse_, knownFolders_;
    // Files listed with a rounded size (by their encoded URL).
    QSet<QByteArray> roundedSizes_;
};
