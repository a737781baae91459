#pragma once
// Mac data of a file (Finder information and resource fork, kept in the
// streams "AFP_AfpInfo" and "AFP_Resource") to and from an AppleDouble
// version 2 companion file, so that it can travel to destinations without
// such streams.
#include <QString>

namespace platform {
struct HeldName;
}

namespace KrAppleDouble {

// Writes AppleDoublePath from SourcePath's streams; true when it was written
// completely. The companion takes AppleDoublePath's place only then: without
// a valid AFP_AfpInfo stream, or after any failure, a former file there stays
// as it was. A symbolic link at AppleDoublePath is replaced, never written
// through.
bool AfpStreamsToAppleDouble(const QString& SourcePath, const QString& AppleDoublePath);
// The same from the streams of the open file SourceFd: what the caller
// reached and opened itself, never a second lookup of a name.
bool AfpStreamsToAppleDouble(int SourceFd, const QString& AppleDoublePath);
// Writes TargetPath's streams from AppleDoublePath and keeps TargetPath's
// times. The whole companion is checked first (magic, 1 to 255 entries,
// every entry inside the file, 32 bytes of Finder information, a resource
// fork that fits in a stream); a damaged one changes nothing, and a stream
// the file system refuses puts the former streams back. A TargetPath that is
// a symbolic link is left alone.
void AppleDoubleToAfpStreams(const QString& AppleDoublePath, const QString& TargetPath);

// The held forms. The companion of the streams of the open file SourceFd is
// written into the open file AppleDoubleFd at its position; true when it was
// written completely (the caller drops a file it wrote only in part).
bool AfpStreamsToAppleDoubleFd(int SourceFd, int AppleDoubleFd);
// The streams of the file at the name Target (in a held folder) from the
// companion open as AppleDoubleFd, checked as above; a link at the name is
// left alone, and the file's times stay as they were.
void AppleDoubleToAfpStreamsAt(int AppleDoubleFd, const platform::HeldName& Target);

} // namespace KrAppleDouble
