#pragma once
// The ZIP module of the copy engine: writes the packages of many files and
// the single-file ZIP files of individually compressed destinations, tests
// them, and extracts arriving ZIP files.
//
// Extraction trusts nothing in the archive: a member whose name is absolute,
// climbs out with "..", holds a drive form or a NUL, or that is a link or a
// device is refused, and the extraction fails without writing anything
// outside its target folder. Files are created below the target without
// following links and never replace what is there by surprise.
#include <QByteArray>
#include <QString>

#include <cstdint>

struct zip;
namespace platform {
struct FileInfo;
struct HeldName;
} // namespace platform

class TdmZIPPackages {
public:
    TdmZIPPackages() = default;
    ~TdmZIPPackages();
    TdmZIPPackages(const TdmZIPPackages&) = delete;
    TdmZIPPackages& operator=(const TdmZIPPackages&) = delete;

    // Deflate level of files added from now on (1 fastest .. 9).
    int CompressionLevel = 1;

    // Opens the archive at At, a name in a folder the caller holds (the
    // folder is held here too from now on, for this archive and its test):
    // an existing archive to add to, else a new one. Password, when not
    // empty, encrypts the members added (AES-256). With Fresh, whatever the
    // name holds is replaced by a new archive (a name claimed by an empty
    // file). DisplayName names the archive in ArchiveFileName. False with
    // ErrorText set.
    //
    // The new archive is written to a fresh private file beside the name
    // (0600, made exclusively), which takes the name once complete: never
    // the mode or owner of what stood there, and every step goes from the
    // held folder.
    bool OpenArchive(const platform::HeldName& At, const QString& DisplayName, const QByteArray& Password,
                     bool Fresh = false);
    // Adds the regular file open as Fd, whose Status came from that
    // descriptor, under StoredName ("/"-separated relative path). The
    // archive takes Fd over (closed on failure too): a small file is read
    // now, a large one when the archive is written, through Fd all the
    // same, which stays open until then. Never more than Status.size bytes
    // are stored; a file that became shorter fails.
    bool AddFile(int Fd, const platform::FileInfo& Status, const QString& StoredName);
    // Writes the archive; false when that failed (the partial file is gone).
    bool CloseArchive();
    bool IsActive() const { return Archive != nullptr; }
    QString ArchiveFileName;
    // Members in the open archive.
    std::int64_t Count() const;
    // The archive's size as far as it is known while it is open: what it
    // held when it was opened and the bytes of the files added since (the
    // library compresses and writes them only when the archive is closed).
    std::int64_t Size() const { return OpenedSize + AddedBytes; }

    // Opens the archive last opened, at its name, and reads every member
    // whole (CRC checked). False with ErrorText.
    bool TestArchive(const QByteArray& Password);

    // Extraction of a whole archive, the file Archive names in its held
    // folder (a link there is not followed), into the folder held by the
    // descriptor Target: Flat puts every file member under its bare name
    // into Target; otherwise members keep their relative paths below it.
    // 0 on success, else 98 with ErrorText (WrongPassword set when the
    // password did not fit).
    std::int32_t Extract(const platform::HeldName& Archive, int Target, bool Flat,
                         const QByteArray& Password);
    bool WrongPassword = false;

    QByteArray ErrorText;
    // The system error of the last failure (0 when none).
    std::uint32_t WindowsError = 0;

private:
    void releaseFolder();

    zip* Archive = nullptr;
    QByteArray ArchivePassword;
    // The folder of the archive last opened (a descriptor of our own) and
    // its name there.
    int Folder = -1;
    QString Name;
    std::int64_t OpenedSize = 0, AddedBytes = 0;
};
