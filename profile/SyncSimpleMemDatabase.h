#pragma once
// The reference database held in memory as a sorted index over compact
// records (index 0 the header). The file holds 456-byte records that are
// mostly zero (three of five side slots unused, the path field padded), so
// in memory each record keeps its key bytes as they stand and the rest as
// runs; a record is expanded to its 456 bytes whenever it is read.
#include "platform/Fs.h"
#include "platform/GrowableMapping.h"
#include "platform/UpdateLock.h"
#include "profile/SyncDatabase.h"

#include <functional>
#include <vector>

namespace SyncSimpleMemDatabase {

using SyncDatabase::TSyncDbRecord;

class tSyncSimpleMemDatabase : public SyncDatabase::tSyncDatabase {
public:
    tSyncSimpleMemDatabase();
    ~tSyncSimpleMemDatabase() override;

    // Set by every change of a record; never cleared (SaveToFile writes
    // only when it is set, and then only what differs from the file it
    // loaded or last wrote: nothing when the records and the header are the
    // same, the header in place when only it changed, and the changed
    // records in place, behind a journal, when no record was added or
    // removed and few changed).
    bool Modified = false;
    // Called by a save just before it replaces the file or writes records
    // in place, that is, when the records it writes differ from those the
    // file holds (or the header could not be written in place); not when it
    // writes nothing or the header alone.
    std::function<void()> BeforeRecordsWritten;
    // For tests: called once an in-place save's journal is complete, before
    // any record of the file is written.
    std::function<void()> AfterJournalWritten;
    // Most records the array may hold after the header: a database must
    // stay loadable, and loading refuses files within 5000 records of the
    // 2^31-byte limit.
    std::int32_t RecordLimit = SyncDatabase::MaxRecords - 5000;

    // Writers of one database file exclude each other: LoadFromFile takes
    // the file's update lock (platform/UpdateLock.h) and holds it until the
    // file is saved (Save or SaveToFile of that name, written or not), until
    // another file is loaded or ReleaseLock, or until the object goes. A save
    // without that lock takes it for the write, and refuses to replace a file
    // that another process saved since this object read or wrote it. Set
    // LockOnLoad off for a load that will never be saved (a dump, a view).
    bool LockOnLoad = true;
    // The lock taken by LoadFromFile and LockForUpdate leaves its companion
    // in place when released (platform::Companion::Keep): for a database in
    // the program's own folder, loaded and saved on every run.
    bool KeepLockFile = false;
    // How long a load or save waits for another process's lock before it
    // fails with ERROR_SHARING_VIOLATION.
    std::int32_t LockWaitMs = 30000;
    // Takes the update lock of Name ahead of LoadFromFile (for a caller that
    // puts a copy in place first); false with the last error set.
    bool LockForUpdate(const QString& Name);
    void ReleaseLock() { lock_.release(); }
    bool HoldsLock() const { return lock_.held(); }

    std::int32_t AddRecord(TSyncDbRecord& Record) override;
    std::int32_t PutRecord(std::int32_t Index, TSyncDbRecord& Record) override;
    bool DeleteRecord(std::int32_t Index) override;
    std::int32_t FindPath(QString& Path, bool Exact, bool RawFirst) override;
    std::int32_t FindChunk(std::uint8_t Kind, std::int32_t OwnerId, std::int32_t ChunkIndex) override;
    bool GetRecord(std::int32_t Index, TSyncDbRecord& Record) override;
    bool DeleteBinaryData(TSyncDbRecord& Record) override;
    void ConvertOldFormat() override;
    // A missing file (or one without a whole record) gives an empty database
    // and true. A file that exists but cannot be read (a folder, a FIFO or a
    // device, refused at once; a format version this program does not know;
    // a file whose lock another process holds past LockWaitMs) gives an empty
    // database, false with the last error set, and the file is protected:
    // SaveToFile refuses to replace it for the life of this object (unless it
    // loads later). Ids and counts out of their range are repaired: path
    // counts recounted, the next id raised above every id present. Raises
    // Exception "Out of memory" for a file too large to hold.
    bool LoadFromFile(const QString& Name, bool KeepBinaryData) override;
    bool Save() override;
    bool IsUsable() override { return true; }
    bool SaveToFile(const QString& Name) override;
    std::int32_t DataSize() override { return RecordCount * SyncDatabase::RecordSize; }
    void Sort() override;
    bool Reserve(std::int32_t Capacity) override;
    std::int32_t NextId() override;
    void RecountEntries() override;

    // Ordinal byte comparison of two packed paths (negative, zero, positive).
    static int ComparePackedPaths(const std::uint8_t* A, const std::uint8_t* B);
    static int CompareRecords(const TSyncDbRecord& A, const TSyncDbRecord& B);
    // Index of the path, or where it would be inserted (1..RecordCount+1).
    std::int32_t SearchPath(const QString& Path, bool Raw, bool& Found) const;
    std::int32_t SearchPacked(const QByteArray& Packed, bool& Found) const;
    std::int32_t SearchRecord(std::uint8_t Kind, std::int32_t Id, std::int32_t ChunkIndex, bool& Found) const;

    // The record at index 0..RecordCount, expanded.
    TSyncDbRecord RecordAt(std::int32_t Index) const;
    std::int32_t Capacity() const { return capacity_; }
    // The file that could not be read at the last load; empty otherwise.
    const QString& ProtectedFile() const { return protectedFile_; }

private:
    std::int32_t lowerBound(const TSyncDbRecord& Key) const;
    bool grow(std::int32_t NewCapacity);
    void makeEmpty();
    void repairIdsAndCounts();
    bool holdsLockOf(const QString& Comparable) const;
    platform::Companion lockCompanion() const;

    // A keyed digest of the records in order (two 64-bit chains).
    struct Digest {
        std::uint64_t h[2] = {0, 0};
        bool operator==(const Digest&) const = default;
    };
    Digest startDigest() const { return Digest{{digestKey_[0], digestKey_[1]}}; }
    void digestRecord(Digest& D, const std::uint8_t* Compact) const;
    // The records changed since the file was read or written, when they
    // are few and none was added, removed or moved.
    void markChanged(std::int32_t Index);
    void markReshaped();
    void forgetChanges();
    enum class InPlace { Written, NotTaken, Failed };
    InPlace saveInPlace(const QString& Name, const QString& Key);
    // The journal a killed in-place save left: finished on the file (the
    // update lock held) or, for a load without the lock, on the records in
    // memory. False (last error set) when the file could not be finished.
    bool finishJournal(const QString& Name);
    void overlayJournal(const QString& Name, std::int64_t FileSize);
    Digest recordsDigest() const;
    bool changedSinceSeen(const QString& Name) const;
    void rememberSeen(const QString& Comparable, const platform::FileInfo& Info, bool Exists);

    // The compact form of record Index (1..RecordCount): its key bytes first.
    const std::uint8_t* keyAt(std::int32_t Index) const;
    void expand(std::int32_t Index, TSyncDbRecord& Record) const;
    // Stores Record as the content of index slot Index; false when the
    // memory for it cannot be had.
    bool store(std::int32_t Index, const TSyncDbRecord& Record);
    // Appends the compact form of Record; false when the store cannot grow.
    bool append(const TSyncDbRecord& Record, std::uint32_t& Offset);
    void compactStore();

    TSyncDbRecord header_;
    // Offsets into store_ of records 1..RecordCount, in record order.
    platform::GrowableArray<std::uint32_t> index_;
    // Compact records, back to back; replaced ones leave gaps (wasted_)
    // until the next compaction.
    platform::GrowableArray<std::uint8_t> store_;
    std::size_t wasted_ = 0;
    std::int32_t capacity_ = 0;
    QString protectedFile_;
    // Why that file could not be read: what a save of it is refused with.
    std::uint32_t protectedError_ = 0;
    platform::UpdateLock lock_;
    // The file as this object last read or wrote it.
    QString seenFile_;
    bool seenExists_ = false;
    platform::FileInfo seen_;
    // What the file this object loaded or last wrote holds, as far as a save
    // needs it to tell whether it would write the same bytes: the file's
    // status then, its header, its record count and the digest of its
    // records. No file: an empty name.
    struct Baseline {
        QString file;
        platform::FileInfo info;
        TSyncDbRecord header;
        std::int32_t records = -1;
        Digest digest;
    };
    Baseline baseline_;
    // Indices stored since the baseline (some more than once); reshaped_
    // once a record was added, removed or moved, or too many changed.
    std::vector<std::int32_t> changed_;
    bool reshaped_ = false;
    std::uint64_t digestKey_[2] = {0, 0};
};

} // namespace SyncSimpleMemDatabase
