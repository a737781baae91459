#pragma once
// File-list entries made straight from the two trees of a test, for tests
// that carry out entries without building the file list first.
#include "profile/FileListEntry.h"

#include <QString>

#include <memory>

namespace testsupport {

// The entry of RelPath ("A/a1") between two base folders: each side that
// has the file is present with its size and time as the disk has them.
std::unique_ptr<TFileListEntry> MakeEntry(const QString& LeftBase, const QString& RightBase,
                                          const QString& RelPath, TEntryAction Action);

} // namespace testsupport
