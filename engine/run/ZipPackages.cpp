/*
 * Writes, tests and unpacks ZIP packages through libzip, reaching the files through folder and
 * file descriptors instead of paths. Three callback sources feed the library: one reads an archive
 * for unpacking, one supplies a large file while the package is written, and one reads an archive
 * and replaces it at its name in a held folder. OpenArchive comes first, AddFile then queues
 * members, and CloseArchive makes libzip write them. The held folder and name outlast
 * CloseArchive, so TestArchive can check the package afterwards. Extract stands apart from this
 * sequence: it opens its own archive, vets the members' names and types, and only then writes
 * below the target.
 */
#include "engine/run/ZipPackages.h"

#include "base/KrutilsPaths.h"
#include "platform/ErrorCodes.h"
#include "platform/FileDevice.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"

#include <QRandomGenerator>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// File type bits of a Unix mode. ZIP keeps that mode in the upper 16 bits of a member's external
// attributes, so AddFile shifts it up by 16 and Extract shifts it down again before masking.
constexpr zip_uint32_t UnixTypeMask = 0170000;
constexpr zip_uint32_t UnixRegularFile = 0100000;
constexpr zip_uint32_t UnixDirectory = 0040000;
// Files up to this size are read into memory when they are added.
constexpr std::int64_t InMemoryLimit = std::int64_t(64) << 20;

// The text belongs to the archive object, so it has to be copied before that object is discarded.
QByteArray zipErrorText(zip_t* Z) {
    return Z ? QByteArray(zip_strerror(Z)) : QByteArray("ZIP error");
}

// Encrypted members fail with one code when the password does not fit and another when none was
// given; callers see both as a password problem.
bool isWrongPassword(int Code) {
    return Code == ZIP_ER_WRONGPASSWD || Code == ZIP_ER_NOPASSWD;
}

// A member name that stands for a path below the target: relative, no
// empty, "." or ".." component, no drive form, no backslash, no NUL.
bool fitMemberName(const QString& Name, QStringList& Parts) {
    // The second character is tested for a colon, so "C:x" is refused as well as "C:/x".
    if (Name.isEmpty() || Name.startsWith(QLatin1Char('/')) || Name.contains(QLatin1Char('\\')) ||
        Name.contains(QChar(0)) || Name.contains(QChar(0xF7)) ||
        (Name.size() >= 2 && Name.at(1) == QLatin1Char(':')))
        return false;
    // One closing slash marks a folder and is dropped before the split: "a/b/" gives "a" and "b".
    // A second one is not forgiven: "a//" becomes "a/", whose last part is empty and is refused.
    QString name = Name;
    if (name.endsWith(QLatin1Char('/'))) name.chop(1);
    Parts = name.split(QLatin1Char('/'));
    for (const QString& p : Parts)
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..")) return false;
    return !Parts.isEmpty();
}

// The folder of Count levels of Parts below the held folder Target (Target
// itself when Count is 0), making the missing ones on the way and refusing
// links (1921) and levels that are no folder (267): what is written there
// goes through its descriptor, whatever the names on its way lead to by
// then. Held keeps it; -1 with the last error set.
int makeFolders(int Target, const QStringList& Parts, qsizetype Count, platform::PinnedPath& Held) {
    // With Count 0 the loop does not run, Held stays empty and the result is the caller's own
    // Target. Otherwise the result is Held's descriptor and is valid only as long as Held is; the
    // caller closes neither.
    Held.close();
    platform::PinnedPath step;
    int folder = Target;
    // Held and step take turns, so the parent is still open while its child is made and opened.
    // For Count 3 the levels land in Held, step, Held; for Count 2 in step, Held.
    for (qsizetype i = 0; i < Count; ++i) {
        const platform::HeldName level(folder, Parts.at(i));
        // A level that exists already is fine here; whether it is a folder at all is found out
        // after it is opened.
        if (!platform::createDirectoryAt(level) && platform::lastError() != platform::ERROR_ALREADY_EXISTS)
            return -1;
        // The level just reached stays open until the next is: the last
        // one lands in Held.
        platform::PinnedPath& next = (Count - i) % 2 == 1 ? Held : step;
        if (!next.openAt(level)) return -1;
        if (!next.isDirectory()) {
            platform::setLastError(platform::ERROR_DIRECTORY);
            return -1;
        }
        folder = next.descriptor();
    }
    return folder;
}

// A read-only archive over an open file, read from its descriptor at any
// offset, never by a name: the file stays the caller's.
struct ArchiveFile {
    int Fd = -1;
    std::int64_t Size = 0;
    std::int64_t Offset = 0;
    zip_error_t Error;
};

// Answers libzip's commands for an ArchiveFile. A failure is stored in the state's Error and
// reported as -1; the library then fetches the details with ZIP_SOURCE_ERROR.
zip_int64_t archiveFileStep(void* State, void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
    auto* s = static_cast<ArchiveFile*>(State);
    switch (Command) {
    case ZIP_SOURCE_OPEN:
        s->Offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // The read is cut at the size taken when the archive was opened: with Size 100 and Offset
        // 90, a request for 64 bytes reads 10, and the next one returns 0, which means the end.
        const std::int64_t want = std::min<std::int64_t>(std::int64_t(Length), s->Size - s->Offset);
        if (want <= 0) return 0;
        const std::int64_t got = platform::readFullAt(s->Fd, Data, want, s->Offset);
        if (got < 0) {
            zip_error_set(&s->Error, ZIP_ER_READ, EIO);
            return -1;
        }
        s->Offset += got;
        return got;
    }
    // Only the reading pass ends here. The descriptor stays open, since the library may open the
    // source again and the caller closes it.
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_SEEK: {
        // Works out the new offset from the library's start, current or end form and refuses one
        // outside 0 to Size, so Offset stays in range for the next read.
        const zip_int64_t to = zip_source_seek_compute_offset(zip_uint64_t(s->Offset), zip_uint64_t(s->Size),
                                                              Data, Length, &s->Error);
        if (to < 0) return -1;
        s->Offset = to;
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return s->Offset;
    case ZIP_SOURCE_STAT: {
        // Yields null and sets the error when the library's buffer is too small for the structure.
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, Data, Length, &s->Error);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = zip_uint64_t(s->Size);
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->Error, Data, Length);
    // The last command a source gets. The state made in openArchiveFd ends here, but Fd is left
    // alone because it is borrowed.
    case ZIP_SOURCE_FREE:
        zip_error_fini(&s->Error);
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // Seeking has to be offered because a ZIP's directory stands at its end. No write commands
        // are listed, which goes with the read-only opening.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&s->Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Opens the archive in the regular file Fd of Size bytes for reading;
// nullptr with Error set to libzip's code.
zip_t* openArchiveFd(int Fd, std::int64_t Size, int& Error) {
    // Until the source exists, the state is freed by hand; from then on freeing the source frees
    // it through ZIP_SOURCE_FREE.
    auto* s = new ArchiveFile;
    s->Fd = Fd;
    s->Size = Size;
    zip_error_init(&s->Error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_function_create(archiveFileStep, s, &error);
    if (!src) {
        zip_error_fini(&s->Error);
        delete s;
        Error = zip_error_code_zip(&error);
        zip_error_fini(&error);
        return nullptr;
    }
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (!z) {
        Error = zip_error_code_zip(&error);
        // The archive takes over the source only when opening succeeds, so after a failure it is
        // still ours to free.
        zip_source_free(src);
    }
    zip_error_fini(&error);
    return z;
}

// A large source, read only when the archive is written: through the
// descriptor that was checked when the file was added, from its start each
// time the archive reads it, and never beyond the size it had then.
struct HeldSource {
    int Fd = -1;
    std::int64_t Size = 0;
    time_t Time = 0;
    std::int64_t Offset = 0;
    zip_error_t Error;
};

// Runs while zip_close writes the package, long after AddFile has returned. It works like
// archiveFileStep but owns its descriptor and treats a short read as an error.
zip_int64_t heldSourceStep(void* State, void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
    auto* s = static_cast<HeldSource*>(State);
    switch (Command) {
    case ZIP_SOURCE_OPEN:
        s->Offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const std::int64_t want = std::min<std::int64_t>(std::int64_t(Length), s->Size - s->Offset);
        if (want <= 0) return 0;
        // Reading at an explicit offset leaves the descriptor's own position out of it, so a
        // second pass after ZIP_SOURCE_OPEN starts at byte 0 without a seek.
        const std::int64_t got = platform::readFullAt(s->Fd, Data, want, s->Offset);
        if (got != want) {
            // Shorter than when it was added: the package fails rather than
            // holding a cut file.
            zip_error_set(&s->Error, ZIP_ER_READ, got < 0 ? EIO : 0);
            return -1;
        }
        s->Offset += got;
        return got;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, Data, Length, &s->Error);
        if (!st) return -1;
        zip_stat_init(st);
        // Size and time are those noted when the file was added, not asked anew, so they agree
        // with the limit the reads keep to.
        st->size = zip_uint64_t(s->Size);
        st->mtime = s->Time;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->Error, Data, Length);
    case ZIP_SOURCE_FREE:
        // The descriptor handed to AddFile is closed here, when the library lets go of the source,
        // whether the package was written or discarded.
        platform::closeFile(s->Fd);
        zip_error_fini(&s->Error);
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // No seek or tell is offered: the source is read front to back, and another pass begins
        // with a new open.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&s->Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// A source over Fd that owns it from now on (closed on failure too).
zip_source_t* heldSource(zip_t* Archive, int Fd, const platform::FileInfo& Status) {
    auto* s = new HeldSource;
    s->Fd = Fd;
    s->Size = Status.size;
    // The source carries whole seconds only; the nanoseconds are dropped.
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    platform::unixFromFileTime(Status.lastWriteTime, seconds, nanoseconds);
    s->Time = time_t(seconds);
    zip_error_init(&s->Error);
    zip_source_t* src = zip_source_function(Archive, heldSourceStep, s);
    if (!src) {
        // The library did not take the state, so ZIP_SOURCE_FREE will not come and the descriptor
        // must be closed here. The caller must not close it again.
        platform::closeFile(Fd);
        zip_error_fini(&s->Error);
        delete s;
    }
    return src;
}

// The archive file at its name in a held folder, for the library to read
// and to write anew. The new archive goes to a fresh private file beside the
// name (0600, made exclusively, never through a link), which takes the name
// once it is complete, as the library's own file source does by path; here
// every step goes from the folder's descriptor.
struct HeldArchive {
    // Must stay open as long as this state lives: creating, renaming and removing the new file all
    // start from it, even the cleanup in ZIP_SOURCE_FREE.
    int Folder = -1; // borrowed: the archive object's own descriptor
    QString Name;
    // The archive as it stands, for reading (-1 when there is none).
    int In = -1;
    std::int64_t InOffset = 0;
    // The new archive while it is written, and whether its file position
    // must be moved to OutOffset before the next write.
    int Out = -1;
    QString OutName;
    // Where the next write goes. Writes use the file's own position, unlike reads, so a seek only
    // notes the offset here and sets OutMoved.
    std::int64_t OutOffset = 0;
    bool OutMoved = false;
    zip_error_t Error;

    platform::HeldName at(const QString& N) const { return platform::HeldName(Folder, N); }
    void setError(int Code) {
        // Reads the last system error, so it has to be called right after the failing step, before
        // any cleanup can change it. The ENOSPC made here is what CloseArchive later recognises as
        // a full disk.
        const std::uint32_t system = platform::lastError();
        zip_error_set(&Error, Code, system == platform::ERROR_FILE_NOT_FOUND ? ENOENT
                                    : system == platform::ERROR_DISK_FULL  ? ENOSPC
                                                                           : EIO);
    }
    // Gives up an unfinished new archive. With none under way it does nothing, so it can be called
    // on every way out.
    void dropOut() {
        if (Out < 0) return;
        platform::closeFile(std::exchange(Out, -1));
        platform::deleteFileAt(at(OutName));
        OutName.clear();
    }
    bool beginWrite() {
        platform::OpenOptions o;
        // Read access is asked for as well because commitWrite goes on to use this same descriptor
        // for reading the finished archive.
        o.access = platform::Access::ReadWrite;
        o.disposition = platform::Disposition::CreateNew;
        o.noFollow = true;
        o.createMode = 0600;
        // The array's size counts the closing NUL, so one is subtracted: 63 minus 1 leaves 62
        // characters, and the index runs from 0 to 61.
        static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        // Only a name already taken is worth another try with a new suffix; another error, such as
        // a folder that cannot be written, ends the loop at once.
        for (int attempt = 0; attempt < 100; ++attempt) {
            QString suffix = QStringLiteral(".");
            for (int i = 0; i < 6; ++i)
                suffix += QLatin1Char(Letters[QRandomGenerator::global()->bounded(int(sizeof Letters) - 1)]);
            Out = platform::openFileAt(at(Name + suffix), o);
            if (Out >= 0) {
                OutName = Name + suffix;
                OutOffset = 0;
                OutMoved = false;
                return true;
            }
            if (platform::lastError() != platform::ERROR_FILE_EXISTS &&
                platform::lastError() != platform::ERROR_ALREADY_EXISTS)
                break;
        }
        setError(ZIP_ER_TMPOPEN);
        return false;
    }
    bool commitWrite() {
        if (Out < 0) {
            zip_error_set(&Error, ZIP_ER_INTERNAL, 0);
            return false;
        }
        // The rename puts the complete archive in place in one step; until then the old one stands
        // untouched at the name and stays readable through In.
        if (!platform::moveFileAt(at(OutName), at(Name), platform::MOVEFILE_REPLACE_EXISTING)) {
            // The error is noted before dropOut, whose delete may set another one.
            setError(ZIP_ER_RENAME);
            dropOut();
            return false;
        }
        // What stands at the name now is read from here on.
        if (In >= 0) platform::closeFile(In);
        In = std::exchange(Out, -1);
        InOffset = 0;
        OutName.clear();
        return true;
    }
};

zip_int64_t seekTo(std::int64_t& Offset, std::int64_t Length, void* Data, zip_uint64_t Size, zip_error_t* Error) {
    // sizeOf gave -1: the file is not open or its status cannot be read, so there is no range to
    // seek in.
    if (Length < 0) {
        zip_error_set(Error, ZIP_ER_SEEK, EBADF);
        return -1;
    }
    const zip_int64_t to = zip_source_seek_compute_offset(zip_uint64_t(Offset), zip_uint64_t(Length), Data, Size, Error);
    if (to < 0) return -1;
    Offset = to;
    return 0;
}

std::int64_t sizeOf(int Fd) {
    platform::FileInfo info;
    return Fd >= 0 && platform::statFd(Fd, info) ? info.size : -1;
}

// Serves one archive in both directions: the reading commands use In and InOffset, the writing
// ones Out and OutOffset. Members kept from the old archive can thus be copied while the new file
// grows.
zip_int64_t heldArchiveStep(void* State, void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
    auto* a = static_cast<HeldArchive*>(State);
    switch (Command) {
    case ZIP_SOURCE_OPEN:
        if (a->In < 0) {
            zip_error_set(&a->Error, ZIP_ER_OPEN, ENOENT);
            return -1;
        }
        a->InOffset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const std::int64_t got = platform::readFullAt(a->In, Data, std::int64_t(Length), a->InOffset);
        if (got < 0) {
            a->setError(ZIP_ER_READ);
            return -1;
        }
        a->InOffset += got;
        return got;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_SEEK:
        return seekTo(a->InOffset, sizeOf(a->In), Data, Length, &a->Error);
    case ZIP_SOURCE_TELL:
        return a->InOffset;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, Data, Length, &a->Error);
        if (!st) return -1;
        platform::FileInfo info;
        if (a->In < 0 || !platform::statFd(a->In, info)) {
            // No archive there yet: the library makes a new one.
            zip_error_set(&a->Error, ZIP_ER_READ, ENOENT);
            return -1;
        }
        zip_stat_init(st);
        st->size = zip_uint64_t(info.size);
        std::int64_t seconds = 0;
        long nanoseconds = 0;
        platform::unixFromFileTime(info.lastWriteTime, seconds, nanoseconds);
        st->mtime = time_t(seconds);
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(*st);
    }
    case ZIP_SOURCE_BEGIN_WRITE:
        // A write begun earlier and never committed is removed first, so at most one new file
        // exists for this state.
        a->dropOut();
        return a->beginWrite() ? 0 : -1;
    case ZIP_SOURCE_WRITE: {
        // The real seek happens only here, and only if the offset was moved. After going back to a
        // header already written, say at offset 0, the next write lands there and not at the end.
        if (a->OutMoved && platform::seekFile(a->Out, a->OutOffset, SEEK_SET) < 0) {
            a->setError(ZIP_ER_SEEK);
            return -1;
        }
        a->OutMoved = false;
        const std::int64_t put = platform::writeFull(a->Out, Data, std::int64_t(Length));
        // A partial write counts as a failure, so OutOffset advances only by whole blocks.
        if (put != std::int64_t(Length)) {
            a->setError(ZIP_ER_WRITE);
            return -1;
        }
        a->OutOffset += put;
        return put;
    }
    case ZIP_SOURCE_SEEK_WRITE:
        a->OutMoved = true;
        // The end is the new file's present size, so a seek relative to it follows what has been
        // written so far.
        return seekTo(a->OutOffset, sizeOf(a->Out), Data, Length, &a->Error);
    case ZIP_SOURCE_TELL_WRITE:
        return a->OutOffset;
    case ZIP_SOURCE_COMMIT_WRITE:
        return a->commitWrite() ? 0 : -1;
    case ZIP_SOURCE_ROLLBACK_WRITE:
        a->dropOut();
        return 0;
    case ZIP_SOURCE_REMOVE:
        // An archive left without members goes, as a file source's would.
        if (!platform::deleteFileAt(a->at(a->Name)) && platform::lastError() != platform::ERROR_FILE_NOT_FOUND) {
            a->setError(ZIP_ER_REMOVE);
            return -1;
        }
        // In is reset to -1 so that a later open or stat reports that there is no archive. A name
        // that was gone already counts as removed.
        if (a->In >= 0) platform::closeFile(std::exchange(a->In, -1));
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&a->Error, Data, Length);
    case ZIP_SOURCE_FREE:
        // Reached with a write still open, this removes the temporary file. Folder is not closed,
        // as it belongs to the archive object.
        a->dropOut();
        if (a->In >= 0) platform::closeFile(a->In);
        zip_error_fini(&a->Error);
        delete a;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_STAT,
            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
            ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
            ZIP_SOURCE_REMOVE, -1);
    default:
        zip_error_set(&a->Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Opens the archive at Name in Folder (borrowed) with the library's Flags.
// nullptr with Error (a library code) and the last error set.
zip_t* openHeldArchive(int Folder, const QString& Name, int Flags, int& Error) {
    Error = ZIP_ER_OK;
    auto* a = new HeldArchive;
    a->Folder = Folder;
    a->Name = Name;
    zip_error_init(&a->Error);
    platform::OpenOptions in;
    in.access = platform::Access::Read;
    in.noFollow = true;
    a->In = platform::openFileAt(a->at(Name), in);
    // A missing file is no failure yet: In stays -1 and the flags decide. With ZIP_CREATE a new
    // archive begins, without it, as in TestArchive, the opening fails.
    if (a->In < 0 && platform::lastError() != platform::ERROR_FILE_NOT_FOUND) {
        Error = ZIP_ER_OPEN;
        zip_error_fini(&a->Error);
        delete a;
        return nullptr;
    }
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t* src = zip_source_function_create(heldArchiveStep, a, &e);
    if (!src) {
        // The library never took the state, so its descriptor and error are released by hand here.
        if (a->In >= 0) platform::closeFile(a->In);
        zip_error_fini(&a->Error);
        delete a;
        Error = zip_error_code_zip(&e);
        zip_error_fini(&e);
        platform::setLastError(platform::ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    zip_t* z = zip_open_from_source(src, Flags, &e);
    if (!z) {
        Error = zip_error_code_zip(&e);
        // The source's own failure says what the system answered.
        const std::uint32_t system = platform::lastError();
        // Frees the state too, through ZIP_SOURCE_FREE. The closing done there may change the last
        // error, hence the saved value is put back afterwards.
        zip_source_free(src);
        platform::setLastError(system);
    }
    zip_error_fini(&e);
    return z;
}

} // namespace

TdmZIPPackages::~TdmZIPPackages() {
    // A package that was not closed is dropped: its queued members are not written. This comes
    // before the folder is released, because the archive's source still works from that
    // descriptor.
    if (Archive) zip_discard(Archive);
    releaseFolder();
}

void TdmZIPPackages::releaseFolder() {
    if (Folder >= 0) platform::closeFile(std::exchange(Folder, -1));
    Name.clear();
}

bool TdmZIPPackages::OpenArchive(const platform::HeldName& At, const QString& DisplayName,
                                 const QByteArray& Password, bool Fresh) {
    // An archive still open is written out first, while its folder is held; releasing the folder
    // before would take the descriptor from under it.
    if (Archive) CloseArchive();
    releaseFolder();
    ErrorText.clear();
    WindowsError = 0;
    ArchiveFileName = DisplayName;
    ArchivePassword = Password;
    // The object keeps a duplicate of the folder's descriptor, so the caller may close its own at
    // once. It is held until the next OpenArchive or the destructor.
    if (!At.isValid() || (Folder = platform::duplicateFile(At.folder)) < 0) {
        // An invalid At may come without a system error, so a general code stands in and
        // WindowsError is not left at 0.
        WindowsError = platform::lastError() != 0 ? platform::lastError() : platform::ERROR_INVALID_PARAMETER;
        ErrorText = platform::errorText(WindowsError).toUtf8();
        return false;
    }
    Name = At.name;
    platform::FileInfo info;
    OpenedSize = !Fresh && platform::statAt(At, info) ? info.size : 0;
    AddedBytes = 0;
    int err = 0;
    // With Fresh, members already in the file are ignored and the package starts empty. Otherwise
    // they are kept and added to, or a new package begins if there is no file.
    Archive = openHeldArchive(Folder, Name, Fresh ? ZIP_CREATE | ZIP_TRUNCATE : ZIP_CREATE, err);
    if (!Archive) {
        WindowsError = platform::lastError();
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        ErrorText = zip_error_strerror(&e);
        zip_error_fini(&e);
        return false;
    }
    return true;
}

std::int64_t TdmZIPPackages::Count() const {
    return Archive ? std::int64_t(zip_get_num_entries(Archive, 0)) : 0;
}

// Takes over Fd on every path, failures included: a small file is closed once read, a large one by
// its source. The caller must not use or close it afterwards.
bool TdmZIPPackages::AddFile(int Fd, const platform::FileInfo& Status, const QString& StoredName) {
    if (!Archive) {
        platform::closeFile(Fd);
        return false;
    }
    ErrorText.clear();
    WindowsError = 0;
    const QByteArray storedUtf8 = StoredName.toUtf8();
    zip_source_t* src = nullptr;
    if (Status.size > InMemoryLimit) {
        // A large file is read while the archive is written: through the
        // descriptor opened now, never by its name again.
        src = heldSource(Archive, Fd, Status);
        if (!src) {
            ErrorText = zipErrorText(Archive);
            return false;
        }
    } else {
        // A small one is read now, so that what is stored is what was there
        // when it was added (and a vanished source fails here, not at the
        // close of the package). The source owns the bytes until the
        // archive is written.
        const std::size_t size = std::size_t(std::max<std::int64_t>(Status.size, 0));
        // At least one byte is allocated, so an empty file still gets a real pointer and null
        // means only that memory ran out.
        auto* buffer = static_cast<char*>(std::malloc(std::max<std::size_t>(size, 1)));
        const std::int64_t got = buffer ? platform::readFullAt(Fd, buffer, std::int64_t(size), 0) : -1;
        platform::closeFile(Fd);
        // Covers a failed allocation, a read error and a file that has become shorter. Freeing a
        // null buffer is harmless.
        if (got != std::int64_t(size)) {
            std::free(buffer);
            WindowsError = platform::ERROR_READ_FAULT;
            ErrorText = "read error";
            return false;
        }
        // The last argument, 1, hands the buffer to the source, which frees it; only if no source
        // was made is it freed here.
        src = zip_source_buffer(Archive, buffer, zip_uint64_t(size), 1);
        if (!src) {
            std::free(buffer);
            ErrorText = zipErrorText(Archive);
            return false;
        }
    }
    // A member that already has this name is replaced, not doubled. On success the archive owns
    // the source; on failure it is still ours and is freed below.
    const zip_int64_t index = zip_file_add(Archive, storedUtf8.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(src);
        ErrorText = zipErrorText(Archive);
        return false;
    }
    zip_set_file_compression(Archive, zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(CompressionLevel));
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    platform::unixFromFileTime(Status.lastWriteTime, seconds, nanoseconds);
    zip_file_set_mtime(Archive, zip_uint64_t(index), time_t(seconds), 0);
    // Stores a plain file with mode 0644 whatever the source's own mode was: 0100644 is 0x81A4, so
    // the attributes become 0x81A40000.
    zip_file_set_external_attributes(Archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                     (UnixRegularFile | 0644) << 16);
    AddedBytes += std::max<std::int64_t>(Status.size, 0);
    if (!ArchivePassword.isEmpty() &&
        zip_file_set_encryption(Archive, zip_uint64_t(index), ZIP_EM_AES_256, ArchivePassword.constData()) != 0) {
        ErrorText = zipErrorText(Archive);
        return false;
    }
    return true;
}

bool TdmZIPPackages::CloseArchive() {
    if (!Archive) return true;
    zip_t* z = Archive;
    // Cleared before closing, so that neither a second call nor the destructor touches the same
    // archive again.
    Archive = nullptr;
    // The real work happens here: libzip pulls the bytes from the sources, compresses them and
    // writes the new file. A large source that has shrunk or a full disk therefore shows up now,
    // not in AddFile.
    if (zip_close(z) != 0) {
        ErrorText = zipErrorText(z);
        const zip_error_t* e = zip_get_error(z);
        if (zip_error_code_zip(e) == ZIP_ER_WRITE && zip_error_code_system(e) == ENOSPC)
            WindowsError = platform::ERROR_DISK_FULL;
        // A failed zip_close leaves the archive object alive, so it still has to be discarded,
        // after its error has been read.
        zip_discard(z);
        platform::deleteFileAt(platform::HeldName(Folder, Name));
        return false;
    }
    return true;
}

bool TdmZIPPackages::TestArchive(const QByteArray& Password) {
    ErrorText.clear();
    if (Folder < 0) {
        ErrorText = "No ZIP file to test";
        return false;
    }
    int err = 0;
    // Opens the file anew from the held folder, with the library's stricter consistency check, so
    // the test sees what was really written.
    zip_t* z = openHeldArchive(Folder, Name, ZIP_RDONLY | ZIP_CHECKCONS, err);
    if (!z) {
        ErrorText = "Error " + QByteArray::number(err) + " testing ZIP integrity";
        return false;
    }
    std::unique_ptr<zip_t, decltype(&zip_discard)> hold(z, &zip_discard);
    if (!Password.isEmpty()) zip_set_default_password(z, Password.constData());
    std::vector<char> buffer(65536);
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        if (!f) {
            ErrorText = "Error " + QByteArray::number(zip_error_code_zip(zip_get_error(z))) + " testing ZIP integrity";
            return false;
        }
        zip_int64_t got;
        // The data is thrown away; reading a member to its end is what makes the library
        // decompress it and compare its checksum.
        while ((got = zip_fread(f, buffer.data(), buffer.size())) > 0) {
        }
        // Zero is the proper end of a member; a negative result is a damaged, undecipherable or
        // unreadable one.
        const bool ok = got == 0;
        const int code = zip_error_code_zip(zip_file_get_error(f));
        zip_fclose(f);
        if (!ok) {
            ErrorText = "Error " + QByteArray::number(code) + " testing ZIP integrity";
            return false;
        }
    }
    return true;
}

// The parameter Archive hides the member of that name, so a package being built in this object is
// not touched. Returns 0 when everything was written.
std::int32_t TdmZIPPackages::Extract(const platform::HeldName& Archive, int Target, bool Flat,
                                     const QByteArray& Password) {
    ErrorText.clear();
    WrongPassword = false;
    constexpr std::int32_t Failed = 98;
    // The archive is read from one descriptor, never through a link at its
    // name.
    platform::OpenOptions o;
    o.access = platform::Access::Read;
    o.noFollow = true;
    platform::FileInfo status;
    const int fd = platform::openFileAt(Archive, o, &status);
    if (fd < 0) {
        WindowsError = platform::lastError();
        ErrorText = "Error " + QByteArray::number(ZIP_ER_OPEN) + " opening ZIP file";
        return Failed;
    }
    // Declared before the archive's holder and so destroyed after it: the library lets go of the
    // archive while the descriptor is still open.
    struct TClose {
        int Fd;
        ~TClose() { platform::closeFile(Fd); }
    } closeArchive{fd};
    int err = 0;
    zip_t* z = openArchiveFd(fd, status.size, err);
    if (!z) {
        ErrorText = "Error " + QByteArray::number(err) + " opening ZIP file";
        return Failed;
    }
    std::unique_ptr<zip_t, decltype(&zip_discard)> hold(z, &zip_discard);
    if (!Password.isEmpty()) zip_set_default_password(z, Password.constData());
    const zip_int64_t n = zip_get_num_entries(z, 0);
    // Every member is checked before anything is written.
    struct Member {
        zip_uint64_t index;
        QStringList parts;
        bool folder;
    };
    std::vector<Member> members;
    for (zip_int64_t i = 0; i < n; ++i) {
        // The library hands the name out as UTF-8, converting it if it judges it to be in the old
        // DOS encoding. A null name becomes an empty one and is refused below.
        const char* raw = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        Member m{zip_uint64_t(i), {}, name.endsWith(QLatin1Char('/'))};
        // Both start at 0, so if the attributes cannot be read the member simply counts as having
        // no Unix type and its name decides.
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(z, m.index, 0, &system, &attributes);
        // A symbolic link stored with mode 0120777 has the attributes 0xA1FF0000; shifted and
        // masked they give 0120000, neither file nor folder, so the whole archive is refused.
        const zip_uint32_t type = (attributes >> 16) & UnixTypeMask;
        const bool unixTyped = system == ZIP_OPSYS_UNIX && type != 0;
        if (unixTyped && type == UnixDirectory) m.folder = true;
        if (!fitMemberName(name, m.parts) || (unixTyped && type != UnixRegularFile && type != UnixDirectory)) {
            ErrorText = "Refused ZIP member \"" + name.toUtf8() + "\"";
            return Failed;
        }
        members.push_back(std::move(m));
    }
    std::vector<char> buffer(65536);
    // The first failure ends the run; members written before it stay in place.
    for (const Member& m : members) {
        // Keeps the member's folder open until its file is written and its time is set.
        platform::PinnedPath held;
        if (m.folder) {
            if (Flat) continue;
            if (makeFolders(Target, m.parts, m.parts.size(), held) < 0) {
                ErrorText = "Cannot create folder for \"" + m.parts.join('/').toUtf8() + "\"";
                return Failed;
            }
            continue;
        }
        // For "a/b/c.txt" two levels are made and the file goes into "b". With Flat no level is
        // made and "c.txt" goes straight into Target, so members with equal last parts meet at the
        // same name.
        const int folder = makeFolders(Target, m.parts, Flat ? 0 : m.parts.size() - 1, held);
        if (folder < 0) {
            ErrorText = "Cannot create folder for \"" + m.parts.join('/').toUtf8() + "\"";
            return Failed;
        }
        const platform::HeldName out(folder, m.parts.last());
        // Opened before the output file is made, so a wrong password noticed here leaves nothing
        // behind in the folder.
        zip_file_t* f = zip_fopen_index(z, m.index, 0);
        if (!f) {
            const int code = zip_error_code_zip(zip_get_error(z));
            WrongPassword = isWrongPassword(code);
            ErrorText = QByteArray(zip_strerror(z));
            return Failed;
        }
        // The bytes go to a replacement file that is committed only once the whole member has been
        // read without error, so a bad checksum at its end leads to discard.
        platform::ReplacementFileAt file;
        if (!file.create(out)) {
            zip_fclose(f);
            ErrorText = platform::errorText(platform::lastError()).toUtf8() + ": " + m.parts.join(QLatin1Char('/')).toUtf8();
            return Failed;
        }
        zip_int64_t got;
        bool ok = true;
        while ((got = zip_fread(f, buffer.data(), buffer.size())) > 0)
            if (file.write(buffer.data(), got) != got) {
                ok = false;
                break;
            }
        // Must be read before zip_fclose, which frees the member's handle and its error with it.
        const int code = zip_error_code_zip(zip_file_get_error(f));
        zip_fclose(f);
        if (!ok || got < 0) {
            file.discard();
            WrongPassword = isWrongPassword(code);
            ErrorText = "Error " + QByteArray::number(code) + " extracting \"" + m.parts.join('/').toUtf8() + "\"";
            return Failed;
        }
        if (!file.commit()) {
            ErrorText = platform::errorText(platform::lastError()).toUtf8() + ": " + m.parts.join(QLatin1Char('/')).toUtf8();
            return Failed;
        }
        // A member without a recorded time, or a file that cannot be opened again, just goes
        // without it; the extraction still counts as a success.
        zip_stat_t st;
        // The time goes to the file just written, never through a link put
        // at its name.
        platform::PinnedPath written;
        if (zip_stat_index(z, m.index, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME) && written.openAt(out))
            written.setTimes(0, platform::fileTimeFromUnix(std::int64_t(st.mtime), 0));
    }
    return 0;
}
