#pragma once
// Mac data of a file (Finder information and resource fork, kept in the
// streams "AFP_AfpInfo" and "AFP_Resource") to and from an AppleDouble
// version 2 companion file, so that it can travel to destinations without
// such streams.
#include <QString>

namespace KrAppleDouble {

// Writes AppleDoublePath from SourcePath's streams; true when it was written
// completely. Without a valid AFP_AfpInfo stream nothing (or, when the
// stream is damaged, an empty file) is written.
bool AfpStreamsToAppleDouble(const QString& SourcePath, const QString& AppleDoublePath);
// Writes TargetPath's streams from AppleDoublePath and keeps TargetPath's
// times. The companion is checked first (magic, 1 to 255 entries, every
// entry inside the file); a damaged one changes nothing.
void AppleDoubleToAfpStreams(const QString& AppleDoublePath, const QString& TargetPath);

} // namespace KrAppleDouble
