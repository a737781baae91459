#pragma once
// Qt devices over the file layer, for code that reads and writes a user's
// files through QIODevice: a file opened for reading, and the replacement of
// a file that takes its place only once it is complete.
#include "platform/DurableFile.h"
#include "platform/Fs.h"

#include <QIODevice>
#include <QString>
#include <memory>

namespace platform {

struct HeldName;

// A local file as a QIODevice, for code that hands streams around (the
// remote back-ends read uploads from and write downloads into one). Opened
// through openFile, so names, share modes and error codes follow the rest
// of the file layer.
class FileDevice : public QIODevice {
public:
    enum class Mode {
        Read,    // an existing file, from its start
        Rewrite, // created or emptied
        Append,  // created when missing, positioned at its end
    };
    FileDevice() = default;
    ~FileDevice() override;

    // False with the last error set.
    bool openFile(const QString& Path, Mode How);
    bool openFile(const QString& Path, const OpenOptions& Options, QIODevice::OpenMode How);
    // Takes over Fd, a file opened as How says (openFileAt of
    // platform/FsAt.h): a file reached through a held folder is read and
    // written by its descriptor, never by a name again.
    void openFd(int Fd, QIODevice::OpenMode How) { adopt(Fd, How); }
    void close() override;

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 Pos) override;
    // Writes all of Data at Offset without touching the device's position,
    // so that several threads may fill different parts of one open file.
    // False with the last error set.
    bool writeAt(const char* Data, qint64 Size, qint64 Offset);
    // The open file's descriptor (-1 when closed), for its times.
    int descriptor() const { return fd_; }

protected:
    qint64 readData(char* Data, qint64 MaxSize) override;
    qint64 writeData(const char* Data, qint64 Size) override;
    // Takes over Fd, open as How says.
    void adopt(int Fd, QIODevice::OpenMode How);

private:
    // Writes from Offset until Size bytes are done or an error (last error
    // set) stops it: the bytes done.
    qint64 writeFrom(const char* Data, qint64 Size, qint64 Offset);

    int fd_ = -1;
};

// A file assigned by name and opened and closed again later, as the text
// files of the older parts are: the console log is the null device, and
// devices may be assigned as well as plain files. The name goes through the
// lossless name mapping; folders, FIFOs and sockets are refused (5) without
// blocking.
class NamedFile : public FileDevice {
public:
    explicit NamedFile(const QString& Name) : name_(Name) {}
    const QString& fileName() const { return name_; }
    // ReadOnly; WriteOnly (or ReadWrite) creates a missing file and with
    // Append writes at its end, else empties it. False with the last error
    // set.
    bool open(QIODevice::OpenMode How) override;

private:
    QString name_;
};

// Opens path through openFile (lossless names, sharing rules, no FIFOs) as a
// device that closes the descriptor. nullptr with the last error set.
std::unique_ptr<QIODevice> openFileDevice(const QString& path, const OpenOptions& options,
                                          QIODevice::OpenMode mode);

// Writes a new version of a user's file (the destination of a copy, the
// output of encryption or decryption, an AppleDouble companion): the bytes go
// to a private temporary file beside it (the naming of DurableFile), which
// is renamed over the file by commit(). A kill, a full disk or any failure
// before that leaves the old file as it was; discard() and the destructor
// remove the temporary file.
//
// What stands at the path:
// - nothing: the new file gets 0666 less the umask;
// - a regular file: it is opened as an in-place rewrite would open it (write
//   access, no sharing) and held until the end, so a file we may not write
//   fails with 5 and one that another of our opens holds fails with 32, as
//   before; the new file takes its mode (and, as root, its owner);
// - a symbolic link: the link is replaced, what it points to is never opened;
// - a folder or a special file: fails with 5.
// No fsync: as for an in-place write, flushing is the system's business.
class ReplacementFile : public QIODevice {
public:
    ReplacementFile() = default;
    ~ReplacementFile() override;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Prepares the replacement and opens the device for writing at 0. False
    // with the last error set.
    bool create(const QString& path);
    // The temporary file's descriptor (-1 when not created).
    int handle() const { return file_.fd(); }
    // Renames the new file over the old one. False with the last error set;
    // the temporary file is then gone and the old file unchanged.
    bool commit();
    // Drops the new file; the old one stays.
    void discard();

    bool isSequential() const override { return false; }
    bool seek(qint64 pos) override;
    // Writes all of Data at Offset of the new file without touching the
    // device's position, so that several threads may fill different parts
    // of it. False with the last error set.
    bool writeAt(const char* Data, qint64 Size, qint64 Offset);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void release();

    DurableFile file_;
    int held_ = -1;
};

// A ReplacementFile of a name in a held folder (platform/FsAt.h): the
// temporary file, the look at what stands there and the rename all happen
// in that folder, whatever its path became since it was reached; the file
// is never named by a path.
class ReplacementFileAt : public QIODevice {
public:
    ReplacementFileAt() = default;
    ~ReplacementFileAt() override;
    ReplacementFileAt(const ReplacementFileAt&) = delete;
    ReplacementFileAt& operator=(const ReplacementFileAt&) = delete;

    // As ReplacementFile::create; 123 for a name that is no one level.
    bool create(const HeldName& At);
    int handle() const { return file_.handle(); }
    bool commit();
    void discard();

    bool isSequential() const override { return false; }
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    ReplacementFile file_;
};

} // namespace platform
