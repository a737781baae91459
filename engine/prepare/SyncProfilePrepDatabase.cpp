// The reference database at preparation: finding its newest copy (the home
// copy in the data folder, or a side copy at the mount point of a base
// folder, plain or zipped), bringing it home without ever replacing a good
// home copy by a bad one, loading it, and the question that protects a
// two-way profile whose database is missing or old.
#include "base/Basics.h"
#include "base/Exceptions.h"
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
#include "profile/LoggablePath.h"
#include "profile/StateFiles.h"

#include <new>

namespace {

const QByteArray DatabaseExtension = ".syncdb";

// The locale's default date and time of a local date-time.
QByteArray dateTimeText(TDateTime D) {
    return (Krutils::FormatShortDate(D) + QLatin1Char(' ') + Krutils::LongTimeText(D)).toUtf8();
}

QString nameOf(const QString& Path) {
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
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
    return StateFiles::homeDatabase(ProfileName);
}

bool tSyncProfilePrep::LoadSmartTrackingDatabase() {
    SetCheckpoint("LoadSTDB");
    const QString home = SmartTrackingDatabasePath();
    StateFiles::makeHomeFolder(home);
    const bool trace = RunLogOn && SyncProfilePrep::LogSmartTracking.load();

    // The copy of a base folder lies at the top of the volume that holds it.
    struct Copy {
        QString base, path;
    };
    const auto sideCopy = [&](const QString& Base) { return Copy{Base, StateFiles::volumeCopy(Base, home)}; };
    QList<Copy> leftCopies;
    if (LeftPath == QLatin1String("*")) {
        for (const QString& item : BaseFolderList ? *BaseFolderList : QStringList())
            leftCopies << sideCopy(item);
    } else {
        leftCopies << sideCopy(LeftPathExpanded);
    }
    const Copy rightCopy = sideCopy(RightPathExpanded);

    FileTime64 newest = 0;
    QString best;
    bool zipped = false;
    // The side copy that is newest so far, as it was opened and checked.
    HeldCopy bestHeld;
    // A copy at the top of a volume lies where others may write: it counts
    // only as a regular file of this account that no one else can write,
    // looked at through the descriptor it is then read through.
    const auto sideCopyTime = [&](const Copy& C, bool Zipped, HeldCopy& Held) -> FileTime64 {
        platform::PrivateCopy verdict = platform::PrivateCopy::Missing;
        platform::FileInfo info;
        const int fd = StateFiles::openVolumeCopy(C.base, home, Zipped, verdict, &info);
        if (fd < 0) {
            if (verdict != platform::PrivateCopy::Missing)
                WriteLog("Die Kopie der Referenzdatenbank wird nicht verwendet (" + notOursText(verdict) +
                         "): " + Loggable::PathA(Zipped ? C.path + QStringLiteral(".zip") : C.path));
            return 0;
        }
        Held.take(fd);
        return info.lastWriteTime;
    };
    const auto consider = [&](const Copy& C) {
        if (C.path.isEmpty()) return;
        const bool side = C.path != home;
        HeldCopy plainHeld, zipHeld;
        const FileTime64 plainTime =
            side ? sideCopyTime(C, false, plainHeld) : StateFiles::homeCopyTime(home, false);
        if (plainTime > newest) {
            newest = plainTime;
            best = C.path;
            zipped = false;
            bestHeld.take(plainHeld.release());
        }
        const FileTime64 zipTime =
            side ? sideCopyTime(C, true, zipHeld) : StateFiles::homeCopyTime(home, true);
        if (zipTime > newest) {
            newest = zipTime;
            best = C.path;
            zipped = true;
            bestHeld.take(zipHeld.release());
        }
        if (best.isEmpty()) best = C.path;
    };
    if (!DatabaseNotInProgramFolder) consider(Copy{QString(), home});
    if (!DatabaseNotOnLeft)
        for (const Copy& c : leftCopies)
            consider(c);
    if (!DatabaseNotOnRight) consider(rightCopy);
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
        if (locked && StateFiles::restoreHome(home, zipped, bestHeld.release())) {
            const bool onLeftMedium =
                LeftIsRemovableMedium && !leftCopies.isEmpty() && best == leftCopies.first().path;
            const bool onRightMedium = RightIsRemovableMedium && best == rightCopy.path;
            if (onLeftMedium || onRightMedium) RemovableMediumState = 2;
        } else if (locked) {
            // The home copy stays as it was; its own age counts.
            WriteLog(
                "Die Kopie der Referenzdatenbank wurde nicht übernommen (unvollständig oder beschädigt): " +
                Loggable::PathA(zipped ? best + QStringLiteral(".zip") : best));
            newest = StateFiles::homeCopyTime(home, false);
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
        QString aside;
        if (Code != platform::ERROR_SHARING_VIOLATION && StateFiles::homeCopyTime(home, false) != 0) {
            if (StateFiles::setAsideDamaged(home, aside)) {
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
