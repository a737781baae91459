#include "profile/PrivateTempFiles.h"

#include "base/KrutilsPaths.h"
#include "platform/ErrorCodes.h"
#include "platform/Locations.h"

namespace PrivateTempFiles {

bool holds(const QString& Path) {
    const qsizetype cut = Path.lastIndexOf(QLatin1Char('/'));
    if (cut <= 0 || cut == Path.size() - 1) return false;
    const QString folder = Krutils::StripTrailingSlashW(platform::privateTempDir());
    return !folder.isEmpty() && QStringView(Path).left(cut) == folder;
}

int openForReading(const QString& Path, platform::Share Share, platform::FileInfo* Status) {
    if (!holds(Path)) {
        platform::setLastError(platform::ERROR_INVALID_PARAMETER);
        return -1;
    }
    // The folder is the running account's alone (privateTempDir refuses any
    // other), so its path leads nowhere else.
    platform::OpenOptions o;
    o.access = platform::Access::Read;
    o.share = Share;
    o.disposition = platform::Disposition::OpenExisting;
    o.noFollow = true;
    return platform::openFile(Path, o, Status);
}

} // namespace PrivateTempFiles
