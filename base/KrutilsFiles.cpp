/*
 * Works on files by name, through platform calls and short-lived tWinFile64 objects that live no
 * longer than one routine. MoveFileWithRetry combines MoveFileLong with ClearFileAttributes, and
 * GetTempFileName creates its file in the folder that GetTempDir supplies. DeleteOldestFiles first
 * collects the matches and then removes them one by one, asking through AskQuestion and logging
 * failures through ErrMsgs. CopyFileTimes and SetFileTimes return true whatever happens, so their
 * result tells a caller nothing about success.
 */
#include "base/KrutilsFiles.h"

#include "base/ErrMsgs.h"
#include "base/Exceptions.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/SysUtilsW.h"
#include "base/WinFile64.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/Locations.h"

#include <QList>

namespace Krutils {

bool DirectoryExistsW(const QString& Path) {
    const std::uint32_t a = platform::getAttributes(Path);
    // The invalid value is tested first: if it has all bits set, as in Win32, the folder bit alone
    // would turn a missing path into a folder.
    return a != platform::INVALID_FILE_ATTRIBUTES && (a & platform::FILE_ATTRIBUTE_DIRECTORY);
}

std::int64_t GetFileSizeAndTime(const QString& Path, FileTime64& LastWrite) {
    LastWrite = 0;
    platform::FileInfo info;
    if (!platform::statPath(Path, info)) return -1;
    // Special files are refused like folders. The stat itself succeeded, so the error code is set
    // by hand to give the caller a reason for the -1.
    if (info.isDirectory() || info.isSpecial()) {
        platform::setLastError(platform::ERROR_FILE_NOT_FOUND);
        return -1;
    }
    LastWrite = info.lastWriteTime;
    return info.size;
}

bool CanOpenForReading(const QString& Path) {
    WinFile64::tWinFile64 f;
    f.FileName = Path;
    const bool ok = f.OpenRead(false);
    f.Close();
    return ok;
}

bool CopyFileTimes(const QString& Source, const QString& Dest) {
    WinFile64::tWinFile64 src, dst;
    src.FileName = Source;
    dst.FileName = Dest;
    WinFile64::tWinFile64Stat times;
    // The order matters: Dest is opened only after the times of Source were read, so an unreadable
    // source leaves Dest untouched.
    if (src.OpenBackupSemantics(true) && src.ReadTimes(times) && dst.OpenBackupSemantics(false))
        dst.WriteTimes(times);
    return true;
}

bool SetFileTimes(const QString& Path, TDateTime DateTime) {
    const FileTime64 ft = LocalDateTimeToFileTime(DateTime);
    WinFile64::tWinFile64 f;
    f.FileName = Path;
    WinFile64::tWinFile64Stat times;
    times.CreationTime = times.LastAccessTime = times.LastWriteTime = ft;
    if (f.OpenBackupSemantics(false)) f.WriteTimes(times);
    return true;
}

bool MoveFileLong(const QString& Old, const QString& New, bool ReplaceExisting) {
    unsigned flags = platform::MOVEFILE_COPY_ALLOWED;
    if (ReplaceExisting) flags |= platform::MOVEFILE_REPLACE_EXISTING;
    return platform::moveFile(Old, New, flags);
}

void ClearFileAttributes(const QString& Path) {
    WinFile64::tWinFile64 f;
    f.FileName = Path;
    const auto stat = f.GetStat(false);
    f.ClearProtection(*stat);
}

bool MoveFileWithRetry(const QString& Old, const QString& New, bool ReplaceExisting) {
    // The first try runs with the protection in place, so a move that succeeds at once does not
    // strip any attributes.
    if (MoveFileLong(Old, New, ReplaceExisting)) return true;
    ClearFileAttributes(Old);
    ClearFileAttributes(New);
    return MoveFileLong(Old, New, ReplaceExisting);
}

QString GetTempDir() {
    return platform::privateTempDir();
}

QString GetTempFileName() {
    const QString dir = GetTempDir();
    // No folder at all is another fault than a full one: say which folder
    // and why (another account may have taken its name).
    if (dir.isEmpty()) throw Exception(platform::errorText(platform::lastError()));
    for (int n = 1; n <= 1000; ++n) {
        const QString name = dir + QStringLiteral("/KrTEMP") + QString::number(n) + QStringLiteral(".$$$");
        platform::OpenOptions o;
        o.access = platform::Access::Write;
        o.disposition = platform::Disposition::CreateNew;
        // CreateNew checks and creates in one step, so two processes cannot both get the same
        // name. The empty file stays behind to reserve it, and the caller has to delete it.
        o.noFollow = true;
        o.createMode = 0600;
        const int fd = platform::openFile(name, o);
        if (fd >= 0) {
            platform::closeFile(fd);
            return name;
        }
        // Only a taken name justifies trying the next number: with 1 and 2 present the result is
        // KrTEMP3.$$$. Any other error ends the search at once.
        if (platform::lastError() != platform::ERROR_ALREADY_EXISTS) break;
    }
    throw Exception(QStringLiteral("No temp file name can be generated"));
}

int DeleteOldestFiles(int Keep, const QString& FileMask, const QByteArray& ConfirmPrefix, int Countdown) {
    struct Candidate {
        QString name;
        FileTime64 lastWrite;
    };
    QList<Candidate> files;
    SysUtilsW::TSearchRecW rec;
    if (SysUtilsW::FindFirstW(FileMask, 0, rec) == 0) {
        do {
            if (rec.Name != QLatin1String(".") && rec.Name != QLatin1String(".."))
                files.append({rec.Name, rec.FindData.ftLastWriteTime});
        } while (SysUtilsW::FindNextW(rec) == 0);
        SysUtilsW::FindCloseW(rec);
    }
    // The search yields bare names, so the folder is cut from the mask: "/var/old*.txt" gives
    // "/var", and a mask without a slash means the current folder. For "/old*" it is empty, and
    // the slash added below still makes "/name".
    const qsizetype slash = FileMask.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : FileMask.left(slash);

    int n = int(files.size());
    // With 10 matches, -3 becomes 7 and three files go. With -12 it becomes -2, and the n > 0 test
    // below ends the loop once nothing is left.
    if (Keep < 0) Keep += n;
    // n counts the files still present, files holds those not yet tried. They drift apart when a
    // deletion fails: with 4 files and Keep 2, an undeletable oldest leaves n at 4, and the next
    // two are deleted instead.
    while (n > 0 && n > Keep && !files.isEmpty()) {
        qsizetype oldest = 0;
        // The strict comparison makes the file found first go first when times are equal.
        for (qsizetype i = 1; i < files.size(); ++i)
            if (files.at(i).lastWrite < files.at(oldest).lastWrite) oldest = i;
        const QString path = folder + QLatin1Char('/') + files.at(oldest).name;
        if (!ConfirmPrefix.isEmpty()) {
            const QByteArray question = ConfirmPrefix + platform::encodeFileName(NormalizePath(path)) + ' ';
            // The default is yes, so where the plain question box answers by itself (silent mode
            // or no window) the file is deleted.
            if (!AskQuestion(question, true, false, Countdown)) break;
        }
        if (SysUtilsW::DeleteFileW(path)) {
            --n;
        } else {
            // Saved at once, before building the log line can run calls that change the last
            // error.
            const std::uint32_t code = platform::lastError();
            ErrMsgs::LogErrorLine(QByteArray("Alte Datei konnte nicht gelöscht werden: ") +
                                  platform::encodeFileName(path) + " (" + platform::errorText(code).toUtf8() +
                                  ')');
        }
        // Removed even after a failed deletion; otherwise the loop would pick the same file for
        // ever.
        files.removeAt(oldest);
    }
    return n;
}

} // namespace Krutils
