// The base folders of a multi-folder profile from its selection text: items
// cleaned, folders of one drive merged into their common folder when asked,
// documents and Favorites folders kept apart, the Favorites folder added.
#include "base/KrutilsDrives.h"
#include "base/KrutilsPaths.h"
#include "base/SysUtilsW.h"
#include "engine/prepare/HeldBelowBase.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "kit/FolderSelection.h"
#include "platform/FileNames.h"
#include "platform/PinnedPath.h"
#include "platform/Volumes.h"
#include "profile/StateFiles.h"

using namespace SyncProfilePrep;

namespace {

const QChar Sep(PathDelim);
const QString FavoritesOnMedium = QStringLiteral("IE.FavoritSync");

// One item as a folder: a file part, a trailing "?" and everything from the
// first "*" are dropped; an item in the selection's line form becomes a path.
QString cleanItem(QString Item) {
    const qsizetype part = Item.indexOf(FolderSelection::FilePartOpen);
    if (part >= 0) Item.truncate(part);
    if (Item.endsWith(QLatin1Char('?'))) Item.chop(1);
    const qsizetype star = Item.indexOf(QLatin1Char('*'));
    if (star >= 0) Item.truncate(star);
    if (Item.isEmpty()) return Item;
    // The line form never holds "/"; an item with one is a path already.
    if (!Item.contains(Sep)) Item = FolderSelection::LineFormToPath(Item);
    return Item;
}

QString mountPointOf(const QString& Path) {
    platform::MountEntry m;
    return platform::mountOf(Path, m) ? platform::cleanPath(m.mountPoint) : QString();
}

} // namespace

std::unique_ptr<QStringList> tSyncProfilePrep::ParseFolderList(const QString& CommaText, bool Merge,
                                                               bool IgnoreKinds, bool AddFavorites) {
    DocumentsFolder = Krutils::GetMyDocumentsFolder();
    const QString documentsName = SysUtilsW::ExtractFileNameW(Krutils::StripTrailingSlashW(DocumentsFolder));
    const auto isMyDocumentsPath = [&](const QString& P) {
        return P.contains(QLatin1String("Eigene Dateien")) || P.contains(QLatin1String("My Documents")) ||
               (!documentsName.isEmpty() && P.contains(documentsName));
    };
    const auto sameFolderKind = [&](const QString& A, const QString& B) {
        if (IgnoreKinds) return true;
        if (A.contains(FavoritesOnMedium) != B.contains(FavoritesOnMedium)) return false;
        return isMyDocumentsPath(A) == isMyDocumentsPath(B);
    };

    auto result = std::make_unique<QStringList>();
    for (const QString& raw : FolderSelection::ReadCommaText(CommaText)) {
        const QString t = cleanItem(raw);
        if (t.isEmpty()) continue;
        bool merged = false;
        if (Merge) {
            // A "drive" is a mount: folders of different mounts never merge,
            // and a merge that would leave only a mount point is none.
            const QString driveT = mountPointOf(t);
            for (QString& m : *result) {
                if (!sameFolderKind(t, m) || mountPointOf(m) != driveT) continue;
                qsizetype n = 0;
                const qsizetype max = std::min(t.size(), m.size());
                while (n < max && t.at(n) == m.at(n))
                    ++n;
                const QString common = t.left(n);
                const bool insideName =
                    (n < t.size() && n < m.size()) ||
                    (n == t.size() && n < m.size() && m.at(n) != Sep && !common.endsWith(Sep)) ||
                    (n == m.size() && n < t.size() && t.at(n) != Sep && !common.endsWith(Sep));
                if (insideName) {
                    const qsizetype cut = common.lastIndexOf(Sep);
                    n = cut < 0 ? 0 : cut + 1; // 1-based position of that separator
                }
                // n counts characters; position n (1-based) is index n - 1.
                const bool bothSepAtN =
                    n >= 1 && n <= t.size() && n <= m.size() && t.at(n - 1) == Sep && m.at(n - 1) == Sep;
                if (n > 0 && (n == t.size() || n == m.size() || bothSepAtN)) {
                    QString joined = (n > 1 && m.at(n - 1) == Sep) ? m.left(n - 1) : m.left(n);
                    if (joined.isEmpty() || platform::cleanPath(joined) == driveT) continue;
                    m = joined;
                    merged = true;
                    break;
                }
            }
        }
        if (!merged) result->append(t);
    }

    FavoritesFolder = Krutils::GetFavoritesFolder();
    // Without a Favorites folder (there is none here) nothing is added.
    if (UseFavoritesFolder && AddFavorites && !FavoritesFolder.isEmpty()) {
        FavoritesTarget = FavoritesFolder;
        if (LeftIsRemovableMedium && !OnlyBaseFolder.isEmpty()) {
            QString base = Krutils::StripTrailingSlashW(OnlyBaseFolder);
            if (SysUtilsW::ExtractFileNameW(base) == FavoritesOnMedium)
                base = Krutils::StripTrailingSlashW(SysUtilsW::ExtractFilePathW(base));
            QString favorites = FavoritesFolder;
            while (favorites.startsWith(Sep))
                favorites.remove(0, 1);
            QString drive = mountPointOf(base);
            if (drive == QLatin1String("/")) drive.clear();
            QStringList candidates{drive + Sep + favorites, base + Sep + favorites};
            if (RightFolderNaming == 0) {
                candidates << base + QStringLiteral("/SYNC/") + FavoritesOnMedium;
                candidates << base + QStringLiteral("/SYNC/") + favorites;
            }
            candidates << base + Sep + FavoritesOnMedium;
            // A candidate inside the base is looked at from the base, never
            // through a link below it; the others lie beside it on the medium.
            const QString onlyBase = Krutils::StripTrailingSlashW(OnlyBaseFolder);
            for (const QString& c : candidates) {
                FavoritesTarget = Krutils::NormalizePath(c);
                const bool inside = FavoritesTarget == onlyBase || Krutils::IsPathWithin(FavoritesTarget, onlyBase);
                platform::PinnedPath held;
                if (inside ? SyncProfilePrep::HoldFolderBelowBase(held, onlyBase, FavoritesTarget, FollowJunctionPoints)
                           : StateFiles::isFolderOutsideBases(FavoritesTarget, {onlyBase}))
                    break;
            }
        }
        result->append(FavoritesTarget);
    }
    return result;
}
