#pragma once
// File-list entries made by hand, for tests of the passes that work on a
// built list: the list a scan would give, without the trees behind it.
//
//   E("A/x").Left(5).Right(5, T).Do(cmLeftToRight)
// makes the entry of file x in folder A, present on both sides with the
// given sizes (and times, default DefaultEntryTime()), action 1. Folders
// end in "/". The folder depth follows the path.
#include "base/SysUtilsW.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "profile/FileListEntry.h"
#include "profile/SyncFileStuffEntries.h"

#include <QString>

#include <memory>
#include <vector>

namespace testsupport {

// 2024-01-01T10:00:00Z.
inline constexpr FileTime64 DefaultEntryTime() {
    return 133485768000000000LL;
}

class E {
public:
    explicit E(const QString& Path) : e_(std::make_shared<TFileListEntry>()) {
        QString p = Path;
        const bool folder = p.endsWith(QLatin1Char('/'));
        if (folder) p.chop(1);
        const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
        SyncFileStuff::SetEntryFolder(*e_, slash < 0 ? QString() : QLatin1Char('/') + p.left(slash));
        SyncFileStuff::SetEntryName(*e_, p.mid(slash + 1));
        e_->Level = std::int32_t(p.count(QLatin1Char('/')));
        e_->IsFolderLeft = e_->IsFolderRight = folder;
        e_->Action = e_->FirstAction = folder ? cmUndetermined : cmNot;
    }
    E& Left(std::int64_t Size = 0, FileTime64 Time = DefaultEntryTime()) {
        e_->Lexists = e_->LeftPresent = true;
        e_->SizeLeft = Size;
        e_->TimeLeft = Time;
        return *this;
    }
    E& Right(std::int64_t Size = 0, FileTime64 Time = DefaultEntryTime()) {
        e_->Rexists = e_->RightPresent = true;
        e_->SizeRight = Size;
        e_->TimeRight = Time;
        return *this;
    }
    E& Do(TEntryAction Action) {
        e_->Action = e_->FirstAction = Action;
        return *this;
    }
    E& Flags(std::uint32_t F) {
        e_->Flags |= F;
        return *this;
    }
    TFileListEntry* operator->() { return e_.get(); }
    // The entry as made so far (the builder is used up).
    std::unique_ptr<TFileListEntry> Take() const { return std::make_unique<TFileListEntry>(std::move(*e_)); }

private:
    // Shared, so that a list of builders can be written in braces.
    std::shared_ptr<TFileListEntry> e_;
};

// Puts the entries, in the order given, into Prep's file list; every entry
// gets the two bases.
inline void SetFileList(tSyncProfilePrep& Prep, const std::vector<E>& Entries,
                        const QString& LeftBase = QStringLiteral("/l"),
                        const QString& RightBase = QStringLiteral("/r")) {
    Prep.FreeFileList();
    for (const E& e : Entries) {
        auto p = e.Take();
        p->LeftBase = SysUtilsW::PackWide(LeftBase);
        p->RightBase = SysUtilsW::PackWide(RightBase);
        Prep.Counters.MaxDepth = std::max(Prep.Counters.MaxDepth, p->Level);
        Prep.FileList.push_back(std::move(p));
    }
    Prep.EntryCount = std::int32_t(Prep.FileList.size());
}

} // namespace testsupport
