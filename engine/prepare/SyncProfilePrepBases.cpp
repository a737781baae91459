// The base folders of a run: the effective left and right base paths
// (macros, "/LEFT=" and "/RIGHT=", volume labels, the label the right side
// must carry), the base folders of a multi-folder profile, the right base
// folder of each and the nested folders one scan leaves to another.
#include "base/Exceptions.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/SysUtilsW.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "platform/FileNames.h"
#include "platform/Volumes.h"
#include "profile/LoggablePath.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffHelpers.h"

using namespace SyncProfilePrep;

namespace {

const QChar Sep(PathDelim);
// MarkNestedBaseFoldersIgnored puts this in front of a selection entry and UnmarkIgnoredFolders
// cuts it off again, so both must use the same text.
const QString IgnoreMark = QStringLiteral(":::IGNORE:::");
const QByteArray LabelNote = " (identifiziert über Datenträgerbezeichnung)";

// The trailing separators a user typed; "\" is a character of Linux names
// and only ends a URL.
void stripTrailingSeparators(QString& Path) {
    // The loop stops at three characters: "/ab/" becomes "/ab", while "/a/" keeps its separator
    // and "/" can never become empty.
    const bool url = Krutils::IsRemoteURL(Path);
    while (Path.size() >= 4 && (Path.endsWith(Sep) || (url && Path.endsWith(QLatin1Char('\\')))))
        Path.chop(1);
}

// The mount point comes back cleaned so that it can be compared with other cleaned paths. An empty
// result means no mount was found.
QString mountPointOf(const QString& Path) {
    platform::MountEntry m;
    return platform::mountOf(Path, m) ? platform::cleanPath(m.mountPoint) : QString();
}

// The separator added to the base keeps "/data/ab" from counting as inside "/data/a". The root
// already ends with one and gets no second.
bool sameOrInside(const QString& Path, const QString& Base) {
    const QString p = platform::cleanPath(Path), b = platform::cleanPath(Base);
    if (p == b) return true;
    return p.startsWith(b == QLatin1String("/") ? b : b + Sep);
}

} // namespace

namespace SyncProfilePrep {

// Returns the leading folders both paths share, or an empty string if there are none or they form
// just a mount point. The comparison is case-sensitive. The result may end with a separator:
// "/srv/abc" and "/srv/abd" give "/srv/", while "/srv/a" and "/srv/a/b" give "/srv/a".
QString CommonPathPrefix(const QString& A, const QString& B) {
    qsizetype n = 0;
    const qsizetype max = std::min(A.size(), B.size());
    while (n < max && A.at(n) == B.at(n))
        ++n;
    QString common = A.left(n);
    // Whole folder names only.
    const bool boundary = (n == A.size() || A.at(n) == Sep) && (n == B.size() || B.at(n) == Sep);
    if (!boundary) {
        // The match ended inside a name, so the partial name is dropped: "/srv/ab" is cut after
        // its last separator to "/srv/".
        const qsizetype cut = common.lastIndexOf(Sep);
        common = cut < 0 ? QString() : common.left(cut + 1);
    }
    const QString cleaned = common.isEmpty() ? QString() : platform::cleanPath(common);
    // A mount point alone ("/" included) is shared by unrelated folders.
    if (cleaned.isEmpty() || cleaned == QLatin1String("/") || cleaned == mountPointOf(cleaned))
        return QString();
    return common;
}

} // namespace SyncProfilePrep

// Fills LeftPathExpanded and RightPathExpanded and the two log notes. The order matters: overrides
// replace the profile's paths first, then macros are expanded, and only the expanded text is
// searched for volume labels. Raises an exception for a NUL character or for a path that the
// macros leave blank. With ResolveLabels off, the right path may stay in the form "LABEL:/folder".
void tSyncProfilePrep::ResolveBasePaths(bool ResolveLabels) {
    stripTrailingSeparators(LeftPath);
    stripTrailingSeparators(RightPath);
    const QString leftOverride = LeftPathOverride(), rightOverride = RightPathOverride();
    const QString left = leftOverride.isEmpty() ? LeftPath : leftOverride;
    const QString right = rightOverride.isEmpty() ? RightPath : rightOverride;
    for (const auto& [entered, side] : {std::pair{&left, "linke"}, std::pair{&right, "rechte"}})
        if (entered->contains(QChar(0)))
            throw Exception(QStringLiteral("Der %1 Pfad enthält ein NUL-Zeichen: ").arg(QLatin1String(side)) +
                            Loggable::Path(*entered));
    // Both sides are expanded with the run's StartTime, not the current time, so a time in a macro
    // is the same left and right.
    LeftPathExpanded = SyncFileStuff::ExpandPathMacros(left, StartTime);
    RightPathExpanded = SyncFileStuff::ExpandPathMacros(right, StartTime);
    // Only a path that had text before the expansion raises here. One left blank from the start
    // passes and stays blank.
    for (const auto& [entered, expanded, side] :
         {std::tuple{&left, &LeftPathExpanded, "linke"}, std::tuple{&right, &RightPathExpanded, "rechte"}})
        if (!entered->trimmed().isEmpty() && expanded->trimmed().isEmpty())
            throw Exception(QStringLiteral("Der %1 Pfad ist nach dem Einsetzen der Platzhalter leer: ")
                                .arg(QLatin1String(side)) +
                            Loggable::Path(*entered));
    // A repeated call must not keep the note of an earlier resolution.
    LeftLogNote.clear();
    RightLogNote.clear();

    if (ResolveLabels) {
        for (const auto& [path, note] :
             {std::pair{&LeftPathExpanded, &LeftLogNote}, std::pair{&RightPathExpanded, &RightLogNote}}) {
            // A URL lies on no volume, and "*" stands for the folder list of a multi-folder
            // profile, so neither can start with a label.
            if (Krutils::IsRemoteURL(*path) || *path == QLatin1String("*")) continue;
            const QString before = *path;
            SyncFileStuff::ResolveVolumeLabelPath(*path); // raises for a label that names nothing
            if (*path != before) *note = LabelNote;
        }
    }

    // The right side must lie on the volume with the required label: a
    // path on another volume moves to the same place on that one.
    const QString label = RightVolumeLabel.trimmed();
    // Nothing to enforce without a required label, and a URL or an empty right path cannot be
    // moved to another volume.
    if (label.isEmpty() || RightPathExpanded.isEmpty() || Krutils::IsRemoteURL(RightPathExpanded)) return;
    // A right path already on the labelled volume stays as it is, with case ignored. When labels
    // are not being resolved this test is skipped, and the path is put into label form either way.
    if (ResolveLabels) {
        QString current;
        Krutils::GetVolumeLabel(RightPathExpanded, QString(), QString(), QString(), 0, current);
        if (current.compare(label, Qt::CaseInsensitive) == 0) return;
    }
    platform::MountEntry m;
    QString rest;
    if (!platform::mountOf(RightPathExpanded, platform::readMountInfo(), m, &rest)) return;
    const QString entered = RightPathExpanded;
    // With the label "BACKUP" and the rest "/daten" the path becomes "BACKUP:/daten". An empty
    // rest means the mount point itself and gives "BACKUP:/".
    RightPathExpanded = label + QLatin1Char(':') + (rest.isEmpty() ? QString(Sep) : rest);
    if (!ResolveLabels) return;
    SyncFileStuff::ResolveVolumeLabelPath(RightPathExpanded);
    QString found;
    Krutils::GetVolumeLabel(RightPathExpanded, QString(), QString(), QString(), 0, found);
    RightLogNote = LabelNote;
    // An unattended run has nobody to answer a dialog, so there only the log note tells of the
    // change. The label form is built again for the hint because RightPathExpanded holds the
    // resolved path by now.
    if (!IsUnattendedRun()) {
        const QString labelled = label + QLatin1Char(':') + (rest.isEmpty() ? QString(Sep) : rest);
        Krutils::ShowWarningW(
            QStringLiteral("Wegen der Option \"Datenträger rechts:\" auf dem Registerblatt \"Modi\"\r\n"
                           "wurde die Angabe des rechten Pfades angepasst von\r\n\r\n") +
            Loggable::Path(entered) + QStringLiteral("\r\nnach\r\n") + Loggable::Path(RightPathExpanded) +
            QStringLiteral("\r\n\r\nDie Datenträgerbezeichnung ist ") + found +
            QStringLiteral(
                ".\r\n\r\nHinweis: falls dies beabsichtigt ist, können Sie diese Meldung umgehen,\r\n"
                "indem Sie die Datenträgerbezeichnung im rechten Pfad angeben wie folgt:\r\n\r\n") +
            Loggable::Path(labelled));
    }
}

// Outside a multi-folder profile BaseFolderList stays null and the expanded left path is the only
// base folder. Otherwise the list is parsed from BaseFolderItems, once or twice depending on
// UseFirstPass.
void tSyncProfilePrep::BuildBaseFolderList(bool UseFirstPass, bool Option) {
    BaseFolderList.reset();
    if (LeftPath != QLatin1String("*")) {
        FirstBaseFolder = OnlyBaseFolder = LeftPathExpanded;
        return;
    }
    const qsizetype half = BaseFolderItems.indexOf(QLatin1Char('/'));
    const QString text = half < 0 ? BaseFolderItems : BaseFolderItems.left(half);
    BaseFolderList = ParseFolderList(text, UseFirstPass, true, Option);
    // Left empty unless the list has exactly one folder, so a non-empty OnlyBaseFolder means there
    // is no choice between several.
    OnlyBaseFolder = BaseFolderList->size() == 1 ? BaseFolderList->at(0) : QString();
    if (!UseFirstPass) return;
    // The second parse replaces the list of the first. If it yields one folder, that one overrides
    // OnlyBaseFolder; otherwise OnlyBaseFolder keeps what the first parse gave and just
    // FirstBaseFolder is cleared.
    BaseFolderList = ParseFolderList(text, UseFirstPass, false, Option);
    if (BaseFolderList->size() == 1)
        FirstBaseFolder = OnlyBaseFolder = BaseFolderList->at(0);
    else
        FirstBaseFolder.clear();
}

// Sets CurrentRightBase for one left base folder. Special folders on removable media are tried
// first, then the naming rule in RightFolderNaming builds the path, and at the end the result is
// compared with the left folders. False means the pair must be skipped; the error is then logged
// and recorded already.
bool tSyncProfilePrep::DetermineRightBaseFolder(const QString& ItemIn, bool RegularRun, bool CreateFolder) {
    (void)RegularRun;
    QString item = ItemIn;
    const QString documents = Krutils::GetMyDocumentsFolder();
    bool done = false;
    if (LeftIsRemovableMedium &&
        SysUtilsW::ExtractFileNameW(Krutils::StripTrailingSlashW(item)) == QLatin1String("IE.FavoritSync")) {
        CurrentRightBase = FavoritesFolder;
        done = true;
    }
    if (!done) {
        CurrentRightBase = RightPathExpanded;
        // On a removable right side the documents folder goes by a neutral name. With documents in
        // "/home/u/Dokumente" on the root mount, "/home/u/Dokumente/Briefe" is treated as "/Eigene
        // Dateien/Briefe". A root mount is cleared first because the separator is added anyway.
        if (RightIsRemovableMedium && !documents.isEmpty() && item.startsWith(documents)) {
            QString drive = mountPointOf(item);
            if (drive == QLatin1String("/")) drive.clear();
            item = Krutils::NormalizePath(drive + Sep + QStringLiteral("Eigene Dateien") +
                                          item.mid(documents.size()));
        }
        const qsizetype own = item.indexOf(QLatin1String("Eigene Dateien"));
        // The opposite way: from a removable left side the neutral folder leads back to this
        // user's documents. 14 is the length of "Eigene Dateien", so "/media/x/Eigene
        // Dateien/Briefe" gives the documents folder plus "/Briefe".
        if (LeftIsRemovableMedium && own >= 0 && !documents.isEmpty()) {
            CurrentRightBase = Krutils::NormalizePath(documents + item.mid(own + 14));
            done = true;
        }
    }
    if (!done) {
        if (RightFolderNaming == 0 &&
            !(CurrentRightBase.size() > 6 && CurrentRightBase.toUpper().endsWith(QStringLiteral("/SYNC"))))
            CurrentRightBase += QStringLiteral("/SYNC");
        NestedBaseFolder = false;
        // Only the item's last folder name goes below the right base: "/backup" and
        // "/home/u/Bilder" give "/backup/Bilder". A base that ends with that name already, in
        // whatever case, is not extended again.
        if (RightFolderNaming == 1) {
            const QString name = SysUtilsW::ExtractFileNameW(Krutils::StripTrailingSlashW(item));
            if (!name.isEmpty() &&
                !Krutils::StripTrailingSlashW(CurrentRightBase).toUpper().endsWith(Sep + name.toUpper()))
                CurrentRightBase = Krutils::StripTrailingSlashW(CurrentRightBase) + Sep + name;
        } else if (RightFolderNaming == 0 || RightFolderNaming == 2) {
            // The item's whole path continues below the right base, joined
            // where the base already ends with the item's first folders.
            QString itemPath = Krutils::StripDriveOrShare(item);
            // Without separators at either end the item's path can be compared with the tails of
            // the base and joined by exactly one separator.
            while (itemPath.endsWith(Sep))
                itemPath.chop(1);
            while (itemPath.startsWith(Sep))
                itemPath.remove(0, 1);
            const QString base = Krutils::StripTrailingSlashW(CurrentRightBase);
            const QString baseUpper = base.toUpper(), itemUpper = itemPath.toUpper();
            qsizetype matched = -1;
            // Tails of the base are tried from the longest to the shortest. For "/backup/home/u"
            // and the item "home/u/Bilder", the tail "backup/home/u" fails and "home/u" fits with
            // 6 characters, which leads to "/backup/home/u/Bilder" instead of repeating "home/u".
            for (qsizetype pos = baseUpper.indexOf(Sep); pos >= 0; pos = baseUpper.indexOf(Sep, pos + 1)) {
                const QString tail = baseUpper.mid(pos + 1);
                if (tail.isEmpty()) continue;
                if (itemUpper == tail || itemUpper.startsWith(tail + Sep)) {
                    matched = tail.size();
                    break;
                }
            }
            if (matched >= 0) {
                CurrentRightBase = base + itemPath.mid(matched);
            } else if (!CommonPathPrefix(itemPath, base).isEmpty()) {
                QString drive = mountPointOf(base);
                if (drive == QLatin1String("/")) drive.clear();
                CurrentRightBase = drive + Sep + itemPath;
            } else {
                CurrentRightBase = base + Sep + itemPath;
            }
            // An item that is the root has an empty path here, which leaves the join with a
            // separator at its end.
            if (CurrentRightBase.size() > 3)
                while (CurrentRightBase.size() > 1 && CurrentRightBase.endsWith(Sep))
                    CurrentRightBase.chop(1);
        }
    }

    // The right base must never be a left base folder or hold one: the
    // scan would read its own destination and a mirror would delete there.
    QStringList lefts{ItemIn};
    // The other base folders count too, because this right base could just as well hold the left
    // folder of another pair.
    if (BaseFolderList) lefts += *BaseFolderList;
    for (const QString& left : lefts) {
        // With the right base "/home/u", a left folder "/home/u/a" is refused, and so is "/home/u"
        // itself.
        if (left.isEmpty() || CurrentRightBase.isEmpty() || !sameOrInside(left, CurrentRightBase)) continue;
        const QByteArray text = "Der rechte Basisordner " + Loggable::PathA(CurrentRightBase) +
                                " ist der linke Ordner " + Loggable::PathA(left) +
                                " oder enthält ihn; dieses Paar wird nicht bearbeitet.";
        WriteLog(text);
        // The first error text is kept, since it later becomes the run's result if building ends
        // without a list.
        if (AccessErrorText.isEmpty()) AccessErrorText = text;
        ErrorOccurred = true;
        return false;
    }

    // Folders are created only after the comparison above, so a refused pair leaves no new folder
    // behind.
    if (CreateFolder) {
        std::int32_t created = 0;
        SyncMakeSurePathExists(CurrentRightBase, created);
    }
    return true;
}

// Marks the selection entries of base folders lying below Item, so that their files are not taken
// twice when their own pair is scanned. UnmarkIgnoredFolders has to follow before the next pair.
void tSyncProfilePrep::MarkNestedBaseFoldersIgnored(const QString& Item) {
    if (!BaseFolderList || !SelectionListA) return;
    const QString item = Krutils::NormalizePath(Item);
    const QString prefix = item.endsWith(Sep) ? item : item + Sep;
    for (const QString& folder : *BaseFolderList) {
        const QString f = Krutils::NormalizePath(folder);
        // The separator in the prefix keeps a sibling out: for "/a" the folder "/a/b" is nested,
        // but "/ab" is not. The length test leaves out the item itself.
        if (f.size() <= item.size() || !f.startsWith(prefix)) continue;
        // An entry marked already is passed over, because unmarking takes off just one mark.
        for (QString& entry : *SelectionListA)
            if (!entry.startsWith(IgnoreMark) &&
                Krutils::StripTrailingSlashW(entry) == Krutils::StripTrailingSlashW(f))
                entry = IgnoreMark + entry;
    }
}

// Without this step a folder ignored in the pair above it would still be ignored when its own pair
// comes up.
void tSyncProfilePrep::UnmarkIgnoredFolders() {
    if (!SelectionListA) return;
    for (QString& entry : *SelectionListA)
        if (entry.startsWith(IgnoreMark)) entry = entry.mid(IgnoreMark.size(), 1000);
}
