#pragma once
// An in-memory remote store behind the back-end interface: folders and
// files with contents and modification times, shared by every back-end
// object made for it (a reconnect or a second traverser sees the same
// files), with an optional login. It behaves like a well-mannered server:
// renames never replace, removing a non-empty folder raises
// EKrFTPFolderNotEmpty, missing entries give "550 ... No such file or
// directory".
#include "remote/SyncFTP_BaseDM.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace testsupport {

struct TMemoryStore {
    struct Entry {
        bool Folder = false;
        QByteArray Data;
        FileTime64 Modified = 0; // UTC
    };
    // Absolute paths ("/", "/a", "/a/b.txt").
    std::map<QString, Entry> Entries{{QStringLiteral("/"), Entry{true, {}, 0}}};
    // Empty User: any login is accepted.
    QString User, Password;
    // The folder a login starts in.
    QString Home = QStringLiteral("/");
    std::mutex Mutex;

    // Test helpers: create parents as needed; read a file (false when none).
    void PutFile(const QString& Path, const QByteArray& Data, FileTime64 Modified = 0);
    void MakeFolder(const QString& Path);
    bool ReadFile(const QString& Path, QByteArray& Data);
    bool Exists(const QString& Path);
};

class TMemoryBackEnd : public TdmSyncFTP_Base {
public:
    explicit TMemoryBackEnd(std::shared_ptr<TMemoryStore> Store);
    ~TMemoryBackEnd() override;

    const std::shared_ptr<TMemoryStore>& Store() const { return store_; }

    // ---- how the server behaves (tests set these) ----

    // Listings hold full keys like an object store's: every file below the
    // listed folder, its path without a leading "/", no folder entries.
    bool FullPathListings = false;
    // Listed times are exact; interrupted transfers can be continued.
    bool Precise = true;
    bool Resumable = true;
    // What TimeSetMode answers.
    int TimeMode = 4;
    // A server that refuses to set times: FTPSetFileTime answers false.
    bool RefusesTimes = false;
    // Called with the bytes a finished upload stores; may change them (a
    // server that keeps more or fewer bytes than it was sent).
    std::function<void(const QString& Path, QByteArray& Data)> OnStored;
    // Called after each block of a download or upload with the bytes done
    // in this call; may raise (a connection lost in the middle of a file).
    // An interrupted upload keeps what arrived, as a server does.
    std::function<void(const QString& Operation, std::int64_t Done)> OnBlock;
    // The current folder of the session.
    QString WorkingFolder() const { return cwd_; }

    void FTPChangeDirectory(const QString& Folder) override;
    void FTPListDirectory(const QString& Mask, bool Details, bool Flag) override;
    void FTPConnect(std::int32_t TimeoutMs, bool Unattended) override;
    void FTPDisconnect() override;
    bool FTPConnected() override;
    QString FTPCurrentDirectory() override;
    void FTPDeleteFile(const QString& Name) override;
    void FTPMakeDirectory(const QString& Name) override;
    void FTPRemoveDirectory(const QString& Name) override;
    void FTPRename(const QString& OldName, const QString& NewName) override;
    void FTPGet(const QString& RemoteName, QIODevice& Stream, bool Resume) override;
    void FTPPut(QIODevice& Stream, const FileTime64* FileTime, const QString& RemoteName, std::int64_t Size,
                std::int64_t StartPos) override;
    void FTPAbort() override;
    std::int32_t BlockSize() override { return 65536; }
    bool QueryFileInfo(const QString& Path, std::int64_t& Size, TDateTime& ModifiedDate,
                       bool IsFolder) override;
    void SetTimeout(std::int32_t TimeoutMs) override { timeoutMs_ = TimeoutMs; }
    int TimeSetMode() override { return TimeMode; }
    bool CanResume() override { return Resumable; }
    bool PreciseTimes() override { return Precise; }
    bool NamesContainPaths() override { return FullPathListings || PathsInNames; }
    bool NamesRelativeToDir() override { return !FullPathListings; }
    bool FTPSetFileTime(const QString& RemoteName, const FileTime64* FileTime) override;

    // The absolute path of a name as the session sees it.
    QString Resolve(const QString& Name) const;

private:
    void requireConnection() const;
    std::shared_ptr<TMemoryStore> store_;
    QString cwd_ = QStringLiteral("/");
    bool connected_ = false;
    bool aborted_ = false;
    std::int32_t timeoutMs_ = 0;
};

} // namespace testsupport
