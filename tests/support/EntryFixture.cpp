/*
 * Builds one file-list entry from what two folder trees hold on disk: the relative path is split
 * into folder and name, then each side is filled from its own stat.
 */
#include "tests/support/EntryFixture.h"

#include "base/SysUtilsW.h"
#include "platform/Fs.h"
#include "profile/SyncFileStuffEntries.h"

namespace testsupport {

std::unique_ptr<TFileListEntry> MakeEntry(const QString& LeftBase, const QString& RightBase,
                                          const QString& RelPath, TEntryAction Action) {
    auto e = std::make_unique<TFileListEntry>();
    e->LeftBase = SysUtilsW::PackWide(LeftBase);
    e->RightBase = SysUtilsW::PackWide(RightBase);
    // "A/a1" cuts at 1 and gives folder "/A" and name "a1"; "a1" gives -1, so the folder is empty
    // and mid(0) keeps the whole name.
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
    // info is reused, so it is read only after a successful stat.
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
