#include "engine/run/ZipPackages.h"

#include "base/KrutilsPaths.h"
#include "platform/ErrorCodes.h"
#include "platform/FileDevice.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr zip_uint32_t UnixTypeMask = 0170000;
constexpr zip_uint32_t UnixRegularFile = 0100000;
constexpr zip_uint32_t UnixDirectory = 0040000;
// Files up to this size are read into memory when they are added.
constexpr std::int64_t InMemoryLimit = std::int64_t(64) << 20;

QByteArray zipErrorText(zip_t* Z) {
    return Z ? QByteArray(zip_strerror(Z)) : QByteArray("ZIP error");
}

bool isWrongPassword(int Code) {
    return Code == ZIP_ER_WRONGPASSWD || Code == ZIP_ER_NOPASSWD;
}

// A member name that stands for a path below the target: relative, no
// empty, "." or ".." component, no drive form, no backslash, no NUL.
bool fitMemberName(const QString& Name, QStringList& Parts) {
    if (Name.isEmpty() || Name.startsWith(QLatin1Char('/')) || Name.contains(QLatin1Char('\\')) ||
        Name.contains(QChar(0)) || Name.contains(QChar(0xF7)) ||
        (Name.size() >= 2 && Name.at(1) == QLatin1Char(':')))
        return false;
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
    Held.close();
    platform::PinnedPath step;
    int folder = Target;
    for (qsizetype i = 0; i < Count; ++i) {
        const platform::HeldName level(folder, Parts.at(i));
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

zip_int64_t archiveFileStep(void* State, void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
    auto* s = static_cast<ArchiveFile*>(State);
    switch (Command) {
    case ZIP_SOURCE_OPEN:
        s->Offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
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
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t to = zip_source_seek_compute_offset(zip_uint64_t(s->Offset), zip_uint64_t(s->Size),
                                                              Data, Length, &s->Error);
        if (to < 0) return -1;
        s->Offset = to;
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return s->Offset;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, Data, Length, &s->Error);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = zip_uint64_t(s->Size);
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->Error, Data, Length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&s->Error);
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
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

zip_int64_t heldSourceStep(void* State, void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
    auto* s = static_cast<HeldSource*>(State);
    switch (Command) {
    case ZIP_SOURCE_OPEN:
        s->Offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const std::int64_t want = std::min<std::int64_t>(std::int64_t(Length), s->Size - s->Offset);
        if (want <= 0) return 0;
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
        st->size = zip_uint64_t(s->Size);
        st->mtime = s->Time;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->Error, Data, Length);
    case ZIP_SOURCE_FREE:
        platform::closeFile(s->Fd);
        zip_error_fini(&s->Error);
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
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
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    platform::unixFromFileTime(Status.lastWriteTime, seconds, nanoseconds);
    s->Time = time_t(seconds);
    zip_error_init(&s->Error);
    zip_source_t* src = zip_source_function(Archive, heldSourceStep, s);
    if (!src) {
        platform::closeFile(Fd);
        zip_error_fini(&s->Error);
        delete s;
    }
    return src;
}

} // namespace

TdmZIPPackages::~TdmZIPPackages() {
    if (Archive) zip_discard(Archive);
}

bool TdmZIPPackages::OpenArchive(const QString& FileName, const QByteArray& Password, bool Fresh) {
    if (Archive) CloseArchive();
    ErrorText.clear();
    WindowsError = 0;
    ArchiveFileName = FileName;
    ArchivePassword = Password;
    QByteArray path;
    if (!platform::encodePath(FileName, path)) {
        ErrorText = "Invalid file name";
        return false;
    }
    int err = 0;
    Archive = zip_open(path.constData(), Fresh ? ZIP_CREATE | ZIP_TRUNCATE : ZIP_CREATE, &err);
    if (!Archive) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        ErrorText = zip_error_strerror(&e);
        WindowsError = std::uint32_t(zip_error_code_system(&e) != 0 ? platform::lastError() : 0);
        zip_error_fini(&e);
        return false;
    }
    return true;
}

std::int64_t TdmZIPPackages::Count() const {
    return Archive ? std::int64_t(zip_get_num_entries(Archive, 0)) : 0;
}

bool TdmZIPPackages::AddFiles(const QString& Path, const QString& StoredName, bool UseStoredName) {
    if (!Archive) return false;
    ErrorText.clear();
    WindowsError = 0;
    platform::OpenOptions o;
    o.access = platform::Access::Read;
    platform::FileInfo info;
    const int fd = platform::openFile(Path, o, &info);
    if (fd < 0) {
        WindowsError = platform::lastError();
        ErrorText = platform::errorText(WindowsError).toUtf8();
        return false;
    }
    return AddFile(fd, info, UseStoredName ? StoredName : Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1));
}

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
        auto* buffer = static_cast<char*>(std::malloc(std::max<std::size_t>(size, 1)));
        const std::int64_t got = buffer ? platform::readFullAt(Fd, buffer, std::int64_t(size), 0) : -1;
        platform::closeFile(Fd);
        if (got != std::int64_t(size)) {
            std::free(buffer);
            WindowsError = platform::ERROR_READ_FAULT;
            ErrorText = "read error";
            return false;
        }
        src = zip_source_buffer(Archive, buffer, zip_uint64_t(size), 1);
        if (!src) {
            std::free(buffer);
            ErrorText = zipErrorText(Archive);
            return false;
        }
    }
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
    zip_file_set_external_attributes(Archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                     (UnixRegularFile | 0644) << 16);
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
    Archive = nullptr;
    if (zip_close(z) != 0) {
        ErrorText = zipErrorText(z);
        const zip_error_t* e = zip_get_error(z);
        if (zip_error_code_zip(e) == ZIP_ER_WRITE && zip_error_code_system(e) == ENOSPC)
            WindowsError = platform::ERROR_DISK_FULL;
        zip_discard(z);
        platform::deleteFile(ArchiveFileName);
        return false;
    }
    return true;
}

bool TdmZIPPackages::TestArchive(const QString& FileName, const QByteArray& Password) {
    ErrorText.clear();
    QByteArray path;
    if (!platform::encodePath(FileName, path)) return false;
    int err = 0;
    zip_t* z = zip_open(path.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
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
        while ((got = zip_fread(f, buffer.data(), buffer.size())) > 0) {
        }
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
        const char* raw = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        Member m{zip_uint64_t(i), {}, name.endsWith(QLatin1Char('/'))};
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(z, m.index, 0, &system, &attributes);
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
    for (const Member& m : members) {
        platform::PinnedPath held;
        if (m.folder) {
            if (Flat) continue;
            if (makeFolders(Target, m.parts, m.parts.size(), held) < 0) {
                ErrorText = "Cannot create folder for \"" + m.parts.join('/').toUtf8() + "\"";
                return Failed;
            }
            continue;
        }
        const int folder = makeFolders(Target, m.parts, Flat ? 0 : m.parts.size() - 1, held);
        if (folder < 0) {
            ErrorText = "Cannot create folder for \"" + m.parts.join('/').toUtf8() + "\"";
            return Failed;
        }
        const platform::HeldName out(folder, m.parts.last());
        zip_file_t* f = zip_fopen_index(z, m.index, 0);
        if (!f) {
            const int code = zip_error_code_zip(zip_get_error(z));
            WrongPassword = isWrongPassword(code);
            ErrorText = QByteArray(zip_strerror(z));
            return Failed;
        }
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
        zip_stat_t st;
        // The time goes to the file just written, never through a link put
        // at its name.
        platform::PinnedPath written;
        if (zip_stat_index(z, m.index, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME) && written.openAt(out))
            written.setTimes(0, platform::fileTimeFromUnix(std::int64_t(st.mtime), 0));
    }
    return 0;
}
