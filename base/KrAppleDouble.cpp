#include "base/KrAppleDouble.h"

#include "base/SysUtilsW.h"
#include "base/WinFile64.h"
#include "platform/FileDevice.h"
#include "platform/Fs.h"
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

bool readExactly(WinFile64::tWinFile64& f, std::int64_t at, std::int64_t count, QByteArray& out) {
    out.clear();
    if (!f.Seek(at)) return false;
    out.resize(qsizetype(count));
    for (std::int64_t done = 0; done < count;) {
        const std::int32_t n = std::int32_t(std::min<std::int64_t>(kChunk, count - done));
        if (f.Read(out.data() + done, n) != n) return false;
        done += n;
    }
    return true;
}

struct Entry {
    std::uint32_t id, offset, length;
};

} // namespace

namespace {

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
    QByteArray fork;
    const bool hasFork = Read(kAfpResource, fork);
    if (info.size() < 16 + kFinderInfoSize || !info.startsWith(kAfpHeader)) return false;

    const int count = hasFork ? 2 : 1;
    const std::uint32_t finderAt = kHeaderSize + kEntrySize * count;
    QByteArray head;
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
    return out.write(head) == head.size() && out.commit();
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

    // The whole companion is checked and read before the first stream is
    // touched: a damaged one changes nothing.
    QByteArray head;
    if (size < kHeaderSize || !readExactly(*in, 0, kHeaderSize, head) || getBE(head, 0, 4) != kMagic) return;
    const std::uint32_t count = getBE(head, 24, 2);
    if (count < 1 || count > 255) return;
    QByteArray table;
    if (kHeaderSize + std::int64_t(kEntrySize) * count > size ||
        !readExactly(*in, kHeaderSize, std::int64_t(kEntrySize) * count, table))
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
            if (!readExactly(*in, e.offset, kFinderInfoSize, finder)) return;
            infoStream = kAfpHeader + QByteArray(8, '\0') + finder + QByteArray(12, '\0');
        } else if (e.id == kResourceForkId) {
            if (!readExactly(*in, e.offset, e.length, fork)) return;
            hasFork = true;
        }
    }
    in->Close();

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
        s.present = platform::readStream(TargetPath, name, s.data);
        saved.push_back(s);
    };
    save(kAfpInfo);
    if (hasFork) save(kAfpResource);
    // The info stream is made even when the companion carries no Finder information.
    bool ok = platform::writeStream(TargetPath, kAfpInfo, infoStream);
    if (ok && hasFork) ok = platform::writeStream(TargetPath, kAfpResource, fork);
    if (!ok) {
        for (const Saved& s : saved) {
            if (s.present)
                platform::writeStream(TargetPath, s.name, s.data);
            else
                platform::removeStream(TargetPath, s.name);
        }
    }

    // Writing the streams may have touched the target's times.
    if (target->OpenBackupSemantics(false)) {
        target->WriteTimes(*times);
        target->Close();
    }
}

} // namespace KrAppleDouble
