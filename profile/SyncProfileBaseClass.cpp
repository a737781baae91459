/*
 * Holds the behaviour shared by sync profiles: handling of credentials in URLs, the date filter,
 * security and share options, folder selection, masks and descriptive texts. BuildBaseFolderLists
 * parses the selection text into two lists with parallel flag and file-name lists, and
 * FolderSelectionState matches folders against them, also on behalf of IsPathWithinProfile. In the
 * same way PrepareMasks must run before MatchesFileMasks, which reads the prepared masks. Most
 * option queries only decode bits of stored flags. The exact-mirror prompt settings are shared by
 * the whole process, so they are atomic or guarded by a mutex.
 */
#include "profile/SyncProfileBaseClass.h"

#include "base/Exceptions.h"
#include "base/KrLocalizations.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsPaths.h"
#include "base/KrutilsSettings.h"
#include "base/SysUtilsW.h"
#include "base/SystemTexts.h"
#include "kit/FolderSelection.h"
#include "platform/FileNames.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncProfileBaseClassTime.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace SyncProfileBaseClass {

// Zero until ReadExactMirrorPromptSettings has run, and also when the stored text is not a number.
std::atomic<std::int32_t> ExactMirrorPromptDays{0};
std::atomic<bool> RunsWithoutWindows{false};

namespace {
// The mutex and the value it guards are function-local statics, so they are constructed on first
// use and do not depend on the order in which globals are initialised.
std::mutex& directionsLock() {
    static std::mutex m;
    return m;
}
QByteArray& directionsValue() {
    static QByteArray v = "BOTH";
    return v;
}
} // namespace

QByteArray ExactMirrorDirections() {
    std::lock_guard<std::mutex> l(directionsLock());
    // Returns a copy made under the lock; a reference could be changed by a later read of the
    // settings.
    return directionsValue();
}

// Both settings are read before the lock is taken, so it is held just for the assignment. A days
// text of " 14 " gives 14, and "x" gives 0.
void ReadExactMirrorPromptSettings() {
    QByteArray days;
    Krutils::ReadSetting("AskForExactMirrorIfSmartTrackingProfileNotExecutedForDays", "Main", days);
    bool ok = false;
    const int n = days.trimmed().toInt(&ok);
    ExactMirrorPromptDays = ok ? n : 0;
    QByteArray directions;
    Krutils::ReadSetting("OfferExactMirrorDirections", "Main", directions);
    if (directions.isEmpty()) directions = "BOTH";
    std::lock_guard<std::mutex> l(directionsLock());
    directionsValue() = directions;
}

// ---- URL credentials ----

namespace {
// These markers enclose scrambled credentials inside a URL. WrapUrlCredentials writes them and
// UnwrapUrlCredentials needs both to find the part to restore.
const QString CredentialsBegin = QStringLiteral("{CRDB}");
const QString CredentialsEnd = QStringLiteral("{CREN}");

// Scrambled bytes travel inside a wide path one byte per character.
QString bytesAsChars(const QByteArray& B) {
    // Latin-1 maps each byte to the character with the same number, so toLatin1 in
    // UnwrapUrlCredentials gives back exactly the same bytes.
    return QString::fromLatin1(B);
}
} // namespace

void SplitUrlCredentials(const QString& Path, QByteArray& Credentials, QString& PathOut) {
    PathOut = Path;
    if (!Krutils::IsRemoteURL(Path)) return;
    const qsizetype d = Path.indexOf(QLatin1String("://"));
    // The program's own separator takes precedence; "@" is tried only when it is absent, because a
    // password may itself contain "@".
    qsizetype k = Path.lastIndexOf(Krutils::CredentialSeparator);
    if (k < 0 && d >= 0) {
        // "@" ends the credentials only before the first "/" of the path;
        // an "@" in a folder name is part of the path.
        k = Path.lastIndexOf(QLatin1Char('@'));
        const qsizetype slash = Path.indexOf(QLatin1Char('/'), d + 3);
        if (k >= 0 && slash >= 0 && slash < k) k = -1;
    }
    if (k < 0 || d < 0 || k < d + 3) {
        Credentials.clear();
        return;
    }
    Credentials = Path.mid(d + 3, k - (d + 3)).toUtf8();
    PathOut = Path.left(d + 3) + Path.mid(k + 1, 1000);
}

// The reverse of SplitUrlCredentials. A path that already holds a separator is returned as it is,
// so joining twice does not insert the credentials twice.
QString JoinUrlCredentials(const QString& Path, const QByteArray& Credentials) {
    if (Credentials.isEmpty() || Path.contains(Krutils::CredentialSeparator) || !Krutils::IsRemoteURL(Path))
        return Path;
    const qsizetype d = Path.indexOf(QLatin1String("://"));
    if (d < 0) return Path;
    return Path.left(d + 3) + QString::fromUtf8(Credentials) + Krutils::CredentialSeparator +
           Path.mid(d + 3, 1000);
}

QString StripUrlCredentials(const QString& Path) {
    QByteArray credentials;
    QString path;
    SplitUrlCredentials(Path, credentials, path);
    return path;
}

QString BuildRemoteUrl(const QString& Url, const QString& User, const QString& Password) {
    QString scheme, host, folder, user, password;
    // Splitting first removes a user and password already in Url; the ones passed in take their
    // place.
    SyncFileStuff::SplitUrl(Url, false, scheme, host, folder, user, password);
    QString result = scheme + User + QLatin1Char(':') + Password + Krutils::CredentialSeparator + host;
    if (!folder.isEmpty()) {
        if (!result.endsWith(QLatin1Char('/'))) result += QLatin1Char('/');
        result += folder;
    }
    return result;
}

// Replaces readable credentials by scrambled ones between the markers, leaving scheme, separator
// and host in place. Local paths and URLs without credentials come back unchanged.
QString WrapUrlCredentials(const QString& Path, bool Wrap) {
    if (!Wrap || !Krutils::IsRemoteURL(Path)) return Path;
    QByteArray credentials;
    QString path;
    SplitUrlCredentials(Path, credentials, path);
    if (credentials.isEmpty()) return Path;
    // The wrapped credentials are joined as raw bytes: JoinUrlCredentials
    // would read them as UTF-8.
    const qsizetype d = path.indexOf(QLatin1String("://"));
    return path.left(d + 3) + CredentialsBegin + bytesAsChars(KrLocalizations::ScrambleText(credentials)) +
           CredentialsEnd + Krutils::CredentialSeparator + path.mid(d + 3, 1000);
}

QString UnwrapUrlCredentials(const QString& Path) {
    // A path without both markers is taken as not wrapped and returned as it stands. The separator
    // follows the end marker, so it survives and the result can go straight to
    // SplitUrlCredentials.
    const qsizetype a = Path.indexOf(CredentialsBegin);
    if (a < 0) return Path;
    const qsizetype b = Path.indexOf(CredentialsEnd, a + CredentialsBegin.size());
    if (b < 0) return Path;
    const QString scrambled = Path.mid(a + CredentialsBegin.size(), b - a - CredentialsBegin.size());
    return Path.left(a) + QString::fromUtf8(KrLocalizations::UnscrambleText(scrambled.toLatin1())) +
           Path.mid(b + CredentialsEnd.size(), 300);
}

bool UsesEncryptionMethod(const tSyncProfileBase& Profile) {
    // Method 3 is left out on purpose and has its own query below; code that means any encryption
    // must ask both.
    return Profile.EncryptionMethod != 0 && Profile.EncryptionMethod != 3;
}

bool UsesEncryptionMethod3(const tSyncProfileBase& Profile) {
    return Profile.EncryptionMethod == 3;
}

// Chooses the listing command and tells the caller through Recursive whether one reply covers the
// subfolders too. Without a Run, the subfolder setting is not considered and index 5 falls back to
// plain LIST.
QByteArray FtpListCommand(int Index, tSyncProfileBase* Run, bool& Recursive) {
    Recursive = false;
    // A profile without subfolders gets the non-recursive twin of the same command: 2 becomes 1
    // and 4 becomes 3. The custom command of index 5 is not adapted.
    if (Run && !Run->IncludeSubfolders) {
        if (Index == 2)
            Index = 1;
        else if (Index == 4)
            Index = 3;
    }
    switch (Index) {
    case 1:
        return "LIST -al";
    case 2:
        Recursive = true;
        return "LIST -alR";
    case 3:
        return "LS -al";
    case 4:
        Recursive = true;
        return "LS -alR";
    case 5:
        if (Run) {
            // The setting is read once and kept in the profile, so a later change of it is not
            // seen while CustomListCommand is filled.
            if (Run->CustomListCommand.isEmpty()) {
                Krutils::ReadSetting("FTPCommand", "Main", Run->CustomListCommand);
                if (Run->CustomListCommand.isEmpty()) Run->CustomListCommand = "LIST";
            }
            // Whether a custom command recurses is judged from its text alone, by looking for the
            // usual option spellings.
            Recursive = SysUtilsW::ContainsAnyText(
                QString::fromUtf8(Run->CustomListCommand),
                {QStringLiteral("-R"), QStringLiteral("LR"), QStringLiteral("AR"), QStringLiteral("/R")});
            return Run->CustomListCommand;
        }
        return "LIST";
    default:
        return "LIST";
    }
}

} // namespace SyncProfileBaseClass

using namespace SyncProfileBaseClass;

namespace {

Qt::CaseSensitivity caseFor(const QString& Path) {
    // Local names compare exactly; remote servers are matched as before.
    return Krutils::IsRemoteURL(Path) ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

bool isDelim(QChar C) {
    return C == QLatin1Char('/') || C == QLatin1Char('\\');
}

// Text begins with Base at a path boundary.
bool beginsAtBoundary(const QString& Text, const QString& Base, Qt::CaseSensitivity Cs) {
    // With Base "/data", the texts "/data" and "/data/x" match but "/database" does not. A Base
    // that ends in a delimiter is already at a boundary.
    if (Base.isEmpty() || !Text.startsWith(Base, Cs)) return false;
    return Text.size() == Base.size() || isDelim(Text.at(Base.size())) || isDelim(Base.back());
}

// Comma text of one half of the selection text.
QStringList readCommaText(const QString& Text) {
    // Items are separated by commas or blanks, and a quoted item may contain both, with a doubled
    // quote standing for one quote. The text a,"b ""c""", gives three items: a, then b "c", then
    // an empty one. An unclosed quote runs to the end of the text.
    QStringList items;
    qsizetype i = 0;
    const qsizetype n = Text.size();
    const auto skipBlanks = [&] {
        while (i < n && Text.at(i).unicode() <= 32)
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (Text.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (Text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && Text.at(i + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += Text.at(i++);
            }
        } else {
            // A comma right at this point leaves the item empty but is consumed below, so the
            // outer loop always moves on.
            while (i < n && Text.at(i).unicode() > 32 && Text.at(i) != QLatin1Char(','))
                item += Text.at(i++);
        }
        items.append(item);
        skipBlanks();
        if (i < n && Text.at(i) == QLatin1Char(',')) {
            ++i;
            if (i >= n) items.append(QString()); // a comma at the end adds an empty line
            skipBlanks();
        }
    }
    return items;
}

} // namespace

// ---- Construction ----

tSyncProfileBase::tSyncProfileBase()
    : SelectionListA(std::make_unique<QStringList>()), SelectionListB(std::make_unique<QStringList>()) {}

tSyncProfileBase::tSyncProfileBase(const QByteArray& Name) : tSyncProfileBase() {
    // Lossless: a name with bytes that are not UTF-8 keeps them in its key.
    ProfileName = platform::decodeFileName(Name);
}

tSyncProfileBase::~tSyncProfileBase() {
    // The qualified name states that this class's version runs; by now the derived part of the
    // object is already gone.
    tSyncProfileBase::FreeAll();
}

void tSyncProfileBase::FreeAll() {
    // The lists are null from here on. FolderSelectionState skips a null list, and
    // BuildBaseFolderLists creates them again.
    SelectionListA.reset();
    SelectionListB.reset();
}

bool tSyncProfileBase::Execute(bool, bool, bool) {
    // The base class has nothing to run and reports failure; a derived profile supplies the work.
    return false;
}

void tSyncProfileBase::SetComputerIdentity(bool Force) {
    // Without Force only missing values are filled in, so a profile keeps the identity it was
    // stored with.
    if (Force || ComputerName.trimmed().isEmpty()) ComputerName = Krutils::LocalComputerName;
    if (Force || SystemVolumeSerial == 0) {
        QString label;
        try {
            Krutils::GetVolumeLabel(QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("/"),
                                    QStringLiteral("/"), 0, label);
            // The label itself is not used; the call is made for the serial number it leaves in
            // LastVolumeSerial. If it throws, the old serial stays, and a zero is tried again next
            // time.
            SystemVolumeSerial = Krutils::LastVolumeSerial;
        } catch (const Exception&) {
        }
    }
}

// ---- Queries ----

void tSyncProfileBase::ApplyRelativeDateFilter() {
    // The clock is asked only when a filter is set (parsing runs this for
    // every stored profile on each scheduler pass).
    if (AgeLessThanDays != 365000 || AgeOverDays != 0 || AgeHours != 0) ApplyRelativeDateFilterAt(nowLocal());
}

// Turns the relative age limits into MinDate and MaxDate, counted in days with the time as a
// fraction. AgeLessThanDays of 365000 stands for no limit. When neither days nor hours are set,
// both dates keep their values.
void tSyncProfileBase::ApplyRelativeDateFilterAt(TDateTime Now) {
    if (AgeLessThanDays != 365000 || AgeOverDays != 0) {
        if (AgeHours != 0 && AgeLessThanDays != 365000) {
            // Hours extend the day limit whatever their sign. With Now 45000.5, 7 days and 12
            // hours, MinDate is 45000.5 - 7 - 0.5 = 44993.0.
            MinDate = Now - AgeLessThanDays - std::fabs(AgeHours) / 24.0;
            MaxDate = FarFutureDate;
        } else if (AgeHours != 0) {
            MinDate = 0;
            MaxDate = Now - AgeOverDays - std::fabs(AgeHours) / 24.0;
        } else {
            // Results that are not positive are replaced by an open limit. With Now 45000.5,
            // AgeLessThanDays unset and AgeOverDays 30, MinDate becomes 0 and MaxDate 44970.5.
            MinDate = Now - AgeLessThanDays > 0 ? Now - AgeLessThanDays : 0;
            MaxDate = Now - AgeOverDays > 0 ? Now - AgeOverDays : FarFutureDate;
        }
    } else if (AgeHours > 0) {
        // Hours alone choose the direction by their sign: 6 keeps files older than six hours
        // (MaxDate is Now - 0.25), while -6 keeps the younger ones (MinDate is Now - 0.25).
        MinDate = 0;
        MaxDate = Now - AgeHours / 24.0;
    } else if (AgeHours < 0) {
        MinDate = Now + AgeHours / 24.0;
        MaxDate = FarFutureDate;
    }
}

bool tSyncProfileBase::SpecialWarningsLevel() const {
    // The stored setting takes effect only for an exact mirror or for SmartTracking with deletion
    // mode 1 or 2; otherwise the answer is false.
    if (ExactMirror || (SmartTracking && (DeletionMode == 1 || DeletionMode == 2)))
        return UnattendedSpecialWarnings;
    return false;
}

bool tSyncProfileBase::IsRiskyExactMirror(bool Asked) const {
    // Moving deleted files aside removes the deletion part of the risk, but OverwriteNewer alone
    // is still enough.
    return ExactMirror && (Unattended || Asked) && (OverwriteNewer || (MayDeleteFiles && !MoveDeletedFiles));
}

namespace {
bool bit(std::int32_t V, int B) {
    return (V >> B) & 1;
}
} // namespace

// SecurityFlags holds pairs of bits for owner (0, 1), group (2, 3) and permissions (4, 5); the
// lower bit of each pair means copy and the higher one compare. The value 48 therefore copies and
// compares permissions and nothing else.
bool tSyncProfileBase::CopiesSecurity() const {
    return Krutils::IsWin2000OrLater &&
           (bit(SecurityFlags, 0) || bit(SecurityFlags, 2) || bit(SecurityFlags, 4));
}
bool tSyncProfileBase::FullSecurityProcessing() const {
    return CopiesSecurity() && bit(SecurityOptions, 0);
}
bool tSyncProfileBase::TranslatesSids() const {
    return CopiesSecurity() && bit(SecurityOptions, 1);
}
// True when some part is copied and some part is compared, not necessarily the same one: flags of
// 9 (bits 0 and 3) qualify here, but satisfy none of the CompareAndCopy queries. Exactly one
// direction must be set, so that one side is clearly the source.
bool tSyncProfileBase::ComparesSecurity() const {
    return CopiesSecurity() && LeftToRight != RightToLeft &&
           (bit(SecurityFlags, 1) || bit(SecurityFlags, 3) || bit(SecurityFlags, 5));
}
bool tSyncProfileBase::CompareAndCopyOwner() const {
    return Krutils::IsWin2000OrLater && LeftToRight != RightToLeft && bit(SecurityFlags, 1) &&
           bit(SecurityFlags, 0);
}
bool tSyncProfileBase::CompareAndCopyGroup() const {
    return Krutils::IsWin2000OrLater && LeftToRight != RightToLeft && bit(SecurityFlags, 3) &&
           bit(SecurityFlags, 2);
}
bool tSyncProfileBase::CompareAndCopyPermissions() const {
    return Krutils::IsWin2000OrLater && LeftToRight != RightToLeft && bit(SecurityFlags, 5) &&
           bit(SecurityFlags, 4);
}
bool tSyncProfileBase::CopiesOwner() const {
    return Krutils::IsWin2000OrLater && bit(SecurityFlags, 0);
}
bool tSyncProfileBase::CopiesGroup() const {
    return Krutils::IsWin2000OrLater && bit(SecurityFlags, 2);
}
bool tSyncProfileBase::CopiesPermissions() const {
    return Krutils::IsWin2000OrLater && bit(SecurityFlags, 4);
}
// Bit 1 is the main switch for shares; the other share queries answer false without it, whatever
// their own bits say.
bool tSyncProfileBase::ProcessesShares() const {
    return Krutils::IsWin2000OrLater && bit(ShareFlags, 1);
}
bool tSyncProfileBase::SharesUpdatePaths() const {
    return ProcessesShares() && bit(ShareFlags, 2);
}
bool tSyncProfileBase::SharesUpdatePermissions() const {
    return ProcessesShares() && bit(ShareFlags, 3);
}
bool tSyncProfileBase::SharesSelectedFoldersOnly() const {
    return ProcessesShares() && bit(ShareFlags, 4);
}
bool tSyncProfileBase::SharesTranslatePaths() const {
    return ProcessesShares() && bit(ShareFlags, 5);
}
int tSyncProfileBase::MaxDenyEntries() const {
    // A three-bit number from 0 to 7 above the two option bits: SecurityOptions of 22 (binary
    // 10110) gives 5.
    return (SecurityOptions >> 2) & 7;
}

std::int32_t tSyncProfileBase::AgeHoursAsSeconds() const {
    const double s = std::round(AgeHours * 3600.0); // halves away from zero
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    // 1.5 hours give 5400 seconds; the limit is near 596,523 hours in either direction.
    if (!(s >= double(std::numeric_limits<std::int32_t>::min()) &&
          s <= double(std::numeric_limits<std::int32_t>::max())))
        throw ERangeError(QStringLiteral("Range check error"));
    return std::int32_t(s);
}

void tSyncProfileBase::MapMoveMode(int& Mode) {
    // Apply this once only: 2 becomes 1 and 4 becomes 3, but a second pass would turn both results
    // into 0.
    Mode = Mode == 2 ? 1 : Mode == 4 ? 3 : 0;
}

// ---- Base-folder selection ----

void tSyncProfileBase::BuildBaseFolderLists(bool UpperCase) {
    // Parses BaseFolderItems into the two selection lists. An entry is a path that may be followed
    // by "*" (with subfolders), "?" (obsolete) and "<names>" (only these files), in this order.
    // Flags and names go into lists with the same indexes as the paths, so none of these lists may
    // be changed alone. Call this again whenever the selection text or the base paths change.
    if (!SelectionListA) SelectionListA = std::make_unique<QStringList>();
    if (!SelectionListB) SelectionListB = std::make_unique<QStringList>();
    SelectionListA->clear();
    SelectionListB->clear();
    // A text in the older ":" form is resolved by the host before anything
    // reads it; a host that does not resolve it leaves it as it stands.
    if (SelectBaseFolderItems && BaseFolderItems.startsWith(QLatin1Char(':'))) {
        // The host works on a copy, so a failed attempt cannot leave a half-changed selection text
        // behind.
        QString resolved = BaseFolderItems;
        if (ResolveOlderSelection(resolved)) BaseFolderItems = resolved;
    }
    // The first "/" divides the left half from the right one. Without it everything belongs to the
    // left list and the right list is empty.
    const qsizetype slash = BaseFolderItems.indexOf(QLatin1Char('/'));
    const QString left = slash < 0 ? BaseFolderItems : BaseFolderItems.left(slash);
    const QString right = slash < 0 ? QString() : BaseFolderItems.mid(slash + 1);
    *SelectionListA = readCommaText(left);
    *SelectionListB = readCommaText(right);

    QString baseLeft = Krutils::StripDriveOrShare(SelectionBaseOverride.isEmpty() ? LeftPathExpanded
                                                                                  : SelectionBaseOverride);
    QString baseRight = Krutils::StripDriveOrShare(RightPathExpanded);
    const bool relative = MatchSelectionRelativeToBase();

    const auto rewrite = [&](QStringList& list, std::vector<bool>& subfolders, std::vector<bool>& obsolete,
                             QStringList& files, const QString& sideBase) {
        // Every index gets its default before parsing, because empty entries are skipped below and
        // would otherwise have no flags.
        subfolders.assign(size_t(list.size()), false);
        obsolete.assign(size_t(list.size()), false);
        files = QStringList();
        for (qsizetype i = 0; i < list.size(); ++i)
            files.append(QString());
        const Qt::CaseSensitivity cs = caseFor(sideBase);
        for (qsizetype i = 0; i < list.size(); ++i) {
            QString item = list.at(i);
            if (item.isEmpty()) continue;
            const qsizetype lt = item.indexOf(QLatin1Char('<'));
            if (lt >= 0) {
                // Drops the brackets and puts bars around the names: "docs*?<a.txt>" gives
                // "|a.txt|" and leaves "docs*?". The bars let a whole name be searched for later.
                QString names = item.mid(lt + 1, item.size() - lt - 2);
                if (UpperCase && cs == Qt::CaseInsensitive) names = names.toUpper();
                files[i] = QLatin1Char('|') + names + QLatin1Char('|');
                item.truncate(lt);
            }
            // The suffixes are taken from the end inwards, so "?" must go before "*"; in the other
            // order the "*" of "docs*?" would stay in the path.
            if (item.endsWith(QLatin1Char('?'))) {
                obsolete[size_t(i)] = true;
                item.chop(1);
            }
            if (item.endsWith(QLatin1Char('*'))) {
                subfolders[size_t(i)] = true;
                item.chop(1);
            }
            item = FolderSelection::LineFormToPath(item);
            if (relative) {
                // The longer base is tried first. With the bases "/a" and "/a/b", the item
                // "/a/b/c" must become "/c" and not "/b/c".
                const QString& first = baseLeft.size() >= baseRight.size() ? baseLeft : baseRight;
                const QString& second = baseLeft.size() >= baseRight.size() ? baseRight : baseLeft;
                bool reduced = false;
                for (const QString* b : {&first, &second}) {
                    const QString& base = *b;
                    if (base.isEmpty() || !item.startsWith(base, cs)) continue;
                    // The base must end at a separator, or "/a/bc" would wrongly be cut by the
                    // base "/a/b".
                    if (base.endsWith(QChar(PathDelim)) || item.size() <= base.size() ||
                        item.at(base.size()) == QChar(PathDelim)) {
                        QString rest = item.mid(base.size());
                        if (!rest.startsWith(QChar(PathDelim)))
                            rest = Krutils::NormalizePath(QChar(PathDelim) + rest);
                        item = rest;
                        reduced = true;
                        break;
                    }
                }
                // An item under neither base keeps its full path and loses just the drive or
                // share, the same form FolderSelectionState gives to such folders.
                if (!reduced) item = Krutils::StripDriveOrShare(item);
            }
            list[i] = item;
        }
    };
    rewrite(*SelectionListA, SelectionSubfoldersA, SelectionObsoleteA, SelectionFilesA, baseLeft);
    rewrite(*SelectionListB, SelectionSubfoldersB, SelectionObsoleteB, SelectionFilesB, baseRight);
}

// Returns 0 when nothing selects the folder, 1 when a current entry does and 2 when only obsolete
// entries do. With WithName the tested path is Folder plus Name; without it the folder itself is
// tested and Name is looked up in the entry's file list. The selection lists must have been built
// by BuildBaseFolderLists.
int tSyncProfileBase::FolderSelectionState(const QString& Folder, const QString& Name, bool WithName,
                                           bool RightSide) {
    QString r = RightPathExpanded, l = LeftPathExpanded, folder = Folder;
    const bool remote = Krutils::IsRemoteURL(Folder);
    const Qt::CaseSensitivity cs = remote ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (remote) {
        folder = SyncFileStuff::NormalizeAnyPath(folder);
        if (folder.endsWith(QLatin1Char('/'))) folder.chop(1);
        if (Krutils::IsRemoteURL(r)) r = SyncFileStuff::NormalizeAnyPath(r);
        if (Krutils::IsRemoteURL(l)) l = SyncFileStuff::NormalizeAnyPath(l);
    }
    // Trailing delimiters go, but at least three characters remain, so that a drive root such as
    // "C:\" keeps its own.
    for (QString* p : {&r, &l})
        while (p->size() >= 4 && isDelim(p->back()))
            p->chop(1);

    // Three cases are selected without a look at the lists: the favorites folder, a right side
    // with folder naming 3, and an empty name.
    if (UseFavoritesFolder && PassLeftPath == FavoritesFolderPath) return 1;
    if (RightSide && RightFolderNaming == 3) return 1;
    if (WithName && Name.isEmpty()) return 1;

    // A path on the right side is rewritten to its left counterpart: with the right pass path
    // "/bak", "/bak/x" becomes the left pass path followed by "/x".
    QString s = WithName ? Krutils::NormalizePath(folder + QChar(PathDelim) + Name) : folder;
    if (RightSide && !PassRightPath.isEmpty() && s.startsWith(PassRightPath, cs))
        s = Krutils::NormalizePath(PassLeftPath + QChar(PathDelim) + s.mid(PassRightPath.size()));
    if (s.endsWith(QChar(PathDelim))) s.chop(1);

    // The path is brought into the form the list entries got in BuildBaseFolderLists: without its
    // base and with a leading separator. Both places must change together.
    if (MatchSelectionRelativeToBase()) {
        if (beginsAtBoundary(s, l, cs))
            s = s.mid(l.size());
        else if (beginsAtBoundary(s, r, cs))
            s = s.mid(r.size());
        else
            s = Krutils::StripDriveOrShare(s);
        s.replace(QLatin1Char('\\'), QChar(PathDelim));
        if (!s.startsWith(QChar(PathDelim))) s.prepend(QChar(PathDelim));
    } else if (!PassLeftPath.isEmpty() && !beginsAtBoundary(s, PassLeftPath, cs) &&
               (s.startsWith(QChar(PathDelim)) || s.isEmpty())) {
        // A path relative to the pass (its folders below the base begin with
        // the separator too) is put onto the left base of the pass.
        s = Krutils::NormalizePath(PassLeftPath + QChar(PathDelim) + s);
        if (s.endsWith(QChar(PathDelim)) && s.size() > 1) s.chop(1);
    }

    const QString lookFor = QLatin1Char('|') + Name + QLatin1Char('|');
    int answer = 0;
    const auto testList = [&](const QStringList* list, const std::vector<bool>& subfolders,
                              const std::vector<bool>& obsolete, const QStringList& files) {
        if (!list) return;
        for (qsizetype i = 0; i < list->size(); ++i) {
            const QString& item = list->at(i);
            const bool isObsolete = size_t(i) < obsolete.size() && obsolete[size_t(i)];
            const bool hasSubfolders = size_t(i) < subfolders.size() && subfolders[size_t(i)];
            const QString fileList = i < files.size() ? files.at(i) : QString();
            QString I = item, S = s;
            // A lone separator and an empty text both mean the base folder itself, so they are
            // made equal before the lengths are compared.
            if (I == QChar(PathDelim) && S.isEmpty()) I.clear();
            if (S == QChar(PathDelim) && I.isEmpty()) S.clear();
            const qsizetype m = S.size(), n = I.size();
            if (m < n) {
                // A folder above a selected one counts as selected, or the walk would never get
                // down to it: "/docs" answers 1 when "/docs/2024" is listed, even if that entry is
                // obsolete.
                if (WithName && I.startsWith(S, cs) && (isDelim(I.at(m)) || (m > 0 && isDelim(S.back()))))
                    answer = 1;
            } else if (m == n && S.compare(I, cs) == 0) {
                // On an exact match an entry with a file list accepts only the names in it; the
                // bars around Name keep "a.txt" from matching "ba.txt".
                if (WithName)
                    answer = 1 + isObsolete;
                else if (fileList.isEmpty() || fileList.contains(lookFor, cs))
                    answer = 1 + isObsolete;
            } else if (m > n && n > 0 && S.startsWith(I, cs) && (isDelim(S.at(n)) || isDelim(I.back()))) {
                // Anything deeper than the entry is covered only if the entry was marked with "*".
                if (hasSubfolders) answer = 1 + isObsolete;
            }
            // A current entry settles the answer. After an obsolete one the search goes on, since
            // a later entry may still raise 2 to 1.
            if (answer == 1) return;
        }
    };
    testList(SelectionListA.get(), SelectionSubfoldersA, SelectionObsoleteA, SelectionFilesA);
    if (answer != 1)
        testList(SelectionListB.get(), SelectionSubfoldersB, SelectionObsoleteB, SelectionFilesB);
    return answer;
}

bool tSyncProfileBase::IsPathWithinProfile(const QString& Path) {
    const Qt::CaseSensitivity cs = caseFor(Path);
    QString p2 = Path;
    // Rewrites one spelling of a location into another: from "//srv/data" to "/mnt/data", the path
    // "//srv/data/x" becomes "/mnt/data/x". The second call works on the result of the first.
    const auto substitute = [&](const QString& from, const QString& to) {
        if (!from.isEmpty() && from != to && p2.startsWith(from, cs))
            p2 = Krutils::NormalizePath(to + QChar(PathDelim) + p2.mid(from.size(), 1000));
    };
    substitute(LeftShareFrom, LeftShareTo);
    substitute(RightShareFrom, RightShareTo);
    const auto occurs = [&](const QString& base) {
        // The base may occur anywhere in the path as given or as rewritten, not just at its start.
        return !base.isEmpty() && (Path.contains(base, cs) || p2.contains(base, cs));
    };
    if (!occurs(PassLeftPath) && !occurs(PassRightPath)) return false;
    if (!SelectBaseFolderItems) return true;
    // An answer of 2 counts as well, so paths selected only by obsolete entries are still within
    // the profile.
    return FolderSelectionState(SysUtilsW::ExtractFilePathW(Path), SysUtilsW::ExtractFileNameW(Path), true,
                                false) != 0;
}

QString tSyncProfileBase::DescribeSelection(const QString& BasePath, const QStringList& List,
                                            const std::vector<bool>& Subfolders,
                                            const std::vector<bool>& Obsolete,
                                            const QStringList& Files) const {
    QString text;
    for (qsizetype i = 0; i < List.size(); ++i) {
        // Obsolete entries are left out of the description. The parallel lists may be shorter than
        // List; a missing flag counts as not set.
        if (size_t(i) < Obsolete.size() && Obsolete[size_t(i)]) continue;
        const bool sub = size_t(i) < Subfolders.size() && Subfolders[size_t(i)];
        const bool hasFiles = i < Files.size() && !Files.at(i).isEmpty();
        text += Krutils::NormalizePath(BasePath + QChar(PathDelim) + List.at(i)) + QLatin1Char(' ');
        if (sub && !hasFiles)
            text += QStringLiteral("(alle Dateien und Ordner)");
        else if (sub)
            text += QStringLiteral("(ausgewählte Dateien, alle Unterordner)");
        else if (!hasFiles)
            text += QStringLiteral("(alle Dateien)");
        else
            text += QStringLiteral("(nur ausgewählte Dateien)");
        text += QStringLiteral("\r\n");
    }
    return text;
}

// ---- Masks ----

namespace {
QString normalizeMasks(const QString& Text, const QString& Base) {
    // Brings a mask text into one form, with every item trimmed and ended by a semicolon.
    // Semicolons and line ends both separate items. With "/" as separator, "*.txt; docs\tmp"
    // becomes "*.txt;/docs/tmp;".
    if (Text.trimmed().isEmpty()) return QString();
    QString result;
    qsizetype start = 0;
    while (start <= Text.size()) {
        qsizetype end = start;
        while (end < Text.size() && Text.at(end) != QLatin1Char(';') && Text.at(end) != QLatin1Char('\r') &&
               Text.at(end) != QLatin1Char('\n'))
            ++end;
        QString item = Text.mid(start, end - start).trimmed();
        start = end + 1;
        if (item.isEmpty()) continue;
        // Only masks with a separator are treated as paths; plain name masks such as "*.txt" pass
        // through untouched.
        if (item.contains(QLatin1Char('\\')) || item.contains(QLatin1Char('/'))) {
            item.replace(QLatin1Char('\\'), QChar(PathDelim));
            const bool drive = item.size() >= 2 && item.at(1) == QLatin1Char(':');
            if (!item.startsWith(QChar(PathDelim)) && !drive) item.prepend(QChar(PathDelim));
            QString base = Base;
            while (base.size() > 1 && base.endsWith(QChar(PathDelim)))
                base.chop(1);
            // A mask below the base is made relative to it: with the base "/home/a", "/home/a/tmp"
            // becomes "/tmp". A base of one character is not removed, because cutting it would
            // take away the leading separator.
            if (base.size() > 1 && item.startsWith(base, Qt::CaseInsensitive) &&
                (item.size() == base.size() || item.at(base.size()) == QChar(PathDelim)))
                item = item.mid(base.size());
        }
        result += item + QLatin1Char(';');
    }
    return result;
}
} // namespace

void tSyncProfileBase::PrepareMasks() {
    // The prepared masks depend on LeftPathExpanded, so run this again after the left path or any
    // of the masks has changed.
    PreparedFileMasks = normalizeMasks(FileMasks, LeftPathExpanded);
    PreparedExcludeMasks = normalizeMasks(ExcludeMasks, LeftPathExpanded);
    PreparedFolderMasks = normalizeMasks(FolderMasks, LeftPathExpanded);
}

// Tests the include list first (folder masks, Restrictions or file masks, depending on the mode)
// and then lets the exclude masks take away what was included. Empty folder masks and empty
// Restrictions let everything in. Excluded may be null; otherwise it reports whether an exclude
// mask matched.
bool tSyncProfileBase::MatchesFileMasks(const QString& Name, const QString& RelativePath, bool* Excluded,
                                        bool IsFolder, bool RestrictionMode) {
    const QString all = QStringLiteral("*");
    bool included;
    if (IsFolder)
        included = PreparedFolderMasks.isEmpty() ||
                   SyncFileStuff::MatchesMaskList(Name, RelativePath, PreparedFolderMasks, all);
    else if (RestrictionMode)
        included =
            Restrictions.isEmpty() || SyncFileStuff::MatchesMaskList(Name, RelativePath, Restrictions, all);
    else
        included = SyncFileStuff::MatchesMaskList(Name, RelativePath, PreparedFileMasks, all);
    bool hit = false;
    // For folders with masks and in restriction mode the exclude test also runs on items that were
    // not included, so the caller can tell the two reasons apart. For plain files that were not
    // included, Excluded is simply false.
    if (included || (IsFolder && !PreparedFolderMasks.isEmpty()) ||
        (RestrictionMode && Excluded && !Restrictions.isEmpty())) {
        hit = SyncFileStuff::MatchesMaskList(Name, RelativePath, PreparedExcludeMasks,
                                             QStringLiteral("(none)"));
        if (included && hit) included = false;
    }
    if (Excluded) *Excluded = hit;
    return included;
}

// ---- Texts ----

QString tSyncProfileBase::DescribeProfile(bool WithSchedule, bool WithLastStart) {
    QStringList lines;
    lines << QStringLiteral("Name: ") + ProfileName;
    // The last branch also covers a profile with neither direction set.
    lines << (LeftToRight && RightToLeft ? QStringLiteral("L <> R")
              : LeftToRight              ? QStringLiteral("L -> R")
                                         : QStringLiteral("L <- R"));
    if (WithSchedule && Scheduled) {
        if (RunUponShutdown) {
            // The branches go by precedence: shutdown first, then repetition by days, then by
            // minutes or seconds. A day interval other than 1 adds no line.
            lines << SystemTexts::RunUponShutdown << QString();
        } else if (RepeatDays != 0 || (RepeatMinutes <= 0 && RepeatSeconds <= 0)) {
            if (RepeatDays == 1)
                lines << QStringLiteral("Profil täglich um ") + QLatin1Char(' ') + longTimeText(NextRun) +
                             QStringLiteral(" ausführen (als nächstes am ") + shortDateText(NextRun) +
                             QLatin1Char(')')
                      << QString();
        } else if (RepeatMinutes == 1) {
            lines << QStringLiteral("Profil minütlich ausführen") << QString();
        } else {
            QString line = QStringLiteral("Profil alle ");
            if (RepeatMinutes > 0)
                line += QString::number(RepeatMinutes) + QStringLiteral(" Minuten ausführen ");
            if (RepeatSeconds > 0)
                line += QString::number(RepeatSeconds) + QStringLiteral(" Sekunden ausführen");
            lines << line << QString();
        }
    }
    if (WithLastStart && LastStart != 0) {
        lines << QStringLiteral("Letzter Start: ") + shortDateText(LastStart) + QStringLiteral(", ") +
                     longTimeText(LastStart)
              << QStringLiteral("Ergebnis: ") + QString::fromUtf8(LastResult) << QString();
    }
    const QString myDocs = Krutils::GetMyDocumentsFolder();
    const auto shown = [&](QString item) {
        if (item.size() >= 2 && item.startsWith(QLatin1Char('"')) && item.endsWith(QLatin1Char('"')))
            item = item.mid(1, item.size() - 2);
        // The empty check is needed because QString::replace with an empty search text would
        // insert the replacement around every character.
        if (!myDocs.isEmpty()) item.replace(myDocs, QStringLiteral("Eigene Dateien"));
        return item;
    };
    // A left path of "*" means that the folders come from the selection lists. These are rebuilt
    // here without upper-casing the file names, so calling this method changes the profile's
    // lists.
    if (LeftPath != QLatin1String("*")) {
        // The text is meant for reading, so user name and password are taken out of both paths.
        lines << QStringLiteral("LINKE SEITE: ") + StripUrlCredentials(LeftPathExpanded);
    } else {
        BuildBaseFolderLists(false);
        if (SelectionListA->size() == 1) {
            lines << QStringLiteral("LINKE SEITE: ") + shown(SelectionListA->at(0));
        } else {
            lines << QStringLiteral("LINKS :");
            for (const QString& item : *SelectionListA)
                lines << shown(item);
            lines << QString();
        }
    }
    if (UseFavoritesFolder) lines << QStringLiteral("Internet-Favoriten");
    lines << QStringLiteral("RECHTE SEITE: ") + StripUrlCredentials(RightPathExpanded);
    return lines.join(QStringLiteral("\r\n"));
}

QByteArray tSyncProfileBase::DirectionArrow() const {
    if (LeftToRight && RightToLeft) return "<->";
    if (LeftToRight) return "-->";
    if (RightToLeft) return "<--";
    return " & ";
}

QByteArray tSyncProfileBase::LastStartText() const {
    // A start value of 37750 or less counts as never started. While the result still reads "läuft"
    // the run has no outcome yet, and the bracketed part is left out.
    if (LastStart > 37750.0) {
        QByteArray text = "Letzter Start: " + dateTimeText(LastStart).toUtf8();
        if (LastResult != QByteArray("läuft")) text += " (" + LastResult + ")";
        return text;
    }
    return "Letzter Start: nie";
}

QByteArray tSyncProfileBase::LastSuccessText() const {
    // The last success is shown only when it falls on another day than the last start; on the same
    // day the start line already tells enough and the text stays empty.
    if (LastSuccess > 37750.0 && shortDateText(LastSuccess) != shortDateText(LastStart))
        return "Letzter Erfolg: " + shortDateText(LastSuccess).toUtf8();
    return QByteArray();
}
