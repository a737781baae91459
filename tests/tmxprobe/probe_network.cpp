// drivepart: the drive part of a path (the deepest mounted or declared mount
// point above it) and whether it answers now, as the network waiters test
// a side.
#include "tests/tmxprobe/Probe.h"

#include "platform/Volumes.h"

namespace {

int drivePart(const QStringList& args) {
    if (args.isEmpty() || args.size() > 2) return probe::fail(QStringLiteral("usage: drivepart PATH [FSTAB]"));
    if (args.size() == 2) platform::setFstabFile(args.at(1));
    const QString part = platform::drivePartOf(args.at(0));
    probe::out(part);
    probe::out(QStringLiteral("reachable %1").arg(platform::drivePartReachable(part) ? 1 : 0));
    return 0;
}

TMX_PROBE("drivepart", "PATH [FSTAB]", drivePart);

} // namespace
