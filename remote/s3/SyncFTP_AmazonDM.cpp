/*
 * Serves one S3 bucket as a remote folder tree by turning connect, list, download, upload and
 * delete calls into requests on the client in storage_. ConnectionSet copies the login, proxy and
 * bucket name first, and FTPConnect then checks the bucket. CurrentFolder, set by
 * FTPChangeDirectory, goes into the object keys and the listing prefix. FTPGetFile downloads
 * either through FTPGet in one stream or through getInRanges, whose threads write parts of one
 * replacement file. Progress comes back through socketStatus, and FTPAbort stops the main client
 * and the range clients alike.
 */
#include "remote/s3/SyncFTP_AmazonDM.h"

#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "kit/Progress.h"
#include "platform/FileDevice.h"
#include "platform/FileNames.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncProfileBaseClass.h"
#include "remote/TransferLimits.h"
#include "remote/TransferPool.h"
#include "remote/UrlHtmlUtils.h"

#include <QBuffer>
#include <QScopeGuard>
#include <QXmlStreamReader>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <thread>

namespace SyncFTP_AmazonDM {

// The pump runs before the flag is read, so a Cancel press that it delivers counts in this same
// call. Without a progress window the answer is false.
bool ProgressCancelled() {
    Progress::CallPumpHook();
    const TFProgress* p = Progress::FProgress;
    return p && p->Cancelled.load() != 0;
}

} // namespace SyncFTP_AmazonDM

using namespace SyncFTP_AmazonDM;

// The client starts with empty keys, which ConnectionSet fills in. The callback holds this, so it
// is only good while this object lives.
TdmAmazon::TdmAmazon() : storage_(std::make_unique<TS3Storage>(QByteArray(), QByteArray())) {
    storage_->OnStatus = [this](THttpSocket::TReason Reason, std::int64_t Value) {
        socketStatus(Reason, Value);
    };
}

// storage_ and the other members still exist at this point; they are gone by the time the base
// destructor runs.
TdmAmazon::~TdmAmazon() {
    FormDestroy();
}

void TdmAmazon::ConnectionSet() {
    cancel_ = false;
    // Names on an S3 side are always UTF-8.
    Settings.Options |= TInternetProtocolSettings::OptionUtf8Names;
    storage_->AccessKeyId = ConnUser.toUtf8();
    storage_->SecretKey = ConnPassword.toUtf8();
    storage_->Endpoint = uS3Storage::ReadEndpoint();
    // Levels above 0 are not told apart here: each one means TLS.
    storage_->SetUseSSL(Settings.Security > 0);
    if (Settings.ProxyType > 0) {
        // Every proxy type is used as an HTTP proxy.
        storage_->ProxyHost = QString::fromUtf8(Settings.ProxyHost);
        // A port below 1 counts as not set and becomes 21; 8080 goes on as the text "8080".
        storage_->ProxyPort = QString::number(Settings.ProxyPort < 1 ? 21 : Settings.ProxyPort);
        storage_->ProxyUser = QString::fromUtf8(Settings.ProxyUser);
        storage_->ProxyPass = QString::fromUtf8(Settings.ProxyPassword);
    } else {
        // The empty host is what turns the proxy off. The request code tests only the host for
        // that, so the port and login may keep old values.
        storage_->ProxyHost.clear();
    }
    // The ASCII setting serves as the switch for public reading here; FTPPut hands it on with each
    // upload.
    publicRead_ = Settings.ASCII;
    bucket_ = ConnHost;
    // One hook serves the whole process. Each connection of this class stores the same function,
    // so setting it again changes nothing.
    httpsend::AbortHook = &ProgressCancelled;
}

// Names that pass are plain ASCII without markup characters, which lets FTPConnect look for them
// byte by byte in the XML reply. "ab" fails on its length, "my bucket" on the blank.
bool TdmAmazon::IsValidBucketName(const QString& Bucket) {
    if (Bucket.size() < 3 || Bucket.size() > 255) return false;
    for (const QChar c : Bucket) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                        u == '.' || u == '-' || u == '_';
        if (!ok) return false;
    }
    return true;
}

QString TdmAmazon::ObjectKey(const QString& Name) const {
    // Folder "/photos" and name "a.txt" give "/photos/a.txt"; the loop below then takes off the
    // leading slash, leaving the key "photos/a.txt".
    QString key = Krutils::NormalizePath(CurrentFolder + u'/' + Name);
    while (key.startsWith(u'/'))
        key.remove(0, 1);
    return key;
}

QByteArray TdmAmazon::EncodeKey(const QString& Key) {
    // The name becomes bytes first, because percent-encoding works on bytes and not on characters.
    return UrlHtmlUtils::EncodePathSegments(platform::encodeFileName(Key));
}

// The pump comes first, so that an FTPAbort it triggers is noticed at once. The flag stays set
// until ConnectionSet, FTPConnect or FTPChangeDirectory clears it.
void TdmAmazon::checkCanceled() {
    Progress::CallPumpHook();
    if (cancel_) throw EKrFTPCanceled(RemoteErrors::CanceledText);
}

void TdmAmazon::FTPChangeDirectory(const QString& Folder) {
    cancel_ = false;
    if (Folder.isEmpty()) throw EKrFTPError(QStringLiteral("S3: no folder given"));
    // No request goes out, so a folder without keys is not noticed here. An absolute path replaces
    // the folder; a relative one is joined with a single slash, so "b" after "/a" or "/a/" gives
    // "/a/b".
    if (Folder.startsWith(u'/'))
        CurrentFolder = Folder;
    else
        CurrentFolder += (CurrentFolder.endsWith(u'/') ? QString() : QStringLiteral("/")) + Folder;
}

void TdmAmazon::FTPConnect(std::int32_t, bool Unattended) {
    // A bad name is refused before any request is sent.
    if (!IsValidBucketName(bucket_))
        throw EKrFTPProtocolReplyError(QStringLiteral("Bucket name is not allowed: ") + bucket_);
    cancel_ = false;
    const QByteArray bucket = bucket_.toUtf8();
    try {
        QByteArray reply;
        QBuffer stream(&reply);
        stream.open(QIODevice::ReadWrite);
        storage_->ListBuckets(stream);
        // Set as soon as the bucket list has arrived: the login worked, even if the bucket turns
        // out to be missing.
        ConnectedOnce = true;
        // Upper case on both sides makes the search blind to case. The tags make it match whole
        // names only: "logs" is not found in "<Name>logs-old</Name>".
        if (!reply.toUpper().contains("<NAME>" + bucket.toUpper() + "</NAME>")) {
            if (!Unattended &&
                !Krutils::AskQuestionW(
                    bucket_ + QStringLiteral("\r\n\r\nAmazon S3-Bucket existiert noch nicht.\r\n\r\n"
                                             "Soll der Bucket erstellt werden?"),
                    true, false))
                throw EKrFTPProtocolReplyError(BucketMissingText);
            ProtocolLog::WriteRunLog(QStringLiteral("Amazon S3-Bucket wird erstellt") + bucket_);
            try {
                storage_->CreateBucket(bucket);
            } catch (const std::exception& e) {
                const QString message = RemoteErrors::MessageOf(e);
                ProtocolLog::WriteRunLog(QStringLiteral("FEHLER: ") + message);
                const QString up = message.toUpper();
                // A message with either fragment is reported as a name already taken. Any other
                // failure goes on unchanged through the plain throw below.
                if (up.contains(QLatin1String("CONFLICT")) || up.contains(QLatin1String("LENGTH REQ"))) {
                    ProtocolLog::WriteRunLog(BucketTakenText);
                    throw EKrFTPProtocolReplyError(BucketTakenText);
                }
                throw;
            }
        }
    } catch (const std::exception& e) {
        if (ProtocolLog::IsOn())
            ProtocolLog::Write(QStringLiteral("ListBuckets exception: ") + RemoteErrors::MessageOf(e));
        throw;
    }
    Status(QStringLiteral("S3 Connect Successful"), false);
}

void TdmAmazon::FTPListDirectory(const QString& Mask, bool, bool) {
    Listing = std::make_unique<TRemoteListing>();
    // S3 can only filter by prefix, so the mask counts up to its first wildcard. Folder "/docs"
    // with mask "*.txt" asks for "docs/", and keys with other endings are listed too.
    QString prefix = Krutils::NormalizePath(CurrentFolder + u'/' + Mask);
    while (prefix.startsWith(u'/'))
        prefix.remove(0, 1);
    int maxKeys = 0;
    // The position of the first wildcard of either kind, or -1 without one. In "a?b*" the two
    // stand at 1 and 3, so the text is cut at 1.
    const qsizetype wild = [&] {
        const qsizetype s = prefix.indexOf(u'*'), q = prefix.indexOf(u'?');
        return s < 0 ? q : q < 0 ? s : std::min(s, q);
    }();
    if (wild >= 0)
        prefix.truncate(wild);
    else if (!prefix.isEmpty() && !prefix.endsWith(u'/'))
        maxKeys = 1; // names one file
    ListedRoot = u'/' + prefix;
    QString marker;
    // The pages of one listing together are held to the cap of one answer:
    // a server that never stops saying "truncated" ends there too.
    const std::int64_t cap = TransferLimits::MaxListingBytes();
    std::int64_t received = 0;
    try {
        for (;;) {
            Status(marker.isEmpty() ? QStringLiteral("Getting S3 Listing")
                                    : QStringLiteral("Getting S3 Listing From ") + marker,
                   false);
            // Checked before the request, after it and after parsing, so a cancel does not have to
            // wait for the remaining pages.
            checkCanceled();
            QByteArray reply;
            QBuffer stream(&reply);
            stream.open(QIODevice::ReadWrite);
            storage_->ListObjects(bucket_.toUtf8(), stream, maxKeys, EncodeKey(prefix), EncodeKey(marker));
            // Counted before the page is parsed, so the page that passes the cap adds nothing to
            // Listing.
            received += reply.size();
            if (received > cap) throw EKrFTPTooLarge(TransferLimits::ListingTooLargeText(cap));
            checkCanceled();
            bool truncated = false;
            // marker goes in as the key this page started after and comes back as the one for the
            // next page, or empty when there is no way on.
            readListingPage(reply, marker, truncated);
            checkCanceled();
            // A page that ends the listing, or one that names no key to go
            // on from, ends it.
            if (!truncated || marker.isEmpty()) break;
        }
    } catch (const EAmazonS3Exception& e) {
        if (e.message().toUpper() == QLatin1String("NOT FOUND"))
            throw EKrFTPProtocolReplyError(BucketMissingText);
        throw;
    }
}

// Reads the page in one pass and appends its keys to Listing. Key, Size and LastModified count
// only as direct children of a Contents element, which the depth counter tells.
void TdmAmazon::readListingPage(const QByteArray& Reply, QString& LastKey, bool& Truncated) {
    QXmlStreamReader xml(Reply);
    QString ns;
    bool root = false;
    int truncatedNodes = 0;
    QString truncatedText;
    // depth is the number of open elements. readElementText and skipCurrentElement consume the end
    // tag themselves, so each such call needs its own --depth; without it, later entries would be
    // looked for at the wrong level.
    int depth = 0, contentsDepth = -1;
    // The item of the latest Key, or null if its name was refused. Size and LastModified go to
    // this item, so Key has to come before them within an entry.
    TRemoteListItem* last = nullptr;
    QString lastName;
    const QString previousKey = LastKey;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::EndElement) {
            // Compared before the decrement, while depth still counts the element that is closing.
            if (depth == contentsDepth) contentsDepth = -1;
            --depth;
            continue;
        }
        if (t != QXmlStreamReader::StartElement) continue;
        ++depth;
        if (!root) {
            root = true;
            // The root's namespace becomes the measure for all later elements, so replies with any
            // namespace, or none, can be read.
            ns = xml.namespaceUri().toString();
        }
        const bool ours = xml.namespaceUri() == ns;
        const QStringView name = xml.name();
        if (contentsDepth >= 0 && depth == contentsDepth + 1) {
            if (ours && name == u"Key") {
                lastName = xml.readElementText();
                --depth;
                // Moves on for refused names too. Otherwise a page of nothing but refused names
                // would look like a page without keys and end the listing early.
                LastKey = lastName;
                if (RemoteListing::IsSafeListedName(lastName, true)) {
                    TRemoteListItem item;
                    item.FileName = lastName;
                    item.ItemType = ItemFile;
                    Listing->Add(std::move(item));
                    last = &Listing->Items.back();
                } else {
                    last = nullptr;
                    if (ProtocolLog::IsOn())
                        ProtocolLog::Write(QStringLiteral("Ignoring listed name: ") + lastName);
                }
                continue;
            }
            if (ours && name == u"Size") {
                bool ok = false;
                const qint64 size = xml.readElementText().trimmed().toLongLong(&ok);
                --depth;
                if (last) {
                    // A size that is not a number becomes 0 and the entry stays in the listing.
                    last->Size = ok ? size : 0;
                    if (ProtocolLog::IsOn())
                        ProtocolLog::Write(QStringLiteral("S3: ") + lastName + u' ' +
                                           QString::number(last->Size));
                }
                continue;
            }
            if (ours && name == u"LastModified") {
                const QString text = xml.readElementText().trimmed();
                --depth;
                if (last) last->ModifiedDate = SyncFileStuff::ParseIso8601(text);
                continue;
            }
            // Skips other children with all they contain, so a nested element can never pass for a
            // field of the entry.
            xml.skipCurrentElement();
            --depth;
            continue;
        }
        if (ours && name == u"Contents") {
            contentsDepth = depth;
        } else if (ours && name == u"IsTruncated") {
            ++truncatedNodes;
            truncatedText = xml.readElementText().trimmed();
            --depth;
        }
    }
    // A reply that cannot be read must never pass for a short listing.
    if (xml.hasError() || !root)
        throw EKrFTPError(QStringLiteral("Unreadable S3 listing reply: ") +
                          (root ? xml.errorString() : QStringLiteral("no document")));
    // Only a single IsTruncated element with exactly "true" asks for another page; a missing or
    // repeated one ends the listing.
    Truncated = truncatedNodes == 1 && truncatedText == QLatin1String("true");
    if (Truncated && LastKey == previousKey) LastKey.clear(); // a page without keys cannot go on
}

void TdmAmazon::FTPDeleteFile(const QString& Name) {
    try {
        storage_->DeleteObject(bucket_.toUtf8(), EncodeKey(ObjectKey(Name)));
    } catch (const EKrFTPError&) {
        // This handler must stand first, so that errors of the expected kind keep their exact
        // type. The one below turns the others into EKrFTPError, keeping just their message.
        throw;
    } catch (const std::exception& e) {
        throw EKrFTPError(RemoteErrors::MessageOf(e));
    }
}

void TdmAmazon::FTPRename(const QString&, const QString&) {
    throw EKrFTPError(QStringLiteral("Cannot Rename"));
}

void TdmAmazon::FTPGet(const QString& RemoteName, QIODevice& Stream, bool) {
    // Zero makes the next read event in socketStatus start a new progress run; a rest from the
    // last file would be added to this one.
    bytesReceived_ = 0;
    downloading_ = true;
    storage_->GetObject(bucket_.toUtf8(), EncodeKey(ObjectKey(RemoteName)), Stream, DownloadLimit);
}

namespace {
// Shared by all connections, and atomic because RangeCount may read them on one thread while
// UseRangedSizes sets them on another.
std::atomic<std::int64_t> rangedSize{TdmAmazon::MinRangedSize}, rangeSize{TdmAmazon::MinRange};
} // namespace

void TdmAmazon::UseRangedSizes(std::int64_t MinSize, std::int64_t MinRangeSize) {
    // Zero or less brings back the default. The stored range size is thus always positive, which
    // the division in RangeCount relies on.
    rangedSize = MinSize > 0 ? MinSize : MinRangedSize;
    rangeSize = MinRangeSize > 0 ? MinRangeSize : MinRange;
}

int TdmAmazon::RangeCount(std::int64_t Size) {
    // With the default sizes, 15 MiB comes in one stream. 40 MiB allows 40 / 8 = 5 ranges, and a
    // pool of 4 connections lowers that to 4 of 10 MiB each.
    if (Size < rangedSize.load()) return 1;
    const std::int64_t most = Size / rangeSize.load();
    return int(std::max<std::int64_t>(1, std::min<std::int64_t>(TransferPool::ConnectionCount(), most)));
}

void TdmAmazon::FTPGetFile(const QString& RemoteName, const QString& LocalName, bool, bool Resume) {
    // Downloads cannot be resumed. The object replaces the local file only
    // once it arrived whole: a failed download leaves the file as it was
    // (and never holds the service's error document).
    platform::ReplacementFile file;
    const auto create = [&] {
        if (!file.create(LocalName))
            throw EKrFTPError(QStringLiteral("Cannot open ") + LocalName + QStringLiteral(": ") +
                              QString::fromUtf8(Krutils::LastErrorText(true, 0)));
    };
    // Outside the try, since a file that could not be created needs no discarding.
    create();
    try {
        // Only a size the listing told can be cut into ranges; ranges on
        // several connections would outrun a speed limit, which paces the
        // one stream whose progress it sees.
        const tSyncProfileBase* run = OwnerRun();
        // The condition before the question mark is the whole chain: a resume, an earlier refusal
        // or a speed limit each lead to one stream.
        const int parts = Resume || oneStream_ || (run && run->ObeySpeedLimit) ? 1 : RangeCount(DownloadLimit);
        bool done = false;
        if (parts > 1) {
            done = getInRanges(EncodeKey(ObjectKey(RemoteName)), file, DownloadLimit, parts);
            if (!done) {
                if (ProtocolLog::IsOn())
                    ProtocolLog::Write(QStringLiteral("S3: ranges of ") + RemoteName +
                                       QStringLiteral(" not served as asked, once more in one stream"));
                // The ranges may have left bytes at any place in the file, so the single stream
                // starts over in a new one.
                file.discard();
                create();
            }
        }
        if (!done) FTPGet(RemoteName, file, false);
    } catch (...) {
        file.discard();
        throw;
    }
    if (!file.commit())
        throw EKrFTPError(QStringLiteral("Cannot write ") + LocalName + QStringLiteral(": ") +
                          QString::fromUtf8(Krutils::LastErrorText(true, 0)));
}

namespace {

// One range's answer, written at its place in the file.
class TRangeSink : public QIODevice {
public:
    // Several sinks write to one file at once, each from its own offset on. File and Done belong
    // to the caller and must outlive the sink.
    TRangeSink(platform::ReplacementFile& File, std::int64_t Offset, std::atomic<std::int64_t>& Done)
        : file_(File), offset_(Offset), done_(Done) {
        open(QIODevice::WriteOnly);
    }
    // Random access lets emptyStream rewind the sink, so a new answer starts again at the first
    // byte of the range.
    bool isSequential() const override { return false; }
    qint64 size() const override { return written_; }
    std::int64_t Written() const { return written_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* Data, qint64 Size) override {
        // pos() counts from the start of the range and moves on only after this returns. Offset
        // 1000 and position 200 write at 1200.
        if (!file_.writeAt(Data, Size, offset_ + pos())) {
            setErrorString(QString::fromUtf8(Krutils::LastErrorText(true, 0)));
            return -1;
        }
        // The furthest end reached, not a sum: 300 bytes written after a rewind over 500 leave
        // 500. done_ adds up every write and serves for progress.
        written_ = std::max<std::int64_t>(written_, pos() + Size);
        done_ += Size;
        return Size;
    }

private:
    platform::ReplacementFile& file_;
    const std::int64_t offset_;
    std::atomic<std::int64_t>& done_;
    std::int64_t written_ = 0;
};

struct TRange {
    // Both ends are inclusive, so the length is Last - First + 1: 0 to 9 are ten bytes.
    std::int64_t First = 0, Last = 0;
    TS3Storage* Client = nullptr;
    // Empty for the first range, which borrows storage_; Client points at whichever client is
    // used.
    std::unique_ptr<TS3Storage> Own;
    std::unique_ptr<TRangeSink> Sink;
    std::int64_t Total = -1;
    QByteArray ETag;
    int Code = 0;
    bool Exact = false;
    std::exception_ptr Error;
    bool Finished = false;

    // Keeps an exception in Error instead of letting it out, because one that leaves a thread ends
    // the program. The caller judges the fields once all ranges are done.
    void Fetch(const QByteArray& Bucket, const QByteArray& Key) {
        try {
            Exact = Client->GetObjectRange(Bucket, Key, *Sink, First, Last, Total, ETag);
        } catch (...) {
            Error = std::current_exception();
        }
        Code = Client->LastResultCode;
    }
    bool Whole(std::int64_t Size) const {
        return !Error && Exact && Total == Size && Sink->Written() == Last - First + 1;
    }
    // The server did not take the connection or asked to come back later
    // (its answer, no longer than the range, is written over again).
    bool Refused() const { return Error && (Code == 503 || (Code == 0 && Sink->Written() == 0)); }
    // The whole object came instead of the range.
    bool Ignored() const { return Error && Code == 200; }
};

} // namespace

// The calling thread fetches the first range and one thread each the others. Results are judged
// only after all have ended, so nobody still writes when the file is kept or given up.
bool TdmAmazon::getInRanges(const QByteArray& Key, platform::ReplacementFile& File, std::int64_t Size,
                            int Parts) {
    const QByteArray bucket = bucket_.toUtf8();
    std::atomic<std::int64_t> done{0};
    std::vector<std::unique_ptr<TRange>> ranges;
    for (int i = 0; i < Parts; ++i) {
        auto r = std::make_unique<TRange>();
        // Each range starts right after the one before, and the last takes the rounding. Size 10
        // in 3 parts gives 0-2, 3-5 and 6-9.
        r->First = Size * i / Parts;
        r->Last = Size * (i + 1) / Parts - 1;
        r->Sink = std::make_unique<TRangeSink>(File, r->First, done);
        if (i == 0) {
            r->Client = storage_.get();
        } else {
            r->Own = storage_->Clone();
            r->Client = r->Own.get();
        }
        ranges.push_back(std::move(r));
    }
    // Cleared before the clients are listed. FTPAbort sets it only when the list is not empty, so
    // no abort of this download can be lost here.
    rangesAborted_ = false;
    {
        std::lock_guard<std::mutex> guard(rangesLock_);
        for (std::size_t i = 1; i < ranges.size(); ++i)
            rangeClients_.push_back(ranges[i]->Client);
    }
    std::mutex lock;
    std::condition_variable finished;
    std::vector<std::thread> threads;
    bytesReceived_ = 0;
    downloading_ = true;
    rangedDone_ = &done;
    // Runs on every way out, exceptions included. The abort gets the threads out of their requests
    // so that the joins can end, and a thread left unjoined would end the program. Declared after
    // the locals that the threads use, it runs before those are gone.
    const auto stop = qScopeGuard([&] {
        {
            std::lock_guard<std::mutex> guard(rangesLock_);
            for (TS3Storage* c : rangeClients_)
                c->Abort();
            rangeClients_.clear();
        }
        for (std::thread& t : threads)
            if (t.joinable()) t.join();
        rangedDone_ = nullptr;
    });
    WorkBegin(0);
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        TRange* r = ranges[i].get();
        // r is captured by value, as the loop variable is gone by the time the thread uses it.
        threads.emplace_back([&, r] {
            r->Fetch(bucket, Key);
            std::lock_guard<std::mutex> guard(lock);
            r->Finished = true;
            finished.notify_all();
        });
    }
    // The first range on this connection, whose progress shows all of them.
    ranges[0]->Fetch(bucket, Key);
    {
        std::unique_lock<std::mutex> guard(lock);
        const auto all = [&] {
            return std::all_of(ranges.begin() + 1, ranges.end(), [](const auto& r) { return r->Finished; });
        };
        while (!all()) {
            finished.wait_for(guard, std::chrono::milliseconds(100), all);
            // The lock is released during Work, so that threads can report their end while
            // progress is shown.
            guard.unlock();
            // Progress and the cancel, which reaches every range (FTPAbort).
            Work(true, done.load());
            guard.lock();
        }
    }
    for (std::thread& t : threads)
        t.join();
    threads.clear();
    {
        // From here on FTPAbort finds no range clients and leaves rangesAborted_ alone, so the
        // check below sees a settled value.
        std::lock_guard<std::mutex> guard(rangesLock_);
        rangeClients_.clear();
    }
    Work(true, done.load());

    const auto rethrowFirst = [&](const auto& Which) {
        for (const auto& r : ranges)
            if (r->Error && Which(*r)) std::rethrow_exception(r->Error);
    };
    // Tested before the errors are sorted: a range stopped before its first byte could otherwise
    // look like a refused one and be fetched again.
    if (rangesAborted_) {
        rethrowFirst([](const TRange&) { return true; });
        throw EAmazonS3Exception(httpsend::AbortedText);
    }
    // What fails the file raises as the one stream would have; a range that
    // came as the whole object, or as another range, or of an object of
    // another size, has the file come in one stream.
    rethrowFirst([](const TRange& r) { return !r.Refused() && !r.Ignored(); });
    if (std::any_of(ranges.begin(), ranges.end(), [](const auto& r) { return r->Ignored(); })) {
        // Nothing in this class sets this back, so later downloads of this connection do not try
        // ranges again.
        oneStream_ = true;
        return false;
    }
    // Here oneStream_ stays as it is: only this file comes in one stream, and the next may try
    // ranges again.
    for (const auto& r : ranges)
        if (!r->Error && !r->Whole(Size)) return false;
    // Ranges the server would not take now come over this connection, and
    // so does everything after this object.
    for (const auto& r : ranges) {
        if (!r->Error) continue;
        oneStream_ = true;
        r->Error = nullptr;
        // Takes the bytes of the failed try out of the total, since the new sink counts the range
        // from zero.
        done -= r->Sink->Written();
        r->Client = storage_.get();
        r->Sink = std::make_unique<TRangeSink>(File, r->First, done);
        r->Fetch(bucket, Key);
        if (r->Error) std::rethrow_exception(r->Error);
        if (!r->Whole(Size)) return false;
        Work(true, done.load());
    }
    // All of one version of the object.
    for (const auto& r : ranges)
        if (r->ETag != ranges[0]->ETag) return false;
    return true;
}

void TdmAmazon::FTPPut(QIODevice& Stream, const FileTime64*, const QString& RemoteName, std::int64_t Size,
                       std::int64_t) {
    bytesSent_ = 0;
    // Makes socketStatus show the bytes written and not those of the service's reply.
    downloading_ = false;
    const QByteArray key = EncodeKey(ObjectKey(RemoteName));
    if (ProtocolLog::IsOn())
        ProtocolLog::Write(QStringLiteral("S3 FTPPut ") + RemoteName + QStringLiteral(", encoded ") +
                           QString::fromLatin1(key));
    if (Size <= 0) Size = Stream.size();
    // The limit itself is refused: 5368709119 bytes pass, 5368709120 do not. Nothing has been sent
    // by then.
    if (Size >= MaxObjectSize) throw EKrFTPError(TooLargeText);
    storage_->PutObject(bucket_.toUtf8(), key, publicRead_, true, Stream);
}

void TdmAmazon::FTPPutLocal(QIODevice& File, const FileTime64* FileTime, const QString& RemoteName,
                            std::int64_t Size, std::int64_t StartPos) {
    WorkBegin(0);
    TdmSyncFTP_Base::FTPPutLocal(File, FileTime, RemoteName, Size, StartPos);
}

void TdmAmazon::FTPAbort() {
    // Set first, so that checkCanceled also stops work that is between two requests when the abort
    // comes.
    cancel_ = true;
    storage_->Abort();
    // The lock keeps getInRanges from dropping its clients while they are being aborted here.
    std::lock_guard<std::mutex> guard(rangesLock_);
    if (rangeClients_.empty()) return;
    rangesAborted_ = true;
    for (TS3Storage* c : rangeClients_)
        c->Abort();
}

void TdmAmazon::socketStatus(THttpSocket::TReason Reason, std::int64_t Value) {
    switch (Reason) {
    case THttpSocket::TReason::BytesRead:
        // Bytes read outside a transfer, such as reply headers, are not file content and do not
        // count.
        if (!storage_->IsTransferring()) return;
        // Value covers this one connection only, so the shared total of all ranges is shown
        // instead.
        if (rangedDone_) {
            Work(true, rangedDone_->load());
            break;
        }
        if (bytesReceived_ == 0) WorkBegin(0);
        bytesReceived_ += Value;
        // The reply to an upload is counted but not shown, as it would disturb the upload's
        // progress.
        if (downloading_) Work(true, bytesReceived_);
        break;
    case THttpSocket::TReason::BytesWritten:
        if (!storage_->IsTransferring()) return;
        if (bytesSent_ == 0) WorkBegin(0);
        bytesSent_ += Value;
        if (!downloading_) Work(true, bytesSent_);
        break;
    case THttpSocket::TReason::Waiting:
        Status(QStringLiteral("Waiting: ") + QString::number(Value), false);
        break;
    }
}
