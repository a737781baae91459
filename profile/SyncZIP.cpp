#include "profile/SyncZIP.h"

#include "base/KrSort.h"
#include "base/KrutilsPaths.h"
#include "platform/DurableFile.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "profile/SyncFileStuffRunContext.h"

#include <zip.h>

#include <memory>

namespace SyncZIP {

namespace {

void pump() {
    if (KrSort::TPumpHook hook = KrSort::PumpHook()) hook();
}

QByteArray bareName(const QByteArray& Member) {
    qsizetype cut = Member.lastIndexOf('/');
    cut = std::max(cut, Member.lastIndexOf('\\'));
    return cut < 0 ? Member : Member.mid(cut + 1);
}

// The file type bits of a Unix mode, as ZIP keeps it in the high word of
// an entry's external attributes.
constexpr zip_uint32_t UnixTypeMask = 0170000;
constexpr zip_uint32_t UnixRegularFile = 0100000;

struct ZipDiscard {
    void operator()(zip_t* Z) const {
        if (Z) zip_discard(Z);
    }
};

// Opens an archive held in Source (kept alive by the caller).
zip_t* openFromSource(zip_source_t* Source, int Flags) {
    zip_error_t err;
    zip_error_init(&err);
    zip_t* z = zip_open_from_source(Source, Flags, &err);
    zip_error_fini(&err);
    return z;
}

bool readSource(zip_source_t* Source, QByteArray& Out) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(Source, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
    if (zip_source_open(Source) != 0) return false;
    Out.resize(qsizetype(st.size));
    const zip_int64_t n = zip_source_read(Source, Out.data(), st.size);
    zip_source_close(Source);
    return n == zip_int64_t(st.size);
}

} // namespace

TdmZIP::TdmZIP() = default;

TdmZIP::~TdmZIP() {
    CloseArchive();
}

TdmZIP& dmZIP() {
    thread_local TdmZIP module;
    return module;
}

bool TdmZIP::OpenArchive(const QByteArray& ArchiveFileName) {
    CloseArchive();
    int err = 0;
    // Damaged archives are not opened.
    archive_ = zip_open(ArchiveFileName.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    return archive_ != nullptr;
}

void TdmZIP::CloseArchive() {
    if (archive_) {
        zip_discard(archive_);
        archive_ = nullptr;
    }
}

bool TdmZIP::ExtractAll(const QByteArray& Folder, const QString& ExpectedName) {
    ShowProgress = false;
    TargetFolder = Folder;
    if (!archive_) {
        platform::setLastError(platform::ERROR_INVALID_HANDLE);
        return false;
    }
    const QString target = Krutils::JoinChildName(platform::decodeFileName(Folder), ExpectedName);
    if (target.isEmpty()) return false; // last error 123 set
    const QByteArray expected = platform::encodeFileName(ExpectedName);

    bool written = false;
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        pump();
        const char* raw = zip_get_name(archive_, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        const QByteArray member = raw ? QByteArray(raw) : QByteArray();
        auto ignore = [&](const char* Why) {
            SyncFileStuff::WriteRunLog(QByteArray("ZIP: member ignored (") + Why + "): " + member);
        };
        if (member.endsWith('/')) continue; // folder entries are never extracted
        if (written || bareName(member) != expected) {
            ignore(written ? "duplicate" : "unexpected name");
            continue;
        }
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        if (zip_file_get_external_attributes(archive_, zip_uint64_t(i), 0, &opsys, &attr) == 0 &&
            opsys == ZIP_OPSYS_UNIX) {
            const zip_uint32_t type = (attr >> 16) & UnixTypeMask;
            if (type != 0 && type != UnixRegularFile) {
                ignore("not a regular file");
                continue;
            }
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive_, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
            ignore("unreadable");
            Failed = true;
            continue;
        }
        if (st.size > zip_uint64_t(MaxMemberSize)) {
            ignore("too large");
            Failed = true;
            continue;
        }
        zip_file_t* f = zip_fopen_index(archive_, zip_uint64_t(i), 0);
        if (!f) {
            ignore("unreadable");
            Failed = true;
            continue;
        }
        platform::DurableFile out;
        bool ok = out.open(target, 0600, platform::LinkAtTarget::Replace);
        std::unique_ptr<char[]> buf(new char[1 << 20]);
        std::int64_t total = 0;
        while (ok) {
            const zip_int64_t n = zip_fread(f, buf.get(), 1 << 20);
            if (n < 0) {
                ok = false; // read or CRC error
                break;
            }
            if (n == 0) break;
            total += n;
            // The size in the directory is not trusted: the data is counted.
            if (total > MaxMemberSize || zip_uint64_t(total) > st.size) {
                ok = false;
                break;
            }
            ok = out.write(buf.get(), qsizetype(n));
        }
        zip_fclose(f);
        if (st.valid & ZIP_STAT_MTIME) out.setTimes(0, platform::fileTimeFromUnix(std::int64_t(st.mtime), 0));
        ok = ok && zip_uint64_t(total) == st.size && out.commit();
        if (!ok) {
            out.discard();
            ignore("damaged");
            Failed = true;
            continue;
        }
        written = true;
    }
    if (!written) {
        Failed = true;
        if (platform::lastError() == 0) platform::setLastError(platform::ERROR_FILE_NOT_FOUND);
    }
    return written;
}

bool TdmZIP::AddFileToArchive(const QByteArray& File, const QByteArray& ArchiveName, bool CopyTimeStamps,
                              bool ShowProgressWindow, bool Exclusive) {
    (void)Exclusive; // the archive is replaced by rename: readers never see a partial one
    StoredNameOverride.clear();
    ShowProgress = ShowProgressWindow;
    const QByteArray archivePath = ArchiveName + ".zip";

    platform::FileInfo file;
    if (!platform::statTarget(platform::decodeFileName(File), file) || !file.isRegular()) {
        platform::setLastError(platform::ERROR_FILE_NOT_FOUND);
        Failed = true;
        return false;
    }

    // Whatever stands at the archive's name is never read: the archive lies
    // where others may write, and a member planted in it would travel on in
    // ours. It is built anew in memory, with the one file.
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &zerr);
    if (!source) {
        zip_error_fini(&zerr);
        return false;
    }
    zip_t* za = openFromSource(source, ZIP_CREATE | ZIP_TRUNCATE);
    zip_error_fini(&zerr);
    if (!za) {
        zip_source_free(source);
        return false;
    }
    zip_source_keep(source); // still ours after zip_close
    std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> keep(source, zip_source_free);

    const QByteArray stored = StoredNameOverride.isEmpty() ? bareName(File) : StoredNameOverride;
    const bool utf8 = QString::fromUtf8(stored).toUtf8() == stored;
    bool ok = false;
    zip_error_t ferr;
    zip_error_init(&ferr);
    zip_source_t* data = zip_source_file_create(File.constData(), 0, -1, &ferr);
    zip_error_fini(&ferr);
    if (data) {
        const zip_int64_t idx = zip_file_add(za, stored.constData(), data,
                                             ZIP_FL_OVERWRITE | (utf8 ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_RAW));
        if (idx < 0) {
            zip_source_free(data);
        } else {
            zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, 1);
            ok = true;
        }
    }
    pump();
    if (!ok) {
        Failed = true;
        zip_discard(za);
        return false;
    }
    if (zip_close(za) != 0) {
        Failed = true;
        zip_discard(za);
        return false;
    }
    QByteArray result;
    if (!readSource(source, result)) return false;
    // A new file of ours, private, under a name of its own until it is
    // renamed into place: nothing of a file planted at the name (its mode,
    // its owner) passes to it.
    platform::DurableOptions options;
    options.freshPrivate = true;
    platform::DurableFile out;
    if (!out.open(platform::decodeFileName(archivePath), options) || !out.write(result)) return false;
    if (CopyTimeStamps) out.setTimes(file.lastAccessTime, file.lastWriteTime);
    return out.commit();
}

bool TdmZIP::OpenArchiveFd(int Fd) {
    CloseArchive();
    if (Fd < 0) {
        platform::setLastError(platform::ERROR_INVALID_HANDLE);
        return false;
    }
    int err = 0;
    // libzip reads its own duplicate of Fd and closes Fd once the archive
    // is open; a damaged archive is not opened, and Fd is then ours to close.
    archive_ = zip_fdopen(Fd, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!archive_) {
        platform::closeFile(Fd);
        platform::setLastError(platform::ERROR_FILE_CORRUPT);
    }
    return archive_ != nullptr;
}

} // namespace SyncZIP
