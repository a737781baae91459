#pragma once
// The names of the files into which the copy engine writes new versions
// beside their destinations (".<name>.<tag>.tmxpart"). The tag is computed
// from the name by this program alone: a user's file of a like name
// (".draft.tmxpart") is never one of them, while one a killed run left is
// told by its name wherever it is found, by the scan (which never lists
// it) as by the copy (which clears it).
#include <QString>

namespace TemporaryNames {

// The ending of every temporary name.
inline constexpr const char* Suffix = ".tmxpart";

// The temporary name for a destination named Name. Names too long for the
// file system with the decorations get a fixed-length form from a digest.
QString NameFor(const QString& Name);
// A name of this kind, tag included.
bool IsTemporaryName(const QString& Name);

} // namespace TemporaryNames
