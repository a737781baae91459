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
//
// A large object is fetched in byte ranges over several connections at
// once (see getInRanges): one connection waits on one stream of reads on
// the server's side and writes on ours, which several keep busy.
#include "remote/SyncFTP_BaseDM.h"
#include "remote/s3/uS3Storage.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {
class ReplacementFile;
}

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
    void FTPPutLocal(QIODevice& File, const FileTime64* FileTime, const QString& RemoteName, std::int64_t Size,
                     std::int64_t StartPos) override;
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
    // Objects of at least this size are fetched in ranges of at least
    // MinRange bytes, one per connection of the transfer pool.
    static constexpr std::int64_t MinRangedSize = std::int64_t(16) << 20;
    static constexpr std::int64_t MinRange = std::int64_t(8) << 20;
    // The ranges an object of Size is fetched in (1: one stream).
    static int RangeCount(std::int64_t Size);
    // Other sizes than those above from now on (0, 0: those again), for
    // tests that cut small objects into ranges.
    static void UseRangedSizes(std::int64_t MinSize, std::int64_t MinRangeSize);

    TS3Storage& Storage() { return *storage_; }
    const QString& Bucket() const { return bucket_; }

protected:
    void ConnectionSet() override;

private:
    void socketStatus(THttpSocket::TReason Reason, std::int64_t Value);
    void checkCanceled();
    void readListingPage(const QByteArray& Reply, QString& LastKey, bool& Truncated);
    // Fetches the object of Size bytes in Parts ranges at once into File.
    // False when it must come in one stream instead (ranges not served, or
    // the object changed between the answers); raises what fails the file.
    bool getInRanges(const QByteArray& Key, platform::ReplacementFile& File, std::int64_t Size, int Parts);

    std::unique_ptr<TS3Storage> storage_;
    QString bucket_;
    bool publicRead_ = false;
    std::atomic<bool> cancel_{false};
    bool downloading_ = false;
    std::int64_t bytesReceived_ = 0;
    std::int64_t bytesSent_ = 0;
    // While ranges are fetched: the bytes of all of them, which the loop's
    // progress shows; the clients of the further connections (an abort
    // stops them too), and whether one came.
    const std::atomic<std::int64_t>* rangedDone_ = nullptr;
    std::mutex rangesLock_;
    std::vector<TS3Storage*> rangeClients_;
    std::atomic<bool> rangesAborted_{false};
    // The server refused a further connection or ignored a range: the rest
    // of this connection's downloads come in one stream.
    bool oneStream_ = false;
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
