#include "remote/s3/SyncFTP_AmazonDM.h"

#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "platform/FileDevice.h"
#include "platform/FileNames.h"
#include "profile/SyncFileStuff.h"
#include "remote/TransferLimits.h"
#include "remote/UrlHtmlUtils.h"
#include "ui/kit/Progress.h"

#include <QBuffer>
#include <QXmlStreamReader>

namespace SyncFTP_AmazonDM {

bool ProgressCancelled() {
    Progress::CallPumpHook();
    const TFProgress* p = Progress::FProgress;
    return p && p->Cancelled.load() != 0;
}

} // namespace SyncFTP_AmazonDM

using namespace SyncFTP_AmazonDM;

TdmAmazon::TdmAmazon() : storage_(std::make_unique<TS3Storage>(QByteArray(), QByteArray())) {
    storage_->OnStatus = [this](THttpSocket::TReason Reason, std::int64_t Value) {
        socketStatus(Reason, Value);
    };
}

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
    storage_->SetUseSSL(Settings.Security > 0);
    if (Settings.ProxyType > 0) {
        // Every proxy type is used as an HTTP proxy.
        storage_->ProxyHost = QString::fromUtf8(Settings.ProxyHost);
        storage_->ProxyPort = QString::number(Settings.ProxyPort < 1 ? 21 : Settings.ProxyPort);
        storage_->ProxyUser = QString::fromUtf8(Settings.ProxyUser);
        storage_->ProxyPass = QString::fromUtf8(Settings.ProxyPassword);
    } else {
        storage_->ProxyHost.clear();
    }
    publicRead_ = Settings.ASCII;
    bucket_ = ConnHost;
    httpsend::AbortHook = &ProgressCancelled;
}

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
    QString key = Krutils::NormalizePath(CurrentFolder + u'/' + Name);
    while (key.startsWith(u'/'))
        key.remove(0, 1);
    return key;
}

QByteArray TdmAmazon::EncodeKey(const QString& Key) {
    return UrlHtmlUtils::EncodePathSegments(platform::encodeFileName(Key));
}

void TdmAmazon::checkCanceled() {
    Progress::CallPumpHook();
    if (cancel_) throw EKrFTPCanceled(RemoteErrors::CanceledText);
}

void TdmAmazon::FTPChangeDirectory(const QString& Folder) {
    cancel_ = false;
    if (Folder.isEmpty()) throw EKrFTPError(QStringLiteral("S3: no folder given"));
    if (Folder.startsWith(u'/'))
        CurrentFolder = Folder;
    else
        CurrentFolder += (CurrentFolder.endsWith(u'/') ? QString() : QStringLiteral("/")) + Folder;
}

void TdmAmazon::FTPConnect(std::int32_t, bool Unattended) {
    if (!IsValidBucketName(bucket_))
        throw EKrFTPProtocolReplyError(QStringLiteral("Bucket name is not allowed: ") + bucket_);
    cancel_ = false;
    const QByteArray bucket = bucket_.toUtf8();
    try {
        QByteArray reply;
        QBuffer stream(&reply);
        stream.open(QIODevice::ReadWrite);
        storage_->ListBuckets(stream);
        ConnectedOnce = true;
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
    QString prefix = Krutils::NormalizePath(CurrentFolder + u'/' + Mask);
    while (prefix.startsWith(u'/'))
        prefix.remove(0, 1);
    int maxKeys = 0;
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
            checkCanceled();
            QByteArray reply;
            QBuffer stream(&reply);
            stream.open(QIODevice::ReadWrite);
            storage_->ListObjects(bucket_.toUtf8(), stream, maxKeys, EncodeKey(prefix), EncodeKey(marker));
            received += reply.size();
            if (received > cap) throw EKrFTPTooLarge(TransferLimits::ListingTooLargeText(cap));
            checkCanceled();
            bool truncated = false;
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

void TdmAmazon::readListingPage(const QByteArray& Reply, QString& LastKey, bool& Truncated) {
    QXmlStreamReader xml(Reply);
    QString ns;
    bool root = false;
    int truncatedNodes = 0;
    QString truncatedText;
    int depth = 0, contentsDepth = -1;
    TRemoteListItem* last = nullptr;
    QString lastName;
    const QString previousKey = LastKey;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::EndElement) {
            if (depth == contentsDepth) contentsDepth = -1;
            --depth;
            continue;
        }
        if (t != QXmlStreamReader::StartElement) continue;
        ++depth;
        if (!root) {
            root = true;
            ns = xml.namespaceUri().toString();
        }
        const bool ours = xml.namespaceUri() == ns;
        const QStringView name = xml.name();
        if (contentsDepth >= 0 && depth == contentsDepth + 1) {
            if (ours && name == u"Key") {
                lastName = xml.readElementText();
                --depth;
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
    Truncated = truncatedNodes == 1 && truncatedText == QLatin1String("true");
    if (Truncated && LastKey == previousKey) LastKey.clear(); // a page without keys cannot go on
}

void TdmAmazon::FTPDeleteFile(const QString& Name) {
    try {
        storage_->DeleteObject(bucket_.toUtf8(), EncodeKey(ObjectKey(Name)));
    } catch (const EKrFTPError&) {
        throw;
    } catch (const std::exception& e) {
        throw EKrFTPError(RemoteErrors::MessageOf(e));
    }
}

void TdmAmazon::FTPRename(const QString&, const QString&) {
    throw EKrFTPError(QStringLiteral("Cannot Rename"));
}

void TdmAmazon::FTPGet(const QString& RemoteName, QIODevice& Stream, bool) {
    bytesReceived_ = 0;
    downloading_ = true;
    storage_->GetObject(bucket_.toUtf8(), EncodeKey(ObjectKey(RemoteName)), Stream, DownloadLimit);
}

void TdmAmazon::FTPGetFile(const QString& RemoteName, const QString& LocalName, bool, bool) {
    // Downloads cannot be resumed. The object replaces the local file only
    // once it arrived whole: a failed download leaves the file as it was
    // (and never holds the service's error document).
    platform::ReplacementFile file;
    if (!file.create(LocalName))
        throw EKrFTPError(QStringLiteral("Cannot open ") + LocalName + QStringLiteral(": ") +
                          QString::fromUtf8(Krutils::LastErrorText(true, 0)));
    try {
        FTPGet(RemoteName, file, false);
    } catch (...) {
        file.discard();
        throw;
    }
    if (!file.commit())
        throw EKrFTPError(QStringLiteral("Cannot write ") + LocalName + QStringLiteral(": ") +
                          QString::fromUtf8(Krutils::LastErrorText(true, 0)));
}

void TdmAmazon::FTPPut(QIODevice& Stream, const FileTime64*, const QString& RemoteName, std::int64_t Size,
                       std::int64_t) {
    bytesSent_ = 0;
    downloading_ = false;
    const QByteArray key = EncodeKey(ObjectKey(RemoteName));
    if (ProtocolLog::IsOn())
        ProtocolLog::Write(QStringLiteral("S3 FTPPut ") + RemoteName + QStringLiteral(", encoded ") +
                           QString::fromLatin1(key));
    if (Size <= 0) Size = Stream.size();
    if (Size >= MaxObjectSize) throw EKrFTPError(TooLargeText);
    storage_->PutObject(bucket_.toUtf8(), key, publicRead_, true, Stream);
}

void TdmAmazon::FTPPutFile(const QString& LocalName, const FileTime64* FileTime, const QString& RemoteName,
                           std::int64_t Size, std::int64_t StartPos) {
    WorkBegin(0);
    TdmSyncFTP_Base::FTPPutFile(LocalName, FileTime, RemoteName, Size, StartPos);
}

void TdmAmazon::FTPAbort() {
    cancel_ = true;
    storage_->Abort();
}

void TdmAmazon::socketStatus(THttpSocket::TReason Reason, std::int64_t Value) {
    switch (Reason) {
    case THttpSocket::TReason::BytesRead:
        if (!storage_->IsTransferring()) return;
        if (bytesReceived_ == 0) WorkBegin(0);
        bytesReceived_ += Value;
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
