// stat and volume: the file layer's view of a path, for shell checks.
#include "tests/tmxprobe/Probe.h"

#include "base/KrutilsDrives.h"
#include "base/KrutilsFiles.h"
#include "base/WinFile64.h"
#include "platform/Volumes.h"

namespace {

// Prints what the file layer reports for one path, one key and value per line. statCommand joins a
// GetStat result with the size from GetFileSizeAndTime; volumeCommand joins the label, serial and
// disk size from Krutils with the entry found by mountOf. Both print 32-bit values through hex32,
// which pads to eight upper-case digits behind a lower-case 0x, so 0x1f becomes 0x0000001F.
QString hex32(std::uint32_t v) {
    return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
}

int statCommand(const QStringList& args) {
    if (args.size() != 1) return probe::fail(QStringLiteral("usage: stat PATH"));
    WinFile64::tWinFile64 f;
    f.FileName = args.at(0);
    const auto stat = f.GetStat(false);
    // s refers into the object that stat holds, so stat must live until the last print. The
    // reference cast throws std::bad_cast if GetStat returns another type.
    const auto& s = dynamic_cast<const WinFile64::tWinFile64Stat&>(*stat);
    FileTime64 lastWrite = 0;
    // lastWrite only serves the call; the write time printed below comes from s.
    const std::int64_t size = Krutils::GetFileSizeAndTime(args.at(0), lastWrite);
    probe::out(QStringLiteral("attributes %1").arg(hex32(s.Attributes)));
    probe::out(QStringLiteral("size %1").arg(size));
    probe::out(QStringLiteral("creation %1").arg(s.CreationTime));
    probe::out(QStringLiteral("access %1").arg(s.LastAccessTime));
    probe::out(QStringLiteral("write %1").arg(s.LastWriteTime));
    probe::out(QStringLiteral("lasterror %1").arg(f.LastError));
    return 0;
}

int volumeCommand(const QStringList& args) {
    if (args.size() != 1) return probe::fail(QStringLiteral("usage: volume PATH"));
    QString label;
    try {
        // Runs before the first print, as mountOf does, so a failure in either leaves no partial
        // output.
        Krutils::GetVolumeLabel(args.at(0), QString(), QString(), QString(), 0, label);
    } catch (const std::exception& e) {
        return probe::fail(QString::fromUtf8(e.what()));
    }
    platform::MountEntry m;
    if (!platform::mountOf(args.at(0), m)) return probe::fail(QStringLiteral("no mount holds ") + args.at(0));
    probe::out(QStringLiteral("mountpoint %1").arg(m.mountPoint));
    probe::out(QStringLiteral("type %1").arg(m.fsType));
    probe::out(QStringLiteral("label %1").arg(label));
    probe::out(QStringLiteral("serial %1").arg(hex32(Krutils::LastVolumeSerial)));
    probe::out(QStringLiteral("total %1").arg(Krutils::GetDiskSize(args.at(0))));
    return 0;
}

} // namespace

TMX_PROBE("stat", "PATH", statCommand);
TMX_PROBE("volume", "PATH", volumeCommand);
