#pragma once
// The reference database held in memory as one sorted array of 456-byte
// records (index 0 the header), read and written in one block.
#include "profile/SyncDatabase.h"

namespace SyncSimpleMemDatabase {

using SyncDatabase::TSyncDbRecord;

class tSyncSimpleMemDatabase : public SyncDatabase::tSyncDatabase {
public:
    tSyncSimpleMemDatabase();
    ~tSyncSimpleMemDatabase() override;

    // Set by every change of a record; never cleared (SaveToFile writes
    // only when it is set).
    bool Modified = false;
    // Most records the array may hold after the header: a database must
    // stay loadable, and loading refuses files within 5000 records of the
    // 2^31-byte limit.
    std::int32_t RecordLimit = SyncDatabase::MaxRecords - 5000;

    std::int32_t AddRecord(TSyncDbRecord& Record) override;
    std::int32_t PutRecord(std::int32_t Index, TSyncDbRecord& Record) override;
    bool DeleteRecord(std::int32_t Index) override;
    std::int32_t FindPath(QString& Path, bool Exact, bool RawFirst) override;
    std::int32_t FindChunk(std::uint8_t Kind, std::int32_t OwnerId, std::int32_t ChunkIndex) override;
    bool GetRecord(std::int32_t Index, TSyncDbRecord& Record) override;
    bool DeleteBinaryData(TSyncDbRecord& Record) override;
    void ConvertOldFormat() override;
    // A missing file (or one without a whole record) gives an empty database
    // and true. A file that exists but cannot be read gives an empty
    // database, false, and the file is protected: SaveToFile refuses to
    // replace it for the life of this object (unless it loads later). Raises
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

    // Read access without a copy (index 0..RecordCount).
    const TSyncDbRecord& RecordAt(std::int32_t Index) const { return recs_[Index]; }
    std::int32_t Capacity() const { return capacity_; }
    // The file that could not be read at the last load; empty otherwise.
    const QString& ProtectedFile() const { return protectedFile_; }

private:
    std::int32_t lowerBound(const TSyncDbRecord& Key) const;
    bool grow(std::int32_t NewCapacity);
    void makeEmpty();

    TSyncDbRecord* recs_ = nullptr;
    std::int32_t capacity_ = 0;
    QString protectedFile_;
};

} // namespace SyncSimpleMemDatabase
