#include "base/KrAppleDouble.h"

#include "base/SysUtilsW.h"
#include "base/WinFile64.h"
#include "platform/FileDevice.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/Streams.h"

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace KrAppleDouble {

namespace {

const QString kAfpInfo = QStringLiteral("AFP_AfpInfo");
const QString kAfpResource = QStringLiteral("AFP_Resource");

constexpr std::uint32_t kMagic = 0x00051607;
constexpr std::uint32_t kVersion = 0x00020000;
constexpr std::uint32_t kFinderInfoId = 9;
constexpr std::uint32_t kResourceForkId = 2;
constexpr int kHeaderSize = 26;
constexpr int kEntrySize = 12;
constexpr int kFinderInfoSize = 32;
// A stream is one extended attribute value, which Linux limits to 64 KiB.
constexpr std::uint32_t kMaxStream = 65536;
constexpr std::int32_t kChunk = 1048576;

// "AFP" and a zero byte, then version 0x00010000 little-endian.
const QByteArray kAfpHeader = QByteArray("AFP\0\0\0\1\0", 8);

void putBE(QByteArray& b, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

std::uint32_t getBE(const QByteArray& b, int at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | std::uint8_t(b.at(at + i));
    return v;
}

// Count bytes of the companion at At, read by Read(At, Count, Out).
template <typename TReadAt>
bool readExactly(const TReadAt& ReadAt, std::int64_t at, std::int64_t count, QByteArray& out) {
    out.clear();
    out.resize(qsizetype(count));
    for (std::int64_t done = 0; done < count;) {
        const std::int32_t n = std::int32_t(std::min<std::int64_t>(kChunk, count - done));
        if (!ReadAt(out.data() + done, n, at + done)) return false;
        done += n;
    }
    return true;
}

struct Entry {
    std::uint32_t id, offset, length;
};

} // namespace

namespace {

// The companion made from the streams Read gives (false when a stream is
// not there, or the information is no Finder information).
template <typename TRead>
bool buildCompanion(const TRead& Read, QByteArray& Out) {
    QByteArray info;
    if (!Read(kAfpInfo, info)) return false;
    QByteArray fork;
    const bool hasFork = Read(kAfpResource, fork);
    if (info.size() < 16 + kFinderInfoSize || !info.startsWith(kAfpHeader)) return false;

    const int count = hasFork ? 2 : 1;
    const std::uint32_t finderAt = kHeaderSize + kEntrySize * count;
    QByteArray& head = Out;
    head.clear();
    putBE(head, kMagic, 4);
    putBE(head, kVersion, 4);
    head.append(QByteArray(16, '\0'));
    putBE(head, std::uint32_t(count), 2);
    putBE(head, kFinderInfoId, 4);
    putBE(head, finderAt, 4);
    putBE(head, kFinderInfoSize, 4);
    if (hasFork) {
        putBE(head, kResourceForkId, 4);
        putBE(head, finderAt + kFinderInfoSize, 4);
        putBE(head, std::uint32_t(fork.size()), 4);
    }
    head.append(info.mid(16, kFinderInfoSize));
    if (hasFork) head.append(fork);
    return true;
}

// Writes the companion from the streams Read gives (false when a stream is
// not there).
template <typename TRead>
bool writeCompanion(const TRead& Read, const QString& AppleDoublePath) {
    QByteArray info;
    if (!Read(kAfpInfo, info)) return false;
    // The companion is written beside AppleDoublePath and takes its place
    // only when complete; a link there is replaced, not written through.
    platform::ReplacementFile out;
    if (!out.create(AppleDoublePath)) {
        SysUtilsW::FileSetAttrW(AppleDoublePath, 0x20);
        if (!out.create(AppleDoublePath)) return false;
    }
    QByteArray head;
    if (!buildCompanion(Read, head)) return false;
    return out.write(head) == head.size() && out.commit();
}

// The target's streams written from the companion that ReadAt reads (Size
// bytes); see AppleDoubleToAfpStreams. The target's streams are read,
// written and removed by the three calls given.
template <typename TReadAt, typename TReadStream, typename TWriteStream, typename TRemoveStream>
void applyCompanion(const TReadAt& ReadAt, std::int64_t size, const TReadStream& ReadStream,
                    const TWriteStream& WriteStream, const TRemoveStream& RemoveStream) {
    // The whole companion is checked and read before the first stream is
    // touched: a damaged one changes nothing.
    QByteArray head;
    if (size < kHeaderSize || !readExactly(ReadAt, 0, kHeaderSize, head) || getBE(head, 0, 4) != kMagic) return;
    const std::uint32_t count = getBE(head, 24, 2);
    if (count < 1 || count > 255) return;
    QByteArray table;
    if (kHeaderSize + std::int64_t(kEntrySize) * count > size ||
        !readExactly(ReadAt, kHeaderSize, std::int64_t(kEntrySize) * count, table))
        return;
    std::vector<Entry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        Entry e{getBE(table, int(kEntrySize * i), 4), getBE(table, int(kEntrySize * i + 4), 4),
                getBE(table, int(kEntrySize * i + 8), 4)};
        // Finder information is always read as 32 bytes, whatever its length says.
        const std::int64_t need =
            e.id == kFinderInfoId ? std::max<std::uint32_t>(e.length, kFinderInfoSize) : e.length;
        if (std::int64_t(e.offset) + need > size) return;
        // A stream is one attribute value, its trailing zero included.
        if (e.id == kResourceForkId && e.length >= kMaxStream) return;
        entries.push_back(e);
    }
    // The streams as the entries leave them, in the entries' order.
    QByteArray infoStream;
    QByteArray fork;
    bool hasFork = false;
    for (const Entry& e : entries) {
        if (e.id == kFinderInfoId) {
            QByteArray finder;
            if (!readExactly(ReadAt, e.offset, kFinderInfoSize, finder)) return;
            infoStream = kAfpHeader + QByteArray(8, '\0') + finder + QByteArray(12, '\0');
        } else if (e.id == kResourceForkId) {
            if (!readExactly(ReadAt, e.offset, e.length, fork)) return;
            hasFork = true;
        }
    }

    // A stream the file system refuses (a fork larger than it keeps in one
    // attribute) puts back what was there, so the target has the old streams
    // or the new ones, never a mix.
    struct Saved {
        QString name;
        bool present;
        QByteArray data;
    };
    std::vector<Saved> saved;
    auto save = [&](const QString& name) {
        Saved s{name, false, {}};
        s.present = ReadStream(name, s.data);
        saved.push_back(s);
    };
    save(kAfpInfo);
    if (hasFork) save(kAfpResource);
    // The info stream is made even when the companion carries no Finder information.
    bool ok = WriteStream(kAfpInfo, infoStream);
    if (ok && hasFork) ok = WriteStream(kAfpResource, fork);
    if (!ok) {
        for (const Saved& s : saved) {
            if (s.present)
                WriteStream(s.name, s.data);
            else
                RemoveStream(s.name);
        }
    }
}

} // namespace

bool AfpStreamsToAppleDouble(const QString& SourcePath, const QString& AppleDoublePath) {
    return writeCompanion(
        [&](const QString& Stream, QByteArray& Data) { return platform::readStream(SourcePath, Stream, Data); },
        AppleDoublePath);
}

bool AfpStreamsToAppleDouble(int SourceFd, const QString& AppleDoublePath) {
    return writeCompanion(
        [&](const QString& Stream, QByteArray& Data) { return platform::readStreamFd(SourceFd, Stream, Data); },
        AppleDoublePath);
}

bool AfpStreamsToAppleDoubleFd(int SourceFd, int AppleDoubleFd) {
    QByteArray companion;
    if (!buildCompanion(
            [&](const QString& Stream, QByteArray& Data) { return platform::readStreamFd(SourceFd, Stream, Data); },
            companion))
        return false;
    return platform::writeFull(AppleDoubleFd, companion.constData(), companion.size()) == companion.size();
}

void AppleDoubleToAfpStreams(const QString& AppleDoublePath, const QString& TargetPath) {
    // The streams of a link would be those of the file it points to, which
    // is not ours to change.
    platform::FileInfo targetInfo;
    if (platform::statPath(TargetPath, targetInfo) && targetInfo.isSymlink()) return;
    auto target = WinFile64::NewWinFile();
    target->FileName = TargetPath;
    const auto times = target->GetStat(false);

    auto in = WinFile64::NewWinFile();
    in->FileName = AppleDoublePath;
    if (!in->OpenRead(false)) return;
    const std::int64_t size = in->GetSize();
    applyCompanion(
        [&](char* Buffer, std::int32_t Count, std::int64_t At) {
            return in->Seek(At) && in->Read(Buffer, Count) == Count;
        },
        size, [&](const QString& Name, QByteArray& Data) { return platform::readStream(TargetPath, Name, Data); },
        [&](const QString& Name, const QByteArray& Data) { return platform::writeStream(TargetPath, Name, Data); },
        [&](const QString& Name) { return platform::removeStream(TargetPath, Name); });
    in->Close();

    // Writing the streams may have touched the target's times.
    if (target->OpenBackupSemantics(false)) {
        target->WriteTimes(*times);
        target->Close();
    }
}

void AppleDoubleToAfpStreamsAt(int AppleDoubleFd, const platform::HeldName& Target) {
    // Streams, times and the check for a link all go to the one file opened
    // at the name, never through a link there.
    platform::OpenOptions o;
    o.access = platform::Access::Read;
    o.noFollow = true;
    platform::FileInfo status;
    const int target = platform::openFileAt(Target, o, &status);
    if (target < 0) return;
    platform::FileInfo companion;
    if (platform::statFd(AppleDoubleFd, companion))
        applyCompanion(
            [&](char* Buffer, std::int32_t Count, std::int64_t At) {
                return platform::readFullAt(AppleDoubleFd, Buffer, Count, At) == Count;
            },
            companion.size,
            [&](const QString& Name, QByteArray& Data) { return platform::readStreamFd(target, Name, Data); },
            [&](const QString& Name, const QByteArray& Data) { return platform::writeStreamFd(target, Name, Data); },
            [&](const QString& Name) { return platform::removeStreamFd(target, Name); });
    // Writing the streams may have touched the target's times.
    platform::setFileTimesFd(target, status.creationTime, status.lastAccessTime, status.lastWriteTime);
    platform::closeFile(target);
}

} // namespace KrAppleDouble
