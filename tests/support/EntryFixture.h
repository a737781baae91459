#pragma once
// File-list entries made straight from the two trees of a test (or a probe
// or benchmark), for code that carries out entries without building the
// file list first. Header-only, so that tmxprobe and the benchmarks share it
// without the test libraries.
#include "base/SysUtilsW.h"
#include "platform/Fs.h"
#include "profile/FileListEntry.h"
#include "profile/SyncFileStuffEntries.h"

#include <QString>

#include <memory>

namespace testsupport {

// The entry of RelPath ("A/a1") between two base folders: each side that
// has the file is present with its size and time as the disk has them.
inline std::unique_ptr<TFileListEntry> MakeEntry(const QString& LeftBase, const QString& RightBase,
                                                 const QString& RelPath, TEntryAction Action) {
    auto e = std::make_unique<TFileListEntry>();
    e->LeftBase = SysUtilsW::PackWide(LeftBase);
    e->RightBase = SysUtilsW::PackWide(RightBase);
    const qsizetype cut = RelPath.lastIndexOf(QLatin1Char('/'));
    SyncFileStuff::SetEntryFolder(*e, cut < 0 ? QString() : QLatin1Char('/') + RelPath.left(cut));
    SyncFileStuff::SetEntryName(*e, RelPath.mid(cut + 1));
    platform::FileInfo info;
    if (platform::statPath(LeftBase + QLatin1Char('/') + RelPath, info)) {
        e->LeftPresent = e->Lexists = true;
        e->SizeLeft = info.size;
        e->TimeLeft = info.lastWriteTime;
        e->AttrLeft = info.attributes;
    }
    if (platform::statPath(RightBase + QLatin1Char('/') + RelPath, info)) {
        e->RightPresent = e->Rexists = true;
        e->SizeRight = info.size;
        e->TimeRight = info.lastWriteTime;
        e->AttrRight = info.attributes;
    }
    e->Action = e->FirstAction = Action;
    e->Included = true;
    return e;
}

} // namespace testsupport
