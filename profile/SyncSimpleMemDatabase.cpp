#include "profile/SyncSimpleMemDatabase.h"

#include "base/Exceptions.h"
#include "base/KrSort.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/ProgressDisplay.h"
#include "base/SysUtilsW.h"
#include "platform/DurableFile.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/GrowableMapping.h"
#include "profile/SyncFileStuffRunContext.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace SyncSimpleMemDatabase {

using namespace SyncDatabase;

namespace {

// Paces the message pump during sorts, program-wide.
std::atomic<std::uint32_t> sortSteps{0};

void pump() {
    if (KrSort::TPumpHook hook = KrSort::PumpHook()) hook();
}

int comparePackedWithKey(const std::uint8_t* Field, const QByteArray& Key) {
    const int la = Field[0];
    const int lb = int(Key.size());
    const int n = std::min(la, lb);
    const int c = n > 0 ? std::memcmp(Field + 1, Key.constData(), size_t(n)) : 0;
    if (c != 0) return c;
    return la - lb;
}

// Reads Count bytes at Offset; false on an error or a short read.
bool preadFull(int Fd, void* Buffer, std::int64_t Count, std::int64_t Offset) {
    return platform::readFullAt(Fd, Buffer, Count, Offset) == Count;
}

// The record array lives in its own growable mapping: growing it moves page
// tables instead of copying the records, and fresh pages come zeroed.
std::size_t recordBytes(std::int32_t Records) {
    return std::size_t(std::max(1, Records)) * sizeof(TSyncDbRecord);
}

TSyncDbRecord* mapRecords(std::int32_t Records) {
    return static_cast<TSyncDbRecord*>(platform::mapZeroed(recordBytes(Records)));
}

TSyncDbRecord* remapRecords(TSyncDbRecord* Old, std::int32_t OldRecords, std::int32_t NewRecords) {
    return static_cast<TSyncDbRecord*>(
        platform::remapZeroed(Old, recordBytes(OldRecords), recordBytes(NewRecords)));
}

void unmapRecords(TSyncDbRecord* Records, std::int32_t Count) {
    platform::unmapZeroed(Records, recordBytes(Count));
}

QString comparableName(const QString& Name) {
    return Krutils::NormalizePath(Name);
}

} // namespace

tSyncSimpleMemDatabase::tSyncSimpleMemDatabase() {
    makeEmpty();
}

tSyncSimpleMemDatabase::~tSyncSimpleMemDatabase() {
    unmapRecords(recs_, capacity_);
}

void tSyncSimpleMemDatabase::makeEmpty() {
    unmapRecords(recs_, capacity_);
    recs_ = nullptr;
    capacity_ = 0;
    recs_ = mapRecords(1);
    if (!recs_) throw std::bad_alloc();
    capacity_ = 1;
    RecordCount = 0;
    PathCount = 0;
}

bool tSyncSimpleMemDatabase::grow(std::int32_t NewCapacity) {
    if (NewCapacity <= capacity_) return true;
    TSyncDbRecord* p = remapRecords(recs_, capacity_, NewCapacity);
    if (!p) return false;
    recs_ = p;
    capacity_ = NewCapacity;
    return true;
}

bool tSyncSimpleMemDatabase::Reserve(std::int32_t Capacity) {
    return grow(Capacity);
}

// ---- ordering and searching ----

int tSyncSimpleMemDatabase::ComparePackedPaths(const std::uint8_t* A, const std::uint8_t* B) {
    const int la = A[0];
    const int lb = B[0];
    const int c = std::memcmp(A + 1, B + 1, size_t(std::min(la, lb)));
    if (c != 0) return c;
    return la - lb;
}

int tSyncSimpleMemDatabase::CompareRecords(const TSyncDbRecord& A, const TSyncDbRecord& B) {
    if (A.Kind() != B.Kind()) return A.Kind() < B.Kind() ? -1 : 1;
    if (A.Kind() == KindPath) return ComparePackedPaths(A.Bytes + Rec::Path, B.Bytes + Rec::Path);
    if (A.Kind() == KindChunk) {
        if (A.OwnerId() != B.OwnerId()) return A.OwnerId() < B.OwnerId() ? -1 : 1;
        if (A.ChunkIndex() != B.ChunkIndex()) return A.ChunkIndex() < B.ChunkIndex() ? -1 : 1;
    }
    return 0;
}

std::int32_t tSyncSimpleMemDatabase::lowerBound(const TSyncDbRecord& Key) const {
    std::int32_t lo = 1, hi = RecordCount + 1;
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        if (CompareRecords(recs_[mid], Key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::int32_t tSyncSimpleMemDatabase::SearchPacked(const QByteArray& Packed, bool& Found) const {
    // Chunk records sort after every path.
    std::int32_t lo = 1, hi = RecordCount + 1;
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        const TSyncDbRecord& r = recs_[mid];
        const int c = r.Kind() != KindPath ? 1 : comparePackedWithKey(r.Bytes + Rec::Path, Packed);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    Found = lo <= RecordCount && recs_[lo].Kind() == KindPath &&
            comparePackedWithKey(recs_[lo].Bytes + Rec::Path, Packed) == 0;
    return lo;
}

std::int32_t tSyncSimpleMemDatabase::SearchPath(const QString& Path, bool Raw, bool& Found) const {
    return SearchPacked(Raw ? SysUtilsW::PackWideRaw(Path) : SysUtilsW::PackWide(Path), Found);
}

std::int32_t tSyncSimpleMemDatabase::SearchRecord(std::uint8_t Kind, std::int32_t Id, std::int32_t ChunkIndex,
                                                  bool& Found) const {
    TSyncDbRecord key;
    key.SetKind(Kind);
    key.Set(Rec::OwnerId, Id);
    key.Set(Rec::ChunkIndex, ChunkIndex);
    const std::int32_t pos = lowerBound(key);
    Found = pos <= RecordCount && CompareRecords(recs_[pos], key) == 0;
    return pos;
}

std::int32_t tSyncSimpleMemDatabase::FindPath(QString& Path, bool Exact, bool RawFirst) {
    const QString doubled(2, QChar(PathDelim));
    while (Path.contains(doubled))
        Path.replace(doubled, QString(QChar(PathDelim)));
    bool found = false;
    std::int32_t idx = SearchPath(Path, RawFirst, found);
    if (RawFirst && idx >= 1 && idx <= RecordCount) {
        const QString there = SysUtilsW::UnpackWide(recs_[idx].PackedPath());
        if (there.left(Path.size()).toUpper() != Path.toUpper()) idx = SearchPath(Path, false, found);
    }
    if (Exact && !found) return -1;
    return idx;
}

std::int32_t tSyncSimpleMemDatabase::FindChunk(std::uint8_t Kind, std::int32_t OwnerId,
                                               std::int32_t ChunkIndex) {
    bool found = false;
    const std::int32_t pos = SearchRecord(Kind, OwnerId, ChunkIndex, found);
    return found ? pos : -1;
}

// ---- record operations ----

bool tSyncSimpleMemDatabase::GetRecord(std::int32_t Index, TSyncDbRecord& Record) {
    if (Index < 0 || Index > RecordCount) return false;
    Record = recs_[Index];
    return true;
}

std::int32_t tSyncSimpleMemDatabase::NextId() {
    TSyncDbRecord& h = recs_[0];
    const std::int32_t last = h.HdrNextId();
    // Every id has been handed out: no record may take one twice.
    if (last < 0 || last == std::numeric_limits<std::int32_t>::max()) return 0;
    h.SetHdrNextId(last + 1);
    Modified = true;
    return last + 1;
}

std::int32_t tSyncSimpleMemDatabase::AddRecord(TSyncDbRecord& Record) {
    bool found = false;
    const std::int32_t pos = Record.Kind() == KindPath
                                 ? SearchPacked(Record.PackedPath(), found)
                                 : SearchRecord(Record.Kind(), Record.OwnerId(), Record.ChunkIndex(), found);
    if (!found) {
        if (OutOfMemory) return 0;
        const bool roomLeft = RecordCount < RecordLimit;
        if (!roomLeft || (capacity_ < RecordCount + 2 && !grow(RecordCount + 2 + GrowBy))) {
            OutOfMemory = true;
            Krutils::ShowWarning(QByteArray("Nicht genügend Speicher für die SmartTracking-Datenbank!"));
            return 0;
        }
    }
    if (Record.Kind() == KindPath && Record.Id() == 0) {
        const std::int32_t id = NextId();
        if (id == 0) return 0;
        Record.SetId(id);
    }
    if (found) {
        // A replaced path record that loses its id also loses its binary
        // data: nothing could reach those chunks any more.
        TSyncDbRecord& old = recs_[pos];
        if (old.Kind() == KindPath && old.Id() != 0 && old.Id() != Record.Id() && old.ChunkCount() > 0) {
            TSyncDbRecord copy = old;
            DeleteBinaryData(copy);
        }
        recs_[pos] = Record;
    } else {
        std::memmove(recs_ + pos + 1, recs_ + pos, size_t(RecordCount + 1 - pos) * sizeof(TSyncDbRecord));
        ++RecordCount;
        if (Record.Kind() == KindPath) ++PathCount;
        recs_[pos] = Record;
    }
    Modified = true;
    return pos;
}

std::int32_t tSyncSimpleMemDatabase::PutRecord(std::int32_t Index, TSyncDbRecord& Record) {
    if (Index < 0 || Index > RecordCount) return -1;
    // The header's first byte is no kind; it never takes a record id.
    if (Index > 0 && Record.Kind() == KindPath && Record.Id() == 0) {
        const std::int32_t id = NextId();
        if (id == 0) return -1;
        Record.SetId(id);
    }
    recs_[Index] = Record;
    Modified = true;
    return Index;
}

bool tSyncSimpleMemDatabase::DeleteRecord(std::int32_t Index) {
    if (Index < 1 || Index > RecordCount) return false;
    const bool isPath = recs_[Index].Kind() == KindPath;
    if (isPath && recs_[Index].Id() != 0 && recs_[Index].ChunkCount() > 0) {
        TSyncDbRecord copy = recs_[Index];
        DeleteBinaryData(copy); // chunks lie after every path record
    }
    std::memmove(recs_ + Index, recs_ + Index + 1, size_t(RecordCount - Index) * sizeof(TSyncDbRecord));
    --RecordCount;
    if (isPath) --PathCount;
    Modified = true;
    return true;
}

bool tSyncSimpleMemDatabase::DeleteBinaryData(TSyncDbRecord& Record) {
    const std::int32_t id = Record.Id();
    const std::int32_t first = FindChunk(KindChunk, id, 0);
    if (first < 0) {
        const bool had = Record.ChunkCount() > 0;
        Record.SetChunkCount(0);
        return had;
    }
    bool found = false;
    const std::int32_t next = id == std::numeric_limits<std::int32_t>::max()
                                  ? RecordCount + 1
                                  : SearchRecord(KindChunk, id + 1, 0, found);
    const TSyncDbRecord& before = recs_[next - 1];
    if (next - 1 >= first && before.Kind() == KindChunk && before.OwnerId() == id) {
        const std::int32_t n = next - first;
        std::memmove(recs_ + first, recs_ + next, size_t(RecordCount + 1 - next) * sizeof(TSyncDbRecord));
        RecordCount -= n;
        Record.SetChunkCount(std::max(0, Record.ChunkCount() - n));
        Modified = true;
        return true;
    }
    return tSyncDatabase::DeleteBinaryData(Record);
}

void tSyncSimpleMemDatabase::RecountEntries() {
    std::int32_t n = 0;
    while (n < RecordCount && recs_[n + 1].Kind() == KindPath)
        ++n;
    PathCount = n;
}

void tSyncSimpleMemDatabase::ConvertOldFormat() {
    TSyncDbRecord& h = recs_[0];
    if (h.HdrVersion() > 13) return;
    for (std::int32_t i = 1; i <= RecordCount; ++i) {
        const TSyncDbRecord old = recs_[i];
        TSyncDbRecord r;
        r.SetKind(KindPath);
        r.SetId(i);
        std::memcpy(r.Bytes + Rec::Path, old.Bytes, 256);
        for (int s = 1; s <= SlotCount; ++s) {
            const int o = 216 + 40 * s;
            TSyncDbSideSlot slot;
            slot.LastAction = old.Bytes[o];
            slot.Recorded = old.Get<double>(o + 8);
            slot.FileTime = old.Get<std::int64_t>(o + 16);
            slot.Size = old.Get<std::int64_t>(o + 24);
            slot.Flags = old.Get<std::int32_t>(o + 32);
            r.SetSlot(s, slot);
        }
        recs_[i] = r;
    }
    h.SetHdrNextId(RecordCount + 1);
    h.SetHdrPathCount(RecordCount);
    PathCount = RecordCount;
    if (RecordCount > 0) Modified = true;
}

void tSyncSimpleMemDatabase::Sort() {
    ProgressDisplay::ProgressWindow().SetTextLine(QStringLiteral("Sorting SmartTracking Database"));
    if (RecordCount > 1) {
        std::sort(recs_ + 1, recs_ + RecordCount + 1, [](const TSyncDbRecord& A, const TSyncDbRecord& B) {
            if (sortSteps.fetch_add(1, std::memory_order_relaxed) % 1000 == 999) pump();
            return CompareRecords(A, B) < 0;
        });
        Modified = true;
    }
}

// ---- file ----

void tSyncSimpleMemDatabase::repairIdsAndCounts() {
    // Ids and counts come from the file: out of their range they would
    // overflow the id counter or point beyond the records.
    std::int32_t maxId = 0;
    for (std::int32_t i = 1; i <= RecordCount; ++i) {
        TSyncDbRecord& r = recs_[i];
        if (r.Kind() == KindPath) {
            // A negative id is none: the record gets a fresh one when written.
            if (r.Id() < 0) r.SetId(0);
            maxId = std::max(maxId, r.Id());
            // A count survives loading without the chunks; it only has to
            // stay within what a file can hold.
            if (r.ChunkCount() < 0) r.SetChunkCount(0);
            if (r.ChunkCount() > MaxRecords) r.SetChunkCount(MaxRecords);
        } else if (r.Kind() == KindChunk) {
            // Orphaned chunks keep their owner's id from being handed out again.
            maxId = std::max(maxId, r.OwnerId());
        }
    }
    TSyncDbRecord& h = recs_[0];
    if (h.HdrNextId() < maxId || h.HdrNextId() == std::numeric_limits<std::int32_t>::max())
        h.SetHdrNextId(maxId);
}

bool tSyncSimpleMemDatabase::holdsLockOf(const QString& Comparable) const {
    return lock_.held() && comparableName(lock_.path()) == Comparable;
}

void tSyncSimpleMemDatabase::rememberSeen(const QString& Comparable, const platform::FileInfo& Info,
                                          bool Exists) {
    seenFile_ = Comparable;
    seenExists_ = Exists;
    seen_ = Info;
}

bool tSyncSimpleMemDatabase::changedSinceSeen(const QString& Name) const {
    platform::FileInfo now;
    const bool exists = platform::statPath(Name, now);
    if (exists != seenExists_) return true;
    return exists && (now.device != seen_.device || now.inode != seen_.inode || now.size != seen_.size ||
                      now.lastWriteTime != seen_.lastWriteTime);
}

bool tSyncSimpleMemDatabase::LockForUpdate(const QString& Name) {
    if (holdsLockOf(comparableName(Name))) return true;
    return lock_.acquire(Name, LockWaitMs);
}

bool tSyncSimpleMemDatabase::LoadFromFile(const QString& Name, bool KeepBinaryData) {
    ProgressDisplay::ProgressWindow().SetTextLine(QStringLiteral("Loading SmartTracking Database"));
    pump();
    FileName = Name;
    struct Finish {
        ~Finish() {
            ProgressDisplay::ProgressWindow().SetTextLine(QStringLiteral("Ordner werden eingelesen"));
        }
    } finish;

    const QString key = comparableName(Name);
    const QByteArray path = platform::encodeFileName(Name);
    auto newDatabase = [&]() {
        makeEmpty();
        protectedFile_.clear();
        rememberSeen(key, platform::FileInfo(), false);
        SyncFileStuff::WriteRunLog("New database created: " + path);
        ConvertOldFormat();
        return true;
    };
    // Exists but unusable: empty in memory, the file itself left alone.
    auto unreadable = [&](std::uint32_t Error) {
        makeEmpty();
        protectedFile_ = key;
        if (holdsLockOf(key)) lock_.release();
        ConvertOldFormat();
        platform::setLastError(Error);
        return false;
    };

    // Loading ends the update of whatever was loaded before.
    if (lock_.held() && !holdsLockOf(key)) lock_.release();
    if (LockOnLoad && !holdsLockOf(key) && !lock_.acquire(Name, LockWaitMs)) {
        // Another process is updating it: what it saves would be lost.
        if (platform::lastError() == platform::ERROR_SHARING_VIOLATION)
            return unreadable(platform::lastError());
        // No lock can be made there (a folder we may not write): reading is
        // still fine, and a save has to take the lock itself.
    }

    // Never blocks: FIFOs, sockets and devices are refused at once.
    platform::OpenOptions options;
    options.access = platform::Access::Read;
    options.share = platform::Share::ReadWrite;
    const int fd = platform::openFile(Name, options);
    if (fd < 0) {
        const std::uint32_t err = platform::lastError();
        if (err == platform::ERROR_FILE_NOT_FOUND || err == platform::ERROR_PATH_NOT_FOUND)
            return newDatabase();
        return unreadable(err);
    }
    struct Closer {
        int fd;
        ~Closer() { platform::closeFile(fd); }
    } closer{fd};

    platform::FileInfo info;
    if (!platform::statFd(fd, info)) return unreadable(platform::lastError());
    const std::int64_t records = info.size / RecordSize;
    // Not even a header: nothing was ever stored in it.
    if (records == 0) {
        newDatabase();
        rememberSeen(key, info, true);
        return true;
    }
    const bool partialTail = info.size % RecordSize != 0;

    TSyncDbRecord header;
    if (!preadFull(fd, header.Bytes, RecordSize, 0)) return unreadable(platform::lastError());
    pump();
    // Versions up to 13 are the older layouts, 14 the current one; anything
    // else is damage or a newer program's file, and is never replaced.
    const std::int32_t version = header.HdrVersion();
    if (version < 0 || version > FormatVersion) return unreadable(platform::ERROR_FILE_CORRUPT);

    std::int64_t count = records - 1;
    // Files before version 14 hold no chunks, and their first byte is a path
    // length, not a kind: nothing may be dropped from them.
    if (!KeepBinaryData && version >= FormatVersion) {
        constexpr std::int64_t batch = 1024;
        std::vector<TSyncDbRecord> buf;
        bool done = false;
        while (count > 0 && !done) {
            const std::int64_t n = std::min(batch, count);
            buf.resize(size_t(n));
            if (!preadFull(fd, buf.data(), n * RecordSize, (count - n + 1) * RecordSize))
                return unreadable(platform::lastError());
            for (std::int64_t k = n - 1; k >= 0; --k) {
                if (buf[size_t(k)].Kind() == KindPath) {
                    done = true;
                    break;
                }
                --count;
            }
        }
    }
    if (count + 5000 > MaxRecords) {
        makeEmpty();
        protectedFile_ = key;
        if (holdsLockOf(key)) lock_.release();
        throw Exception(QStringLiteral("Out of memory"));
    }
    const std::int32_t n = std::int32_t(count);
    TSyncDbRecord* fresh = mapRecords(n + 1 + GrowBy);
    if (!fresh) {
        makeEmpty();
        protectedFile_ = key;
        if (holdsLockOf(key)) lock_.release();
        throw Exception(QStringLiteral("Out of memory"));
    }
    if (!preadFull(fd, fresh, std::int64_t(n + 1) * RecordSize, 0)) {
        const std::uint32_t err = platform::lastError();
        unmapRecords(fresh, n + 1 + GrowBy);
        return unreadable(err);
    }
    unmapRecords(recs_, capacity_);
    recs_ = fresh;
    capacity_ = n + 1 + GrowBy;
    RecordCount = n;
    protectedFile_.clear();
    rememberSeen(key, info, true);

    PathCount = recs_[0].HdrPathCount();
    const bool countLooksWrong = PathCount < 0 || RecordCount < PathCount ||
                                 (PathCount == 0 && RecordCount > 0) ||
                                 (PathCount > 0 && recs_[PathCount].Kind() != KindPath) ||
                                 (PathCount < RecordCount && recs_[PathCount + 1].Kind() == KindPath);
    if (version > 13) {
        if (partialTail || countLooksWrong) RecountEntries();
        repairIdsAndCounts();
    }
    ConvertOldFormat();
    if (version < 13) Sort();
    platform::setLastError(platform::ERROR_SUCCESS);
    return true;
}

bool tSyncSimpleMemDatabase::Save() {
    return SaveToFile(FileName);
}

bool tSyncSimpleMemDatabase::SaveToFile(const QString& Name) {
    const QString key = comparableName(Name);
    const bool heldFromLoad = holdsLockOf(key);
    if (!Modified) {
        // Nothing to write, but the update of that file is over.
        if (heldFromLoad) lock_.release();
        return true;
    }
    if (!protectedFile_.isEmpty() && key == protectedFile_) {
        // What is in memory is not what the file held: replacing it would
        // lose the recorded state.
        platform::setLastError(platform::ERROR_ACCESS_DENIED);
        return false;
    }
    platform::UpdateLock forThisSave;
    if (!heldFromLoad) {
        if (!forThisSave.acquire(Name, LockWaitMs)) return false;
        // Saved by another process since this object read or wrote it: ours
        // would replace the records it added.
        if (key == seenFile_ && changedSinceSeen(Name)) {
            platform::setLastError(platform::ERROR_SHARING_VIOLATION);
            return false;
        }
    }
    recs_[0].SetHdrVersion(FormatVersion);
    recs_[0].SetHdrPathCount(PathCount);
    platform::DurableFile w;
    if (!w.open(Name, 0600, platform::LinkAtTarget::Replace)) return false;
    if (!w.write(reinterpret_cast<const char*>(recs_), qsizetype(RecordCount + 1) * RecordSize)) return false;
    if (!w.commit()) return false;
    platform::FileInfo written;
    if (platform::statPath(Name, written)) rememberSeen(key, written, true);
    if (heldFromLoad) lock_.release();
    platform::setLastError(platform::ERROR_SUCCESS);
    return true;
}

} // namespace SyncSimpleMemDatabase
