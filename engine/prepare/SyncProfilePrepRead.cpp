// Reading one folder of one side: the traverser's listing, decoded (the
// suffixes this program writes into destination names), renamed by the
// side's replacement rule, filtered by masks and the base-folder selection,
// with the on-disk names that decode to one name merged into one item, and
// sorted in the listing order.
#include "base/KrSort.h"
#include "base/KrutilsFiles.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/Standard.h"
#include "base/SysUtilsW.h"
#include "engine/prepare/FolderScan.h"
#include "engine/prepare/ListingCache.h"
#include "engine/prepare/TemporaryNames.h"
#include "kit/Progress.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "engine/prepare/HeldBelowBase.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"
#include "profile/EntryFlags.h"
#include "profile/LoggablePath.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncFileStuffNames.h"
#include "profile/SyncFileStuffRunContext.h"

#include <QSet>

#include <algorithm>

using namespace SyncProfilePrep;
using SysUtilsW::TSearchRecW;
using SysUtilsW::Win32FindDataW;

namespace SyncProfilePrep {

bool FolderIdOf(const QString& Path, TFolderId& Id) {
    // Only its identity is read, of what the path leads to through links:
    // a followed link that leads back up is what this tells.
    platform::PinnedPath folder;
    platform::FileInfo info;
    if (!folder.openTarget(Path) || !folder.status(info)) return false;
    if (!info.isDirectory()) {
        platform::setLastError(platform::ERROR_DIRECTORY);
        return false;
    }
    Id = {info.device, info.inode};
    return true;
}

std::vector<TFolderId> FolderAndAncestors(const QString& Path) {
    std::vector<TFolderId> ids;
    QString path = Path;
    TFolderId id;
    // ".." goes up the folders the path really lies in, links resolved.
    while (FolderIdOf(path, id) && std::find(ids.begin(), ids.end(), id) == ids.end() && ids.size() < 4096) {
        ids.push_back(id);
        path += QStringLiteral("/..");
    }
    return ids;
}

QString ListingPattern(const tSyncProfilePrep& Prep, const QString& Folder, bool RightSide) {
    return Krutils::NormalizePath(
        Prep.GetRealPath(Folder, true, Krutils::IsRemoteURL(Folder), RightSide ? sdRight : sdLeft, false) +
        QStringLiteral("/*"));
}

std::int32_t ListingAttributes(const tSyncProfilePrep& Prep, const TTraverseArgs& Args, bool RightSide) {
    // Without subfolders (or into a flat right side) folders are not listed.
    return !Args.IncludeSubfolders || (RightSide && Prep.FlatRightSide) ? 0x27 : 0x37;
}

void ReadRawFolder(KrFolderTraverse::tKrFolderTraverse& Traverser, const QString& Pattern, std::int32_t Attr,
                   bool ForceListing, TRawFolder& Out) {
    Out = TRawFolder();
    // The scan reads the find data only.
    Traverser.ListDosTimes = false;
    TSearchRecW rec;
    Out.FirstCode = Traverser.FindFirst(Pattern, Attr, 1, 2, ForceListing, false, rec);
    Out.FromCache = Traverser.ServedFromCache;
    Out.RefusedNames = Traverser.RefusedNames;
    if (Out.FirstCode != 0) {
        Out.ErrorText = Traverser.LastErrorText;
        return;
    }
    int code = 0;
    while (code == 0) {
        TSearchRecW& item = Out.Items.emplace_back();
        item.Name = rec.Name;
        item.Attr = rec.Attr;
        item.Size = rec.Size;
        item.FindData = rec.FindData;
        code = Traverser.FindNext(rec);
    }
    Out.EndCode = code;
    Traverser.FindClose(rec);
}

void PumpUnlessThreadMode() {
    if (!SyncProfileBaseClass::ThreadMode) Progress::CallPumpHook();
}

int CompareNames(const QString& A, const QString& B) {
    return SyncFileStuff::CurrentRunContext().CaseSensitiveNames ? SysUtilsW::WideCompareStrStrict(A, B)
                                                                 : SysUtilsW::WideCompareTextStrict(A, B);
}

} // namespace SyncProfilePrep

namespace {

using EntryFlags::AttrCryptSizeDecoded;
using EntryFlags::AttrShortNameAlias;
using EntryFlags::AttrZipSizeDecoded;

constexpr std::uint32_t AttrDirectory = 0x10;
constexpr std::uint32_t AttrReparsePoint = 0x400;

QByteArray yesNo(bool Value) {
    return Value ? "TRUE" : "FALSE";
}

// The text of a Windows error code on one line.
QString errorLine(std::uint32_t Code) {
    return QString::fromUtf8(SyncFileStuff::WindowsErrorText(Code).trimmed());
}

// A name read from a listing that must not be joined to its folder.
bool refusedName(const QString& Name) {
    return Name.isEmpty() || Name.contains(QChar(PathDelim)) || Name.contains(QChar(0));
}

// The name as the alternate-name list keeps it: the on-disk name the
// decoders took it from.
QString encodedName(const TListedItem& Item, QChar Delimiter) {
    const Win32FindDataW& f = Item.FindData;
    const std::int64_t size = Item.Size();
    return SyncFileStuff::EncodeDestinationName(f.cFileName, f.dwFileAttributes >> 16, Item.Marker, size,
                                                f.ftLastWriteTime, Delimiter, size);
}

void addName(QStringList& List, const QString& Name) {
    if (Name.isEmpty()) return;
    const auto at = std::lower_bound(List.begin(), List.end(), Name);
    if (at == List.end() || *at != Name) List.insert(at, Name);
}

void addAlt(TListedItem& Target, TListedItem& Source, QChar Delimiter) {
    if (!Target.AltNames) {
        Target.AltNames = std::make_unique<QStringList>();
        if (&Target != &Source) addName(*Target.AltNames, encodedName(Target, Delimiter));
    }
    addName(*Target.AltNames, encodedName(Source, Delimiter));
    if (&Target != &Source && Source.AltNames) {
        for (const QString& n : *Source.AltNames)
            addName(*Target.AltNames, n);
        Source.AltNames.reset();
    }
}

void repl(TListedItem& Target, TListedItem& Source, QChar Delimiter) {
    if (Source.AltNames) {
        if (Target.AltNames) {
            for (const QString& n : *Source.AltNames)
                addName(*Target.AltNames, n);
            Source.AltNames.reset();
        } else {
            Target.AltNames = std::move(Source.AltNames);
        }
    }
    addAlt(Target, Target, Delimiter);
    addAlt(Target, Source, Delimiter);
    Target.FindData = Source.FindData;
    Target.Marker = Source.Marker;
}

// Of two items with one decoded name the newer supplies the data; the kept
// item carries the on-disk names of both.
void pick(TListedItem& Target, TListedItem& Source, QChar Delimiter) {
    const Win32FindDataW& t = Target.FindData;
    const Win32FindDataW& s = Source.FindData;
    int order = SyncFileStuff::CompareFileTimes(t.ftLastWriteTime, s.ftLastWriteTime, true);
    // A decoded stamp moved the on-disk time to the last-access time.
    if (order == 0) order = SyncFileStuff::CompareFileTimes(t.ftLastAccessTime, s.ftLastAccessTime, true);
    if (order == 0) {
        if (t.dwFileAttributes & AttrCryptSizeDecoded)
            order = 1;
        else if (s.dwFileAttributes & AttrCryptSizeDecoded)
            order = -1;
    }
    if (order < 0)
        repl(Target, Source, Delimiter);
    else
        addAlt(Target, Source, Delimiter);
}

// A name shaped like a generated 8.3 alias ("PROGRA~1.TXT") is kept with
// U+0001 in front, which the entry's name accessors leave out.
void markShortNameAlias(TSearchRecW& Item) {
    Win32FindDataW& f = Item.FindData;
    if (f.cFileName.startsWith(QChar(1)) || (f.dwFileAttributes & AttrDirectory) ||
        (f.dwFileAttributes & AttrShortNameAlias))
        return;
    const QString& n = Item.Name;
    if (n.size() > 12) return;
    const qsizetype tilde = n.indexOf(QLatin1Char('~'));
    const qsizetype dot = n.indexOf(QLatin1Char('.'));
    if (tilde < 0 || dot < 0 || dot > 8 || dot < tilde + 2) return;
    const QChar digit = n.at(tilde + 1);
    if (digit < QLatin1Char('0') || digit > QLatin1Char('9')) return;
    f.cFileName = QChar(1) + Item.Name;
    f.dwFileAttributes |= AttrShortNameAlias;
}

// A followed link (Item, listed in Folder) takes the status of what it
// points to; false when that cannot be read. The profile follows links on
// purpose: the folder is held as the listing reached it, through links, and
// the link is opened from it.
bool followLink(const QString& Folder, TSearchRecW& Item) {
    platform::PinnedPath folder;
    if (!folder.openTarget(Folder)) return false;
    platform::OpenOptions o;
    o.allowDirectory = true;
    platform::FileInfo info;
    const int fd = platform::openFileAt(platform::heldChild(folder, Item.Name), o, &info);
    if (fd < 0) return false;
    platform::closeFile(fd);
    Win32FindDataW& f = Item.FindData;
    const std::uint32_t kind = info.isDirectory() ? AttrDirectory : 0x20u;
    f.dwFileAttributes = (f.dwFileAttributes & ~(AttrDirectory | 0x20u)) | kind;
    f.ftCreationTime = info.creationTime;
    f.ftLastAccessTime = info.lastAccessTime;
    f.ftLastWriteTime = info.lastWriteTime;
    f.nFileSizeHigh = std::uint32_t(std::uint64_t(info.size) >> 32);
    f.nFileSizeLow = std::uint32_t(std::uint64_t(info.size));
    Item.Attr = std::int32_t(f.dwFileAttributes);
    Item.Size = info.size;
    return true;
}

// Whether a file stands at Path below the local Base, looked at (or, with
// Open, opened for reading) through its folder held from Base: a level that
// became a link since the scan hides the file as a missing one would.
bool fileBelowBase(const QString& Base, const QString& Path, bool FollowLinks, bool Open) {
    platform::PinnedPath held;
    const platform::HeldName at = SyncProfilePrep::HeldNameBelowBase(held, Base, Path, FollowLinks);
    if (!at.isValid()) return false;
    if (Open) {
        platform::OpenOptions o;
        o.access = platform::Access::Read;
        o.noFollow = !FollowLinks;
        const int fd = platform::openFileAt(at, o);
        if (fd < 0) return false;
        platform::closeFile(fd);
        return true;
    }
    platform::FileInfo info;
    const bool found = FollowLinks ? platform::statTargetAt(at, info) : platform::statAt(at, info);
    return found && !info.isDirectory();
}

} // namespace

std::int32_t tSyncProfilePrep::FindThem(TListing& Listing, const QString& Folder, bool RightSide,
                                        std::int32_t& FolderCounter, std::int32_t& FileCounter, bool UseCache,
                                        KrFolderTraverse::tKrFolderTraverse& Traverser, TTraverseCall& Call,
                                        TRawFolder* Raw) {
    const TTraverseArgs& args = Call.Args;
    const bool trace = LogList.load() && RunLogOn;
    const auto listTrace = [&](const QByteArray& Line) {
        if (trace) WriteLog(Standard::TimeText() + Line);
    };
    SetCheckpoint("FindThem");
    Call.ListingError = false;
    Traverser.CacheAllowed = UseCache;
    Call.FromCache = false;
    Listing.Clear();
    // A right folder that an earlier scheduled run of this program kept is
    // not read again; one that was not kept is, and is kept at the end of
    // its folder's merge.
    if (RightSide) Call.CacheKey.clear();
    if (RightSide && ListingCacheApplies(*this, args.VerificationPass)) {
        const QString key = TListingCache::Key(ProfileName, Folder);
        bool skipped = false;
        std::int32_t files = 0, folders = 0;
        if (TListingCache::Program().Find(key, Listing, skipped, files, folders)) {
            // Added to what this folder skipped so far, never replacing it:
            // a skip on the left must still hold back deletions.
            Call.SomethingSkipped = Call.SomethingSkipped || skipped;
            FolderCounter += folders;
            FileCounter += files;
            Call.FromCache = true;
            return std::int32_t(Listing.Count());
        }
        Call.CacheKey = key;
    }
    std::int32_t added = 0;
    const bool flat = RightSide && FlatRightSide;
    const bool remote = Krutils::IsRemoteURL(Folder);
    const QChar delimiter = Traverser.PathDelimiter();

    SetCheckpoint("FindTh-A");
    if (args.RelativePath.isEmpty() && !PreparedFileMasks.trimmed().isEmpty() &&
        PreparedFileMasks.trimmed() != QLatin1String("*"))
        Traverser.PrefetchListings(PreparedFileMasks.toLatin1(), true, false);

    TRawFolder own;
    if (!Raw) {
        ReadRawFolder(Traverser, ListingPattern(*this, Folder, RightSide),
                      ListingAttributes(*this, args, RightSide), args.RelativePath.isEmpty(), own);
        Raw = &own;
    }
    Call.ResultCode = Raw->FirstCode;
    if (trace)
        listTrace(" FindFirst(" + Loggable::PathA(Krutils::NormalizePath(Folder + QStringLiteral("/*"))) +
                  ")=" + QByteArray::number(Raw->FirstCode));

    SetCheckpoint("FindTh-B");
    int code = Raw->FirstCode == 123 ? 18 : Raw->FirstCode;
    bool decodedAny = false;
    if (code == 2 || code == 3) {
        // A folder that its parent listed a moment ago and that is gone now
        // is not empty: it vanished during the scan, or its server will not
        // enter a folder that it lists. Only a remote base folder may be
        // missing (it is made when something is copied into it), and a web
        // page may link to pages that are not there.
        const bool listed = !args.RelativePath.isEmpty() && (RightSide ? args.ScanRight : args.ScanLeft) &&
                            !Traverser.IsHttpSource();
        if (!remote || listed) {
            QString line = Loggable::Path(Folder) + QStringLiteral(": ") + errorLine(code);
            if (remote && !Raw->ErrorText.isEmpty())
                line += QLatin1Char(' ') + Loggable::Path(QString::fromUtf8(Raw->ErrorText));
            InaccessiblePaths.append(line);
            Call.ListingError = true;
            return 0;
        }
    } else if (code == 55) {
        LastResult = "Fehler bei Zugriff auf " + Loggable::PathA(Folder) + ": " +
                     SyncFileStuff::WindowsErrorText(std::uint32_t(code)).trimmed();
        ErrorOccurred = true;
        if (!IsUnattendedRun()) {
            Krutils::ShowWarning(LastResult);
            ErrorShown = true;
        }
        BuildFailed = true;
        FailureRecorded = true;
    } else if (code != 0 && code != 18) {
        QString line = Loggable::Path(Folder) + QStringLiteral(": ") + errorLine(std::uint32_t(code));
        if (!Raw->ErrorText.isEmpty())
            line += QLatin1Char(' ') + Loggable::Path(QString::fromUtf8(Raw->ErrorText));
        InaccessiblePaths.append(line);
        Call.ListingError = true;
        return 0;
    } else if (code == 0) {
        if (Traverser.SizeUnit > SizeGranularity) SizeGranularity = Traverser.SizeUnit;
        const bool decode = !DoNotDemangle && !NoDemangle.load();
        const QString& rule = RightSide ? RightReplaceRule : LeftReplaceRule;
        const bool folderMasks = !PreparedFolderMasks.isEmpty();
        const bool mapSelection = RightSide && !KeepRightPathsForSelection();
        // Only masks that name folders look at the item's path below the base.
        const auto namesPath = [](const QString& Masks) {
            return Masks.contains(QLatin1Char('/')) || Masks.contains(QLatin1Char('\\'));
        };
        const bool pathMasks =
            namesPath(PreparedFileMasks) || namesPath(PreparedExcludeMasks) || namesPath(PreparedFolderMasks);
        std::int64_t& filteredFiles = RightSide ? Counters.FilteredRightFiles : Counters.FilteredLeftFiles;
        std::int64_t& filteredFolders =
            RightSide ? Counters.FilteredRightFolders : Counters.FilteredLeftFolders;
        TListedItem* previous = nullptr;
        for (std::size_t i = 0; i < Raw->Items.size(); ++i) {
            if (i % 250 == 0) PumpUnlessThreadMode();
            TSearchRecW& rec = Raw->Items[i];
            if (rec.Name == QLatin1String(".") || rec.Name == QLatin1String("..")) continue;
            // A copy's new version (or what a killed copy left) is no file of
            // the side's; a user's file of a like name is.
            if (!(rec.Attr & AttrDirectory) && TemporaryNames::IsTemporaryName(rec.Name)) continue;
            const bool link = rec.Attr & AttrReparsePoint;
            if (link && !FollowJunctionPoints) {
                // Not entered, but the other side must not write where it stands.
                Listing.PassedLinks.append(rec.Name);
                continue;
            }
            const bool isFolderListed = rec.Attr & AttrDirectory;
            if (isFolderListed)
                ++FolderCounter;
            else
                ++FileCounter;
            // Nothing is ever joined outside its folder.
            if (refusedName(rec.Name)) {
                InaccessiblePaths.append(Loggable::Path(Folder) + QStringLiteral(": ") + errorLine(123) +
                                         QStringLiteral(" \"") + Loggable::Path(rec.Name) + QLatin1Char('"'));
                ++(isFolderListed ? filteredFolders : filteredFiles);
                Call.SomethingSkipped = true;
                continue;
            }
            if (link) {
                const QString target = Krutils::JoinChildName(Folder, rec.Name);
                if (!followLink(Folder, rec)) {
                    InaccessiblePaths.append(Loggable::Path(target) + QStringLiteral(": ") +
                                             errorLine(platform::lastError()));
                    ++(isFolderListed ? filteredFolders : filteredFiles);
                    Call.SomethingSkipped = true;
                    continue;
                }
            }
            const bool isFolder = rec.Attr & AttrDirectory;
            std::uint32_t marker = 0;
            bool filtered = false, deselected = false, placeholder = false, add = false, merged = false;

            SetCheckpoint("FindThB1");
            if (decode) {
                bool decoded = SyncFileStuff::DecodeSizeSuffix(rec, placeholder, marker, RightSide);
                if (RightSide || decoded) {
                    if (SyncFileStuff::DecodeTimestampSuffix(rec, false)) {
                        // The stamp stood before anything else decoded.
                        if (!decoded) marker |= EntryFlags::StampAfterCrypt;
                        decoded = true;
                    }
                }
                if (Traverser.VmsSyntax && SyncFileStuff::DecodeVersionNumber(rec, marker)) decoded = true;
                if (RightSide) {
                    if (SyncFileStuff::DecodeCryptSuffix(rec)) decoded = true;
                    if (SyncFileStuff::DecodeSizeSuffix(rec, placeholder, marker, true)) decoded = true;
                    if (SyncFileStuff::DecodeTimestampSuffix(rec, false)) decoded = true;
                }
                decodedAny = decodedAny || decoded;
            }
            if (!rule.isEmpty()) SyncFileStuff::ApplyNameReplacement(rec, rule, RightSide, marker);

            if (placeholder) {
                SetCheckpoint("FindThB2");
                filtered = true;
                if (args.VerificationPass) marker = EntryFlags::MarkEmptyZip;
            } else {
                SetCheckpoint("FindThB3");
                bool excluded = false;
                // A listed name holds no separator: the joined path is normal.
                const QString relative =
                    pathMasks ? args.RelativePath + QChar(PathDelim) + rec.Name : QString();
                bool matches = MatchesFileMasks(rec.Name, relative, &excluded, isFolder);
                if (folderMasks) {
                    if (isFolder)
                        matches = matches || (!excluded && (FolderMasksWholeTree || !args.FolderUnmatched));
                    else
                        matches = matches && !args.FolderUnmatched;
                }
                if (trace)
                    listTrace(" " + Loggable::PathA(rec.Name) + ": itMatches=" + yesNo(matches) + ", isDir=" +
                              yesNo(isFolder) + ", FolderMasks=\"" + FolderMasks.toUtf8() + "\"");
                if (matches) {
                    if (args.OnlySelected && !flat &&
                        FolderSelectionState(Folder, rec.Name, isFolder, mapSelection) < 1) {
                        deselected = true;
                        if (trace) listTrace(" " + Loggable::PathA(rec.Name) + ": deselected.");
                        if (args.VerificationPass) marker = EntryFlags::MarkDeselected;
                    }
                    if (!deselected) {
                        SetCheckpoint("FindThB4");
                        if (previous && previous->FindData.cFileName == rec.FindData.cFileName) {
                            SetCheckpoint("FindThB5");
                            markShortNameAlias(rec);
                            TListedItem source;
                            source.FindData = rec.FindData;
                            source.Marker = marker;
                            pick(*previous, source, delimiter);
                            SetCheckpoint("FindThB6");
                            merged = true;
                        } else {
                            add = true;
                        }
                    }
                } else {
                    filtered = true;
                    if (trace) listTrace(" " + Loggable::PathA(rec.Name) + ": filtered.");
                    if (args.VerificationPass) marker = EntryFlags::MarkFilteredByMask;
                }
            }

            SetCheckpoint("FindTh-C");
            if (add || (args.VerificationPass && !merged)) {
                SetCheckpoint("FindThC1");
                if (trace) listTrace(" " + Loggable::PathA(rec.Name) + ": added.");
                markShortNameAlias(rec);
                SetCheckpoint("FindThC2");
                ++added;
                SetCheckpoint("FindThC3");
                TListedItem* item = Listing.Add();
                item->FindData = rec.FindData;
                item->Marker = marker;
                SetCheckpoint("FindThC4");
                previous = item;
            } else {
                if (trace) listTrace(" " + Loggable::PathA(rec.Name) + ": skipped.");
            }
            SetCheckpoint("FindTh-D");
            if (filtered || deselected) Call.SomethingSkipped = true;
            if (filtered && !args.VerificationPass) ++(isFolder ? filteredFolders : filteredFiles);
            SetCheckpoint("FindThEw");
        }
        SetCheckpoint("FindTh-F");
        code = Raw->EndCode == 123 ? 18 : Raw->EndCode;
        if (code != 18) {
            // What was read before the failure is not the folder's content.
            InaccessiblePaths.append(Loggable::Path(Folder) + QStringLiteral(": ") +
                                     errorLine(std::uint32_t(code)));
            Call.ListingError = true;
            Listing.Clear();
            return 0;
        }
        SetCheckpoint("FindTh-G");
    }

    SetCheckpoint("FindTh-H");
    // Names the side holds but no local name may stand for are left out, and
    // the folder is not read in full.
    for (const QString& name : std::as_const(Raw->RefusedNames)) {
        InaccessiblePaths.append(Loggable::Path(Folder) + QStringLiteral(": ") + errorLine(123) +
                                 QStringLiteral(" \"") + Loggable::Path(name) + QLatin1Char('"'));
        Call.SomethingSkipped = true;
    }
    const auto compare = [](const TListedItem* A, const TListedItem* B) {
        return SyncFileStuff::CompareFindItems(A->FindData, B->FindData);
    };
    {
        // One folder sorts in a moment: a cancel already given stops it, a
        // later one is seen right after it.
        const TFProgress* window = Progress::FProgress;
        const bool cancel =
            SyncProfileBaseClass::ThreadMode ? AbortFlag != 0 : window && window->Cancelled.load() != 0;
        KrSort::SortList(&Listing.Items, compare, !SyncProfileBaseClass::ThreadMode, &cancel);
    }
    if (BuildFailed || IsAborted()) return 0;

    if (decodedAny) NamesDecoded = true;
    SetCheckpoint("FindThI0");
    const bool sideExact = RightSide ? CaseSensitiveRight : CaseSensitiveLeft;
    const bool runExact = SyncFileStuff::CurrentRunContext().CaseSensitiveNames;
    // One decoded name, several records: they merge into the first. Names
    // that differ only in case are one name only on a side that ignores
    // case; on a side that tells them apart they stay.
    if (Listing.Count() > 1) {
        qsizetype kept = 0;
        for (qsizetype i = 1; i < Listing.Items.size();) {
            TListedItem* k = Listing.Items.at(kept);
            TListedItem* r = Listing.Items.at(i);
            const QString& kn = k->FindData.cFileName;
            const QString& rn = r->FindData.cFileName;
            const bool same =
                kn == rn || (decodedAny && !sideExact && kn.compare(rn, Qt::CaseInsensitive) == 0);
            if (same) {
                pick(*k, *r, delimiter);
                r->AltNames.reset();
                Listing.Items.removeAt(i);
                --added;
            } else {
                kept = i;
                ++i;
            }
        }
    }
    // A side that tells case apart against one that does not: names that
    // differ only in case would become one file there.
    if (sideExact && !runExact) {
        for (qsizetype i = 1; i < Listing.Items.size(); ++i) {
            TListedItem* a = Listing.Items.at(i - 1);
            TListedItem* b = Listing.Items.at(i);
            if (SysUtilsW::WideCompareTextStrict(a->FindData.cFileName, b->FindData.cFileName) == 0) {
                a->CaseTwin = b->CaseTwin = true;
                if (Scan) Scan->InListOrder = false;
            }
        }
    }

    if (RightSide && SplitResourceForks && Listing.Count() > 1 && !ResourceForkPrefix.isEmpty()) {
        const QString prefix = ResourceForkPrefix.toUpper();
        QSet<QString> names;
        for (const TListedItem* item : std::as_const(Listing.Items))
            names.insert(item->FindData.cFileName.toUpper());
        for (qsizetype i = Listing.Items.size() - 1; i >= 0; --i) {
            const QString upper = Listing.Items.at(i)->FindData.cFileName.toUpper();
            if (upper.startsWith(prefix) && names.contains(upper.mid(prefix.size()))) {
                Listing.Items.at(i)->AltNames.reset();
                Listing.Items.removeAt(i);
                --added;
            }
        }
    }

    SetCheckpoint("FindTh-J");
    bool& testDone = RightSide ? CaseTestDoneRight : CaseTestDoneLeft;
    if (!testDone && added > 0)
        detectCaseSensitivity(Listing, RightSide ? args.RightBase : args.LeftBase, Folder, RightSide, Traverser);
    if (CaseSensitiveLeft && CaseSensitiveRight) RunContext.CaseSensitiveNames = true;

    SetCheckpoint("FindTh-K");
    SetCheckpoint("FindTh-X");
    if (trace)
        listTrace(" Result: " + QByteArray::number(added) +
                  " RightFilteredFolderCount: " + QByteArray::number(Counters.FilteredRightFolders) +
                  " RightFilteredFileCount: " + QByteArray::number(Counters.FilteredRightFiles) +
                  " LeftFilteredFolderCount: " + QByteArray::number(Counters.FilteredLeftFolders) +
                  " LeftFilteredFileCount: " + QByteArray::number(Counters.FilteredLeftFiles));
    return added;
}

void tSyncProfilePrep::detectCaseSensitivity(TListing& Listing, const QString& Base, const QString& Folder,
                                             bool RightSide, KrFolderTraverse::tKrFolderTraverse& Traverser) {
    bool& sensitive = RightSide ? CaseSensitiveRight : CaseSensitiveLeft;
    bool& detected = RightSide ? CaseDetectedRight : CaseDetectedLeft;
    bool& done = RightSide ? CaseTestDoneRight : CaseTestDoneLeft;
    const QList<TListedItem*>& items = Listing.Items;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Win32FindDataW& f = items.at(i)->FindData;
        if (f.dwFileAttributes & (AttrZipSizeDecoded | AttrCryptSizeDecoded)) continue;
        const QString path = Krutils::NormalizePath(Folder + QChar(PathDelim) + f.cFileName);
        if (Krutils::IsRemoteURL(path) || !fileBelowBase(Base, path, FollowJunctionPoints, false) ||
            (f.dwFileAttributes & AttrDirectory))
            continue;
        const QString upper = f.cFileName.toUpper();
        if ((i + 1 < items.size() && items.at(i + 1)->FindData.cFileName.toUpper() == upper) ||
            (i > 0 && items.at(i - 1)->FindData.cFileName.toUpper() == upper))
            continue;
        QString variant = upper;
        if (variant == f.cFileName) variant = f.cFileName.toLower();
        if (variant == f.cFileName) continue;
        const QString real = GetRealPath(Folder, true, false, RightSide ? sdRight : sdLeft, false);
        Win32FindDataW data;
        SysUtilsW::FindHandleW handle =
            Traverser.FindFirstFileData(Krutils::NormalizePath(real + QChar(PathDelim) + variant), data);
        sensitive = !handle;
        if (handle) {
            Traverser.FindCloseHandle(handle);
        } else {
            detected = true;
            const QString variantPath = Krutils::NormalizePath(Folder + QChar(PathDelim) + variant);
            CaseSensitivityText =
                "Case Sensitivity detected because:\r\nthis file exists: " + Loggable::PathA(path) + " (" +
                yesNo(fileBelowBase(Base, path, FollowJunctionPoints, false)) + ") \r\n" +
                "but not this one: " + Loggable::PathA(variantPath) + " (" +
                yesNo(fileBelowBase(Base, variantPath, FollowJunctionPoints, false)) + ")";
            if (fileBelowBase(Base, variantPath, FollowJunctionPoints, true)) sensitive = false;
            WriteLog(CaseSensitivityText);
        }
        done = true;
        return;
    }
}
