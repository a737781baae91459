// Packed wide text: what the stores hold for a text, and back.
#include "tests/tmxprobe/Probe.h"

#include "base/SysUtilsW.h"

namespace {

int pack(const QStringList& args) {
    if (args.size() != 1) return probe::fail("pack TEXT");
    probe::outBytes(SysUtilsW::PackWide(args[0]));
    return 0;
}

int unpack(const QStringList& args) {
    bool ok = false;
    const QByteArray packed = args.size() == 1 ? probe::parseHex(args[0], &ok) : QByteArray();
    if (!ok) return probe::fail("unpack HEX");
    probe::out(SysUtilsW::UnpackWide(packed));
    return 0;
}

} // namespace

TMX_PROBE("pack", "TEXT", pack);
TMX_PROBE("unpack", "HEX", unpack);
