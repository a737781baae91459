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

#include <QCryptographicHash>
#include <QHashFunctions>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <chrono>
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

// The database file opened for reading; never blocks: FIFOs, sockets and
// devices are refused at once. -1 with the last error set.
int openForReading(const QString& Name) {
    platform::OpenOptions options;
    options.access = platform::Access::Read;
    options.share = platform::Share::ReadWrite;
    return platform::openFile(Name, options);
}

// Reads Count bytes at Offset; false on an error or a short read.
bool preadFull(int Fd, void* Buffer, std::int64_t Count, std::int64_t Offset) {
    return platform::readFullAt(Fd, Buffer, Count, Offset) == Count;
}

// ---- compact records ----
//
// A compact record is a 2-byte length, the record's key bytes as they stand
// (kind, id and path field of a path record; the first 17 bytes of any other
// record), then operations that rebuild the remaining bytes of the 456:
//   opZero n      n zero bytes
//   opBytes n ... n bytes as they stand
//   opRepeat      the next side slot equals the one before it
//   opSlot c0 c1 ... the next side slot of a path record, field by field
//                 against slotBase(): of each field's bytes XOR the base,
//                 the low ones up to the last that is not zero (c0: counts
//                 of Recorded and FileTime, c1: Size, Flags, LastAction)
//   opEnd         zeros to the end of the record
// Any 456 bytes go through unchanged, whatever they hold.
constexpr std::uint8_t opZero = 0, opBytes = 1, opRepeat = 2, opEnd = 3, opSlot = 4;
// More than any compact record can take: a run of bytes costs two bytes
// more, and at most one in four bytes starts a run.
constexpr int compactMax = 2 + RecordSize + RecordSize / 2;
constexpr int chunkKeySize = 17;

int keySize(const std::uint8_t* Bytes) {
    return Bytes[Rec::Kind] == KindPath ? Rec::Path + 1 + Bytes[Rec::Path] : chunkKeySize;
}

// Where the next side slot after Position starts or the last one ends (a
// repeat or a slot may stand there and no run crosses it), or the record's
// end.
int nextSlotStart(int Position) {
    for (int s = 1; s <= SlotCount + 1; ++s) {
        const int start = Rec::SlotBase + SideSlotSize * s;
        if (start > Position) return start;
    }
    return RecordSize;
}

int zerosAt(const std::uint8_t* Bytes, int Position, int Limit) {
    int n = 0;
    while (Position + n < Limit && Bytes[Position + n] == 0)
        ++n;
    return n;
}

// The fields of a side slot: offset and width.
constexpr int slotFieldOffset[5] = {0, 1, 9, 17, 25};
constexpr int slotFieldWidth[5] = {1, 8, 8, 8, 4};

// A side slot of a record made now: the bytes an opSlot is taken against.
// Slots hold the time a record was made and a file's last-write time, which
// for the runs of a few years share their high bytes with these. Fixed for
// the life of the process, so that equal records stay equal compact forms.
const std::uint8_t* slotBase() {
    static const TSyncDbRecord base = [] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        TSyncDbSideSlot s;
        s.Recorded = 25569.0 + double(ms) / 86400000.0;
        s.FileTime = platform::kUnixEpochAsFileTime + std::int64_t(ms) * 10000;
        s.Flags = SlotValid | SlotExists;
        TSyncDbRecord r;
        r.SetSlot(1, s);
        return r;
    }();
    return base.Bytes + Rec::SlotBase + SideSlotSize;
}

// Writes the opSlot form of the 29 bytes at Slot to Out; its length.
int encodeSlot(const std::uint8_t* Slot, std::uint8_t* Out) {
    const std::uint8_t* base = slotBase();
    int count[5];
    int o = 3;
    for (int f = 0; f < 5; ++f) {
        std::uint8_t x[8];
        const int at = slotFieldOffset[f];
        int n = 0;
        for (int i = 0; i < slotFieldWidth[f]; ++i) {
            x[i] = Slot[at + i] ^ base[at + i];
            if (x[i] != 0) n = i + 1;
        }
        std::memcpy(Out + o, x, size_t(n));
        o += n;
        count[f] = n;
    }
    Out[0] = opSlot;
    Out[1] = std::uint8_t(count[1] | count[2] << 4);
    Out[2] = std::uint8_t(count[3] | count[4] << 4 | count[0] << 7);
    return o;
}

// Rebuilds the slot at Slot (zeros) from the bytes after an opSlot; the
// bytes read.
int decodeSlot(const std::uint8_t* In, std::uint8_t* Slot) {
    const std::uint8_t* base = slotBase();
    const int count[5] = {In[1] >> 7, In[0] & 15, In[0] >> 4, In[1] & 15, (In[1] >> 4) & 7};
    int i = 2;
    for (int f = 0; f < 5; ++f) {
        std::memcpy(Slot + slotFieldOffset[f], In + i, size_t(count[f]));
        i += count[f];
    }
    for (int k = 0; k < SideSlotSize; ++k)
        Slot[k] ^= base[k];
    return i;
}

// Writes opZero and opBytes runs for the bytes from Position up to the next
// slot boundary or past Last; the position reached.
int encodeRuns(const std::uint8_t* b, int Position, int Last, std::uint8_t* Out, int& o) {
    const int limit = std::min(nextSlotStart(Position), RecordSize);
    int p = Position;
    while (p <= Last && p < limit) {
        const int zeros = zerosAt(b, p, limit);
        if (zeros >= 3 || p + zeros == limit) {
            const int n = std::min(zeros, 255);
            Out[o++] = opZero;
            Out[o++] = std::uint8_t(n);
            p += n;
            continue;
        }
        int q = p;
        while (q < limit && q - p < 255 && !(b[q] == 0 && zerosAt(b, q, limit) >= 3))
            ++q;
        Out[o++] = opBytes;
        Out[o++] = std::uint8_t(q - p);
        std::memcpy(Out + o, b + p, size_t(q - p));
        o += q - p;
        p = q;
    }
    return p;
}

// Writes the compact form of Record to Out (compactMax bytes); its length.
int compactRecord(const TSyncDbRecord& Record, std::uint8_t* Out) {
    const std::uint8_t* b = Record.Bytes;
    int last = RecordSize - 1;
    while (last >= 0 && b[last] == 0)
        --last;
    const int key = keySize(b);
    std::memcpy(Out + 2, b, size_t(key));
    int o = 2 + key;
    int p = key;
    const bool path = b[Rec::Kind] == KindPath;
    while (p <= last) {
        const bool slotStart = p >= Rec::SlotBase + SideSlotSize && p < Rec::ChunkCount &&
                               (p - Rec::SlotBase) % SideSlotSize == 0;
        if (slotStart && zerosAt(b, p, p + SideSlotSize) < SideSlotSize) {
            // Slots 2 to 5 may repeat the slot before them.
            if (p >= Rec::SlotBase + 2 * SideSlotSize &&
                std::memcmp(b + p, b + p - SideSlotSize, SideSlotSize) == 0) {
                Out[o++] = opRepeat;
                p += SideSlotSize;
                continue;
            }
            if (path) {
                // The shorter of the slot's two forms (runs, if equal).
                std::uint8_t runs[2 * SideSlotSize];
                int r = 0;
                const int q = encodeRuns(b, p, last, runs, r);
                std::uint8_t slot[3 + SideSlotSize];
                const int n = encodeSlot(b + p, slot);
                if (n < r) {
                    std::memcpy(Out + o, slot, size_t(n));
                    o += n;
                    p += SideSlotSize;
                } else {
                    std::memcpy(Out + o, runs, size_t(r));
                    o += r;
                    p = q;
                }
                continue;
            }
        }
        p = encodeRuns(b, p, last, Out, o);
    }
    Out[o++] = opEnd;
    const std::uint16_t length = std::uint16_t(o);
    std::memcpy(Out, &length, 2);
    return o;
}

std::uint16_t compactLength(const std::uint8_t* Compact) {
    std::uint16_t n;
    std::memcpy(&n, Compact, 2);
    return n;
}

void expandRecord(const std::uint8_t* Compact, TSyncDbRecord& Record) {
    std::uint8_t* b = Record.Bytes;
    std::memset(b, 0, RecordSize);
    const std::uint8_t* in = Compact + 2;
    const int key = keySize(in);
    std::memcpy(b, in, size_t(key));
    in += key;
    int p = key;
    for (;;) {
        const std::uint8_t op = *in++;
        if (op == opZero) {
            p += *in++;
        } else if (op == opBytes) {
            const int n = *in++;
            std::memcpy(b + p, in, size_t(n));
            in += n;
            p += n;
        } else if (op == opRepeat) {
            std::memcpy(b + p, b + p - SideSlotSize, SideSlotSize);
            p += SideSlotSize;
        } else if (op == opSlot) {
            in += decodeSlot(in, b + p);
            p += SideSlotSize;
        } else {
            break;
        }
    }
}

// The order of CompareRecords, on the key bytes alone.
int compareKeys(const std::uint8_t* A, const std::uint8_t* B) {
    if (A[Rec::Kind] != B[Rec::Kind]) return A[Rec::Kind] < B[Rec::Kind] ? -1 : 1;
    if (A[Rec::Kind] == KindPath)
        return tSyncSimpleMemDatabase::ComparePackedPaths(A + Rec::Path, B + Rec::Path);
    if (A[Rec::Kind] == KindChunk) {
        std::int32_t a, b;
        std::memcpy(&a, A + Rec::OwnerId, 4);
        std::memcpy(&b, B + Rec::OwnerId, 4);
        if (a != b) return a < b ? -1 : 1;
        std::memcpy(&a, A + Rec::ChunkIndex, 4);
        std::memcpy(&b, B + Rec::ChunkIndex, 4);
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

std::int32_t keyId(const std::uint8_t* Key, int Offset) {
    std::int32_t v;
    std::memcpy(&v, Key + Offset, 4);
    return v;
}

QString comparableName(const QString& Name) {
    return Krutils::NormalizePath(Name);
}

bool sameFile(const platform::FileInfo& A, const platform::FileInfo& B) {
    return A.device == B.device && A.inode == B.inode && A.size == B.size && A.lastWriteTime == B.lastWriteTime &&
           A.changeTime == B.changeTime;
}

} // namespace

tSyncSimpleMemDatabase::tSyncSimpleMemDatabase() {
    // Secret per object, so that no file name can be chosen to make a
    // changed database look unchanged.
    digestKey_[0] = QRandomGenerator::system()->generate64();
    digestKey_[1] = QRandomGenerator::system()->generate64() ^ 0x9e3779b97f4a7c15ULL;
    makeEmpty();
}

tSyncSimpleMemDatabase::~tSyncSimpleMemDatabase() = default;

void tSyncSimpleMemDatabase::makeEmpty() {
    store_.Release();
    wasted_ = 0;
    index_.Release();
    header_.Clear();
    forgetChanges();
    capacity_ = 1;
    RecordCount = 0;
    PathCount = 0;
}

bool tSyncSimpleMemDatabase::grow(std::int32_t NewCapacity) {
    if (NewCapacity <= capacity_) return true;
    if (!index_.Reserve(std::size_t(NewCapacity - 1))) return false;
    capacity_ = NewCapacity;
    return true;
}

bool tSyncSimpleMemDatabase::Reserve(std::int32_t Capacity) {
    return grow(Capacity);
}

// ---- compact records ----

const std::uint8_t* tSyncSimpleMemDatabase::keyAt(std::int32_t Index) const {
    return store_.data() + index_[std::size_t(Index - 1)] + 2;
}

void tSyncSimpleMemDatabase::expand(std::int32_t Index, TSyncDbRecord& Record) const {
    if (Index == 0)
        Record = header_;
    else
        expandRecord(store_.data() + index_[std::size_t(Index - 1)], Record);
}

TSyncDbRecord tSyncSimpleMemDatabase::RecordAt(std::int32_t Index) const {
    TSyncDbRecord r;
    expand(Index, r);
    return r;
}

bool tSyncSimpleMemDatabase::append(const TSyncDbRecord& Record, std::uint32_t& Offset) {
    std::uint8_t compact[compactMax];
    const int n = compactRecord(Record, compact);
    const std::size_t used = store_.size();
    if (used + std::size_t(n) > store_.capacity()) {
        // Gaps first: a store that is half gaps is compacted, not grown.
        if (wasted_ > used / 2 && wasted_ >= std::size_t(n)) compactStore();
    }
    if (store_.size() + std::size_t(n) > store_.capacity()) {
        // The store's offsets are 32-bit; the records a database may hold
        // stay far below that.
        const std::size_t want = std::max(
            {store_.size() + std::size_t(n), store_.capacity() + store_.capacity() / 4, std::size_t(1) << 16});
        if (want > std::numeric_limits<std::uint32_t>::max() || !store_.Reserve(want)) return false;
    }
    Offset = std::uint32_t(store_.size());
    store_.append(compact, std::size_t(n));
    return true;
}

bool tSyncSimpleMemDatabase::store(std::int32_t Index, const TSyncDbRecord& Record) {
    std::uint32_t& at = index_[std::size_t(Index - 1)];
    std::uint8_t compact[compactMax];
    const int n = compactRecord(Record, compact);
    const std::uint16_t old = compactLength(store_.data() + at);
    if (n == old && std::memcmp(store_.data() + at, compact, size_t(n)) == 0) return true;
    markChanged(Index);
    if (n <= old) {
        std::memcpy(store_.data() + at, compact, size_t(n));
        wasted_ += old - std::size_t(n);
        return true;
    }
    // The old form stays until the new one is in: a failed append leaves
    // the record as it was. (An append may compact the store, which moves
    // the old form and updates its offset.)
    std::uint32_t offset = 0;
    if (!append(Record, offset)) return false;
    wasted_ += compactLength(store_.data() + at);
    at = offset;
    return true;
}

void tSyncSimpleMemDatabase::compactStore() {
    // Records in store order slide down over the gaps: each lands at or
    // before where it stood, so nothing is overwritten before it moved.
    std::vector<std::pair<std::uint32_t, std::int32_t>> order;
    order.reserve(index_.size());
    for (std::size_t i = 0; i < index_.size(); ++i)
        order.emplace_back(index_[i], std::int32_t(i));
    std::sort(order.begin(), order.end());
    std::size_t to = 0;
    for (const auto& [from, i] : order) {
        const std::uint16_t n = compactLength(store_.data() + from);
        std::memmove(store_.data() + to, store_.data() + from, n);
        index_[std::size_t(i)] = std::uint32_t(to);
        to += n;
    }
    store_.truncate(to);
    wasted_ = 0;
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
    return compareKeys(A.Bytes, B.Bytes);
}

std::int32_t tSyncSimpleMemDatabase::lowerBound(const TSyncDbRecord& Key) const {
    std::int32_t lo = 1, hi = RecordCount + 1;
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        if (compareKeys(keyAt(mid), Key.Bytes) < 0)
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
        const std::uint8_t* k = keyAt(mid);
        const int c = k[Rec::Kind] != KindPath ? 1 : comparePackedWithKey(k + Rec::Path, Packed);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    Found = lo <= RecordCount && keyAt(lo)[Rec::Kind] == KindPath &&
            comparePackedWithKey(keyAt(lo) + Rec::Path, Packed) == 0;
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
    Found = pos <= RecordCount && compareKeys(keyAt(pos), key.Bytes) == 0;
    return pos;
}

std::int32_t tSyncSimpleMemDatabase::FindPath(QString& Path, bool Exact, bool RawFirst) {
    const QString doubled(2, QChar(PathDelim));
    while (Path.contains(doubled))
        Path.replace(doubled, QString(QChar(PathDelim)));
    bool found = false;
    std::int32_t idx = SearchPath(Path, RawFirst, found);
    if (RawFirst && idx >= 1 && idx <= RecordCount) {
        const QString there = SysUtilsW::UnpackWide(RecordAt(idx).PackedPath());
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
    expand(Index, Record);
    return true;
}

std::int32_t tSyncSimpleMemDatabase::NextId() {
    TSyncDbRecord& h = header_;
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
    const auto refuse = [&]() {
        OutOfMemory = true;
        Krutils::ShowWarning(QByteArray("Nicht genügend Speicher für die SmartTracking-Datenbank!"));
        return 0;
    };
    if (!found) {
        if (OutOfMemory) return 0;
        const bool roomLeft = RecordCount < RecordLimit;
        if (!roomLeft || (capacity_ < RecordCount + 2 && !grow(RecordCount + 2 + GrowBy))) return refuse();
    }
    if (Record.Kind() == KindPath && Record.Id() == 0) {
        const std::int32_t id = NextId();
        if (id == 0) return 0;
        Record.SetId(id);
    }
    if (found) {
        // A replaced path record that loses its id also loses its binary
        // data: nothing could reach those chunks any more.
        const std::uint8_t* old = keyAt(pos);
        if (old[Rec::Kind] == KindPath && keyId(old, Rec::Id) != 0 && keyId(old, Rec::Id) != Record.Id()) {
            TSyncDbRecord copy = RecordAt(pos);
            if (copy.ChunkCount() > 0) DeleteBinaryData(copy);
        }
        if (!store(pos, Record)) return refuse();
    } else {
        std::uint32_t offset = 0;
        if (!append(Record, offset)) return refuse();
        index_.insert(std::size_t(pos - 1), offset);
        markReshaped();
        ++RecordCount;
        if (Record.Kind() == KindPath) ++PathCount;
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
    if (Index == 0) {
        header_ = Record;
    } else if (!store(Index, Record)) {
        OutOfMemory = true;
        return -1;
    }
    Modified = true;
    return Index;
}

bool tSyncSimpleMemDatabase::DeleteRecord(std::int32_t Index) {
    if (Index < 1 || Index > RecordCount) return false;
    const std::uint8_t* k = keyAt(Index);
    const bool isPath = k[Rec::Kind] == KindPath;
    if (isPath && keyId(k, Rec::Id) != 0) {
        TSyncDbRecord copy = RecordAt(Index);
        if (copy.ChunkCount() > 0) DeleteBinaryData(copy); // chunks lie after every path record
    }
    wasted_ += compactLength(store_.data() + index_[std::size_t(Index - 1)]);
    index_.erase(std::size_t(Index - 1), std::size_t(Index));
    markReshaped();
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
    const std::uint8_t* before = keyAt(next - 1);
    if (next - 1 >= first && before[Rec::Kind] == KindChunk && keyId(before, Rec::OwnerId) == id) {
        const std::int32_t n = next - first;
        for (std::int32_t i = first; i < next; ++i)
            wasted_ += compactLength(store_.data() + index_[std::size_t(i - 1)]);
        index_.erase(std::size_t(first - 1), std::size_t(next - 1));
        markReshaped();
        RecordCount -= n;
        Record.SetChunkCount(std::max(0, Record.ChunkCount() - n));
        Modified = true;
        return true;
    }
    return tSyncDatabase::DeleteBinaryData(Record);
}

void tSyncSimpleMemDatabase::RecountEntries() {
    std::int32_t n = 0;
    while (n < RecordCount && keyAt(n + 1)[Rec::Kind] == KindPath)
        ++n;
    PathCount = n;
}

void tSyncSimpleMemDatabase::ConvertOldFormat() {
    TSyncDbRecord& h = header_;
    if (h.HdrVersion() > 13) return;
    for (std::int32_t i = 1; i <= RecordCount; ++i) {
        const TSyncDbRecord old = RecordAt(i);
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
        if (!store(i, r)) throw Exception(QStringLiteral("Out of memory"));
    }
    h.SetHdrNextId(RecordCount + 1);
    h.SetHdrPathCount(RecordCount);
    PathCount = RecordCount;
    if (RecordCount > 0) Modified = true;
}

void tSyncSimpleMemDatabase::Sort() {
    ProgressDisplay::ProgressWindow().SetTextLine(QStringLiteral("Sorting SmartTracking Database"));
    if (RecordCount > 1) {
        std::sort(index_.begin(), index_.end(), [this](std::uint32_t A, std::uint32_t B) {
            if (sortSteps.fetch_add(1, std::memory_order_relaxed) % 1000 == 999) pump();
            return compareKeys(store_.data() + A + 2, store_.data() + B + 2) < 0;
        });
        markReshaped();
        Modified = true;
    }
}

// ---- file ----

void tSyncSimpleMemDatabase::repairIdsAndCounts() {
    // Ids and counts come from the file: out of their range they would
    // overflow the id counter or point beyond the records.
    std::int32_t maxId = 0;
    for (std::int32_t i = 1; i <= RecordCount; ++i) {
        const std::uint8_t* k = keyAt(i);
        if (k[Rec::Kind] == KindPath) {
            TSyncDbRecord r = RecordAt(i);
            bool changed = false;
            // A negative id is none: the record gets a fresh one when written.
            if (r.Id() < 0) r.SetId(0), changed = true;
            maxId = std::max(maxId, r.Id());
            // A count survives loading without the chunks; it only has to
            // stay within what a file can hold.
            if (r.ChunkCount() < 0) r.SetChunkCount(0), changed = true;
            if (r.ChunkCount() > MaxRecords) r.SetChunkCount(MaxRecords), changed = true;
            if (changed && !store(i, r)) throw Exception(QStringLiteral("Out of memory"));
        } else if (k[Rec::Kind] == KindChunk) {
            // Orphaned chunks keep their owner's id from being handed out again.
            maxId = std::max(maxId, keyId(k, Rec::OwnerId));
        }
    }
    TSyncDbRecord& h = header_;
    if (h.HdrNextId() < maxId || h.HdrNextId() == std::numeric_limits<std::int32_t>::max())
        h.SetHdrNextId(maxId);
}

platform::Companion tSyncSimpleMemDatabase::lockCompanion() const {
    return KeepLockFile ? platform::Companion::Keep : platform::Companion::Remove;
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

void tSyncSimpleMemDatabase::digestRecord(Digest& D, const std::uint8_t* Compact) const {
    // The compact form is a function of the record's 456 bytes and gives
    // them back: equal compact forms are equal records.
    const std::size_t n = compactLength(Compact);
    D.h[0] = qHashBits(Compact, n, std::size_t(D.h[0]));
    D.h[1] = qHashBits(Compact, n, std::size_t(D.h[1]));
}

tSyncSimpleMemDatabase::Digest tSyncSimpleMemDatabase::recordsDigest() const {
    Digest d = startDigest();
    for (std::int32_t i = 1; i <= RecordCount; ++i)
        digestRecord(d, store_.data() + index_[std::size_t(i - 1)]);
    return d;
}

bool tSyncSimpleMemDatabase::LockForUpdate(const QString& Name) {
    if (holdsLockOf(comparableName(Name))) return true;
    return lock_.acquire(Name, LockWaitMs, lockCompanion());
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
    baseline_ = Baseline();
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
        protectedError_ = Error;
        if (holdsLockOf(key)) lock_.release();
        ConvertOldFormat();
        platform::setLastError(Error);
        return false;
    };

    // Loading ends the update of whatever was loaded before.
    if (lock_.held() && !holdsLockOf(key)) lock_.release();
    if (LockOnLoad && !holdsLockOf(key) && !lock_.acquire(Name, LockWaitMs, lockCompanion())) {
        // Another process is updating it: what it saves would be lost.
        if (platform::lastError() == platform::ERROR_SHARING_VIOLATION)
            return unreadable(platform::lastError());
        // No lock can be made there (a folder we may not write): reading is
        // still fine, and a save has to take the lock itself.
    }
    // A save killed while it wrote records in place is finished first.
    if (holdsLockOf(key) && !finishJournal(Name)) return unreadable(platform::lastError());

    const int fd = openForReading(Name);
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
    // Versions up to 13 are the older layouts; any later one is read in the
    // current layout and saved as 14. No program wrote a negative version:
    // that is damage, and the file is never replaced.
    const std::int32_t version = header.HdrVersion();
    if (version < 0) return unreadable(platform::ERROR_FILE_CORRUPT);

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
        protectedError_ = platform::ERROR_NOT_ENOUGH_MEMORY;
        if (holdsLockOf(key)) lock_.release();
        throw Exception(QStringLiteral("Out of memory"));
    }
    const std::int32_t n = std::int32_t(count);
    const auto outOfMemory = [&]() {
        makeEmpty();
        protectedFile_ = key;
        protectedError_ = platform::ERROR_NOT_ENOUGH_MEMORY;
        if (holdsLockOf(key)) lock_.release();
        throw Exception(QStringLiteral("Out of memory"));
    };
    // Whatever was loaded before goes now: every way out from here either
    // holds this file's records or an empty database.
    makeEmpty();
    if (!grow(n + 1 + GrowBy)) outOfMemory();
    Digest loaded = startDigest();
    {
        constexpr std::int32_t batch = 1024;
        std::vector<TSyncDbRecord> buf(std::size_t(std::min<std::int32_t>(batch, n + 1)));
        for (std::int32_t first = 0; first <= n;) {
            const std::int32_t k = std::min(batch, n + 1 - first);
            if (!preadFull(fd, buf.data(), std::int64_t(k) * RecordSize, std::int64_t(first) * RecordSize))
                return unreadable(platform::lastError());
            for (std::int32_t j = 0; j < k; ++j) {
                if (first + j == 0) {
                    header_ = buf[0];
                    continue;
                }
                std::uint32_t offset = 0;
                if (!append(buf[std::size_t(j)], offset)) outOfMemory();
                index_.push_back(offset);
                digestRecord(loaded, store_.data() + offset);
            }
            first += k;
        }
    }
    RecordCount = n;
    protectedFile_.clear();
    rememberSeen(key, info, true);
    // Only a file held whole and in the current layout can be compared
    // with what a save would write; repairs below show as differences.
    if (version == FormatVersion && !partialTail && std::int64_t(n) == records - 1) {
        baseline_.file = key;
        baseline_.info = info;
        baseline_.header = header_;
        baseline_.records = n;
        baseline_.digest = loaded;
    }

    PathCount = header_.HdrPathCount();
    const bool countLooksWrong = PathCount < 0 || RecordCount < PathCount ||
                                 (PathCount == 0 && RecordCount > 0) ||
                                 (PathCount > 0 && keyAt(PathCount)[Rec::Kind] != KindPath) ||
                                 (PathCount < RecordCount && keyAt(PathCount + 1)[Rec::Kind] == KindPath);
    if (version > 13) {
        if (partialTail || countLooksWrong) RecountEntries();
        repairIdsAndCounts();
    }
    ConvertOldFormat();
    if (version < 13) Sort();
    if (!holdsLockOf(key)) overlayJournal(Name, info.size);
    platform::setLastError(platform::ERROR_SUCCESS);
    return true;
}

bool tSyncSimpleMemDatabase::Save() {
    return SaveToFile(FileName);
}

// ---- records written in place ----
//
// A save that changes a few records of a large file writes them where they
// stand instead of replacing the file. Before it touches the file, it puts
// a journal beside it (replaced whole, so it exists complete or not at
// all): the file's size, then for each record its index, its bytes as the
// file holds them and as they are to be, then a SHA-256 of all that. The
// journal goes once the records are flushed. A journal found later belongs
// to a save that was killed: where every byte of each record is its old or
// its new byte (a kill or power cut may leave any record part written), the
// new records are written and the journal goes; anything else marks a
// journal of some other file, which is dropped. The file itself stays in
// the layout every version reads.

namespace {

constexpr char journalMagic[8] = {'T', 'M', 'X', 'D', 'B', 'J', '1', '\n'};
constexpr int journalEntrySize = 4 + 2 * RecordSize;
// Most records a save writes in place. Each costs a block written on its
// own and waited for, while a replacement streams the file: beyond one
// record in 1024 (at least 16) replacing the file is as quick.
constexpr std::int32_t inPlaceLimit = 65536;
std::size_t inPlaceRecords(std::int32_t FileRecords) {
    return std::size_t(std::min(inPlaceLimit, std::max(16, FileRecords / 1024)));
}

QString journalName(const QString& Name) {
    const qsizetype slash = Name.lastIndexOf(QLatin1Char('/'));
    return Name.left(slash + 1) + QLatin1Char('.') + Name.mid(slash + 1) + QStringLiteral(".journal");
}

struct JournalEntry {
    std::int32_t index = 0;
    TSyncDbRecord before, after;
};

// The entries of the journal beside Name; false when there is none that
// is whole (FileSize: the size of the file it was written for; Present:
// whether there is a journal at all).
bool readJournal(const QString& Name, std::vector<JournalEntry>& Entries, std::int64_t& FileSize, bool& Present) {
    QByteArray bytes;
    platform::ReadWholeOptions options;
    options.noFollow = true;
    options.maxBytes = 8 + 8 + 4 + std::int64_t(inPlaceLimit + 1) * journalEntrySize + 32;
    const platform::ReadResult read = platform::readWholeFile(journalName(Name), bytes, options);
    Present = read != platform::ReadResult::Missing;
    if (read != platform::ReadResult::Ok) return false;
    if (bytes.size() < 8 + 8 + 4 + 32 || std::memcmp(bytes.constData(), journalMagic, 8) != 0) return false;
    const qsizetype body = bytes.size() - 32;
    if (QCryptographicHash::hash(QByteArrayView(bytes.constData(), body), QCryptographicHash::Sha256) !=
        QByteArrayView(bytes.constData() + body, 32))
        return false;
    std::int32_t count = 0;
    std::memcpy(&FileSize, bytes.constData() + 8, 8);
    std::memcpy(&count, bytes.constData() + 16, 4);
    if (count < 0 || count > inPlaceLimit + 1 || body != 20 + qsizetype(count) * journalEntrySize) return false;
    Entries.resize(std::size_t(count));
    const char* p = bytes.constData() + 20;
    for (JournalEntry& e : Entries) {
        std::memcpy(&e.index, p, 4);
        std::memcpy(e.before.Bytes, p + 4, RecordSize);
        std::memcpy(e.after.Bytes, p + 4 + RecordSize, RecordSize);
        if (e.index < 0 || (std::int64_t(e.index) + 1) * RecordSize > FileSize) return false;
        p += journalEntrySize;
    }
    return true;
}

// Every byte of Held is the byte of Before or of After.
bool oldOrNew(const TSyncDbRecord& Held, const JournalEntry& E) {
    for (int i = 0; i < RecordSize; ++i)
        if (Held.Bytes[i] != E.before.Bytes[i] && Held.Bytes[i] != E.after.Bytes[i]) return false;
    return true;
}

} // namespace

void tSyncSimpleMemDatabase::markChanged(std::int32_t Index) {
    if (reshaped_ || baseline_.file.isEmpty()) return;
    if (changed_.size() >= 2 * inPlaceRecords(baseline_.records)) {
        markReshaped();
        return;
    }
    changed_.push_back(Index);
}

void tSyncSimpleMemDatabase::markReshaped() {
    reshaped_ = true;
    std::vector<std::int32_t>().swap(changed_);
}

void tSyncSimpleMemDatabase::forgetChanges() {
    reshaped_ = false;
    std::vector<std::int32_t>().swap(changed_);
}

tSyncSimpleMemDatabase::InPlace tSyncSimpleMemDatabase::saveInPlace(const QString& Name, const QString& Key) {
    std::vector<std::int32_t> indices = changed_;
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    if (std::memcmp(header_.Bytes, baseline_.header.Bytes, RecordSize) != 0) indices.insert(indices.begin(), 0);
    if (indices.empty() || indices.back() > RecordCount || indices.size() > inPlaceRecords(RecordCount) + 1)
        return InPlace::NotTaken;

    // What the file holds now, read back rather than remembered: the
    // journal must be able to undo nothing and finish everything.
    const int fd = openForReading(Name);
    if (fd < 0) return InPlace::NotTaken;
    struct Closer {
        int fd;
        ~Closer() { platform::closeFile(fd); }
    } closer{fd};
    platform::FileInfo held;
    if (!platform::statFd(fd, held) || !sameFile(held, baseline_.info)) return InPlace::NotTaken;
    std::vector<JournalEntry> entries;
    entries.reserve(indices.size());
    for (const std::int32_t i : indices) {
        JournalEntry e;
        e.index = i;
        if (!preadFull(fd, e.before.Bytes, RecordSize, std::int64_t(i) * RecordSize)) return InPlace::NotTaken;
        expand(i, e.after);
        if (std::memcmp(e.before.Bytes, e.after.Bytes, RecordSize) != 0) entries.push_back(e);
    }
    if (entries.empty()) return InPlace::NotTaken;

    if (BeforeRecordsWritten) BeforeRecordsWritten();
    QByteArray journal;
    journal.reserve(20 + qsizetype(entries.size()) * journalEntrySize + 32);
    const std::int32_t count = std::int32_t(entries.size());
    journal.append(journalMagic, 8);
    journal.append(reinterpret_cast<const char*>(&held.size), 8);
    journal.append(reinterpret_cast<const char*>(&count), 4);
    std::vector<platform::OverwritePiece> pieces;
    pieces.reserve(entries.size());
    for (const JournalEntry& e : entries) {
        journal.append(reinterpret_cast<const char*>(&e.index), 4);
        journal.append(reinterpret_cast<const char*>(e.before.Bytes), RecordSize);
        journal.append(reinterpret_cast<const char*>(e.after.Bytes), RecordSize);
        pieces.push_back({std::int64_t(e.index) * RecordSize,
                          QByteArray(reinterpret_cast<const char*>(e.after.Bytes), RecordSize)});
    }
    journal.append(QCryptographicHash::hash(journal, QCryptographicHash::Sha256));
    const QString journalFile = journalName(Name);
    if (!platform::writeFileDurably(journalFile, journal, 0600, nullptr, platform::LinkAtTarget::Replace))
        return InPlace::NotTaken;
    if (AfterJournalWritten) AfterJournalWritten();
    platform::FileInfo written;
    if (!platform::overwriteInPlace(Name, std::move(pieces), held, &written)) {
        const std::uint32_t error = platform::lastError();
        // Refused before a byte was written: replacing the file is still
        // open. Otherwise the journal stays for the next load to finish.
        if (error != platform::ERROR_SHARING_VIOLATION) return InPlace::Failed;
        platform::deleteFile(journalFile);
        return InPlace::NotTaken;
    }
    platform::deleteFile(journalFile);
    rememberSeen(Key, written, true);
    baseline_.info = written;
    baseline_.header = header_;
    forgetChanges();
    return InPlace::Written;
}

bool tSyncSimpleMemDatabase::finishJournal(const QString& Name) {
    std::vector<JournalEntry> entries;
    std::int64_t size = 0;
    const QString journalFile = journalName(Name);
    bool present = false;
    if (!readJournal(Name, entries, size, present)) {
        if (present) platform::deleteFile(journalFile);
        return true;
    }
    const int fd = openForReading(Name);
    platform::FileInfo held;
    std::vector<platform::OverwritePiece> pieces;
    bool ours = fd >= 0 && platform::statFd(fd, held) && held.size == size;
    for (std::size_t k = 0; ours && k < entries.size(); ++k) {
        const JournalEntry& e = entries[k];
        TSyncDbRecord now;
        ours = preadFull(fd, now.Bytes, RecordSize, std::int64_t(e.index) * RecordSize) && oldOrNew(now, e);
        if (ours && std::memcmp(now.Bytes, e.after.Bytes, RecordSize) != 0)
            pieces.push_back({std::int64_t(e.index) * RecordSize,
                              QByteArray(reinterpret_cast<const char*>(e.after.Bytes), RecordSize)});
    }
    if (fd >= 0) platform::closeFile(fd);
    if (ours && !pieces.empty() && !platform::overwriteInPlace(Name, std::move(pieces), held)) return false;
    platform::deleteFile(journalFile);
    return true;
}

void tSyncSimpleMemDatabase::overlayJournal(const QString& Name, std::int64_t FileSize) {
    std::vector<JournalEntry> entries;
    std::int64_t size = 0;
    bool present = false;
    if (!readJournal(Name, entries, size, present) || size != FileSize) return;
    // Chunks a load without binary data dropped stay dropped.
    for (const JournalEntry& e : entries)
        if (e.index <= RecordCount && !oldOrNew(RecordAt(e.index), e)) return;
    for (const JournalEntry& e : entries) {
        if (e.index > RecordCount) continue;
        if (e.index == 0)
            header_ = e.after;
        else if (!store(e.index, e.after))
            throw Exception(QStringLiteral("Out of memory"));
    }
    // What is in memory is no longer what the file holds.
    baseline_ = Baseline();
    forgetChanges();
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
        // lose the recorded state. The reason is the one the load met.
        platform::setLastError(protectedError_ != 0 ? protectedError_ : platform::ERROR_ACCESS_DENIED);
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
    header_.SetHdrVersion(FormatVersion);
    header_.SetHdrPathCount(PathCount);
    // A run that changed nothing, or only the header's last-used times,
    // must not rewrite a database of a million records: when the records are
    // those of the file as it was read or last written, the file already
    // holds them, and a header alone is written in place.
    Digest digest;
    bool digested = false;
    bool unchangedFile = false;
    if (key == baseline_.file && baseline_.records == RecordCount) {
        platform::FileInfo now;
        unchangedFile = platform::statPath(Name, now) && sameFile(now, baseline_.info);
        if (unchangedFile) {
            digest = recordsDigest();
            digested = true;
        }
        if (unchangedFile && digest == baseline_.digest) {
            bool done = std::memcmp(header_.Bytes, baseline_.header.Bytes, RecordSize) == 0;
            platform::FileInfo written;
            if (!done && platform::overwriteWithinSector(
                             Name, 0, QByteArray(reinterpret_cast<const char*>(header_.Bytes), RecordSize),
                             baseline_.info, &written)) {
                baseline_.info = written;
                baseline_.header = header_;
                rememberSeen(key, written, true);
                done = true;
            }
            if (done) {
                if (heldFromLoad) lock_.release();
                platform::setLastError(platform::ERROR_SUCCESS);
                return true;
            }
            // Whatever kept the header from being written in place, the
            // whole file can still be replaced.
        }
    }
    if (!digested) digest = recordsDigest();
    if (unchangedFile && !reshaped_) {
        const InPlace in = saveInPlace(Name, key);
        if (in == InPlace::Failed) return false;
        if (in == InPlace::Written) {
            baseline_.digest = digest;
            if (heldFromLoad) lock_.release();
            platform::setLastError(platform::ERROR_SUCCESS);
            return true;
        }
    }
    if (BeforeRecordsWritten) BeforeRecordsWritten();
    platform::DurableFile w;
    if (!w.open(Name, 0600, platform::LinkAtTarget::Replace)) return false;
    {
        // Expanded a batch at a time: the file's form of the whole database
        // is never in memory at once.
        constexpr std::int32_t batch = 1024;
        std::vector<TSyncDbRecord> buf(std::size_t(std::min<std::int32_t>(batch, RecordCount + 1)));
        for (std::int32_t first = 0; first <= RecordCount;) {
            const std::int32_t k = std::min(batch, RecordCount + 1 - first);
            for (std::int32_t j = 0; j < k; ++j)
                expand(first + j, buf[std::size_t(j)]);
            if (!w.write(reinterpret_cast<const char*>(buf.data()), qsizetype(k) * RecordSize)) return false;
            first += k;
        }
    }
    if (!w.commit()) return false;
    // A journal of the file just replaced can only be stale now.
    platform::deleteFile(journalName(Name));
    platform::FileInfo written;
    if (platform::statPath(Name, written)) {
        rememberSeen(key, written, true);
        // A copy saved elsewhere leaves the file that was loaded the one to
        // compare with.
        if (key == baseline_.file || key == comparableName(FileName)) {
            forgetChanges();
            baseline_.file = key;
            baseline_.info = written;
            baseline_.header = header_;
            baseline_.records = RecordCount;
            baseline_.digest = digest;
        }
    } else if (key == baseline_.file) {
        baseline_ = Baseline();
        forgetChanges();
    }
    if (heldFromLoad) lock_.release();
    platform::setLastError(platform::ERROR_SUCCESS);
    return true;
}

} // namespace SyncSimpleMemDatabase
