// From the logical path of an entry to the path to open: shadow copies of a
// side's volume, the side's replacement rule, the existence test of a side,
// finding an entry, and translating paths between the two sides and their
// shares.
#include "base/KrSecurityUtils.h"
#include "base/KrutilsFiles.h"
#include "base/KrutilsPaths.h"
#include "base/SysUtilsW.h"
#include "engine/prepare/HeldBelowBase.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"
#include "platform/Volumes.h"
#include "profile/LoggablePath.h"
#include "profile/SyncFileStuffNames.h"
#include "profile/SyncProfileBaseClass.h"

using namespace SyncProfilePrep;

namespace {

// Nearly every path question here comes down to one test, whether a path lies at or below a base
// and what follows it, and the answer is then joined to another base. StartVolumeShadowCopies
// fills the volume and device fields, GetRealPath reads them to redirect a path into the snapshot,
// and FreeVolumeShadowCopies empties them again, after which paths stay live. The side
// translations work on the expanded base paths and fall back on share prefixes, and a path that
// nothing matches comes back unchanged. MapPathToOtherSide builds on them but accepts only results
// inside the other base.
const QChar Sep(PathDelim);

// Remote URLs compare without regard to case, local paths exactly; callers pass the base, so the
// base alone decides the rule.
Qt::CaseSensitivity caseOf(const QString& Path) {
    return Krutils::IsRemoteURL(Path) ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

// Path begins with Base at a path boundary; Rest is what follows (without
// its leading separator).
bool startsWithBase(const QString& Path, const QString& Base, QString& Rest) {
    if (Base.isEmpty()) return false;
    const Qt::CaseSensitivity cs = caseOf(Base);
    if (!Path.startsWith(Base, cs)) return false;
    if (Path.size() == Base.size()) {
        Rest.clear();
        return true;
    }
    // A base such as "/" already ends at a boundary, so the separator test below would look one
    // character too far.
    if (Base.endsWith(Sep)) {
        Rest = Path.mid(Base.size());
        return true;
    }
    // Without this test "/data/ab" would count as lying below "/data/a". Rest is left untouched on
    // failure, so callers may use it only after true.
    if (Path.at(Base.size()) != Sep) return false;
    Rest = Path.mid(Base.size() + 1);
    return true;
}

QString joinRest(const QString& Base, const QString& Rest) {
    if (Rest.isEmpty()) return Base;
    return Krutils::NormalizePath(Base + Sep + Rest);
}

// The folder above Path ("" when there is none).
QString parentOf(const QString& Path) {
    const QString p = Krutils::StripTrailingSlashW(Path);
    const qsizetype cut = p.lastIndexOf(Sep);
    // A separator at index 0 means the parent is the root: "/a" gives "/", while "/" itself and a
    // bare name give an empty string, which ends the climb in translate.
    if (cut <= 0) return cut == 0 && p.size() > 1 ? QString(Sep) : QString();
    if (Krutils::IsRemoteURL(p) && p.mid(cut - 2, 3) == QLatin1String("://")) return QString();
    return p.left(cut);
}

// Climbs both bases in step until the path lies below the left one, so neighbours of the base
// translate too. With From "/l/a" and To "/r/b", "/l/c/x" misses "/l/a", then matches "/l" and
// becomes "/r/c/x". The climb stops when either base runs out of parents.
QString translate(const QString& Path, QString From, QString To, bool ShareFallback,
                  const QString& ShareBase) {
    From = SyncProfileBaseClass::StripUrlCredentials(Krutils::StripTrailingSlashW(From));
    To = Krutils::StripTrailingSlashW(To);
    const QString path = SyncProfileBaseClass::StripUrlCredentials(Path);
    QString rest;
    QString from = From, to = To;
    while (!from.isEmpty()) {
        if (startsWithBase(path, from, rest)) return joinRest(to, rest);
        from = parentOf(from);
        to = parentOf(to);
        if (to.isEmpty()) break;
    }
    // The share prefix stands for the full base, so the rest is joined to the original To and not
    // to the climbed copy.
    if (ShareFallback && !ShareBase.isEmpty() && startsWithBase(path, ShareBase, rest))
        return joinRest(To, rest);
    return Path;
}

} // namespace

// ---- Shadow copies ----

void tSyncProfilePrep::StartVolumeShadowCopies(KrVolumeShadowService::tStatusLabel* Label, bool Left,
                                               bool Right, const std::atomic<bool>* CancelFlag) {
    if (MoveFilesMode != 0) return;
    const auto shadow = [&](bool Side, const QString& Base, QString& Volume, QString& DevicePath,
                            std::unique_ptr<KrVolumeShadowService::tKrVolumeShadowService>& Service) {
        if (!Side || Base.isEmpty() || Krutils::IsRemoteURL(Base)) return;
        // A "drive" is the mount that holds the base.
        platform::MountEntry m;
        if (!platform::mountOf(Base, m)) return;
        const QString drive = m.mountPoint;
        // One snapshot per mount is enough, because GetRealPath tries both volumes whichever side
        // a path belongs to. A repeated call for a mount that already has its shadow also ends
        // here.
        if (drive.isEmpty() || drive == LeftShadowVolume || drive == RightShadowVolume) return;
        Volume = drive;
        Service = std::make_unique<KrVolumeShadowService::tKrVolumeShadowService>();
        ShowStatus(0, 0, 0, QStringLiteral("Creating Shadow For ") + drive, 0, 0);
        if (Service->CreateSnapshot(drive, DevicePath, Label, CancelFlag)) {
            WriteLog("\r\nVolume shadow copying started for " + Loggable::PathA(drive) + ".\r\n");
        } else {
            WriteLog("\r\nCould not use volume shadow copying for " + Loggable::PathA(drive) +
                     ", error: " + Service->LastError);
            // A failed snapshot doesn't stop the run: with the fields empty GetRealPath keeps the
            // live path, and the right side may still try the same mount. The service goes last
            // because its LastError is read for the log above.
            Volume.clear();
            DevicePath.clear();
            Service.reset();
        }
    };
    const QString left = CurrentLeftBase.isEmpty() ? LeftPathExpanded : CurrentLeftBase;
    const QString right = CurrentRightBase.isEmpty() ? RightPathExpanded : CurrentRightBase;
    shadow(Left, left, LeftShadowVolume, LeftShadowPath, LeftShadow);
    shadow(Right, right, RightShadowVolume, RightShadowPath, RightShadow);
}

void tSyncProfilePrep::FreeVolumeShadowCopies() {
    LeftShadow.reset();
    RightShadow.reset();
    LeftShadowVolume.clear();
    LeftShadowPath.clear();
    RightShadowVolume.clear();
    RightShadowPath.clear();
}

// ---- Path to open ----

QString tSyncProfilePrep::GetRealPath(const QString& Path, bool UseShadowCopy, bool IsRemote, TSide Side,
                                      bool WithReplacement) const {
    QString result = Path;
    if (UseShadowCopy) {
        for (const auto& [volume, device] : {std::pair{&LeftShadowVolume, &LeftShadowPath},
                                             std::pair{&RightShadowVolume, &RightShadowPath}}) {
            if (volume->isEmpty() || device->isEmpty()) continue;
            QString rest;
            if (startsWithBase(result, *volume, rest)) {
                result = Krutils::NormalizePath(*device + Sep + rest);
                // Stop at the first match, or a device path that happens to lie below the other
                // volume would be redirected a second time.
                break;
            }
        }
    }
    // The replacement comes after the redirect, so the rule is applied to the path inside the
    // snapshot.
    if (WithReplacement && !IsRemote) result = ApplyPathReplacement(result, false, Side);
    return result;
}

QString tSyncProfilePrep::ApplyPathReplacement(const QString& Path, bool IsRemote, TSide Side) const {
    const QString& rule = Side == sdLeft ? LeftReplaceRule : RightReplaceRule;
    if (IsRemote || rule.isEmpty()) return Path;
    // The listing gave the entry the replaced name; the file on disk still
    // has the name the rule replaced.
    QString p = Path;
    SyncFileStuff::ReplaceByRule(p, rule, true);
    return p;
}

bool tSyncProfilePrep::SideFileExists(const QString& Base, const QString& Path, bool LeftSide) const {
    // The case rule in use agrees with the one detected for that side, so a plain stat can be
    // relied on.
    const bool sure =
        LeftSide ? CaseSensitiveLeft == CaseDetectedLeft : CaseSensitiveRight == CaseDetectedRight;
    platform::PinnedPath held;
    const platform::HeldName at = SyncProfilePrep::HeldNameBelowBase(held, Base, Path, FollowJunctionPoints);
    if (!at.isValid()) return false;
    if (sure) {
        platform::FileInfo info;
        const bool found = FollowJunctionPoints ? platform::statTargetAt(at, info) : platform::statAt(at, info);
        return found && !info.isDirectory();
    }
    // When the side's case rule is in doubt, only opening the file proves
    // that a file of exactly this name is there.
    platform::OpenOptions o;
    o.access = platform::Access::Read;
    o.noFollow = !FollowJunctionPoints;
    const int fd = platform::openFileAt(at, o);
    // A file that exists but can't be opened for reading counts as missing here.
    if (fd < 0) return false;
    platform::closeFile(fd);
    return true;
}

std::int32_t tSyncProfilePrep::IndexOfEntry(const QString& Folder, const QString& Name) const {
    // Entries at the top are stored with an empty folder, so a lone separator has to be turned
    // into that form to match.
    const QString folder = Folder == QLatin1String("\\") || Folder == QLatin1String("/") ? QString() : Folder;
    const QByteArray f = SysUtilsW::PackWide(folder);
    const QByteArray n = SysUtilsW::PackWide(Name);
    // This is a linear scan with an exact comparison of the packed bytes, so case matters and the
    // first match wins; avoid calling it once per entry on long lists.
    for (std::size_t i = 0; i < FileList.size(); ++i)
        if (FileList[i]->Folder == f && FileList[i]->Name == n) return std::int32_t(i);
    return -1;
}

// ---- Between the sides ----

QString tSyncProfilePrep::TranslateLeftToRightPath(const QString& Path) const {
    return translate(Path, LeftPathExpanded, RightPathExpanded, SharesTranslatePaths(), LeftShareFrom);
}

// Unlike the other direction this does not climb: a path beside the right base is returned as it
// came, unless it lies below the right share prefix.
QString tSyncProfilePrep::TranslateRightToLeftPath(const QString& Path) const {
    QString rest;
    const QString right =
        SyncProfileBaseClass::StripUrlCredentials(Krutils::StripTrailingSlashW(RightPathExpanded));
    const QString path = SyncProfileBaseClass::StripUrlCredentials(Path);
    if (startsWithBase(path, right, rest))
        return joinRest(Krutils::StripTrailingSlashW(LeftPathExpanded), rest);
    if (SharesTranslatePaths() && !RightShareFrom.isEmpty() && startsWithBase(path, RightShareFrom, rest))
        return joinRest(Krutils::StripTrailingSlashW(LeftPathExpanded), rest);
    return Path;
}

namespace {

QString translateShare(const QString& Path, const QString& From, const QString& To, bool Translate,
                       bool RunLogOn, bool Trace, tSyncProfilePrep& Prep, const char* FromName,
                       const char* ToName) {
    QString result = Path;
    QString rest;
    if (Translate && !From.isEmpty() && !To.isEmpty() && startsWithBase(Path, From, rest)) {
        result = joinRest(To, rest);
        if (RunLogOn && Trace)
            Prep.WriteLog("Translated share path: \"" + Loggable::PathA(Path) + "\" -> \"" +
                          Loggable::PathA(result) + "\"\r\n" + FromName + "=\"" + Loggable::PathA(From) +
                          "\",\r\n" + ToName + "=\"" + Loggable::PathA(To) + "\"");
    } else if (RunLogOn && Trace) {
        Prep.WriteLog("Path \"" + Loggable::PathA(Path) +
                      "\" not translated due to missing infos or does not "
                      "match:\r\n\"" +
                      Loggable::PathA(From) + "\".");
    }
    // Trailing separators go whether or not the path was translated, but results under four
    // characters keep theirs: "/ab/" becomes "/ab", "/a/" stays.
    while (result.size() >= 4 && result.endsWith(Sep) && result.size() > 1)
        result.chop(1);
    return result;
}

} // namespace

QString tSyncProfilePrep::TranslateLeftSharePath(const QString& Path) {
    return translateShare(Path, LeftShareTo, RightShareTo, SharesTranslatePaths(), RunLogOn,
                          KrSecurityUtils::LogSecurity.load(), *this, "LeftShareMinimumLocalFolder",
                          "RightShareMinimumLocalFolder");
}

QString tSyncProfilePrep::TranslateRightSharePath(const QString& Path) {
    return translateShare(Path, RightShareTo, LeftShareTo, SharesTranslatePaths(), RunLogOn,
                          KrSecurityUtils::LogSecurity.load(), *this, "RightShareMinimumLocalFolder",
                          "LeftShareMinimumLocalFolder");
}

bool tSyncProfilePrep::MapPathToOtherSide(const QString& Path,
                                          const KrFolderTraverse::tKrFolderTraverse* Traverser,
                                          QString& Mapped,
                                          KrFolderTraverse::tKrFolderTraverse*& OtherTraverser,
                                          bool& FromRight) const {
    // A null traverser, or one that isn't the right side's, is treated as the left side.
    FromRight = Traverser && Traverser == RightTraverser.get();
    // Mapped and OtherTraverser are filled in even when the result is false, so callers must check
    // the result before using them. OtherTraverser remains owned by this object.
    Mapped = FromRight ? TranslateRightToLeftPath(Path) : TranslateLeftToRightPath(Path);
    OtherTraverser = FromRight ? LeftTraverser.get() : RightTraverser.get();
    // Only a path inside the other base counts, after ".." steps are
    // resolved: a name from outside must never lead a write elsewhere.
    const QString base = SyncProfileBaseClass::StripUrlCredentials(
        Krutils::StripTrailingSlashW(FromRight ? LeftPathExpanded : RightPathExpanded));
    const QString mapped = Krutils::NormalizePath(SyncProfileBaseClass::StripUrlCredentials(Mapped));
    QString rest;
    // With base "/r/b", "/r/b/../x" normalizes to "/r/x" and is refused, as are the neighbours
    // that translate reaches by climbing. The split compares whole steps, so a name like "a..b"
    // still passes.
    return startsWithBase(mapped, base, rest) && !rest.split(Sep).contains(QStringLiteral(".."));
}
