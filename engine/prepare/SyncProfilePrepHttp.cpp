// What the preparation does for an HTTP side while its back-end walks the
// site: files and folders found through links after their folder was
// scanned join the file list late, pages are kept as local copies in the
// other side, and names the masks leave out are noted.
//
// The back-end hands over paths relative to the side's base made of plain
// names only; every local path built from them is checked again to lie
// inside the other side's base.
#include "base/KrutilsDates.h"
#include "base/KrutilsPaths.h"
#include "base/Standard.h"
#include "base/SysUtilsW.h"
#include "engine/prepare/FolderListing.h"
#include "engine/prepare/HeldBelowBase.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "kit/ListProgress.h"
#include "kit/Progress.h"
#include "platform/FileDevice.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"
#include "profile/LoggablePath.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffEntries.h"
#include "remote/RemoteErrors.h"
#include "remote/SyncFTPTraverser.h"
#include "remote/http/HttpScanHost.h"
#include "remote/http/SyncFTP_CIShttpDM.h"

namespace {

// The run as the HTTP back-end of one side sees it.
class TPrepHttpHost : public THttpScanHost {
public:
    TPrepHttpHost(tSyncProfilePrep& Prep, TSide Side) : P(Prep), S(Side) {}
    // Side S is fixed when the host is built, so the back-end passes relative paths only and the
    // run adds which side they belong to.
    bool GetLocalCopyInfo(const QString& RelativePath, TDateTime& Time, QByteArray& ContentType,
                          std::int64_t& Size) override {
        return P.GetLocalCopyInfo(S, RelativePath, Time, ContentType, Size);
    }
    bool LoadLocalCopy(const QString& RelativePath, QByteArray& Page) override {
        return P.LoadLocalCopy(S, RelativePath, Page);
    }
    bool SaveLocalCopy(const QString& RelativePath, const QByteArray& Page, TDateTime Time) override {
        return P.SaveLocalCopy(S, RelativePath, Page, Time);
    }
    void AddLateEntry(const QString& RelativePath, bool AnalyseHtml, TDateTime Time, std::int64_t Size,
                      bool IsFolder, bool OtherDomain) override {
        (void)OtherDomain;
        // The flag for another domain is dropped here; a late entry is treated alike whichever
        // domain its link led to.
        P.AddLateEntry(S, RelativePath, AnalyseHtml, Time, Size, IsFolder);
    }
    void NoteFilteredItem(const QString& Name, bool CheckExisting) override {
        P.NoteFilteredItem(Name, CheckExisting);
    }
    bool MatchesFileMasks(const QString& Name, const QString& RelativePath, bool IsFolder) override {
        // The back-end needs just the yes or no; the extra answer about exclusion is taken into a
        // local and discarded.
        bool excluded = false;
        return P.MatchesFileMasks(Name, RelativePath, &excluded, IsFolder);
    }
    void ListBuildingInterrupted() override {
        P.BuildingInterrupted = true;
        // The walk has acted on the Cancel button: only its pages are
        // skipped, the scan of the folders goes on.
        if (!SyncProfileBaseClass::ThreadMode)
            if (TFListProgress* list = ListProgress::Current()) list->Cancelled.store(0);
    }

private:
    // A reference to the run that also owns this host through LeftHttpHost or RightHttpHost, so
    // the host must not be used after the run is gone.
    tSyncProfilePrep& P;
    TSide S;
};

// The walk's state as the list window shows it.
class TListWalkOfState : public tListWalk {
public:
    explicit TListWalkOfState(TListProgressState& State) : S(State) {}
    // Gives the window a copy of the figures as they stand at this call. Nothing is cached, so
    // each call reads the state afresh.
    tFigures Read() const override {
        using T = TListProgressState::TText;
        tFigures f;
        f.Server = S.Text(T::Server);
        f.Status = S.Text(T::Status);
        f.Path = S.Text(T::Path);
        f.File = S.Text(T::File);
        f.Parsed = S.Parsed;
        f.FilesFound = S.FilesFound;
        f.FoldersFound = S.FoldersFound;
        f.FilesToParse = S.FilesToParse;
        f.Downloaded = S.Downloaded;
        f.LocalUsed = S.LocalUsed;
        f.Missing = S.Missing;
        f.ParseHTML = S.ParseHTML;
        f.ParseIndexPages = S.ParseIndexPages;
        return f;
    }
    // Written straight into the walk's state. ProcessLateAddedFiles reads ParseHTML again for each
    // entry, so a page still waiting is passed over once this is switched off, while folders are
    // still read.
    void SetParseHTML(bool On) override { S.ParseHTML = On; }
    void SetParseIndexPages(bool On) override { S.ParseIndexPages = On; }
    void CancelPressed() override { S.CancelPressed = true; }

private:
    // Belongs to the back-end, not to this object; the walk must be dropped before the state goes
    // away.
    TListProgressState& S;
};

// Null stands for "not an HTTP side", and a null traverser or a missing back-end gives null too,
// since a dynamic_cast of null is null. Callers can therefore pass whatever traverser a side has
// and test the result alone.
TdmCIShttp* httpBackEnd(KrFolderTraverse::tKrFolderTraverse* Traverser) {
    auto* remote = dynamic_cast<tKrFTPFolderTraverse*>(Traverser);
    return remote ? dynamic_cast<TdmCIShttp*>(remote->BackEnd.get()) : nullptr;
}

// Plain names only: nothing that could lead out of a base folder.
bool plainRelativePath(const QString& Path) {
    // Splitting at "/" makes every stray slash show up as an empty part: "docs/a.htm" passes,
    // while "/docs", "docs//a.htm" and "docs/" are refused, as is "docs/../a.htm" for its "..".
    if (Path.isEmpty()) return false;
    for (const QString& part : Path.split(u'/'))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
            part.contains(QChar(0)))
            return false;
    return true;
}

// The length test keeps a lone "/" from becoming an empty string: "/srv/www//" gives "/srv/www",
// "/" stays "/".
QString stripTrailingDelims(QString Path) {
    while (Path.size() > 1 && Path.endsWith(QChar(PathDelim)))
        Path.chop(1);
    return Path;
}

// The key of a late entry: its packed folder and name.
QByteArray lateKey(const QByteArray& Folder, const QByteArray& Name) {
    // The length in front keeps different splits of the same text apart: folder "/a" with name
    // "bc" gives "2:/abc", folder "/ab" with name "c" gives "3:/abc". AddLateEntry and
    // TakenByLateEntry must build the key from the same packed form, or the lookup misses.
    return QByteArray::number(Folder.size()) + ':' + Folder + Name;
}

QByteArray tf(bool B) {
    return B ? QByteArrayLiteral("True") : QByteArrayLiteral("False");
}

} // namespace

// Does nothing for a side that is not HTTP. The host is made once for each side and reused on
// later calls.
void tSyncProfilePrep::attachHttpHost(KrFolderTraverse::tKrFolderTraverse& Traverser, bool IsLeft) {
    TdmCIShttp* http = httpBackEnd(&Traverser);
    if (!http) return;
    std::unique_ptr<THttpScanHost>& host = IsLeft ? LeftHttpHost : RightHttpHost;
    if (!host) host = std::make_unique<TPrepHttpHost>(*this, IsLeft ? sdLeft : sdRight);
    // The back-end gets a plain pointer; ownership stays with the run's member.
    http->SetScanHost(host.get());
}

// Shows one walk at most: the left side's if it is HTTP, else the right side's. With neither, the
// window ends up with no walk attached.
void tSyncProfilePrep::showHttpWalk() {
    if (!ListWindow) return;
    TdmCIShttp* http = httpBackEnd(LeftTraverser.get());
    if (!http) http = httpBackEnd(RightTraverser.get());
    // Detached before the old walk is destroyed, so the window never keeps a pointer to a deleted
    // object.
    ListWindow->AttachWalk(nullptr);
    ListWalk.reset();
    if (!http) return;
    ListWalk = std::make_unique<TListWalkOfState>(http->ListProgress());
    ListWindow->AttachWalk(ListWalk.get());
}

// ---- Local copies ----

QString tSyncProfilePrep::localCopyBase(TSide HttpSide) const {
    // The copies of one side live in the other: pages of a left HTTP side are kept under the right
    // base, and the reverse.
    return stripTrailingDelims(HttpSide == sdLeft ? CurrentRightBase : CurrentLeftBase);
}

// An empty result means there is no place for a copy: no base, a base that is itself remote, or a
// relative path that is not made of plain names. The three copy methods test for it before they
// touch the disk.
QString tSyncProfilePrep::localCopyPath(TSide HttpSide, const QString& RelativePath) const {
    const QString base = localCopyBase(HttpSide);
    if (base.isEmpty() || Krutils::IsRemoteURL(base) || !plainRelativePath(RelativePath)) return QString();
    const QString path = Krutils::NormalizePath(base + QChar(PathDelim) + RelativePath);
    // Normalising cannot climb out of the base with plain names; checked
    // all the same, as every path a web page gave us.
    if (!path.startsWith(base + QChar(PathDelim))) return QString();
    return path;
}

// The outputs are set on success only. A folder or other non-regular item at the name counts as no
// copy.
bool tSyncProfilePrep::GetLocalCopyInfo(TSide HttpSide, const QString& RelativePath, TDateTime& Time,
                                        QByteArray& ContentType, std::int64_t& Size) {
    const QString path = localCopyPath(HttpSide, RelativePath);
    if (path.isEmpty()) return false;
    platform::PinnedPath folder;
    const platform::HeldName at =
        SyncProfilePrep::HeldNameBelowBase(folder, localCopyBase(HttpSide), path, FollowJunctionPoints);
    platform::FileInfo info;
    if (!at.isValid() || !platform::statAt(at, info) || !info.isRegular()) return false;
    Size = info.size;
    Time = Krutils::FileTimeToLocalDateTime(info.lastWriteTime);
    // The type is judged from the file name alone; the content is not opened.
    ContentType = Krutils::IsWebPage(platform::encodeFileName(path)) ? QByteArrayLiteral("text/html")
                                                                      : QByteArrayLiteral("unknown");
    return true;
}

// False can also come after Page has been filled, so the caller must go by the result and not by
// whether Page holds something.
bool tSyncProfilePrep::LoadLocalCopy(TSide HttpSide, const QString& RelativePath, QByteArray& Page) {
    const QString path = localCopyPath(HttpSide, RelativePath);
    if (path.isEmpty()) return false;
    platform::PinnedPath folder;
    const platform::HeldName at =
        SyncProfilePrep::HeldNameBelowBase(folder, localCopyBase(HttpSide), path, FollowJunctionPoints);
    // Only a regular file is a copy (GetLocalCopyInfo): a link at its name
    // is not read through.
    platform::OpenOptions o;
    o.access = platform::Access::Read;
    o.share = platform::Share::ReadWrite;
    o.noFollow = true;
    const int fd = at.isValid() ? platform::openFileAt(at, o) : -1;
    if (fd < 0) return false;
    platform::FileDevice f;
    f.openFd(fd, QIODevice::ReadOnly);
    Page = f.readAll();
    // Others may write the file while it is read, as the share mode allows it. A read whose length
    // differs from the file's size is reported as a failure instead of passing for a whole page.
    return Page.size() == f.size();
}

bool tSyncProfilePrep::SaveLocalCopy(TSide HttpSide, const QString& RelativePath, const QByteArray& Page,
                                     TDateTime Time) {
    // The copy goes into the other side: only where this run writes what
    // comes from the web anyway, and never over a file that side may hold
    // as its own (a two-way profile).
    const bool fromHttp = HttpSide == sdLeft ? LeftToRight : RightToLeft;
    // Both flags are set in a two-way profile. An existing file is then left alone, while a page
    // with no file at its name may still be saved.
    const bool toHttp = HttpSide == sdLeft ? RightToLeft : LeftToRight;
    const QString path = localCopyPath(HttpSide, RelativePath);
    if (path.isEmpty() || !fromHttp) return false;
    const QString base = localCopyBase(HttpSide);
    const QString folder = path.left(path.lastIndexOf(QChar(PathDelim)));
    // Looked at and written in its folder held from the base, never through
    // a link on the way or at its own name (a profile that follows links on
    // purpose reaches the folder through them).
    platform::PinnedPath held;
    // First try, before any folder is created: it serves to see whether something already stands
    // at the name. If the folder does not exist yet, the try after SyncMakeSurePathExists takes
    // over.
    platform::HeldName at = SyncProfilePrep::HeldNameBelowBase(held, base, path, FollowJunctionPoints);
    platform::FileInfo existing;
    const bool exists = at.isValid() && platform::statAt(at, existing);
    // An existing regular file is replaced only in a one-way run from the web; a folder or link at
    // the name stops the save in either case.
    if (exists && (toHttp || !existing.isRegular())) return false;
    std::int32_t created = 0;
    if (!SyncMakeSurePathExists(folder, created, base)) return false;
    // Tried again only if the first attempt did not open the folder, which is the case when it had
    // to be made just now.
    if (!held.isOpen()) at = SyncProfilePrep::HeldNameBelowBase(held, base, path, FollowJunctionPoints);
    if (!at.isValid()) return false;
    {
        platform::OpenOptions o;
        o.access = platform::Access::Write;
        o.share = platform::Share::Read;
        o.disposition = platform::Disposition::CreateAlways;
        o.noFollow = true;
        const int fd = platform::openFileAt(at, o);
        if (fd < 0) return false;
        platform::FileDevice f;
        f.openFd(fd, QIODevice::ReadWrite);
        if (f.write(Page) != Page.size()) return false;
        // A Time of 100 or less is taken as unknown and becomes 0, and then the file keeps the
        // time it got from being written.
        const FileTime64 time = Time > 100 ? Krutils::LocalDateTimeToFileTime(Time) : 0;
        // Set through the open descriptor, so it has to come before the close.
        if (time != 0) platform::setFileTimesFd(f.descriptor(), 0, 0, time);
        f.close();
    }

    // The saved page now stands on the local side as it is on the web.
    const qsizetype slash = RelativePath.lastIndexOf(u'/');
    // Brings the path into the list's form, with a leading delimiter on the folder: "docs/a.htm"
    // becomes "/docs" and "a.htm". For "a.htm" slash is -1, so the folder is empty and mid(0)
    // gives the whole name.
    const QString relFolder = slash < 0 ? QString() : QChar(PathDelim) + RelativePath.left(slash);
    const std::int32_t index = IndexOfEntry(relFolder, RelativePath.mid(slash + 1));
    // A page that is not in the file list is still saved; there is just no entry to update.
    if (index < 0) return true;
    TFileListEntry& e = *FileList[std::size_t(index)];
    const bool localRight = HttpSide == sdLeft;
    bool& present = localRight ? e.Rexists : e.Lexists;
    // Already known on the local side: returning here keeps the file from being counted twice.
    if (present) return true;
    // Time, size and attributes are taken over from the web side's half of the entry, so both
    // halves agree and no action is left for the pair.
    present = true;
    (localRight ? e.RightPresent : e.LeftPresent) = true;
    (localRight ? e.TimeRight : e.TimeLeft) = localRight ? e.TimeLeft : e.TimeRight;
    (localRight ? e.SizeRight : e.SizeLeft) = localRight ? e.SizeLeft : e.SizeRight;
    (localRight ? e.AttrRight : e.AttrLeft) = localRight ? e.AttrLeft : e.AttrRight;
    (localRight ? e.IsFolderRight : e.IsFolderLeft) = false;
    e.Action = e.FirstAction = cmNot;
    ++(localRight ? Counters.RightFiles : Counters.LeftFiles);
    return true;
}

// ---- Late entries ----

void tSyncProfilePrep::AddLateEntry(TSide Side, const QString& RelativePath, bool AnalyseHtml, TDateTime Time,
                                    std::int64_t Size, bool IsFolder) {
    // Finds or creates the entry for the link, fills in the web side's half, looks at the other
    // side's disk if that half is still empty, then decides the action and marks the entry for
    // reading if it may lead to more links.
    const bool right = Side == sdRight;
    if (!plainRelativePath(RelativePath)) {
        WriteLog("Ignoring link: " + Loggable::PathA(RelativePath));
        return;
    }
    const qsizetype slash = RelativePath.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : QChar(PathDelim) + RelativePath.left(slash);
    const QString name = RelativePath.mid(slash + 1);
    const QString base = stripTrailingDelims(right ? CurrentRightBase : CurrentLeftBase);
    // Items outside the folder selection are dropped before an entry exists for them, so they
    // reach neither the list nor the counters. A flat right side is exempt from this test.
    if (LateSelection && !(right && FlatRightSide) &&
        FolderSelectionState(Krutils::NormalizePath(base + folder), name, IsFolder,
                             right && !KeepRightPathsForSelection()) < 1)
        return;

    std::int32_t index = IndexOfEntry(folder, name);
    const bool isNew = index < 0;
    if (RunLogOn)
        WriteLog(Standard::TimeText() + " Late adding  : " + Loggable::PathA(RelativePath) +
                 " (new=" + tf(isNew) + ",isHTML/isFolder=" + tf(AnalyseHtml) + "/" + tf(IsFolder) + ")");
    if (isNew) {
        auto entry = std::make_unique<TFileListEntry>();
        entry->LeftBase = PackedLeftBase;
        entry->RightBase = PackedRightBase;
        entry->Folder = SysUtilsW::PackWide(folder);
        SyncFileStuff::SetEntryName(*entry, name);
        // Depth is the number of delimiters: 0 for an item directly in the base, 2 for one in
        // "/docs/img".
        entry->Level = std::int32_t(folder.count(QChar(PathDelim)));
        entry->IsSpecial = IsSpecialName(name);
        // The default for an item found on the web side alone is to copy it to the other side. It
        // is decided anew below if the other side turns out to have it.
        entry->Action = right ? cmRightToLeft : cmLeftToRight;
        Counters.MaxDepth = std::max(Counters.MaxDepth, entry->Level);
        // The map keeps a plain pointer to the entry. It stays good when the pointer is moved into
        // FileList and when that list grows, because the entry itself does not move. Only entries
        // created here are in the map.
        LateEntriesByPath.insert(lateKey(entry->Folder, entry->Name), entry.get());
        FileList.push_back(std::move(entry));
        index = std::int32_t(FileList.size() - 1);
        ++EntryCount;
        ++Counters.EntriesAdded;
        LateEntriesAdded = true;
    }
    TFileListEntry& e = *FileList[std::size_t(index)];
    bool& exists = right ? e.Rexists : e.Lexists;
    // A further link to an item already known on this side changes nothing, so many links to one
    // page give one count and one reading.
    if (exists) return;
    const bool otherExists = right ? e.Lexists : e.Rexists;
    exists = true;
    (right ? e.RightPresent : e.LeftPresent) = true;
    (right ? e.TimeRight : e.TimeLeft) = Time > 100 ? Krutils::LocalDateTimeToFileTime(Time) : 0;
    (right ? e.SizeRight : e.SizeLeft) = IsFolder ? 0 : Size;
    (right ? e.IsFolderRight : e.IsFolderLeft) = IsFolder;
    // Until the other side is known, it is given the same kind, so that both halves do not
    // disagree about file or folder.
    if (!otherExists) (right ? e.IsFolderLeft : e.IsFolderRight) = IsFolder;
    if (IsFolder)
        ++(right ? Counters.RightFolders : Counters.LeftFolders);
    else
        ++(right ? Counters.RightFiles : Counters.LeftFiles);

    if (!otherExists) {
        // The other side was not read where the link pointed: its disk
        // tells whether the item is there.
        const QString other = stripTrailingDelims(right ? CurrentLeftBase : CurrentRightBase);
        // Looked at as the scan reaches that side: from its base, never
        // through a link on the way.
        platform::PinnedPath held;
        platform::HeldName at;
        // For an empty or remote base the name stays invalid, and the entry remains one-sided.
        if (!other.isEmpty() && !Krutils::IsRemoteURL(other))
            at = SyncProfilePrep::HeldNameBelowBase(
                held, other, Krutils::NormalizePath(other + folder + QChar(PathDelim) + name),
                FollowJunctionPoints);
        platform::FileInfo info;
        // The other side's counters are deliberately not raised here; TakenByLateEntry relies on
        // this when the scan meets the item later.
        if (at.isValid() && platform::statAt(at, info)) {
            (right ? e.Lexists : e.Rexists) = true;
            (right ? e.LeftPresent : e.RightPresent) = true;
            (right ? e.IsFolderLeft : e.IsFolderRight) = info.isDirectory();
            (right ? e.SizeLeft : e.SizeRight) = info.isDirectory() ? 0 : info.size;
            (right ? e.TimeLeft : e.TimeRight) = info.lastWriteTime;
            (right ? e.AttrLeft : e.AttrRight) = info.attributes;
        }
    }
    // Present on both sides now: decided like any pair, whatever the other
    // side alone had made of it.
    if (right ? e.Lexists : e.Rexists) {
        e.Action = cmUndetermined;
        CompareEntry(e);
    }
    // Comes after the comparison, so a special name ends with no action whatever CompareEntry
    // found. FirstAction is copied last to hold this final decision.
    if (e.IsSpecial) e.Action = cmNot;
    e.FirstAction = e.Action;
    if (IsFolder || AnalyseHtml) {
        // The mark and the counter go up together, as the loop in ProcessLateAddedFiles runs on
        // the counter and looks for the mark.
        e.LateProcessing = true;
        ++Counters.LateEntryCount;
    }
}

// True means the listed item already has its entry in the list, which is completed here if this
// side was still empty. False means no late entry has this folder and name.
bool tSyncProfilePrep::TakenByLateEntry(bool Right, const QByteArray& PackedFolder,
                                        const SyncProfilePrep::TListedItem& Item) {
    const auto it =
        LateEntriesByPath.constFind(lateKey(PackedFolder, SysUtilsW::PackWide(Item.FindData.cFileName)));
    if (it == LateEntriesByPath.cend()) return false;
    TFileListEntry& e = **it;
    // This side is the web side when Right equals RightIsHttp: with the web on the left,
    // RightIsHttp is false and so is Right while the left side is read. Only then is one count
    // taken back, from folders or files according to the listed item.
    if (Right ? e.Rexists : e.Lexists) {
        // The late entry counted the web side's item already; the other
        // side's was looked at, not counted.
        if (Right == RightIsHttp)
            --(Item.IsFolder() ? (Right ? Counters.RightFolders : Counters.LeftFolders)
                               : (Right ? Counters.RightFiles : Counters.LeftFiles));
        return true;
    }
    (Right ? e.Rexists : e.Lexists) = true;
    (Right ? e.RightPresent : e.LeftPresent) = true;
    (Right ? e.IsFolderRight : e.IsFolderLeft) = Item.IsFolder();
    (Right ? e.SizeRight : e.SizeLeft) = Item.IsFolder() ? 0 : Item.Size();
    (Right ? e.TimeRight : e.TimeLeft) = Item.FindData.ftLastWriteTime;
    (Right ? e.AttrRight : e.AttrLeft) = Item.FindData.dwFileAttributes;
    // Both halves are filled now, so the one-way action set when the link was found no longer
    // holds and the pair is compared.
    if (Right ? e.Lexists : e.Rexists) {
        e.Action = cmUndetermined;
        CompareEntry(e);
    }
    if (e.IsSpecial) e.Action = cmNot;
    e.FirstAction = e.Action;
    return true;
}

// Keeps at most 100 names plus one closing "etc."; at 101 items neither branch applies and the
// list stops growing. The counters still rise on each call, repeated names included, so they can
// be far above the number of names kept.
void tSyncProfilePrep::NoteFilteredItem(const QString& Name, bool CheckExisting) {
    if (!(CheckExisting && SkippedItems.contains(Name))) {
        if (SkippedItems.size() < 100)
            SkippedItems.append(Name);
        else if (SkippedItems.size() == 100)
            SkippedItems.append(QStringLiteral("etc."));
    }
    ++Counters.SkippedItems;
    ++Counters.SkippedTotal;
}

// Works through the marked entries by reading each one's folder or page, which may bring in
// further entries through AddLateEntry, until none is left or the user stops.
void tSyncProfilePrep::ProcessLateAddedFiles() {
    WriteLogText("\r\n\r\n---- PROCESSING OF FILES ADDED LATE ----\r\n");
    const bool threadMode = SyncProfileBaseClass::ThreadMode;
    if (!threadMode && Progress::FProgress) TFProgress::SetCancelCaption(Progress::FProgress, "Rest überspringen");
    while (Counters.LateEntryCount > 0) {
        bool found = false, stop = false;
        // Reading an entry may append further ones: they are met in this
        // same pass.
        for (std::size_t i = 0; i < FileList.size() && !stop; ++i) {
            TFileListEntry& e = *FileList[i];
            if (!e.LateProcessing) continue;
            found = true;
            // Cleared before the reading, so an entry whose reading fails is not tried again
            // endlessly.
            e.LateProcessing = false;
            --Counters.LateEntryCount;
            const TFProgress* window = Progress::FProgress;
            if (IsAborted() || (!threadMode && window && window->Skipped.load() != 0)) {
                stop = true;
                break;
            }
            // Both sides are looked at, as an entry may exist on two HTTP sides; the side's own
            // flag and back-end decide whether there is anything to read.
            for (const TSide side : {sdLeft, sdRight}) {
                const bool marked = side == sdLeft ? LateEntriesLeft : LateEntriesRight;
                if (!marked) continue;
                const bool folder = side == sdLeft ? e.IsFolderLeft : e.IsFolderRight;
                TdmCIShttp* http = httpBackEnd(side == sdLeft ? LeftTraverser.get() : RightTraverser.get());
                // A page is analysed only while the walk parses all pages.
                if (!http || (!folder && !http->ListProgress().ParseHTML)) continue;
                lateReadFolder(side, e);
            }
        }
        // If the counter is above zero but no entry is marked, another pass would find nothing
        // either, and without this exit the loop would not end.
        if (!found || stop) break;
    }
    // Done for each HTTP side after a stop as well, so the back-end learns in every case that the
    // late phase is over.
    for (KrFolderTraverse::tKrFolderTraverse* t : {LeftTraverser.get(), RightTraverser.get()})
        if (TdmCIShttp* http = httpBackEnd(t)) http->EndLateEntries();
    // A stop leaves entries unread; their count is cleared with it.
    Counters.LateEntryCount = 0;
}

// Fills in the web half of an entry, using the local half as a guide: either it is assumed to
// exist, or the server is asked. If the server does not confirm it, the entry stays as it was.
void tSyncProfilePrep::completeHttpEntry(TFileListEntry& Entry, TSide HttpSide, const QString& HttpFolder) {
    TFileListEntry& e = Entry;
    const QString name = SysUtilsW::UnpackWide(e.Name);
    if (!HtmlParseAll || name == QLatin1String("$index.html")) return;
    const bool left = HttpSide == sdLeft;
    // Kind and attributes are copied from the other half, as the web supplies neither here. With
    // both halves present the entry needs no action.
    const auto present = [&](FileTime64 Time, std::int64_t Size) {
        (left ? e.Lexists : e.Rexists) = true;
        (left ? e.TimeLeft : e.TimeRight) = Time;
        (left ? e.SizeLeft : e.SizeRight) = Size;
        (left ? e.AttrLeft : e.AttrRight) = left ? e.AttrRight : e.AttrLeft;
        (left ? e.IsFolderLeft : e.IsFolderRight) = left ? e.IsFolderRight : e.IsFolderLeft;
        e.Action = cmNot;
    };
    if (HtmlAssumeLocalFilesExist) {
        // Time and size come from the local half too, so the pair looks equal without a request.
        // The late mark then has the item read afterwards for the links it may hold.
        present(left ? e.TimeRight : e.TimeLeft, left ? e.SizeRight : e.SizeLeft);
        e.LateProcessing = true;
        ++Counters.LateEntryCount;
        return;
    }
    const TFProgress* window = Progress::FProgress;
    // After a cancel no further request is sent for the remaining entries.
    if (!SyncProfileBaseClass::ThreadMode && window && window->Cancelled.load() != 0) return;
    auto* remote = dynamic_cast<tKrFTPFolderTraverse*>(left ? LeftTraverser.get() : RightTraverser.get());
    TdmCIShttp* http = httpBackEnd(remote);
    // This check covers remote too: httpBackEnd gives null for a null traverser, so a back-end
    // found here means remote can be used below.
    if (!http) return;
    std::int64_t size = -1;
    TDateTime date = 0;
    // Taken from the local half, the only one that knows yet whether this is a folder.
    const bool folder = left ? e.IsFolderRight : e.IsFolderLeft;
    if (http->QueryFileInfo(remote->ToRemotePath(HttpFolder) + u'/' + name, size, date, folder))
        present(date > 100 ? Krutils::LocalDateTimeToFileTime(date) : 0, size);
}

// Has the back-end read one entry again: a folder is entered and listed, a page is read from
// within its own folder. The finds do not come back as a result but as late entries through the
// attached host.
void tSyncProfilePrep::lateReadFolder(TSide Side, const TFileListEntry& Entry) {
    auto* remote = dynamic_cast<tKrFTPFolderTraverse*>(Side == sdLeft ? LeftTraverser.get()
                                                                       : RightTraverser.get());
    TdmCIShttp* http = httpBackEnd(remote);
    if (!http) return;
    const QString folder = SyncFileStuff::GetEntryFolderW(Entry);
    const QString name = SysUtilsW::UnpackWide(Entry.Name);
    const bool isFolder = Side == sdLeft ? Entry.IsFolderLeft : Entry.IsFolderRight;
    const QString base = remote->ToRemotePath(Side == sdLeft ? CurrentLeftBase : CurrentRightBase);
    // Window output is left out in thread mode. The list window is preferred, and the general
    // progress text serves when there is none.
    if (!SyncProfileBaseClass::ThreadMode && Progress::FProgress) {
        const QString shown = Loggable::Path(folder + QChar(PathDelim) + name);
        if (TFListProgress* list = ListProgress::Current())
            list->SetPath(shown);
        else
            TFProgress::SetText(Progress::FProgress, shown, true);
    }
    try {
        if (isFolder) {
            http->FTPChangeDirectory(Krutils::NormalizePath(base + folder + QChar(PathDelim) + name));
            http->PrefetchListings(QByteArray(), false, true);
        } else {
            // For a page the directory is its parent, and the name goes along as encoded bytes;
            // for a folder the name given is empty, meaning the directory itself.
            http->FTPChangeDirectory(Krutils::NormalizePath(base + folder));
            http->PrefetchListings(platform::encodeFileName(name), false, true);
        }
    } catch (const std::exception& e) {
        // Logged and not passed on, so one unreachable page or folder does not end the pass over
        // the remaining entries.
        WriteLog("FEHLER " + RemoteErrors::MessageOf(e).toUtf8() + " for " +
                 Loggable::PathA(folder + QChar(PathDelim) + name));
    }
}
