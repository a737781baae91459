/*
 * Implements the parts of the reference database that do not depend on how its records are held:
 * packing fields into records, giving base folders their slots, and recording what state a path
 * had on either side. Record access goes through the class's virtual operations. A record is
 * handed out as a copy, so a change lasts only once PutRecord or AddRecord has taken it.
 * SelectLeftSlot and then SelectRightSlot must run before entries are stored, because every entry
 * method writes to the slots named by LeftSlot and RightSlot. The slots' owners stand in header
 * record 0, which is read, changed and written back in the same way.
 */
#include "profile/SyncDatabase.h"

#include "base/KrSort.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsPaths.h"
#include "base/ProgressDisplay.h"
#include "base/SysUtilsW.h"
#include "platform/DriveTypes.h"
#include "platform/DurableFile.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/Volumes.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffHelpers.h"

#include <QDateTime>
#include <QLocale>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace SyncDatabase {

namespace {

// Cuts UTF-8 text to at most Max bytes without splitting a character.
QByteArray cutUtf8(const QByteArray& Text, int Max) {
    if (Text.size() <= Max) return Text;
    // Text[n] is the first byte to be dropped. If it is a continuation byte, the cut falls inside
    // a character and moves back to that character's first byte. With Max 15 and a two-byte
    // character in bytes 14 and 15, n goes from 15 to 14 and 14 bytes are kept.
    int n = Max;
    while (n > 0 && (static_cast<unsigned char>(Text[n]) & 0xC0) == 0x80)
        --n;
    return Text.left(n);
}

// The length byte is held to Max, so a damaged length cannot make the read run into the
// neighbouring field.
QByteArray readShortString(const std::uint8_t* P, int Max) {
    const int len = std::min<int>(P[0], Max);
    return QByteArray(reinterpret_cast<const char*>(P + 1), len);
}

// Clears the whole field first, so a shorter text leaves no remains of a longer one in the file.
// The cut at Max counts bytes and may split a character; callers shorten UTF-8 text or check its
// length beforehand.
void writeShortString(std::uint8_t* P, int Max, const QByteArray& Text) {
    std::memset(P, 0, size_t(Max) + 1);
    const QByteArray t = Text.left(Max);
    P[0] = static_cast<std::uint8_t>(t.size());
    std::memcpy(P + 1, t.constData(), size_t(t.size()));
}

// Slots count from 1: slot 1 starts at 232 + 29 = 261, right after the path field (5 to 260), and
// slot 5 at 377, ending at 405 just before the chunk count at 406.
int slotOffset(int S) {
    return Rec::SlotBase + SideSlotSize * S;
}

bool validSlot(int S) {
    return S >= 1 && S <= SlotCount;
}

// The text of the base folder's kind of drive: 15 bytes at most.
QByteArray computerNameText() {
    // Worked out on the first call and then kept, so LocalComputerName must be set before that.
    static const QByteArray name = cutUtf8(Krutils::LocalComputerName.toUtf8(), 15);
    return name;
}

// 8-bit text of the header as UTF-8, the encoding of the whole dump: our own
// files hold UTF-8 already; bytes that are not (files of older versions, which
// wrote the Windows code page) are taken as Latin-1.
QByteArray utf8Text(const QByteArray& Text) {
    // Stateless makes a sequence that breaks off at the end count as an error instead of being
    // held for a next call. The decoding happens while the QString is built, so hasError means
    // something only after that line.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(Text);
    if (!decoder.hasError()) return Text;
    return QString::fromLatin1(Text).toUtf8();
}

// The stored local date and time as written: formatting reads its fields and
// never converts between time zones.
QString dateTimeText(TDateTime D) {
    const QDateTime dt = Krutils::DateTimeFields(D);
    // A value that gives no valid date is printed as the bare number, so the dump still shows what
    // is stored.
    if (!dt.isValid()) return QString::number(D);
    const QLocale loc = QLocale::system();
    return loc.toString(dt, loc.dateFormat(QLocale::ShortFormat) + QStringLiteral(" HH:mm:ss"));
}

} // namespace

// ---- record accessors ----

QByteArray TSyncDbRecord::PackedPath() const {
    return readShortString(Bytes + Rec::Path, 255);
}

// On false the record is unchanged.
bool TSyncDbRecord::SetPackedPath(const QByteArray& Packed) {
    if (Packed.size() > 255) return false;
    writeShortString(Bytes + Rec::Path, 255, Packed);
    return true;
}

// The fields lie without padding: 1 + 8 + 8 + 8 + 4 = 29 bytes. The numbers are therefore
// unaligned and must go through Get and Set, which copy bytes. SetSlot uses the same offsets and
// has to change together with this.
TSyncDbSideSlot TSyncDbRecord::Slot(int S) const {
    TSyncDbSideSlot r;
    if (!validSlot(S)) return r;
    const int o = slotOffset(S);
    r.LastAction = Bytes[o];
    r.Recorded = Get<double>(o + 1);
    r.FileTime = Get<std::int64_t>(o + 9);
    r.Size = Get<std::int64_t>(o + 17);
    r.Flags = Get<std::int32_t>(o + 25);
    return r;
}

void TSyncDbRecord::SetSlot(int S, const TSyncDbSideSlot& Slot) {
    if (!validSlot(S)) return;
    const int o = slotOffset(S);
    Bytes[o] = Slot.LastAction;
    Set(o + 1, Slot.Recorded);
    Set(o + 9, Slot.FileTime);
    Set(o + 17, Slot.Size);
    Set(o + 25, Slot.Flags);
}

void TSyncDbRecord::ClearSlot(int S) {
    if (validSlot(S)) std::memset(Bytes + slotOffset(S), 0, SideSlotSize);
}

// S must be 1 to 5: unlike the side slots, header fields compute their offset without a range
// check.
QByteArray TSyncDbRecord::HdrDriveKind(int S) const {
    return readShortString(Bytes + Hdr::DriveKind + 16 * (S - 1), 15);
}

// Shortened at a character boundary first, because writeShortString alone would cut at the byte.
// Text longer than 15 bytes therefore reads back shorter than it was given.
void TSyncDbRecord::SetHdrDriveKind(int S, const QByteArray& Text) {
    writeShortString(Bytes + Hdr::DriveKind + 16 * (S - 1), 15, cutUtf8(Text, 15));
}

QByteArray TSyncDbRecord::HdrLabel(int S) const {
    return readShortString(Bytes + Hdr::Label + 21 * (S - 1), 20);
}

void TSyncDbRecord::SetHdrLabel(int S, const QByteArray& Text) {
    writeShortString(Bytes + Hdr::Label + 21 * (S - 1), 20, cutUtf8(Text, 20));
}

// ---- volumes and time ----

TVolumeIdentity QueryVolume(const QString& Path) {
    TVolumeIdentity v;
    // The computer's name is the kind for a fixed local drive; the cases below replace it.
    v.DriveKind = QString::fromUtf8(computerNameText());
    platform::VolumeInfo info;
    if (platform::volumeInfo(Path, info)) {
        v.Label = info.label;
        v.Serial = info.serial;
        v.Size = std::int64_t(info.totalBytes);
        const QString fs = info.fsType.toLower();
        if (platform::isNetworkFileSystem(info.fsType)) {
            v.DriveKind = QStringLiteral("NETWORK");
        } else if (fs == QLatin1String("iso9660") || fs == QLatin1String("udf")) {
            // Removable stays false here, so an optical disc does not set the removable mark in
            // the header.
            v.DriveKind = QStringLiteral("REMOVABLE");
        } else {
            platform::MountEntry m;
            if (platform::mountOf(Path, m) && platform::isRemovableDevice(m.devMajor, m.devMinor)) {
                v.DriveKind = QStringLiteral("REMOVABLE");
                v.Removable = true;
            }
        }
    } else {
        // Without volume information the serial stays 0, which makes FindOrAssignBaseSlot identify
        // the folder by its path instead.
        v.Size = Krutils::GetDiskSize(Path);
    }
    return v;
}

TVolumeIdentity tSyncDatabase::volumeOf(const QString& Path) const {
    return VolumeQuery ? VolumeQuery(Path) : QueryVolume(Path);
}

// ---- binary data (base versions) ----

bool tSyncDatabase::DeleteBinaryData(TSyncDbRecord& Record) {
    // Looks up chunk 0, 1, 2 and so on by key until one is not found. Searching by key matters
    // because each deletion may shift the indexes behind it. The chunk count is lowered only in
    // the caller's copy, which the caller must write back.
    const std::int32_t id = Record.Id();
    for (std::int32_t i = 0;; ++i) {
        const std::int32_t idx = FindChunk(KindChunk, id, i);
        if (idx < 0) return true;
        DeleteRecord(idx);
        Record.SetChunkCount(std::max(0, Record.ChunkCount() - 1));
    }
}

void tSyncDatabase::AddBinaryData(TSyncDbRecord& Record, std::uint8_t Kind, const QByteArray& Bytes) {
    if (Record.Kind() != KindPath) return;
    if (Record.Id() == 0) Record.SetId(NextId());
    // No id left to own chunks: nothing is stored (it reads back as absent).
    if (Record.Id() <= 0) return;
    // Old chunks go first, so data shorter than before leaves no old tail behind. Empty Bytes
    // therefore just removes what was stored.
    if (Record.ChunkCount() > 0) DeleteBinaryData(Record);
    const std::int32_t L = std::int32_t(Bytes.size());
    if (L == 0) return;
    // Rounded up to whole chunks: 1000 bytes need (1000 + 429) / 430 = 3 chunks, holding 430, 430
    // and 1000 - 860 = 140 bytes. Each chunk carries the full length, from which GetBinaryData
    // works out how many to expect.
    const std::int32_t n = (L + ChunkDataSize - 1) / ChunkDataSize;
    std::int32_t added = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        TSyncDbRecord c;
        c.SetKind(Kind);
        c.Set(Rec::OwnerId, Record.Id());
        c.Set(Rec::TotalLength, L);
        c.Set(Rec::ChunkIndex, i);
        const std::int32_t len = i < n - 1 ? ChunkDataSize : L - ChunkDataSize * (n - 1);
        c.Set(Rec::ChunkLength, len);
        std::memcpy(c.Bytes + Rec::ChunkData, Bytes.constData() + qsizetype(ChunkDataSize) * i, size_t(len));
        if (AddRecord(c) > 0) ++added;
    }
    // Only chunks that were really added are owned; a partial array reads
    // back as damaged (empty) rather than as wrong data.
    Record.SetChunkCount(Record.ChunkCount() + added);
}

// Puts the chunks together again, taking the expected number from the total in chunk 0. Anything
// that does not fit gives an empty result, so callers never get part of the data.
QByteArray tSyncDatabase::GetBinaryData(std::int32_t OwnerId, std::uint8_t Kind) {
    std::int32_t i = FindChunk(Kind, OwnerId, 0);
    if (i < 0) return QByteArray();
    TSyncDbRecord c;
    if (!GetRecord(i, c)) return QByteArray();
    const std::int32_t total = c.TotalLength();
    // A total that the records present could not hold is damage.
    if (total <= 0 || std::int64_t(total) > std::int64_t(RecordCount) * ChunkDataSize) return QByteArray();
    const std::int32_t n = (total + ChunkDataSize - 1) / ChunkDataSize;
    QByteArray result;
    result.reserve(total);
    for (std::int32_t j = 0; j < n; ++j) {
        if (j > 0) {
            TSyncDbRecord next;
            // Chunks are sorted by owner and index, so the next one normally stands right behind
            // and saves a search. Kind, owner and index are still checked, as the neighbour may
            // belong to other data; then the search by key decides.
            if (GetRecord(i + 1, next) && next.Kind() == Kind && next.OwnerId() == OwnerId &&
                next.ChunkIndex() == j) {
                ++i;
                c = next;
            } else {
                i = FindChunk(Kind, OwnerId, j);
                if (i < 0 || !GetRecord(i, c)) return QByteArray();
            }
        }
        const std::int32_t len = c.ChunkLength();
        if (len < 1 || len > ChunkDataSize) return QByteArray();
        // Never beyond the recorded total.
        if (result.size() + len > total) return QByteArray();
        result.append(reinterpret_cast<const char*>(c.Bytes + Rec::ChunkData), len);
    }
    // Catches chunks that are each within range but together hold less than the total.
    if (result.size() != total) return QByteArray();
    return result;
}

void tSyncDatabase::ConvertOldFormat() {}

// The base version reserves nothing and reports success.
bool tSyncDatabase::Reserve(std::int32_t) {
    return true;
}

// ---- base-folder slots ----

void HashUrl(const QString& RemotePath, std::int32_t& Id, QString& Text) {
    QString scheme, host, path, user, password;
    SyncFileStuff::SplitUrl(RemotePath, false, scheme, host, path, user, password);
    // Scheme, user and password are left out, so a changed login leads to the same slot.
    Text = host + QLatin1Char('/') + path;
    std::int64_t sum = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const std::uint32_t c = Text.at(i).unicode();
        // Counting from 1, the character's position modulo 4 sets its shift. For "a/b" the terms
        // are 97 << 8 = 24832, 47 << 16 = 3080192 and 98 << 24 = 1644167168, which gives the id
        // 1647272192.
        const qsizetype k = i + 1;
        std::uint32_t term;
        switch (k % 4) {
        case 1:
            term = c << 8;
            break;
        case 2:
            term = c << 16;
            break;
        case 3:
            term = c << 24;
            break;
        default:
            term = c;
            break;
        }
        // Read as signed, so a term with its top bit set lowers the sum. The 64-bit sum cannot
        // overflow on the way.
        sum += std::int32_t(term);
    }
    // The remainder keeps the sign of the sum and its size stays below 2^31, so it fits the id,
    // which may be negative.
    Id = std::int32_t(sum % (std::int64_t(1) << 31));
}

// Works out an id for the base folder, then returns the slot that already has it, else a free
// slot, else the one unused for longest. The header is written in each case, if only to renew the
// last-used time.
std::int32_t tSyncDatabase::FindOrAssignBaseSlot(const QString& BasePath, const QString& Other) {
    std::int32_t id = 0;
    QByteArray driveKind, label;
    bool removable = false;
    std::int64_t volumeSize = 0;
    if (Krutils::IsRemoteURL(BasePath)) {
        QString text;
        HashUrl(BasePath, id, text);
        driveKind = text.toUtf8();
        // Both fields take the same text; the setters shorten it to 15 and 20 bytes.
        label = driveKind;
        // A remote base folder has no drive of its own.
        volumeSize = 0;
    } else {
        const TVolumeIdentity self = volumeOf(BasePath);
        driveKind = self.DriveKind.toUtf8();
        bool haveOther = false;
        std::uint32_t otherId = 0;
        if (!Other.isEmpty() && Other != QLatin1String("*")) {
            haveOther = true;
            if (Krutils::IsRemoteURL(Other)) {
                std::int32_t oid = 0;
                QString text;
                HashUrl(Other, oid, text);
                otherId = std::uint32_t(oid);
            } else {
                otherId = volumeOf(Other).Serial;
            }
        }
        label = self.Label.toUtf8();
        removable = self.Removable;
        volumeSize = self.Size;
        const std::uint32_t S = self.Serial;
        // The volume serial is the id unless it cannot tell the folders apart: it is 0, it equals
        // the other side's id, or the caller asks for the path with "*". The hash of the path is
        // then used, so two folders on one volume can have separate slots.
        if (Other == QLatin1String("*") || (haveOther && S == otherId) || S == 0)
            id = Krutils::PathHash(platform::encodeFileName(BasePath));
        else
            id = std::int32_t(S);
    }

    TSyncDbRecord h;
    GetRecord(0, h);
    const TDateTime now = Krutils::NowLocalDateTime();
    auto fill = [&](int s) {
        h.SetHdrLastUsed(s, now);
        h.SetHdrLabel(s, label);
        h.SetHdrVolumeSize(s, volumeSize);
        if (removable) h.SetHdrRemovable(s, 1);
        h.SetHdrDriveKind(s, driveKind);
    };
    int freeSlot = 0;
    for (int s = 1; s <= SlotCount; ++s) {
        // The cast makes negative ids large, so they can match. Ids 0 to 10 match no slot, which
        // keeps an id of 0 from being found in a free slot.
        if (std::uint32_t(id) > 10 && h.HdrId(s) == id) {
            fill(s);
            PutRecord(0, h);
            return s;
        }
        // Only noted, since a later slot may still hold the id.
        if (freeSlot == 0 && h.HdrId(s) == 0) freeSlot = s;
    }
    int taken = freeSlot;
    if (taken == 0) {
        double oldest = 109574.0; // 31 December 2199
        // The comparison is strict, so among equally old slots the lowest number is taken.
        for (int s = 1; s <= SlotCount; ++s) {
            const double used = h.HdrLastUsed(s);
            if (used < oldest) {
                oldest = used;
                taken = s;
            }
        }
        // Unreadable last-used times: the lowest slot gives way.
        if (taken == 0) taken = 1;
        // The records still hold states of the slot's former base folder. Left in place, they
        // would pass for states of the new one.
        ClearSlotInAllRecords(taken);
        // Read again so that the write below does not put back a header copied before the
        // clearing.
        GetRecord(0, h);
    }
    h.SetHdrId(taken, id);
    fill(taken);
    PutRecord(0, h);
    return taken;
}

// Passing the right base makes the left folder use its path hash when both lie on one volume; the
// right one then keeps the serial.
bool tSyncDatabase::SelectLeftSlot(const QString& LeftBase, const QString& RightBase) {
    LeftSlot = FindOrAssignBaseSlot(LeftBase, RightBase);
    return true;
}

// LeftSlotNumber must be the slot already chosen for the left side. If the right folder lands on
// it, the second call identifies the folder by its path, so that the sides do not write over each
// other.
bool tSyncDatabase::SelectRightSlot(const QString& RightBase, std::int32_t LeftSlotNumber) {
    RightSlot = FindOrAssignBaseSlot(RightBase, QString());
    if (RightSlot == LeftSlotNumber) RightSlot = FindOrAssignBaseSlot(RightBase, QStringLiteral("*"));
    return true;
}

// Picks the first assigned slot, other than the two in use, whose drive kind differs from the left
// one's, which is not marked removable and whose volume has at least 2000 MiB. Remote base folders
// are stored with size 0 and so drop out. ThirdSlot stays 0 when none fits.
bool tSyncDatabase::FindSpareVolumeSlot() {
    ThirdSlot = 0;
    TSyncDbRecord h;
    GetRecord(0, h);
    const QByteArray leftKind = validSlot(LeftSlot) ? h.HdrDriveKind(LeftSlot) : QByteArray();
    for (int s = 1; s <= SlotCount; ++s) {
        if (s == LeftSlot || s == RightSlot) continue;
        if (h.HdrId(s) == 0) continue;
        if (h.HdrDriveKind(s) == leftKind) continue;
        if (h.HdrRemovable(s) != 0) continue;
        if (h.HdrVolumeSize(s) < 2097152000LL) continue;
        ThirdSlot = s;
        // Renewing the time also makes this slot less likely to be the oldest when a new base
        // folder needs room.
        h.SetHdrLastUsed(s, Krutils::NowLocalDateTime());
        PutRecord(0, h);
        return true;
    }
    return false;
}

void tSyncDatabase::ClearSlotInAllRecords(std::int32_t Slot) {
    if (!validSlot(Slot)) return;
    TSyncDbRecord r;
    for (std::int32_t i = 1; i <= RecordCount; ++i) {
        // Chunk records must be passed over: their data covers the same bytes as the side slots.
        if (!GetRecord(i, r) || r.Kind() != KindPath) continue;
        r.ClearSlot(Slot);
        PutRecord(i, r);
    }
}

// Looks only at indexes up to PathCount, since path records stand before the chunks. An empty
// database counts as unused, and records that cannot be read are ignored.
bool SlotUnusedInAllRecords(tSyncDatabase& Database, std::int32_t Slot) {
    TSyncDbRecord r;
    for (std::int32_t i = 1; i <= Database.PathCount; ++i) {
        if (!Database.GetRecord(i, r)) continue;
        if (r.Slot(Slot).Flags & (SlotValid | SlotExists)) return false;
    }
    return true;
}

// ---- entries ----

QString tSyncDatabase::EntryRelativePath(const TFileListEntry& Entry) {
    return Krutils::NormalizePath(SyncFileStuff::GetEntryFolderW(Entry) + QChar(PathDelim) +
                                  SyncFileStuff::GetEntryNameW(Entry, false));
}

namespace {

std::int32_t rightSideExtraFlags(const TFileListEntry& Entry) {
    std::int32_t f = 0;
    // Only the 0x08 bit changes its place, to 0x20. Entry flags 0x118 become 0x20 + 0x10 + 0x100 =
    // 0x130; bits not named here are dropped.
    if (Entry.Flags & 0x08) f |= SlotStampInName;
    if (Entry.Flags & 0x10) f |= SlotZipPackage;
    if (Entry.Flags & 0x80) f |= SlotCryptSizeInName;
    f |= std::int32_t(Entry.Flags & 0x700);
    return f;
}

TSyncDbSideSlot sideFromEntry(const TFileListEntry& Entry, bool Left, std::uint8_t Action, TDateTime Now) {
    TSyncDbSideSlot s;
    s.LastAction = Action;
    s.Recorded = Now;
    // Set even when the side does not exist: valid without exists means known to be absent, while
    // a slot of zeros was never recorded. SlotDeleted is not set here, so writing this slot over
    // an old one removes a deletion mark.
    s.Flags = SlotValid;
    if (Left ? Entry.Lexists : Entry.Rexists) s.Flags |= SlotExists;
    if (Left ? Entry.IsFolderLeft : Entry.IsFolderRight) s.Flags |= SlotFolder;
    s.FileTime = Left ? Entry.TimeLeft : Entry.TimeRight;
    s.Size = Left ? Entry.SizeLeft : Entry.SizeRight;
    if (!Left) s.Flags |= rightSideExtraFlags(Entry);
    return s;
}

} // namespace

// An existing record is loaded first, so its id, its chunks and the slots of other base folders
// survive; only the left and right slots are replaced. Without FindExisting the record starts out
// empty.
std::int32_t tSyncDatabase::StoreEntry(const TFileListEntry& Entry, bool FindExisting, bool DropBinaryData) {
    TSyncDbRecord r;
    const QString path = EntryRelativePath(Entry);
    std::int32_t found = 0;
    if (FindExisting) {
        found = FindPathRecord(path, r);
        if (found <= 0) r.Clear();
    }
    const QByteArray packed = SysUtilsW::PackWide(path);
    if (packed.size() > 255) return -1;
    r.SetPackedPath(packed);
    const TDateTime now = Krutils::NowLocalDateTime();
    r.SetSlot(LeftSlot, sideFromEntry(Entry, true, Entry.RecordedAction, now));
    r.SetSlot(RightSlot, sideFromEntry(Entry, false, Entry.RecordedAction, now));
    if (found > 0) {
        // Must come before PutRecord, because DeleteBinaryData lowers the chunk count in r and
        // that count has to reach the stored record.
        if (DropBinaryData && r.ChunkCount() > 0) {
            DeleteBinaryData(r);
            // Removing chunks never moves path records, so found stays valid.
        }
        return PutRecord(found, r);
    }
    return AddRecord(r);
}

bool tSyncDatabase::UpdateEntryRecord(const TFileListEntry& Entry, std::int32_t Index) {
    TSyncDbRecord r;
    if (!GetRecord(Index, r)) return false;
    const TDateTime now = Krutils::NowLocalDateTime();
    for (int side = 0; side < 2; ++side) {
        const bool left = side == 0;
        const int s = left ? LeftSlot : RightSlot;
        const TSyncDbSideSlot old = r.Slot(s);
        const bool exists = left ? Entry.Lexists : Entry.Rexists;
        // A side that is still absent keeps its deletion mark; the new slot would say only that
        // nothing is there. Once the path exists again, the slot is overwritten and the mark goes.
        if (!exists && (old.Flags & SlotValid) && (old.Flags & SlotDeleted)) continue;
        r.SetSlot(s, sideFromEntry(Entry, left, 0, now));
    }
    return PutRecord(Index, r) >= 0;
}

bool tSyncDatabase::RecordHoldsEntry(const TFileListEntry& Entry, std::int32_t Index) {
    TSyncDbRecord r;
    if (!GetRecord(Index, r)) return false;
    for (int side = 0; side < 2; ++side) {
        const bool left = side == 0;
        const TSyncDbSideSlot old = r.Slot(left ? LeftSlot : RightSlot);
        const bool exists = left ? Entry.Lexists : Entry.Rexists;
        // The same exception as in UpdateEntryRecord; the two must stay alike, or this would ask
        // for updates that change nothing.
        if (!exists && (old.Flags & SlotValid) && (old.Flags & SlotDeleted)) continue;
        // Action and time are passed as 0 because neither is compared.
        const TSyncDbSideSlot now = sideFromEntry(Entry, left, 0, 0);
        if (old.Flags != now.Flags || old.FileTime != now.FileTime || old.Size != now.Size) return false;
    }
    return true;
}

bool tSyncDatabase::RecordAbsentOnBothSides(std::int32_t Index) {
    TSyncDbRecord r;
    if (!GetRecord(Index, r) || r.Kind() != KindPath) return false;
    bool changed = false;
    const TDateTime now = Krutils::NowLocalDateTime();
    for (const int s : {LeftSlot, RightSlot}) {
        TSyncDbSideSlot slot = r.Slot(s);
        // A slot with neither flag already says absent, or was never recorded, and is left as it
        // is. A second call thus changes nothing and returns false.
        if (!(slot.Flags & (SlotExists | SlotDeleted))) continue;
        // Drops the folder bit and the right side's extra bits too; file time and size stay in the
        // slot.
        slot.Flags = SlotValid;
        slot.LastAction = 0;
        slot.Recorded = now;
        r.SetSlot(s, slot);
        changed = true;
    }
    return changed && PutRecord(Index, r) >= 0;
}

std::int32_t tSyncDatabase::FindPathRecord(const QString& RelativePath, TSyncDbRecord& Record) {
    // Keys use the local separator already; "/" needs no translation here.
    QString path = RelativePath;
    // FindPath rewrites its argument, hence the copy. Index 0 is the header and -1 means absent,
    // so both count as not found.
    const std::int32_t idx = FindPath(path, true, false);
    if (idx <= 0) return 0;
    if (!GetRecord(idx, Record)) return 0;
    return idx;
}

namespace {

// Both sides of a folder's record get the same action and flags; a folder
// without a record is left alone.
void recordFolderState(tSyncDatabase& Db, const QString& RelativePath, std::uint8_t Action,
                       std::int32_t Flags) {
    TSyncDbRecord r;
    const std::int32_t idx = Db.FindPathRecord(RelativePath, r);
    if (idx <= 0) return;
    const TDateTime now = Krutils::NowLocalDateTime();
    // File time and size are kept from the record; the flags are replaced as a whole.
    for (int s : {Db.LeftSlot, Db.RightSlot}) {
        TSyncDbSideSlot slot = r.Slot(s);
        slot.LastAction = Action;
        slot.Recorded = now;
        slot.Flags = Flags;
        r.SetSlot(s, slot);
    }
    Db.PutRecord(idx, r);
}

} // namespace

// UpdateEntryRecord keeps this mark for as long as the folder is absent.
void tSyncDatabase::RecordFolderDeleted(const QString& RelativePath) {
    recordFolderState(*this, RelativePath, cmDelete, SlotValid | SlotFolder | SlotDeleted);
}

// Replacing the flags also takes away an earlier deletion mark.
void tSyncDatabase::RecordFolderPresent(const QString& RelativePath) {
    recordFolderState(*this, RelativePath, cmNot, SlotValid | SlotExists | SlotFolder);
}

// An item with size 0 and a file time below 10 * 2^32 = 42949672960 counts as not existing: flags
// 0x03 with time 0 become 0x01. The unsigned cast makes negative times large, so those keep the
// flag.
void tSyncDatabase::NormalizeSlot(TSyncDbSideSlot& Slot) {
    if ((Slot.Flags & SlotExists) && Slot.Size == 0 && (std::uint64_t(Slot.FileTime) >> 32) < 10)
        Slot.Flags &= ~SlotExists;
}

// ---- dump ----

QByteArray ActionNameOf(int Action) {
    return SyncFileStuff::ActionName(Action);
}

// Builds the whole text in memory and writes it in one go at the end: slot numbers, the five
// header slots, then every readable record in index order.
bool tSyncDatabase::DumpToText(const QString& DumpFileName) {
    ProgressDisplay::ProgressWindow().SetTextLine(QStringLiteral("Dumping SmartTracking Database"));
    const QByteArray crlf("\r\n");
    QByteArray out;
    TSyncDbRecord h;
    GetRecord(0, h);
    out += "Database dump. LeftVolIdx:" + QByteArray::number(LeftSlot) +
           ", RightVolIdx:" + QByteArray::number(RightSlot) +
           ", ThirdVolIdx:" + QByteArray::number(ThirdSlot) +
           ", Next File ID:" + QByteArray::number(h.HdrNextId()) + crlf;
    out += crlf;
    out += "List of volumes." + crlf;
    for (int n = 1; n <= SlotCount; ++n) {
        // The id is shown unsigned, as a volume serial is; a negative id of a remote folder
        // appears as a large number.
        out += QByteArray::number(n) + ". Sys=" + utf8Text(h.HdrDriveKind(n)) +
               " Vol=" + QByteArray::number(std::uint32_t(h.HdrId(n))) + " " + utf8Text(h.HdrLabel(n)) +
               " LastUsed:" + dateTimeText(h.HdrLastUsed(n)).toUtf8() +
               " flags=" + QByteArray::number(h.HdrRemovable(n)) +
               " size=" + QByteArray::number(h.HdrVolumeSize(n)) + crlf;
    }
    out += "\r\nList of files.\r\n" + crlf;
    TSyncDbRecord r;
    for (std::int32_t i = 1; i <= RecordCount; ++i) {
        if (!GetRecord(i, r)) continue;
        if (r.Kind() == KindPath) {
            out += SysUtilsW::IntToStrWidth(i, 6) + ", ID=" + SysUtilsW::IntToStrWidth(r.Id(), 6) + " : " +
                   platform::encodeFileName(SysUtilsW::UnpackWide(r.PackedPath())) + crlf;
            for (int n = 1; n <= SlotCount; ++n) {
                const TSyncDbSideSlot s = r.Slot(n);
                // Slots without action, time of recording and size are left out to keep the list
                // short.
                if (s.LastAction == 0 && s.Recorded == 0.0 && s.Size == 0) continue;
                QString ft;
                Krutils::FileTimeToText(s.FileTime, true, false, ft);
                out += "   vol " + QByteArray::number(n) +
                       " Last Action:" + SysUtilsW::PadOrCut(ActionNameOf(s.LastAction), 13) + " on " +
                       dateTimeText(s.Recorded).toUtf8() + " filetime:" + ft.toUtf8() +
                       " filesize:" + SyncFileStuff::FormatSize(true, s.Size).toUtf8() +
                       "   flags:" + QByteArray::number(s.Flags) + crlf;
            }
            // Gives the hook a turn at every hundredth index, if a path record stands there, so a
            // long dump does not hold it up throughout.
            if (i % 100 == 0) {
                if (KrSort::TPumpHook hook = KrSort::PumpHook()) hook();
            }
        } else if (r.Kind() == KindChunk) {
            // For chunks only the bookkeeping fields are listed, not the data.
            out += SysUtilsW::IntToStrWidth(i, 6) + " ID=" + SysUtilsW::IntToStrWidth(r.OwnerId(), 6) +
                   " : Binary Data (MD5), total size =" + QByteArray::number(r.TotalLength()) +
                   " this size=" + QByteArray::number(r.ChunkLength()) +
                   ", index=" + QByteArray::number(r.ChunkIndex()) + crlf;
        }
    }
    // Mode 0600 lets only the owner read the dump, which lists the paths of the profile.
    const bool ok =
        platform::writeFileDurably(DumpFileName, out, 0600, nullptr, platform::LinkAtTarget::Replace);
    // Set whether or not the write succeeded, so the dump text does not stay on display.
    ProgressDisplay::ProgressWindow().SetTextLine(QStringLiteral("Ordner werden eingelesen"));
    return ok;
}

} // namespace SyncDatabase
