#include "profile/SyncZIP.h"

#include "base/KrSort.h"
#include "base/KrutilsFiles.h"
#include "base/KrutilsPaths.h"
#include "platform/DurableFile.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/PinnedPath.h"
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

// The whole file at Path, opened without following a link. Missing (or a
// link) gives Exists false; false when it exists but cannot be read.
bool readArchiveFile(const QByteArray& Path, bool& Exists, QByteArray& Data) {
    Exists = false;
    Data.clear();
    platform::ReadWholeOptions options;
    options.noFollow = true;
    // An archive larger than any database copy can be is not ours: it reads
    // as damaged.
    options.maxBytes = MaxMemberSize + (std::int64_t(64) << 20);
    switch (platform::readWholeFile(platform::decodeFileName(Path), Data, options)) {
    case platform::ReadResult::Ok:
        Exists = true;
        return true;
    case platform::ReadResult::Missing:
        return true;
    case platform::ReadResult::Failed:
        break;
    }
    if (platform::lastError() != platform::ERROR_FILE_TOO_LARGE) return false;
    Exists = true;
    Data = QByteArray("oversized");
    return true;
}

// Clears the read-only state of a regular file without following a link.
void makeWritable(const QByteArray& Path) {
    platform::PinnedPath held;
    if (!held.open(platform::decodeFileName(Path)) || !held.isRegular()) return;
    if (!(held.mode() & 0200)) (void)held.setMode(held.mode() | 0200);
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
        ok = ok && zip_uint64_t(total) == st.size && out.commit();
        if (!ok) {
            out.discard();
            ignore("damaged");
            Failed = true;
            continue;
        }
        if (st.valid & ZIP_STAT_MTIME) {
            const FileTime64 ft = platform::fileTimeFromUnix(std::int64_t(st.mtime), 0);
            platform::setFileTimes(target, 0, 0, ft);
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
    makeWritable(archivePath);

    platform::FileInfo file;
    if (!platform::statTarget(platform::decodeFileName(File), file) || !file.isRegular()) {
        platform::setLastError(platform::ERROR_FILE_NOT_FOUND);
        Failed = true;
        return false;
    }

    bool exists = false;
    QByteArray existing;
    if (!readArchiveFile(archivePath, exists, existing)) return false;

    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* source = nullptr;
    zip_t* za = nullptr;
    if (exists && !existing.isEmpty()) {
        source = zip_source_buffer_create(existing.constData(), zip_uint64_t(existing.size()), 0, &zerr);
        if (!source) {
            zip_error_fini(&zerr);
            return false;
        }
        za = openFromSource(source, ZIP_CHECKCONS);
        if (za) zip_source_keep(source); // still ours after zip_close
        if (!za) {
            // Damaged: keep it for inspection under ".damaged" and start anew.
            zip_source_free(source);
            source = nullptr;
            const QByteArray damaged = archivePath + ".damaged";
            if (!platform::moveFile(platform::decodeFileName(archivePath), platform::decodeFileName(damaged),
                                    platform::MOVEFILE_REPLACE_EXISTING)) {
                zip_error_fini(&zerr);
                return false;
            }
            SyncFileStuff::WriteRunLog("ZIP archive damaged, renamed to: " + damaged);
        }
    }
    if (!za) {
        source = zip_source_buffer_create(nullptr, 0, 0, &zerr);
        if (!source) {
            zip_error_fini(&zerr);
            return false;
        }
        za = openFromSource(source, ZIP_CREATE | ZIP_TRUNCATE);
        if (za) zip_source_keep(source);
        if (!za) {
            zip_source_free(source);
            zip_error_fini(&zerr);
            return false;
        }
    }
    zip_error_fini(&zerr);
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
    if (!platform::writeFileDurably(platform::decodeFileName(archivePath), result, 0600, nullptr,
                                    platform::LinkAtTarget::Replace))
        return false;
    if (CopyTimeStamps)
        Krutils::CopyFileTimes(platform::decodeFileName(File), platform::decodeFileName(archivePath));
    return true;
}

} // namespace SyncZIP
