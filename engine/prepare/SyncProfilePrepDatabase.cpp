// The reference database at preparation: finding its newest copy (the home
// copy in the data folder, or a side copy at the mount point of a base
// folder, plain or zipped), bringing it home without ever replacing a good
// home copy by a bad one, loading it, and the question that protects a
// two-way profile whose database is missing or old.
#include "base/Basics.h"
#include "base/Exceptions.h"
#include "base/KrFileCopy.h"
#include "base/KrVssAbstract.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "kit/Choice.h"
#include "kit/Progress.h"
#include "platform/DurableFile.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/Locations.h"
#include "platform/Volumes.h"
#include "profile/LoggablePath.h"
#include "profile/SyncZIP.h"

#include <QRandomGenerator>

#include <new>

namespace {

const QByteArray DatabaseExtension = ".syncdb";

// The locale's default date and time of a local date-time.
QByteArray dateTimeText(TDateTime D) {
    return (Krutils::FormatShortDate(D) + QLatin1Char(' ') + Krutils::LongTimeText(D)).toUtf8();
}

QString folderOf(const QString& Path) {
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : Path.left(slash);
}

QString nameOf(const QString& Path) {
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The modification time of a regular file; 0 when there is none.
FileTime64 copyTime(const QString& Path) {
    platform::FileInfo info;
    if (!platform::statPath(Path, info) || info.isDirectory() || info.isSymlink() || info.isSpecial())
        return 0;
    return info.lastWriteTime;
}

// A descriptor of a side copy, closed unless released.
class HeldCopy {
public:
    HeldCopy() = default;
    ~HeldCopy() { take(-1); }
    HeldCopy(const HeldCopy&) = delete;
    HeldCopy& operator=(const HeldCopy&) = delete;
    void take(int Fd) {
        if (fd_ >= 0) platform::closeFile(fd_);
        fd_ = Fd;
    }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// Why a side copy was passed over, for the run log.
QByteArray notOursText(platform::PrivateCopy Verdict) {
    switch (Verdict) {
    case platform::PrivateCopy::Link:
        return "ein symbolischer Link";
    case platform::PrivateCopy::OtherOwner:
        return "sie gehört einem anderen Benutzer";
    case platform::PrivateCopy::OpenToOthers:
        return "andere Benutzer dürfen sie ändern";
    default:
        return "keine lesbare Datei: " + platform::errorText(platform::lastError()).toUtf8();
    }
}

// A name beside the home copy that no other run uses.
QString privateName(const QString& Folder, const QString& Suffix) {
    return Folder + QStringLiteral("/.restore-") +
           QString::number(QRandomGenerator::global()->generate64(), 16) + Suffix;
}

// The copy is whole and loads as a reference database.
bool usableCopy(const QString& Path) {
    platform::FileInfo info;
    if (!platform::statPath(Path, info) || info.isDirectory() || info.size < SyncDatabase::RecordSize ||
        info.size % SyncDatabase::RecordSize != 0 || info.size > SyncZIP::MaxMemberSize)
        return false;
    SyncSimpleMemDatabase::tSyncSimpleMemDatabase check;
    check.LockOnLoad = false;
    try {
        return check.LoadFromFile(Path, false) && check.RecordCount > 0;
    } catch (...) {
        return false;
    }
}

} // namespace

namespace SyncProfilePrep {

QString FitProfileName(const QString& Typed) {
    // Where the clock text is longest, and the passes and parts a run can
    // reach in practice.
    const TDateTime late = Krutils::EncodeDateTime(QDate(2000, 12, 31), QTime(23, 59, 59));
    const auto fits = [&](const QString& Name) {
        const QString file = Krutils::MakeValidFileName(Name);
        const QString database = file + QString::fromLatin1(DatabaseExtension);
        const QString log = RunLogFileName(QStringLiteral("/"), 3, Name, late, 999, 999);
        const QString package = file + QLatin1Char(' ') +
                                Krutils::MakeValidFileName(Krutils::FormatShortDate(late) + QLatin1Char(' ') +
                                                           Krutils::LongTimeText(late)) +
                                QStringLiteral(".zip");
        // The database's journal and lock lie beside it under a leading
        // dot; a trace of a run dumps it beside that run's log.
        for (const QString& n : {QLatin1Char('.') + database + QStringLiteral(".journal"),
                                 QLatin1Char('.') + database + QStringLiteral(".lock"),
                                 database + QStringLiteral(".damaged"), database + QStringLiteral(".zip"),
                                 nameOf(log) + QStringLiteral(".syncdb-dump.txt"), package})
            if (platform::encodeFileName(n).size() > platform::MaxNameBytes) return false;
        return true;
    };
    QString name = Typed.left(255);
    if (!name.isEmpty() && name.back().isHighSurrogate()) name.chop(1);
    name = Basics::TrimWide(name);
    while (!name.isEmpty() && !fits(name)) {
        // A character outside the basic plane goes whole.
        name.chop(name.size() >= 2 && name.back().isLowSurrogate() && name.at(name.size() - 2).isHighSurrogate()
                      ? 2
                      : 1);
        name = Basics::TrimWide(name);
    }
    return name;
}

} // namespace SyncProfilePrep

QString tSyncProfilePrep::SmartTrackingDatabasePath() const {
    return Krutils::NormalizePath(platform::dataDir() + QStringLiteral("/Database/") +
                                  Krutils::MakeValidFileName(ProfileName) +
                                  QString::fromLatin1(DatabaseExtension));
}

bool tSyncProfilePrep::restoreDatabaseCopy(const QString& Source, bool Zipped, const QString& Home, int Fd) {
    const QString folder = folderOf(Home);
    QString candidate, scratchFolder;
    struct Cleanup {
        QString file, folder;
        int fd = -1;
        ~Cleanup() {
            if (fd >= 0) platform::closeFile(fd);
            if (!file.isEmpty()) platform::deleteFile(file);
            if (!folder.isEmpty()) platform::removeDirectory(folder);
        }
    } cleanup;
    cleanup.fd = Fd;
    if (Zipped) {
        // The archive comes from a medium or share others may write to: only
        // its one expected member is taken, into a folder of our own.
        scratchFolder = privateName(folder, QString());
        if (!platform::createDirectory(scratchFolder, 0700)) return false;
        cleanup.folder = scratchFolder;
        SyncZIP::TdmZIP& zip = SyncZIP::dmZIP();
        cleanup.fd = -1; // the archive takes it
        if (!(Fd >= 0 ? zip.OpenArchiveFd(Fd) : zip.OpenArchive(platform::encodeFileName(Source)))) return false;
        const bool extracted = zip.ExtractAll(platform::encodeFileName(scratchFolder), nameOf(Home));
        zip.CloseArchive();
        candidate = scratchFolder + QLatin1Char('/') + nameOf(Home);
        cleanup.file = candidate;
        if (!extracted) return false;
    } else {
        candidate = privateName(folder, QString::fromLatin1(DatabaseExtension));
        cleanup.file = candidate;
        if (Fd >= 0) {
            if (!platform::copyAsFreshPrivateFile(Fd, candidate)) return false;
        } else {
            const std::int64_t result =
                KrFileCopy::CopyFile(Source, candidate, false, false, true, !SyncProfileBaseClass::ThreadMode,
                                     nullptr, false, &CancelRequest, nullptr, nullptr, nullptr, nullptr);
            if (result != 0) return false;
        }
    }
    if (!usableCopy(candidate)) return false;
    if (!platform::moveFile(candidate, Home, platform::MOVEFILE_REPLACE_EXISTING)) return false;
    cleanup.file.clear();
    return true;
}

bool tSyncProfilePrep::LoadSmartTrackingDatabase() {
    SetCheckpoint("LoadSTDB");
    const QString home = SmartTrackingDatabasePath();
    const QString homeFolder = folderOf(home);
    // The databases name every file of the profile: kept private.
    platform::ensureDir(homeFolder, 0700);
    const QString fileName = nameOf(home);
    const bool trace = RunLogOn && SyncProfilePrep::LogSmartTracking.load();

    // The side copy of a base folder lies at the mount point that holds it.
    const auto sideCopy = [&](const QString& Base) -> QString {
        if (Base.isEmpty() || Krutils::IsRemoteURL(Base)) return QString();
        platform::MountEntry m;
        if (!platform::mountOf(Base, m)) return QString();
        return Krutils::NormalizePath(m.mountPoint + QLatin1Char('/') + fileName);
    };
    QStringList leftCopies;
    if (LeftPath == QLatin1String("*")) {
        for (const QString& item : BaseFolderList ? *BaseFolderList : QStringList())
            leftCopies << sideCopy(item);
    } else {
        leftCopies << sideCopy(LeftPathExpanded);
    }
    const QString rightCopy = sideCopy(RightPathExpanded);

    FileTime64 newest = 0;
    QString best;
    bool zipped = false;
    // The side copy that is newest so far, as it was opened and checked.
    HeldCopy bestHeld;
    // A copy at the top of a volume lies where others may write: it counts
    // only as a regular file of this account that no one else can write,
    // looked at through the descriptor it is then read through.
    const auto sideCopyTime = [&](const QString& Path, HeldCopy& Held) -> FileTime64 {
        platform::PrivateCopy verdict = platform::PrivateCopy::Missing;
        platform::FileInfo info;
        const int fd = platform::openPrivateCopy(Path, verdict, &info);
        if (fd < 0) {
            if (verdict != platform::PrivateCopy::Missing)
                WriteLog("Die Kopie der Referenzdatenbank wird nicht verwendet (" + notOursText(verdict) +
                         "): " + Loggable::PathA(Path));
            return 0;
        }
        Held.take(fd);
        return info.lastWriteTime;
    };
    const auto consider = [&](const QString& Plain, bool Side) {
        if (Plain.isEmpty()) return;
        HeldCopy plainHeld, zipHeld;
        const FileTime64 plainTime = Side ? sideCopyTime(Plain, plainHeld) : copyTime(Plain);
        if (plainTime > newest) {
            newest = plainTime;
            best = Plain;
            zipped = false;
            bestHeld.take(plainHeld.release());
        }
        const QString zip = Plain + QStringLiteral(".zip");
        const FileTime64 zipTime = Side ? sideCopyTime(zip, zipHeld) : copyTime(zip);
        if (zipTime > newest) {
            newest = zipTime;
            best = Plain;
            zipped = true;
            bestHeld.take(zipHeld.release());
        }
        if (best.isEmpty()) best = Plain;
    };
    if (!DatabaseNotInProgramFolder) consider(home, false);
    if (!DatabaseNotOnLeft)
        for (const QString& c : leftCopies)
            consider(c, c != home);
    if (!DatabaseNotOnRight) consider(rightCopy, rightCopy != home);
    if (best.isEmpty()) best = home;
    if (trace)
        WriteLog("Found latest SmartTracking database: " +
                 Loggable::PathA(zipped ? best + QStringLiteral(".zip") : best));

    // Writers of the home copy exclude each other from here to the save; its
    // lock file stays in the private folder from run to run.
    Database->KeepLockFile = true;
    bool locked = true;
    std::uint32_t lockError = 0;
    if ((best != home || zipped) && newest != 0) {
        locked = Database->LockForUpdate(home);
        lockError = locked ? 0 : platform::lastError();
        if (locked &&
            restoreDatabaseCopy(zipped ? best + QStringLiteral(".zip") : best, zipped, home, bestHeld.release())) {
            const bool onLeftMedium =
                LeftIsRemovableMedium && !leftCopies.isEmpty() && best == leftCopies.first();
            const bool onRightMedium = RightIsRemovableMedium && best == rightCopy;
            if (onLeftMedium || onRightMedium) RemovableMediumState = 2;
        } else if (locked) {
            // The home copy stays as it was; its own age counts.
            WriteLog(
                "Die Kopie der Referenzdatenbank wurde nicht übernommen (unvollständig oder beschädigt): " +
                Loggable::PathA(zipped ? best + QStringLiteral(".zip") : best));
            newest = copyTime(home);
        }
    }
    if (trace) WriteLog("Using SmartTracking database: " + Loggable::PathA(home));

    const auto tooLarge = [&] {
        WriteLog("Datenbank zu groß\r\n " + Loggable::PathA(home) + "\r\n");
        if (IsUnattendedRun() ||
            !Krutils::AskQuestionW(
                QStringLiteral("Datenbank zu groß\r\n\r\nMöchten Sie mit einer neuen, leeren "
                               "Datenbank fortfahren"),
                false, false))
            throw Exception(QStringLiteral("Datenbank zu groß"));
    };
    const auto cannotOpen = [&](const QString& Message, std::uint32_t Code) {
        WriteLog("Datenbank kann nicht geöffnet werden\r\n" + Message.toUtf8() + "\r\n " +
                 Loggable::PathA(home) + "\r\n");
        if (IsUnattendedRun() ||
            !Krutils::AskQuestionW(QStringLiteral("Datenbank kann nicht geöffnet werden\r\n") + Message +
                                       QStringLiteral("\r\n\r\nMöchten Sie mit einer neuen, leeren Datenbank "
                                                      "fortfahren"),
                                   false, false))
            throw Exception(QStringLiteral("Datenbank kann nicht geöffnet werden: ") + Message);
        // Going on with a new database: the damaged file is kept beside it
        // for inspection, and the new one can then be saved. A file another
        // run holds is left to that run.
        if (Code != platform::ERROR_SHARING_VIOLATION && copyTime(home) != 0) {
            const QString aside = home + QStringLiteral(".damaged");
            if (platform::moveFile(home, aside, platform::MOVEFILE_REPLACE_EXISTING)) {
                WriteLog("Beschädigte Datenbank umbenannt in " + Loggable::PathA(aside));
                Database->LoadFromFile(home, PartialUpdating);
            }
        }
    };
    if (!locked) {
        cannotOpen(platform::errorText(lockError), lockError);
    } else {
        try {
            if (!Database->LoadFromFile(home, PartialUpdating)) {
                const std::uint32_t code = platform::lastError();
                cannotOpen(platform::errorText(code), code);
            }
        } catch (const std::bad_alloc&) {
            tooLarge();
        } catch (const Exception& e) {
            if (e.message() == QLatin1String("Out of memory"))
                tooLarge();
            else
                cannotOpen(e.message(), 0);
        }
    }
    if (RunLogOn)
        WriteLog("Verwendung der Referenzdatenbank " + Loggable::PathA(home) + " (" +
                 QByteArray::number(Database->RecordCount) + " Einträge, " +
                 QByteArray::number(Database->PathCount) + " Datei(en))\r\n");

    DatabaseFileTime = newest != 0 ? Krutils::FileTimeToLocalDateTime(newest) : 0;
    DatabaseOutdated = DatabaseFileTime > 0 && DatabaseFileTime < PreviousStart ? -1 : 0;
    if (DatabaseOutdated != 0 && RunLogOn)
        WriteLog("Die Datenbank scheint veraltet zu sein: " + dateTimeText(DatabaseFileTime) +
                 ", Letzter Start: " + dateTimeText(PreviousStart));
    return true;
}

void tSyncProfilePrep::FirstRunDirectionQuestion() {
    const std::int32_t limit = SyncProfileBaseClass::ExactMirrorPromptDays.load();
    // Runs nobody watches never ask: "/S" and "/T" runs, workers and the
    // service.
    if (limit < 1 || SilentMode() || Progress::Silent.load() || SyncProfileBaseClass::WorkerProcess.load() ||
        KrVssAbstract::ServiceProgram.load())
        return;
    const TDateTime now = StartTime;
    const bool ask =
        limit < now - LastStart || limit < now - DatabaseFileTime || (Database && Database->PathCount <= 1);
    if (!ask) return;
    const QString text =
        QStringLiteral("Das Profil \"") + ProfileName +
        QStringLiteral("\" wurde länger nicht ausgeführt, oder es hat noch keine Datenbank.\r\n\r\n"
                       "Linke Seite:") +
        SyncProfileBaseClass::StripUrlCredentials(LeftPathExpanded) + QStringLiteral("\r\nRechte Seite:") +
        SyncProfileBaseClass::StripUrlCredentials(RightPathExpanded);
    const QString toRight =
        QStringLiteral("Auf der rechten Seite sind keine neuen Dateien. Exakte Spiegelung von "
                       "LINKS NACH RECHTS ausführen");
    const QString both =
        QStringLiteral("Auf beiden Seiten können neue Dateien sein. In beiden Richtungen kopieren.");
    const QString toLeft =
        QStringLiteral("Auf der linken Seite sind keine neuen Dateien. Exakte Spiegelung von "
                       "RECHTS NACH LINKS ausführen");
    enum Answer { Cancel, MirrorToRight, Both, MirrorToLeft };
    const QByteArray offer = SyncProfileBaseClass::ExactMirrorDirections().trimmed().toUpper();
    std::vector<Answer> meaning;
    QStringList choices;
    if (offer == "L2R") {
        choices = {toRight, both};
        meaning = {MirrorToRight, Both};
    } else if (offer == "R2L") {
        choices = {toLeft, both};
        meaning = {MirrorToLeft, Both};
    } else {
        choices = {toLeft, both, toRight};
        meaning = {MirrorToLeft, Both, MirrorToRight};
    }
    const std::int32_t chosen = Choice::ChoiceForm()->Choose(text, choices, 2);
    const Answer answer =
        chosen >= 1 && chosen <= std::int32_t(meaning.size()) ? meaning[chosen - 1] : Cancel;
    switch (answer) {
    case Cancel:
        throw Exception(QStringLiteral("OPERATION ABGEBROCHEN"));
    case Both:
        break;
    case MirrorToRight:
    case MirrorToLeft:
        // The marks let the option record give the profile back its own
        // settings.
        if (!ExactMirror) TemporaryExactMirror = true;
        ExactMirror = true;
        if (answer == MirrorToRight) {
            RightToLeft = false;
            TemporaryRightToLeftOff = true;
        } else {
            LeftToRight = false;
            TemporaryLeftToRightOff = true;
        }
        break;
    }
}
