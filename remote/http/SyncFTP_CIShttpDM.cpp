/*
 * Presents a web site as folders and files by reading the links of its pages. ConnectionSet resets
 * the state of a run and must come first, since it sets the site root and base path that URLs
 * need. FTPListDirectory probes the folder's URL, parsePage turns links into entries, left-over
 * entries from earlier folders are merged in, found pages are parsed and publishListing delivers
 * the result. Entries of the current folder normally gather in listing_ under bare names, entries
 * elsewhere in additional_ under full site paths. queryHead leaves its answer in shared members,
 * so read them before the next request.
 */
#include "remote/http/SyncFTP_CIShttpDM.h"

#include "base/Exceptions.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsPaths.h"
#include "base/RunLogHook.h"
#include "platform/FileNames.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffHelpers.h"
#include "remote/TransferLimits.h"
#include "remote/UrlHtmlUtils.h"
#include "remote/http/HttpDates.h"

#include <QBuffer>
#include <chrono>
#include <thread>

namespace {

using UrlHtmlUtils::NormalizeUrlPath;

QByteArray upper(const QByteArray& S) {
    return S.toUpper();
}

QByteArray stripSlash(QByteArray S) {
    while (S.size() > 1 && S.endsWith('/'))
        S.chop(1);
    return S;
}

// The folder part of a site-relative path ("/a/b" -> "/a", "/a" -> "/").
QByteArray folderOf(const QByteArray& Path) {
    const QByteArray p = stripSlash(Path);
    const qsizetype s = p.lastIndexOf('/');
    if (s < 0) return QByteArray();
    return s == 0 ? QByteArrayLiteral("/") : p.left(s);
}

QByteArray lastComponent(const QByteArray& Path) {
    const QByteArray p = stripSlash(Path);
    return p.mid(p.lastIndexOf('/') + 1);
}

// A site-relative path normalised; the "/../host" head of a path on
// another host stays as it is.
QByteArray normalizeSitePath(const QByteArray& P) {
    // In "/../host/a" the search from 4 skips the "/../" and finds the slash at 8, so "/../host"
    // is kept and only "/a" is normalised.
    if (P.startsWith("/../")) {
        const qsizetype e = P.indexOf('/', 4);
        if (e < 0) return P;
        return P.left(e) + Krutils::NormalizePathA(P.mid(e));
    }
    return Krutils::NormalizePathA(P);
}

// A name of the listing from link bytes: percent-decoded, widened, with
// its query part made a name.
QString listName(const QByteArray& Bytes) {
    return SyncFTP_BaseDM::EncodeQueryPart(platform::decodeFileName(UrlHtmlUtils::DecodeURL(Bytes)));
}

// The way back from listName: U+00BF, U+00B4 and U+00B7 in a listed name become ?, / and : again
// before the bytes go into a URL. Percent-encoding is left to BuildURL.
QByteArray nameBytes(const QString& Name) {
    QString n = Name;
    n.replace(QChar(0x00BF), u'?').replace(QChar(0x00B4), u'/').replace(QChar(0x00B7), u':');
    return platform::encodeFileName(n);
}

bool isBlank(char C) {
    return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\f';
}

qsizetype indexOfCi(const QByteArray& Text, const QByteArray& What, qsizetype From) {
    const QByteArray u = upper(What);
    for (qsizetype i = From; i + u.size() <= Text.size(); ++i) {
        bool match = true;
        for (qsizetype j = 0; j < u.size() && match; ++j)
            match = QChar::toUpper(uint(uchar(Text.at(i + j)))) == uint(uchar(u.at(j)));
        if (match) return i;
    }
    return -1;
}

UrlHtmlUtils::TAttributeMatch findLink(const QByteArray& Page, qsizetype From) {
    // fromRawData only points into Page, so the rest of the page is searched without a copy and
    // must not outlive this call. The match counts from the start of rest, hence From is added to
    // both positions.
    const QByteArray rest = QByteArray::fromRawData(Page.constData() + From, Page.size() - From);
    UrlHtmlUtils::TAttributeMatch m = UrlHtmlUtils::FindAttribute(rest, " HREF=", " SRC=", " BACKGROUND=");
    if (m.Found) {
        m.Start += int(From);
        m.After += int(From);
    }
    return m;
}

qsizetype nextGt(const QByteArray& Page, qsizetype From) {
    const qsizetype gt = Page.indexOf('>', From);
    return gt < 0 ? Page.size() : gt + 1;
}

} // namespace

TdmCIShttp::TdmCIShttp() {
    client_.Progress = [this](qint64 Bytes) {
        if (Bytes > 10000) Work(true, Bytes);
    };
    client_.Cancelled = [this] { return RunCancelled(); };
}

TdmCIShttp::~TdmCIShttp() {
    FormDestroy();
}

// ---- connection ----

void TdmCIShttp::ConnectionSet() {
    client_.ClearAbort();
    progress_.ResetCounters();
    skipRest_ = false;
    pagesStillToParse_ = 0;
    if (tSyncProfileBase* run = OwnerRun()) Options = THttpOptions::FromProfile(*run);
    progress_.ParseHTML = Options.ParseAll;
    progress_.SetText(TListProgressState::TText::Server, ConnHost);
    parseLogOn_ = RunLogHook::RunLogOpen();
    failed_.clear();
    pagesToParse_.clear();
    knownFolders_.clear();
    listing_.clear();
    additional_.clear();
    basePath_ = platform::encodeFileName(ConnPath);
    // Slashes go from both ends, "/pub/www/" becoming "pub/www": LocalRelativePath adds its own
    // slash when it compares, and FTPListDirectory strips the folder it compares in the same way.
    while (basePath_.startsWith('/'))
        basePath_.remove(0, 1);
    while (basePath_.endsWith('/'))
        basePath_.chop(1);
    siteRoot_ = HttpClient::ServerPrefix(ConnScheme, ConnHost, Settings.Port);

    client_.Configure(HttpClient::ConfigFor(Settings, ConnUser, ConnPassword, ConnTimeoutMs,
                                            "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)", "HTTP"));
}

void TdmCIShttp::FTPConnect(std::int32_t TimeoutMs, bool Unattended) {
    unattended_ = Unattended;
    client_.ClearAbort();
    SetTimeout(TimeoutMs);
    ConnectedOnce = true;
}

void TdmCIShttp::SetTimeout(std::int32_t TimeoutMs) {
    client_.SetTimeout(TimeoutMs);
}

void TdmCIShttp::FTPAbort() {
    client_.Abort();
}

// Sends no request, so a folder that does not exist shows up only at the next listing. A relative
// name is appended, "b" in "/a" giving "/a/b", while the current folder's own name changes
// nothing.
void TdmCIShttp::FTPChangeDirectory(const QString& Folder) {
    client_.ClearAbort();
    if (Folder.isEmpty() || Folder == QLatin1String("/") || Folder.startsWith(u'/'))
        CurrentFolder = Folder;
    else if (Folder != CurrentFolder)
        CurrentFolder = CurrentFolder + u'/' + Folder;
}

// ---- helpers ----

void TdmCIShttp::plog(const QString& Line) const {
    if (parseLogOn_) ProtocolLog::WriteRunLog(Line);
    if (ProtocolLog::IsOn()) ProtocolLog::Write(Line);
}

void TdmCIShttp::status(const QString& Text) {
    progress_.SetText(TListProgressState::TText::Status, Text);
    Status(Text, true);
}

bool TdmCIShttp::stopRequested() const {
    return progress_.CancelPressed || progress_.Skip;
}

// Compares exactly with the name as given and without case in its encoded form, so a listed
// "Index.html" keeps out a later "index.html".
bool TdmCIShttp::contains(const TItems& Items, const QString& Name) {
    const QString encoded = SyncFTP_BaseDM::EncodeQueryPart(Name);
    for (const TItem& i : Items)
        if (i.Item.FileName == Name || i.Item.FileName.compare(encoded, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// ---- URLs ----

QByteArray TdmCIShttp::RelativePath(const QByteArray& Name) const {
    if (Name.startsWith('/')) return Name;
    if (upper(Name).startsWith("HTTP://")) return "/../" + Name.mid(7);
    const QByteArray cur = platform::encodeFileName(CurrentFolder);
    if (cur == "/") return '/' + Name;
    if (!Name.isEmpty()) return normalizeSitePath(cur + '/' + Name);
    return cur;
}

QByteArray TdmCIShttp::ResolveLink(const QByteArray& Link) const {
    // A link "/x" on a page of another host means that host's root: with CurrentFolder
    // "/../other/sub" it becomes "/../other/x". RelativePath alone would place it on this site.
    const QByteArray cur = platform::encodeFileName(CurrentFolder);
    if (Link.startsWith('/') && !Link.startsWith("/../") && cur.startsWith("/../")) {
        const qsizetype hostEnd = cur.indexOf('/', 4);
        return (hostEnd < 0 ? cur : cur.left(hostEnd)) + Link;
    }
    return RelativePath(Link);
}

QByteArray TdmCIShttp::BuildURL(const QString& Name, bool AddSlash, bool NoEncoding) const {
    // A complete http or https URL is taken without site or folder. Other names go through
    // RelativePath, so the result depends on CurrentFolder at the time of the call. Callers pass
    // it through NormalizeUrlPath before they compare, store or request it.
    const QByteArray b = nameBytes(Name);
    QByteArray url;
    const QByteArray u = upper(b);
    if (u.startsWith("HTTP:") || u.startsWith("HTTPS:")) {
        url = NoEncoding ? b : UrlHtmlUtils::EncodeURL(b, '?');
    } else {
        const QByteArray path = RelativePath(b);
        url = siteRoot_.trimmed();
        if (ConnHost.trimmed().isEmpty())
            throw Exception(QStringLiteral("http: no server specified in the URL."));
        if (!path.isEmpty() && path != "/") {
            if (!path.startsWith('/') && !url.endsWith('/')) url += '/';
            url += NoEncoding ? path : UrlHtmlUtils::EncodeURL(path, '?');
        }
    }
    if (AddSlash && !url.endsWith('/')) url += '/';
    return url;
}

QString TdmCIShttp::LocalRelativePath(const QByteArray& Url) const {
    QByteArray d = UrlHtmlUtils::DecodeURL(Url);
    if (d.endsWith('/')) d += "$index.html";
    const qsizetype scheme = d.indexOf("://");
    if (scheme < 0) return QString();
    const qsizetype hostEnd = d.indexOf('/', scheme + 3);
    const QByteArray host = d.mid(scheme + 3, hostEnd < 0 ? -1 : hostEnd - scheme - 3);
    const QByteArray path = hostEnd < 0 ? QByteArray() : d.mid(hostEnd + 1);
    const QByteArray siteHost = siteRoot_.mid(siteRoot_.indexOf("://") + 3);
    QByteArray rest;
    if (host.compare(siteHost, Qt::CaseInsensitive) == 0) {
        // The slash added to the base matters: without it "pub2/x" would count as lying below
        // "pub".
        if (basePath_.isEmpty())
            rest = path;
        else if (path.startsWith(basePath_ + '/'))
            rest = path.mid(basePath_.size() + 1);
        else
            return QString(); // above or beside the initial folder
    } else {
        // Another host: a folder of its own inside the base folder.
        rest = host + '/' + path;
    }
    // The parts are tested after percent-decoding, in the form in which they are handed to the
    // host, so an encoded ".." is judged like a plain one. One refused part drops the whole path.
    const QString relative = SyncFTP_BaseDM::EncodeQueryPart(platform::decodeFileName(rest));
    for (const QString& part : relative.split(u'/'))
        if (!RemoteListing::IsSafeListedName(part, false)) return QString();
    return relative;
}

// ---- requests ----

THttpResponse TdmCIShttp::perform(const QByteArray& Method, const QByteArray& Url, THttpSink* Sink,
                                  int Attempts, qint64 MaxBody, const QString& TooLargeText, bool Listing) {
    THttpRequest q;
    q.Listing = Listing;
    q.Method = Method;
    q.Url = Url;
    q.Sink = Sink;
    q.MaxBody = MaxBody;
    q.TooLargeText = TooLargeText;
    q.Head = Method == "HEAD";
    return client_.PerformRetrying(q, Attempts, QStringLiteral("HTTP"));
}

void TdmCIShttp::queryHead(const QByteArray& Url, bool Force) {
    // Cleared first, so that an early return leaves size -1, time 0 and no content type instead of
    // the values of the URL asked before.
    lastLength_ = -1;
    lastTime_ = 0;
    lastContentType_.clear();
    const bool dynamic = Krutils::IsDynamicWebPage(Url);
    if (Options.PreferLocalCopy || (Options.AvoidDynamic && dynamic)) {
        const QString rel = LocalRelativePath(Url);
        TDateTime t = 0;
        QByteArray type;
        std::int64_t size = -1;
        if (!rel.isEmpty() && host_->GetLocalCopyInfo(rel, t, type, size)) {
            lastTime_ = t;
            lastContentType_ = type;
            lastLength_ = size;
            return;
        }
    }
    // A URL whose query failed once is answered with 404, without a new request, until
    // ConnectionSet empties the set.
    if (failed_.contains(Url))
        throw EKrHttpStatus<EKrFTPProtocolReplyError>(QStringLiteral("404 NOT FOUND"), 404);
    if (dynamic) {
        lastTime_ = Krutils::NowLocalDateTime();
        lastContentType_ = "text/html";
        return;
    }
    if (!Force && !Options.HeadRequests) return;
    status(QStringLiteral("Test von"));
    progress_.SetText(TListProgressState::TText::Path, CurrentFolder);
    progress_.SetText(TListProgressState::TText::File, QString::fromUtf8(lastComponent(Url)));
    THttpResponse r;
    try {
        r = perform("HEAD", Url, nullptr, 5);
        if (r.Status >= 300 && r.Status <= 399) {
            if (!redirectAllowed_) HttpClient::RaiseForStatus(r);
            // Followed once, and only within the site.
            redirectTarget_ = r.Header("Location");
            QByteArray target = redirectTarget_;
            if (target.startsWith('/')) target = siteRoot_ + target;
            // A target on another host, or one written relative to the page, ends here with the
            // values unknown; fetchItemInfo reads redirectTarget_ and decides about it. A second
            // redirection is not 2xx and raises below.
            if (!target.startsWith(siteRoot_ + '/')) return;
            r = perform("HEAD", target, nullptr, 5);
        }
        if (!r.Ok()) HttpClient::RaiseForStatus(r);
    } catch (const EKrFTPCanceled&) {
        throw;
    } catch (...) {
        failed_.insert(Url);
        throw;
    }
    // Date is the moment of the answer and serves only when the server names no change time. The
    // ISO reader tries first, then the web forms; 0 remains when neither can read it.
    QByteArray when = r.Header("Last-Modified");
    if (when.isEmpty()) when = r.Header("Date");
    lastTime_ = SyncFileStuff::ParseIso8601(QString::fromLatin1(when));
    if (lastTime_ == 0) lastTime_ = HttpDates::InternetDateToLocal(when);
    lastContentType_ = r.Header("Content-Type");
    bool ok = false;
    lastLength_ = r.Header("Content-Length").toLongLong(&ok);
    // toLongLong gives 0 on failure, which would pass for an empty file.
    if (!ok) lastLength_ = -1;
}

bool TdmCIShttp::fetchItemInfo(TItem& Item, bool& Moved, bool Keep) {
    // Asks for date and size and carries a redirection over into the item's name. False means the
    // item is refused or leads off the site and must not be listed. With Moved set, FileName holds
    // a full site path, so the caller has to treat the item as one of another folder.
    const QByteArray url = NormalizeUrlPath(BuildURL(Item.Item.FileName, false, false));
    Moved = false;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        try {
            // The permission holds for this one query and is taken back on both ways out, so other
            // uses of queryHead do not inherit it.
            redirectAllowed_ = true;
            redirectTarget_.clear();
            try {
                queryHead(url, false);
            } catch (...) {
                redirectAllowed_ = false;
                throw;
            }
            redirectAllowed_ = false;
            if (!redirectTarget_.isEmpty()) {
                QByteArray t = redirectTarget_;
                if (const qsizetype hash = t.indexOf('#'); hash >= 0) t.truncate(hash);
                if (t.startsWith(siteRoot_ + '/')) t = t.mid(siteRoot_.size());
                // With the site's own root cut off, a colon left in the target is taken as another
                // address; the exception is caught below and makes the result false.
                if (t.contains(':')) throw EKrFTPNoRedirection(RemoteErrors::NoRedirectionText);
                const QByteArray decoded = UrlHtmlUtils::DecodeURL(t);
                const QByteArray targetUrl =
                    NormalizeUrlPath(BuildURL(platform::decodeFileName(decoded), false, false));
                if (targetUrl != url) {
                    // From "/a/b.html", the target "/c/b.html" changes the folder, so the full
                    // path becomes the name and Moved is set; "/a/n.html" only renames the item to
                    // "n.html".
                    if (folderOf(targetUrl) != folderOf(url)) {
                        Item.Item.FileName = listName(normalizeSitePath(ResolveLink(decoded)));
                        Moved = true;
                    } else {
                        Item.Item.FileName = listName(lastComponent(decoded));
                    }
                }
            }
            // With Keep, a date or size read from an index page survives when the server names
            // none; dates up to 100 count as none. The current time then fills a date still
            // missing, so later tests for 0 do not ask again.
            if (lastTime_ > 100 || !Keep) Item.Item.ModifiedDate = lastTime_;
            if (Item.Item.ModifiedDate == 0) Item.Item.ModifiedDate = Krutils::NowLocalDateTime();
            if (lastLength_ > 0 || !Keep) Item.Item.Size = lastLength_;
            return true;
        } catch (const EKrFTPCanceled&) {
            throw;
        } catch (const EKrFTPNoRedirection&) {
            return false;
        } catch (const std::exception& e) {
            if (UrlHtmlUtils::IsRefusalStatus(HttpClient::StatusOf(e))) return false;
            if (attempt < 3) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return true;
}

// ---- pages ----

QByteArray TdmCIShttp::loadPage(const QByteArray& Url, TDateTime PageTime) {
    // The start page skips the local copies and is downloaded each time, so a walk begins with the
    // server's present links.
    const QByteArray own = stripSlash(NormalizeUrlPath(siteRoot_ + '/' + basePath_));
    if (stripSlash(Url) != own) {
        const QString rel = LocalRelativePath(Url);
        QByteArray page;
        if (!rel.isEmpty()) {
            bool useLocal =
                Options.PreferLocalCopy || (Options.AvoidDynamic && Krutils::IsDynamicWebPage(Url));
            // A local copy will do when it is at least as new as the date known for the page.
            // Without a usable date the page is downloaded, unless the options already chose the
            // copy.
            if (!useLocal && PageTime > 100) {
                TDateTime t = 0;
                QByteArray type;
                std::int64_t size = -1;
                useLocal = host_->GetLocalCopyInfo(rel, t, type, size) &&
                           SyncFileStuff::CompareDateTimes(t, PageTime) >= 0;
            }
            if (useLocal && host_->LoadLocalCopy(rel, page)) {
                ++progress_.LocalUsed;
                return page;
            }
        }
    }
    status(QStringLiteral("Download von"));
    // The buffer writes into page through its pointer, so page must be declared first and outlive
    // it. A retry starts again at the same position, and Finish must follow the last attempt to
    // find left-over bytes.
    QByteArray page;
    QBuffer buffer(&page);
    buffer.open(QIODevice::WriteOnly);
    TStreamSink sink(buffer);
    get(platform::decodeFileName(UrlHtmlUtils::DecodeURL(Url)), sink, true);
    if (!sink.Finish()) throw EKrFTPIncomplete(sink.Error);
    const QString rel = LocalRelativePath(Url);
    if (!rel.isEmpty()) host_->SaveLocalCopy(rel, page, PageTime);
    ++progress_.Downloaded;
    return page;
}

// Reads one page and turns each HREF, SRC or BACKGROUND value into at most one entry, plus entries
// for folders on its way. pos only has to move forward for the loop to end, so each branch leaves
// it behind the text already used. Web pages found here are merely counted; parseRemainingPages or
// the host takes them up later.
void TdmCIShttp::parsePage(const QByteArray& Url, TDateTime PageTime) {
    plog(QString());
    plog(QStringLiteral("PARSING ") + QString::fromUtf8(Url));
    plog(QString(49, u'-'));
    progress_.SetText(TListProgressState::TText::Status, QString());
    progress_.SetText(TListProgressState::TText::File, QString::fromUtf8(lastComponent(Url)));
    // Runs on every way out, exceptions included, so the count of waiting pages falls once per
    // call but not below 0. FTPListDirectory adds one before its own call to match.
    struct TDone {
        TdmCIShttp* self;
        ~TDone() {
            self->plog(QString());
            if (self->pagesStillToParse_ > 0) --self->pagesStillToParse_;
            self->progress_.FilesToParse = self->pagesStillToParse_;
        }
    } done{this};

    QByteArray page;
    try {
        page = loadPage(Url, PageTime);
    } catch (const EKrFTPCanceled&) {
        throw;
    } catch (...) {
        ++progress_.Missing;
        plog(QStringLiteral("Missing or inaccessible URL: ") + QString::fromUtf8(Url));
        throw;
    }
    status(QStringLiteral("Analyse von"));
    if (const qsizetype nul = page.indexOf('\0'); nul >= 0) page.truncate(nul);
    if (!UrlHtmlUtils::FindAttribute(page, "<HTML", "<A HREF=", "<IMG").Found) {
        plog(QStringLiteral("not an HTML file\r\n\r\n"));
        return;
    }
    // Decides three things below: sort links are dropped, names without a dot are files, and the
    // text behind a link is read as date and size.
    const bool indexPage = upper(page).contains("<TITLE>INDEX OF /");
    const QByteArray cur = platform::encodeFileName(CurrentFolder);
    const QByteArray curBare = stripSlash(cur.isEmpty() ? QByteArrayLiteral("/") : cur);
    const qsizetype n = page.size();
    qsizetype pos = 0;
    int links = 0;
    while (pos < n && !progress_.CancelPressed) {
        if (++links % 100 == 0)
            status(QStringLiteral("Analyse von (") + QString::number(pos) + QStringLiteral(" of ") +
                   QString::number(n) + u')');
        const UrlHtmlUtils::TAttributeMatch m = findLink(page, pos);
        if (!m.Found) break;
        // Both positions count from 1. For an A tag with HREF at the very start of a page, attr is
        // 2, the blank before HREF, and val is 8, where the value begins; the two characters
        // before attr are then the bracket and the tag's letter, which | 0x20 makes lower case.
        const qsizetype attr = m.Start - 1;
        const qsizetype val = m.After - 1;
        if (val >= n) break;
        const bool anchor = attr >= 2 && page.at(attr - 2) == '<' && (page.at(attr - 1) | 0x20) == 'a';
        QByteArray value;
        qsizetype valEnd = 0;
        const char q = page.at(val);
        if (q == '"' || q == '\'') {
            const qsizetype e = page.indexOf(q, val + 1);
            if (e < 0) break;
            value = page.mid(val + 1, e - val - 1);
            valEnd = e + 1;
        } else {
            qsizetype e = page.indexOf('>', val);
            const qsizetype sp = page.indexOf(' ', val);
            if (sp >= 0 && (e < 0 || sp < e)) e = sp;
            if (e < 0) break;
            value = page.mid(val, e - val);
            valEnd = e;
        }
        if (value.startsWith('#')) {
            pos = nextGt(page, valEnd);
            continue;
        }

        // d. what the link names
        QByteArray link = UrlHtmlUtils::RemoveControlChars(value);
        bool valid = true;
        if (indexPage && link.size() > 2)
            for (const char* sort : {"?C=", "?D=", "?M=", "?N=", "?S="})
                if (link.startsWith(sort)) valid = false;
        if (const qsizetype hash = link.indexOf('#'); hash >= 0) link.truncate(hash);
        if (link.startsWith(siteRoot_ + '/')) link = link.mid(siteRoot_.size());
        if (link.contains(':') && !upper(link).contains("HTTP://")) valid = false;

        // e. links into other folders
        bool additional = prefetchMode_ || lateEntryMode_;
        if (valid) {
            link = NormalizeUrlPath(link);
            // Finds the last slash that separates a folder. A query is left out, since its slashes
            // are data; without one the last character is left out, so "sub/" is a name in this
            // folder and "sub/x" a link into another.
            const qsizetype query = link.indexOf('?');
            const QByteArray head = query < 0 ? link.left(link.size() - 1) : link.left(query);
            const qsizetype slash = head.lastIndexOf('/');
            if (slash >= 0) {
                const QByteArray folderPart = slash == 0 ? QByteArrayLiteral("/") : link.left(slash);
                const QByteArray linkFolder =
                    stripSlash(normalizeSitePath(ResolveLink(UrlHtmlUtils::DecodeURL(folderPart))));
                if (linkFolder != curBare) {
                    // Every folder between the link's and this one becomes
                    // an entry of its own.
                    QByteArray f = linkFolder;
                    // Climbs from the link's folder until it meets the current one or one above
                    // it. In "/a", a link into "/a/b/c" first gives "/a/b/c" for additional_, then
                    // "b" for listing_, because the parent of "/a/b" is the current folder.
                    while (!f.isEmpty() && f != "/" && f != "/.." && f != curBare &&
                           !(curBare == "/" || curBare.startsWith(f + '/'))) {
                        const QByteArray parent = folderOf(f);
                        const bool direct = parent == curBare;
                        const bool addTl = !direct || lateEntryMode_;
                        const QByteArray name = direct ? lastComponent(f) : f;
                        const QString shown = listName(name);
                        const QString leaf = listName(lastComponent(f));
                        // A folder the masks reject takes the whole link with it, and the folders
                        // above it are not added for this link.
                        if (!host_->MatchesFileMasks(leaf, listName(f), true)) {
                            host_->NoteFilteredItem(leaf, true);
                            valid = false;
                            break;
                        }
                        if (!contains(addTl ? additional_ : listing_, shown)) {
                            TItem folder;
                            folder.Item.FileName = shown;
                            folder.Item.ItemType = ItemFolder;
                            (addTl ? additional_ : listing_).push_back(folder);
                            ++progress_.FoldersFound;
                            if (addTl) addLinkedFile(folder);
                            plog(QStringLiteral("adding folder (isadd'tl: ") + (addTl ? u'1' : u'0') +
                                 QStringLiteral("):  ") + shown);
                        }
                        f = parent;
                    }
                    additional = true;
                } else {
                    link = link.mid(slash + 1);
                }
            }
            if (link == ".." || link == "../") valid = false;
        }

        // f. file or folder
        bool folder = false;
        if (valid) {
            if (link.endsWith('/')) {
                folder = true;
                link.chop(1);
            } else if (indexPage || link.contains('.')) {
                folder = upper(link).startsWith("HTTP://") && link.indexOf('/', 7) < 0;
            } else {
                folder = true;
            }
            if (link.isEmpty()) valid = false;
        }
        // g. masks
        if (valid) {
            const QString leaf = listName(lastComponent(link));
            if (!host_->MatchesFileMasks(leaf, listName(link), folder)) {
                host_->NoteFilteredItem(leaf, true);
                valid = false;
            }
        }
        // h. not listed yet
        QString name;
        QByteArray full;
        if (valid) {
            // Entries for additional_ go by their full path and the others by the bare name, so
            // the duplicate test must use the list the entry will join. The folder is noted even
            // when listed already; FTPListDirectory may then read its index page with
            // DownloadIndexPages off.
            full = normalizeSitePath(ResolveLink(link));
            name = listName(additional ? full : link);
            valid = !contains(additional ? additional_ : listing_, name);
            if (folder) knownFolders_.insert(stripSlash(full));
        }
        pos = std::max(pos, valEnd);
        if (valid) {
            // i. the entry, and the columns of an index page
            TItem item;
            item.Item.FileName = name;
            item.Item.ItemType = folder ? ItemFolder : ItemFile;
            bool columns = false;
            if (anchor) {
                // If another link starts before this anchor closes, such as an image, the search
                // resumes just behind this tag so as not to miss it. Otherwise it jumps over the
                // closing tag, 3 being the length of the text searched for, and columns may
                // follow.
                const qsizetype end = indexOfCi(page, "/A>", valEnd);
                const UrlHtmlUtils::TAttributeMatch next = findLink(page, valEnd);
                if (next.Found && (end < 0 || next.Start - 1 < end)) {
                    pos = nextGt(page, valEnd);
                } else {
                    pos = end < 0 ? n : end + 3;
                    columns = true;
                }
            } else {
                pos = nextGt(page, valEnd);
            }
            // The anchor is followed by a size, or by date, time and size. In "04-Mar-2010 05:06
            // 1.2K" the first word is tried as a size; when that fails, the first two words are
            // read as a date and the number behind them as the size.
            if (indexPage && columns && n - pos > 4) {
                const qsizetype start = pos;
                qsizetype p = pos;
                while (p < n && (page.at(p) == ' ' || page.at(p) == '\t'))
                    ++p;
                const qsizetype sp = page.indexOf(' ', p);
                const qsizetype lt = page.indexOf('<', p);
                bool approx = false;
                std::int64_t size = -1;
                if (sp >= 0 && (lt < 0 || sp < lt))
                    size = UrlHtmlUtils::ParseSizeText(page.mid(p, sp - p), approx);
                if (size >= 0) {
                    pos = sp;
                } else if (sp >= 0) {
                    qsizetype q2 = sp;
                    while (q2 < n && page.at(q2) == ' ')
                        ++q2;
                    qsizetype dateEnd = q2;
                    while (dateEnd < n && !isBlank(page.at(dateEnd)) && page.at(dateEnd) != '<')
                        ++dateEnd;
                    const TDateTime date = HttpDates::InternetDateToLocal(page.mid(p, dateEnd - p));
                    if (date > 100) {
                        item.Item.ModifiedDate = date;
                        qsizetype s = dateEnd;
                        while (s < n && isBlank(page.at(s)))
                            ++s;
                        // Stays at s when no digit follows, as with a "-" in the size column, and
                        // the size then remains -1.
                        qsizetype e = s;
                        if (s < n && page.at(s) >= '0' && page.at(s) <= '9')
                            while (e < n && QByteArrayView(".0123456789BGKMk").contains(page.at(e)))
                                ++e;
                        if (e > s) size = UrlHtmlUtils::ParseSizeText(page.mid(s, e - s), approx);
                        pos = std::max(e, dateEnd);
                    } else {
                        pos = start;
                    }
                } else {
                    pos = start;
                }
                item.Item.Size = size;
                item.Approx = approx;
            }
            bool kept = true;
            // Asks the server only for what the page left open: size, date, or the exact value
            // behind a rounded size when PreciseData is set. Entries of other folders are left to
            // addLinkedFile and mergeAdditionalListing.
            if (!folder &&
                (item.Item.Size < 0 || item.Item.ModifiedDate == 0 || (item.Approx && Options.PreciseData)) &&
                !stopRequested() && !additional) {
                bool moved = false;
                if (!fetchItemInfo(item, moved, true)) {
                    kept = false;
                    ++progress_.Missing;
                    plog(QStringLiteral("Missing or inaccessible URL: ") +
                         QString::fromUtf8(NormalizeUrlPath(BuildURL(item.Item.FileName, false, false))));
                } else if (moved) {
                    if (contains(additional_, item.Item.FileName))
                        kept = false;
                    else
                        additional = true;
                }
                if (!moved) item.Approx = item.Approx && !(item.Item.Size > 0 && Options.PreciseData);
            }
            if (kept) {
                (additional ? additional_ : listing_).push_back(item);
                const QChar flag = additional ? u'1' : u'0';
                if (additional) addLinkedFile(item);
                if (folder) {
                    ++progress_.FoldersFound;
                    plog(QStringLiteral("adding folder (isadd'tl: ") + flag + QStringLiteral("):  ") +
                         item.Item.FileName);
                } else {
                    ++progress_.FilesFound;
                    const QByteArray pageUrl = NormalizeUrlPath(BuildURL(item.Item.FileName, false, false));
                    if (Krutils::IsWebPage(pageUrl) && !pagesToParse_.contains(pageUrl)) {
                        pagesToParse_.insert(pageUrl);
                        ++pagesStillToParse_;
                        progress_.FilesToParse = pagesStillToParse_;
                    }
                    plog(QStringLiteral("adding file   (isadd'tl: ") + flag + QStringLiteral("):  ") +
                         item.Item.FileName);
                }
            }
        }
        // j. never stand still
        if (pos <= attr) pos = nextGt(page, val);
    }
    ++progress_.Parsed;
}

// parsePage appends to listing_ while this loop runs, so pages found on pages are reached too.
// Hence the loop goes by index and copies name and date first; a reference into the list could be
// left dangling when it grows.
void TdmCIShttp::parseRemainingPages(const QByteArray& FolderUrl) {
    for (size_t i = 0; i < listing_.size(); ++i) {
        const QString name = listing_[i].Item.FileName;
        const TDateTime date = listing_[i].Item.ModifiedDate;
        const QByteArray url = NormalizeUrlPath(BuildURL(name, false, false));
        if (url.size() >= 5 && Krutils::IsWebPage(url) && stripSlash(url) != stripSlash(FolderUrl)) {
            // Parsed counts over the whole run. Reaching the limit turns the check box off, which
            // stops the parsing of found pages in later folders as well until it is set again.
            if (Options.ParseLimit > 0 && progress_.Parsed >= Options.ParseLimit) {
                progress_.ParseHTML = false;
                break;
            }
            try {
                parsePage(url, date);
            } catch (const EKrFTPCanceled&) {
                throw;
            } catch (...) {
                // A page that cannot be read is counted missing; the walk goes on.
            }
        }
        if (stopRequested() || !progress_.ParseHTML) break;
    }
}

void TdmCIShttp::mergeAdditionalListing() {
    // Takes over what earlier pages found in this folder. In "/a" the entry "/a/x.html" is listed
    // as "x.html", while "/a/b/y.html" stays back until "/a/b" is listed. Entries are copied, so
    // additional_ goes on serving the duplicate tests.
    QString folder = CurrentFolder;
    if (!folder.endsWith(u'/')) folder += u'/';
    for (size_t i = 0; i < additional_.size(); ++i) {
        if (progress_.CancelPressed) break;
        const QString full = additional_[i].Item.FileName;
        if (!full.startsWith(folder, Qt::CaseInsensitive)) continue;
        const QString rest = SyncFTP_BaseDM::EncodeQueryPart(full.mid(folder.size()));
        // U+00BF is the question mark of a listed name; a slash behind it belongs to the query and
        // does not put the entry into a deeper folder.
        const qsizetype query = rest.indexOf(QChar(0x00BF));
        const qsizetype slash = rest.indexOf(u'/');
        if (rest.isEmpty() || (slash >= 0 && (query < 0 || slash < query)) || contains(listing_, rest))
            continue;
        TItem copy = additional_[i];
        copy.Item.FileName = rest;
        bool keep = true;
        if (copy.Item.ItemType != ItemFolder &&
            (copy.Item.Size < 0 || copy.Item.ModifiedDate == 0 || (copy.Approx && Options.PreciseData)) &&
            !stopRequested()) {
            bool moved = false;
            if (!fetchItemInfo(copy, moved, true)) {
                keep = false;
            } else if (moved) {
                // The new path stays in additional_, so the listing of its real folder can pick
                // the entry up.
                additional_[i].Item.FileName = SyncFTP_BaseDM::EncodeQueryPart(copy.Item.FileName);
                keep = false;
            }
        }
        if (!keep) continue;
        listing_.push_back(copy);
        if (lateEntryMode_) {
            TItem late = copy;
            late.Item.FileName = full;
            addLinkedFile(late);
        }
    }
}

// Offers an entry outside the normal listing to the host, working on its own copy because a
// redirection renames it. Each move to another folder starts the tests anew with the new name, and
// after five rounds the entry is given up.
void TdmCIShttp::addLinkedFile(TItem Item) {
    for (int hop = 0; hop < 5; ++hop) {
        const QByteArray name = nameBytes(Item.Item.FileName);
        const bool isFolder = Item.Item.ItemType == ItemFolder;
        const QByteArray folder = folderOf(name);
        const QByteArray cur = stripSlash(platform::encodeFileName(CurrentFolder));
        const bool within =
            folder == cur || Krutils::IsSubURL(QString::fromUtf8(cur), QString::fromUtf8(folder));
        // Folders are compared in byte order: while "/m" is listed, an entry in "/b" is handed
        // over now and one in "/z" is left for mergeAdditionalListing. Late entry mode skips this
        // test.
        if (!lateEntryMode_ && !within && !(folder < cur)) return; // its folder is still to come
        const QByteArray url = NormalizeUrlPath(BuildURL(Item.Item.FileName, isFolder, true));
        int mode = 2;
        bool otherDomain = false;
        // The "/../" head covers two cases: a URL that does not begin with the site's root is
        // another domain, the rest lies above the start folder, and each has its own option. Names
        // without the head keep 2, so their pages are analysed.
        if (name.startsWith("/../")) {
            otherDomain = !upper(url).startsWith(upper(siteRoot_));
            mode = otherDomain ? Options.OtherDomains : Options.AboveBaseFolder;
        }
        if (mode == 0) return;
        if (!isFolder && (Item.Item.Size < 0 || Item.Item.ModifiedDate < 100)) {
            bool moved = false;
            fetchItemInfo(Item, moved, true);
            if (moved) continue;
        }
        const QString rel = LocalRelativePath(stripSlash(url));
        if (rel.isEmpty()) {
            const QString line = QStringLiteral("Ignoring link: ") + QString::fromUtf8(url);
            ProtocolLog::WriteRunLog(line);
            ProtocolLog::Write(line);
            return;
        }
        noteSize(Item);
        host_->AddLateEntry(rel, mode == 2 && Krutils::IsWebPage(name), Item.Item.ModifiedDate,
                            Item.Item.Size, isFolder, otherDomain);
        return;
    }
}

// Builds a new Listing from listing_ without the names that IsSafeListedName refuses.
// CurrentFolder must still be the listed folder, as ListedRoot and the URLs made in noteSize come
// from it.
void TdmCIShttp::publishListing() {
    Listing = std::make_unique<TRemoteListing>();
    ListedRoot = CurrentFolder;
    for (const TItem& i : listing_) {
        if (!RemoteListing::IsSafeListedName(i.Item.FileName, false)) {
            ProtocolLog::Write(QStringLiteral("HTTP: ignoring listed name ") + i.Item.FileName);
            continue;
        }
        noteSize(i);
        Listing->Add(i.Item);
    }
}

// Remembers by URL that a size was rounded, so that get can adapt its limit. Both must build the
// key the same way, or the lookup fails and a file slightly above its rounded size breaks the
// limit.
void TdmCIShttp::noteSize(const TItem& Item) {
    if (Item.Approx && Item.Item.ItemType != ItemFolder && Item.Item.Size > 0)
        roundedSizes_.insert(NormalizeUrlPath(BuildURL(Item.Item.FileName, false, false)));
}

// ---- listing ----

void TdmCIShttp::FTPListDirectory(const QString& Mask, bool Details, bool Flag) {
    Q_UNUSED(Details);
    Q_UNUSED(Flag);
    // Lists CurrentFolder, or in prefetch mode looks at the one item named in Mask. The order
    // matters: the folder's own page, then entries left by earlier folders, then the pages found
    // in both, and publishing last.
    listing_.clear();
    progress_.SetText(TListProgressState::TText::CancelCaption,
                      skipRest_ ? QStringLiteral("Rest überspringen") : QStringLiteral("Dies überspringen"));
    const bool hadAdditional = !additional_.empty();
    const QByteArray cur = platform::encodeFileName(CurrentFolder);
    bool ownPage = true;
    if (!prefetchMode_) {
        QByteArray bare = cur;
        while (bare.startsWith('/'))
            bare.remove(0, 1);
        while (bare.endsWith('/'))
            bare.chop(1);
        // The root and the base folder are read in all cases. Other folders need ParseIndexPages
        // and one of three reasons: late entry mode, DownloadIndexPages, or a link that named the
        // folder.
        ownPage = cur.isEmpty() || cur == "/" || bare == basePath_ ||
                  (progress_.ParseIndexPages &&
                   (lateEntryMode_ || Options.DownloadIndexPages || knownFolders_.contains(stripSlash(cur))));
        if (!ownPage) plog(QStringLiteral("Not getting index page for ") + CurrentFolder);
    }
    const QByteArray folderUrl = NormalizeUrlPath(BuildURL(Mask, !prefetchMode_, false));
    int refused = 0;
    QString refusal;
    if (ownPage) {
        plog(QStringLiteral("Listing ") + QString::fromUtf8(folderUrl));
        redirectAllowed_ = false;
        try {
            // Force is needed because the content type decides below whether the page is parsed.
            queryHead(folderUrl, true);
        } catch (const std::exception& e) {
            const int s = HttpClient::StatusOf(e);
            if (!UrlHtmlUtils::IsRefusalStatus(s)) throw;
            // Only a folder that is not there lists as empty: refused
            // access, redirections and server failures are failures.
            if (!prefetchMode_ && s != 404 && s != 410) throw;
            refused = s;
            refusal = RemoteErrors::MessageOf(e);
            if (prefetchMode_) {
                ++progress_.Missing;
                plog(QStringLiteral("Missing or inaccessible URL: ") + QString::fromUtf8(folderUrl));
            }
        }
        if (prefetchMode_) {
            const QString name =
                listName(normalizeSitePath(ResolveLink(UrlHtmlUtils::DecodeURL(nameBytes(Mask)))));
            if (!contains(additional_, name)) {
                TItem item;
                item.Item.FileName = name;
                item.Item.ModifiedDate = lastTime_;
                item.Item.Size = lastLength_;
                additional_.push_back(item);
            }
        }
        if (refused == 0 && progress_.ParseIndexPages && lastContentType_.contains("text/html")) {
            ++pagesStillToParse_;
            parsePage(folderUrl, lastTime_);
        }
    }
    if (hadAdditional && !prefetchMode_) mergeAdditionalListing();
    if (progress_.ParseHTML && !lateEntryMode_) parseRemainingPages(folderUrl);
    if (refused != 0 && listing_.empty()) plog(refusal);
    if (progress_.CancelPressed) {
        host_->ListBuildingInterrupted();
        progress_.CancelPressed = false;
        // The first Cancel gives up this folder only and sets skipRest_; a second one in a later
        // listing sets Skip for the rest. CancelPressed is already cleared so that the next folder
        // starts normally, and what was found so far is still published.
        if (skipRest_) {
            progress_.Skip = true;
        } else {
            skipRest_ = true;
            progress_.SetText(TListProgressState::TText::CancelCaption, QStringLiteral("Rest überspringen"));
            progress_.Skip = false;
        }
    }
    publishListing();
}

void TdmCIShttp::PrefetchListings(const QByteArray& Folders, bool ClearAdditional, bool LateEntryMode) {
    // Looks at each item of a list, or lists the current folder when the list is empty. Late entry
    // mode is not reset here and holds until another call changes it.
    lateEntryMode_ = LateEntryMode;
    if (ClearAdditional) {
        additional_.clear();
        skipRest_ = false;
    }
    if (LateEntryMode) listing_.clear();
    if (Folders.isEmpty()) {
        FTPListDirectory(QString(), true, true);
        // In late entry mode the finds go to the host through addLinkedFile, so an empty listing
        // is published.
        if (LateEntryMode) {
            listing_.clear();
            publishListing();
        }
        return;
    }
    prefetchMode_ = true;
    // Ends prefetch mode on every way out; left on, the next FTPListDirectory would take its mask
    // for an item.
    struct TOff {
        bool& flag;
        ~TOff() { flag = false; }
    } off{prefetchMode_};
    QByteArray text = Folders;
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t' || c == ';' || c == 12 || c == 16) c = '\n';
    for (const QByteArray& item : text.split('\n')) {
        if (item.isEmpty() || item.contains('*') || item == "(all)" || item == "(alle)") continue;
        try {
            FTPListDirectory(platform::decodeFileName(item), true, true);
        } catch (const EKrFTPCanceled&) {
            throw;
        } catch (...) {
            // A missing item is counted; the others are still read.
        }
        if (LateEntryMode) listing_.clear();
    }
    publishListing();
}

// ---- files ----

void TdmCIShttp::get(const QString& RemoteName, THttpSink& Sink, bool Page) {
    WorkBegin(0);
    const QByteArray url = NormalizeUrlPath(BuildURL(RemoteName, false, false));
    plog(QStringLiteral("HTTPGET \"") + QString::fromUtf8(url) + u'"');
    // A negative limit means none, and pages get the listing cap instead. A size from an index
    // page may be rounded, say 1.2K for 1250 bytes, so such a file must not be held to it exactly.
    qint64 limit = DownloadLimit;
    QString tooLarge;
    if (Page) {
        limit = TransferLimits::MaxListingBytes();
        tooLarge = TransferLimits::ListingTooLargeText(limit);
    } else if (limit >= 0) {
        if (roundedSizes_.contains(url)) limit = TransferLimits::RoundedSizeAllowance(limit);
        tooLarge = TransferLimits::DownloadTooLargeText(limit);
    }
    const THttpResponse r = perform("GET", url, &Sink, 6, limit, tooLarge, Page);
    if (!r.Ok()) HttpClient::RaiseForStatus(r);
}

void TdmCIShttp::FTPGet(const QString& RemoteName, QIODevice& Stream, bool Resume) {
    Q_UNUSED(Resume);
    // Resume is ignored and the whole file is fetched from the stream's present position. Finish
    // reports bytes of a longer broken attempt that could not be cut and would otherwise pass as
    // the file's end.
    TStreamSink sink(Stream);
    get(RemoteName, sink);
    if (!sink.Finish()) throw EKrFTPIncomplete(sink.Error);
}

void TdmCIShttp::FTPGetFile(const QString& RemoteName, const QString& LocalName, bool AllowOverwrite,
                            bool Resume) {
    Q_UNUSED(AllowOverwrite);
    Q_UNUSED(Resume);
    TLocalFileSink sink(LocalName);
    get(RemoteName, sink);
}

void TdmCIShttp::FTPPut(QIODevice&, const FileTime64*, const QString&, std::int64_t, std::int64_t) {
    throw Exception(QStringLiteral("Forbidden: HTTP Put not supported."));
}

void TdmCIShttp::FTPPutLocal(QIODevice&, const FileTime64*, const QString&, std::int64_t, std::int64_t) {
    throw Exception(QStringLiteral("Forbidden: HTTP Put not supported."));
}

void TdmCIShttp::FTPDeleteFile(const QString& Name) {
    // Tried only once: after a lost answer the file may be gone already, and a second request
    // could then report 404 for a deletion that worked.
    const THttpResponse r = perform("DELETE", NormalizeUrlPath(BuildURL(Name, false, false)), nullptr, 1);
    if (!r.Ok()) HttpClient::RaiseForStatus(r);
}

void TdmCIShttp::FTPRemoveDirectory(const QString& Name) {
    // Lists the folder first and refuses to delete when anything is listed in it. This replaces
    // the published Listing, so a caller cannot go on using the one it had. CurrentFolder is put
    // back on both ways out.
    const QString saved = CurrentFolder;
    try {
        FTPChangeDirectory(Name);
        FTPListDirectory(QString(), true, true);
    } catch (...) {
        CurrentFolder = saved;
        throw;
    }
    // Taken before CurrentFolder is restored, since it holds the resolved folder that the DELETE
    // needs.
    const QString folder = CurrentFolder;
    CurrentFolder = saved;
    if (Listing && Listing->Count() > 0) throw EKrFTPFolderNotEmpty(RemoteErrors::FolderNotEmptyText);
    const THttpResponse r = perform("DELETE", NormalizeUrlPath(BuildURL(folder, true, false)), nullptr, 1);
    if (!r.Ok()) HttpClient::RaiseForStatus(r);
}

bool TdmCIShttp::QueryFileInfo(const QString& Path, std::int64_t& Size, TDateTime& ModifiedDate,
                               bool IsFolder) {
    // False leaves Size and ModifiedDate as they were. A dynamic page counts as changed now, with
    // unknown size, and causes no request.
    const QByteArray url = NormalizeUrlPath(BuildURL(Path, IsFolder, false));
    if (failed_.contains(url)) return false;
    if (Krutils::IsDynamicWebPage(url)) {
        ModifiedDate = Krutils::NowLocalDateTime();
        Size = -1;
        return true;
    }
    try {
        redirectAllowed_ = false;
        // The guard puts the option back on every way out, exceptions included. With dynamic pages
        // dealt with above, switching PreferLocalCopy off is enough to keep queryHead from
        // answering out of a local copy.
        const bool local = Options.PreferLocalCopy;
        Options.PreferLocalCopy = false; // the server's own answer
        struct TRestore {
            THttpOptions& o;
            bool v;
            ~TRestore() { o.PreferLocalCopy = v; }
        } restore{Options, local};
        queryHead(url, true);
    } catch (const EKrFTPCanceled&) {
        throw;
    } catch (...) {
        return false;
    }
    ModifiedDate = lastTime_;
    Size = lastLength_;
    return true;
}
