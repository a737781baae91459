#pragma once
// The Amazon S3 back-end (protocol code 6): the remote back-end interface
// over the S3 REST client, so that an S3 bucket is scanned, read and
// written like a folder tree. The URL's host is the bucket, the user the
// access key id and the password the secret access key.
//
// S3 has no folders, so:
// - an object key is the file's full path below the bucket, without a
//   leading "/", "/" between folder names (ObjectKey);
// - a folder listing is a prefix scan of every key below the folder, in
//   pages: names are whole keys, and the traverser derives the folders from
//   them and serves deeper folders from the same listing;
// - making or removing a folder does nothing;
// - times are the service's upload times and cannot be set, objects cannot
//   be renamed, and transfers cannot be resumed.
//
// Keys go out with every byte outside the unreserved set percent-encoded,
// so that a file named "a?b" is stored as "a?b" and not as "a".
#include "remote/SyncFTP_BaseDM.h"
#include "remote/s3/uS3Storage.h"

#include <atomic>
#include <memory>

class TdmAmazon : public TdmSyncFTP_Base {
public:
    TdmAmazon();
    ~TdmAmazon() override;

    void FTPChangeDirectory(const QString& Folder) override;
    void FTPListDirectory(const QString& Mask, bool Details, bool Flag) override;
    // Checks the bucket and creates it when it is missing (unattended at
    // once, else after asking).
    void FTPConnect(std::int32_t TimeoutMs, bool Unattended) override;
    void FTPDisconnect() override {}
    bool FTPConnected() override { return true; }
    QString FTPCurrentDirectory() override { return CurrentFolder; }
    bool NamesContainPaths() override { return true; }
    bool NamesRelativeToDir() override { return false; }
    void FTPDeleteFile(const QString& Name) override;
    void FTPMakeDirectory(const QString&) override {}
    void FTPRemoveDirectory(const QString&) override {}
    void FTPRename(const QString& OldName, const QString& NewName) override;
    void FTPGet(const QString& RemoteName, QIODevice& Stream, bool Resume) override;
    void FTPGetFile(const QString& RemoteName, const QString& LocalName, bool AllowOverwrite,
                    bool Resume) override;
    void FTPPut(QIODevice& Stream, const FileTime64* FileTime, const QString& RemoteName, std::int64_t Size,
                std::int64_t StartPos) override;
    void FTPPutFile(const QString& LocalName, const FileTime64* FileTime, const QString& RemoteName,
                    std::int64_t Size, std::int64_t StartPos) override;
    void FTPAbort() override;
    std::int32_t BlockSize() override { return 32768; }
    // The transport keeps its own 90-second limit.
    void SetTimeout(std::int32_t) override {}
    int TimeSetMode() override { return 0; }
    bool CanResume() override { return false; }
    bool CanRename() override { return false; }
    bool KeepNamesUntrimmed() override { return true; }
    bool PreciseTimes() override { return true; }
    bool CheckSizeAfterTransfer() override { return false; }

    // 3 to 255 characters of A-Z, a-z, 0-9, ".", "-", "_".
    static bool IsValidBucketName(const QString& Bucket);
    // The key of Name in the current folder (not yet percent-encoded).
    QString ObjectKey(const QString& Name) const;
    // The key as it goes into a request path.
    static QByteArray EncodeKey(const QString& Key);

    // Largest object a single upload may carry.
    static constexpr std::int64_t MaxObjectSize = 5368709120LL;

    TS3Storage& Storage() { return *storage_; }
    const QString& Bucket() const { return bucket_; }

protected:
    void ConnectionSet() override;

private:
    void socketStatus(THttpSocket::TReason Reason, std::int64_t Value);
    void checkCanceled();
    void readListingPage(const QByteArray& Reply, QString& LastKey, bool& Truncated);

    std::unique_ptr<TS3Storage> storage_;
    QString bucket_;
    bool publicRead_ = false;
    std::atomic<bool> cancel_{false};
    bool downloading_ = false;
    std::int64_t bytesReceived_ = 0;
    std::int64_t bytesSent_ = 0;
};

namespace SyncFTP_AmazonDM {

inline const QString BucketMissingText = QStringLiteral("Bucket does not exist");
inline const QString BucketTakenText = QStringLiteral(
    "Amazon S3-Bucket-Name nicht verfügbar, da er von einem anderen Amazon-Kunden verwendet wird");
inline const QString TooLargeText = QStringLiteral("Files must be smaller than 5 GB for Amazon S3");

// The process-wide abort hook of the transport: pumps the windows, then
// answers whether the shared progress window's Cancel was pressed.
bool ProgressCancelled();

} // namespace SyncFTP_AmazonDM
