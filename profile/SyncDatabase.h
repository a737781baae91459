#pragma once
// The SmartTracking reference database: for every file and folder a profile
// has handled, the state each base folder had after the last run. A two-way
// run decides deletions and overwrites from it, so the format is exact to the
// byte and a save never destroys the previous file.
//
// The file is a sequence of 456-byte records: record 0 is the header, then
// path records in path order, then binary-data chunk records ordered by owner
// id and chunk index. Paths are relative to the base folder, "/"-separated
// with a leading "/", in packed wide form.
#include "base/BaseTypes.h"
#include "profile/FileListEntry.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>
#include <functional>

namespace SyncDatabase {

inline constexpr int RecordSize = 456;
inline constexpr int SlotCount = 5;
inline constexpr int SideSlotSize = 29;
inline constexpr int ChunkDataSize = 430;
inline constexpr std::int32_t FormatVersion = 14;
// 4,709,392 records of 456 bytes stay just below 2^31 bytes.
inline constexpr std::int32_t MaxRecords = 4709392;
// Records added to the array whenever it has to grow.
inline constexpr std::int32_t GrowBy = 3000;

inline constexpr std::uint8_t KindPath = 0;
inline constexpr std::uint8_t KindChunk = 1;

// Side-slot flags.
inline constexpr std::int32_t SlotValid = 0x01;
inline constexpr std::int32_t SlotExists = 0x02;
inline constexpr std::int32_t SlotFolder = 0x04;
inline constexpr std::int32_t SlotDeleted = 0x08;
// Right-hand slot only: copies of the entry's flags 0x10, 0x08 and 0x80 and
// its encryption method bits.
inline constexpr std::int32_t SlotZipPackage = 0x10;
inline constexpr std::int32_t SlotStampInName = 0x20;
inline constexpr std::int32_t SlotCryptSizeInName = 0x80;
inline constexpr std::int32_t SlotCryptMethodMask = 0x700;

// Header record offsets.
namespace Hdr {
inline constexpr int DriveKind = 0;   // 5 x 16: length byte + at most 15
inline constexpr int Id = 80;         // 5 x int32
inline constexpr int Label = 100;     // 5 x 21: length byte + at most 20
inline constexpr int LastUsed = 208;  // 5 x double
inline constexpr int Removable = 248; // 5 x int32
inline constexpr int NextId = 268;
inline constexpr int VolumeSize = 272; // 5 x int64
inline constexpr int Version = 312;
inline constexpr int PathCount = 316;
} // namespace Hdr

// Path record offsets.
namespace Rec {
inline constexpr int Kind = 0;
inline constexpr int Id = 1;
inline constexpr int Path = 5; // length byte + at most 255
inline constexpr int ChunkCount = 406;
// Side slot s (1..5) lies at 232 + 29 * s.
inline constexpr int SlotBase = 232;
// Chunk record.
inline constexpr int OwnerId = 1;
inline constexpr int ChunkIndex = 5;
inline constexpr int ChunkLength = 9;
inline constexpr int TotalLength = 13;
inline constexpr int ChunkData = 17;
} // namespace Rec

// One side slot, unpacked.
struct TSyncDbSideSlot {
    std::uint8_t LastAction = 0;
    TDateTime Recorded = 0.0;
    FileTime64 FileTime = 0;
    std::int64_t Size = 0;
    std::int32_t Flags = 0;
};

// One 456-byte record as it stands in the file.
struct TSyncDbRecord {
    std::uint8_t Bytes[RecordSize];

    TSyncDbRecord() { std::memset(Bytes, 0, sizeof Bytes); }
    void Clear() { std::memset(Bytes, 0, sizeof Bytes); }

    template <typename T> T Get(int Offset) const {
        T v;
        std::memcpy(&v, Bytes + Offset, sizeof v);
        return v;
    }
    template <typename T> void Set(int Offset, T Value) { std::memcpy(Bytes + Offset, &Value, sizeof Value); }

    std::uint8_t Kind() const { return Bytes[Rec::Kind]; }
    void SetKind(std::uint8_t K) { Bytes[Rec::Kind] = K; }
    std::int32_t Id() const { return Get<std::int32_t>(Rec::Id); }
    void SetId(std::int32_t V) { Set(Rec::Id, V); }
    // The packed path (at most 255 bytes).
    QByteArray PackedPath() const;
    // False when the packed form is longer than 255 bytes.
    bool SetPackedPath(const QByteArray& Packed);
    std::int32_t ChunkCount() const { return Get<std::int32_t>(Rec::ChunkCount); }
    void SetChunkCount(std::int32_t V) { Set(Rec::ChunkCount, V); }

    // Slot 1..5; other numbers read as empty and are not written.
    TSyncDbSideSlot Slot(int S) const;
    void SetSlot(int S, const TSyncDbSideSlot& Slot);
    void ClearSlot(int S);

    // Chunk record fields.
    std::int32_t OwnerId() const { return Get<std::int32_t>(Rec::OwnerId); }
    std::int32_t ChunkIndex() const { return Get<std::int32_t>(Rec::ChunkIndex); }
    std::int32_t ChunkLength() const { return Get<std::int32_t>(Rec::ChunkLength); }
    std::int32_t TotalLength() const { return Get<std::int32_t>(Rec::TotalLength); }

    // Header fields (record 0), slots 1..5.
    QByteArray HdrDriveKind(int S) const;
    void SetHdrDriveKind(int S, const QByteArray& Text);
    std::int32_t HdrId(int S) const { return Get<std::int32_t>(Hdr::Id + 4 * (S - 1)); }
    void SetHdrId(int S, std::int32_t V) { Set(Hdr::Id + 4 * (S - 1), V); }
    QByteArray HdrLabel(int S) const;
    void SetHdrLabel(int S, const QByteArray& Text);
    TDateTime HdrLastUsed(int S) const { return Get<double>(Hdr::LastUsed + 8 * (S - 1)); }
    void SetHdrLastUsed(int S, TDateTime V) { Set(Hdr::LastUsed + 8 * (S - 1), V); }
    std::int32_t HdrRemovable(int S) const { return Get<std::int32_t>(Hdr::Removable + 4 * (S - 1)); }
    void SetHdrRemovable(int S, std::int32_t V) { Set(Hdr::Removable + 4 * (S - 1), V); }
    std::int64_t HdrVolumeSize(int S) const { return Get<std::int64_t>(Hdr::VolumeSize + 8 * (S - 1)); }
    void SetHdrVolumeSize(int S, std::int64_t V) { Set(Hdr::VolumeSize + 8 * (S - 1), V); }
    std::int32_t HdrNextId() const { return Get<std::int32_t>(Hdr::NextId); }
    void SetHdrNextId(std::int32_t V) { Set(Hdr::NextId, V); }
    std::int32_t HdrVersion() const { return Get<std::int32_t>(Hdr::Version); }
    void SetHdrVersion(std::int32_t V) { Set(Hdr::Version, V); }
    std::int32_t HdrPathCount() const { return Get<std::int32_t>(Hdr::PathCount); }
    void SetHdrPathCount(std::int32_t V) { Set(Hdr::PathCount, V); }
};
static_assert(sizeof(TSyncDbRecord) == RecordSize);

// What the slot assignment needs to know of the volume that holds a path.
struct TVolumeIdentity {
    // "REMOVABLE" (removable media and optical discs), "NETWORK" (network
    // mounts) or this computer's name.
    QString DriveKind;
    // On a removable drive (an optical disc does not count).
    bool Removable = false;
    std::uint32_t Serial = 0;
    QString Label;
    std::int64_t Size = 0;
};
using TVolumeQuery = std::function<TVolumeIdentity(const QString& Path)>;

// The identity from the local file layer (mounts, labels, serials).
TVolumeIdentity QueryVolume(const QString& Path);

class tSyncDatabase {
public:
    tSyncDatabase() = default;
    virtual ~tSyncDatabase() = default;
    tSyncDatabase(const tSyncDatabase&) = delete;
    tSyncDatabase& operator=(const tSyncDatabase&) = delete;

    // Number of records after the header (the highest valid index).
    std::int32_t RecordCount = 0;
    // Number of path records.
    std::int32_t PathCount = 0;
    // The file last loaded; Save writes to it.
    QString FileName;
    std::int32_t LeftSlot = 0;
    std::int32_t RightSlot = 0;
    std::int32_t ThirdSlot = 0;
    // Set once the record array could not grow; new records are refused.
    bool OutOfMemory = false;
    // Volume identity of base folders; empty = QueryVolume.
    TVolumeQuery VolumeQuery;

    // ---- record operations ----
    // Inserts at the sorted place or replaces the record with the same key;
    // a path record with id 0 gets NextId (also in Record). 0 when refused.
    virtual std::int32_t AddRecord(TSyncDbRecord& Record) = 0;
    // Overwrites index 0..RecordCount; -1 out of range.
    virtual std::int32_t PutRecord(std::int32_t Index, TSyncDbRecord& Record) = 0;
    virtual bool DeleteRecord(std::int32_t Index) = 0;
    // Path comes back with doubled separators removed. With Exact, -1 when
    // absent; otherwise the index or the place where it would stand.
    virtual std::int32_t FindPath(QString& Path, bool Exact, bool RawFirst) = 0;
    // -1 when absent.
    virtual std::int32_t FindChunk(std::uint8_t Kind, std::int32_t OwnerId, std::int32_t ChunkIndex) = 0;
    virtual bool GetRecord(std::int32_t Index, TSyncDbRecord& Record) = 0;
    virtual bool DeleteBinaryData(TSyncDbRecord& Record);
    // Stores Bytes as chunks of Kind owned by Record (which gets an id when
    // it has none); the caller writes Record back with PutRecord.
    virtual void AddBinaryData(TSyncDbRecord& Record, std::uint8_t Kind, const QByteArray& Bytes);
    // Empty when absent or damaged.
    virtual QByteArray GetBinaryData(std::int32_t OwnerId, std::uint8_t Kind);
    virtual void ConvertOldFormat();
    virtual bool LoadFromFile(const QString& Name, bool KeepBinaryData) = 0;
    virtual bool Save() = 0;
    virtual bool IsUsable() = 0;
    virtual bool SaveToFile(const QString& Name) = 0;
    virtual std::int32_t DataSize() = 0;
    virtual void Sort() = 0;
    virtual bool Reserve(std::int32_t Capacity);
    virtual std::int32_t NextId() = 0;
    virtual void RecountEntries() = 0;

    // ---- built on them ----
    bool SelectLeftSlot(const QString& LeftBase, const QString& RightBase);
    bool SelectRightSlot(const QString& RightBase, std::int32_t LeftSlotNumber);
    // Other is a path, "*" or empty (none).
    std::int32_t FindOrAssignBaseSlot(const QString& BasePath, const QString& Other);
    bool FindSpareVolumeSlot();
    void ClearSlotInAllRecords(std::int32_t Slot);
    // -1 when the packed path is longer than 255 bytes.
    std::int32_t StoreEntry(const TFileListEntry& Entry, bool FindExisting, bool DropBinaryData);
    bool UpdateEntryRecord(const TFileListEntry& Entry, std::int32_t Index);
    // UpdateEntryRecord would change no more than the last actions and the
    // times of recording: the record holds what the entry shows.
    bool RecordHoldsEntry(const TFileListEntry& Entry, std::int32_t Index);
    // The left and the right slot of the record at Index say that the path
    // exists on neither side, with no deletion flagged. False when they said
    // so already.
    bool RecordAbsentOnBothSides(std::int32_t Index);
    // 0 when absent.
    std::int32_t FindPathRecord(const QString& RelativePath, TSyncDbRecord& Record);
    void RecordFolderDeleted(const QString& RelativePath);
    void RecordFolderPresent(const QString& RelativePath);
    static void NormalizeSlot(TSyncDbSideSlot& Slot);
    // False when the file cannot be written.
    bool DumpToText(const QString& FileName);
    void DebugBinaryData() {}

    // The relative path under which an entry is stored.
    static QString EntryRelativePath(const TFileListEntry& Entry);

protected:
    TVolumeIdentity volumeOf(const QString& Path) const;
};

bool SlotUnusedInAllRecords(tSyncDatabase& Database, std::int32_t Slot);
// Id and host-and-path text of a remote base folder.
void HashUrl(const QString& RemotePath, std::int32_t& Id, QString& Text);
// The action names as the dump writes them.
QByteArray ActionNameOf(int Action);

} // namespace SyncDatabase
