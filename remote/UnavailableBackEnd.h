#pragma once
// The stand-in for a back-end family whose protocol is not built yet: it
// stores its connection data like any back-end and raises a clear
// EKrFTPError for every operation that would reach the server, so that a
// profile with such a side fails cleanly instead of looking empty.
#include "remote/SyncFTP_BaseDM.h"

class TUnavailableBackEnd : public TdmSyncFTP_Base {
public:
    explicit TUnavailableBackEnd(const QString& Family) : family_(Family) {}
    ~TUnavailableBackEnd() override;

    void FTPChangeDirectory(const QString& Folder) override;
    void FTPListDirectory(const QString& Mask, bool Details, bool Flag) override;
    void FTPConnect(std::int32_t TimeoutMs, bool Unattended) override;
    void FTPDisconnect() override {}
    bool FTPConnected() override { return false; }
    QString FTPCurrentDirectory() override;
    void FTPDeleteFile(const QString& Name) override;
    void FTPMakeDirectory(const QString& Name) override;
    void FTPRemoveDirectory(const QString& Name) override;
    void FTPRename(const QString& OldName, const QString& NewName) override;
    void FTPGet(const QString& RemoteName, QIODevice& Stream, bool Resume) override;
    // Refused before the local file is opened, so a failed download never
    // empties it.
    void FTPGetFile(const QString& RemoteName, const QString& LocalName, bool AllowOverwrite,
                    bool Resume) override;
    void FTPPut(QIODevice& Stream, const FileTime64* FileTime, const QString& RemoteName, std::int64_t Size,
                std::int64_t StartPos) override;
    void FTPAbort() override {}
    std::int32_t BlockSize() override { return 32768; }
    void SetTimeout(std::int32_t TimeoutMs) override { ConnTimeoutMs = TimeoutMs; }
    bool PreciseTimes() override { return false; }

    // "<family>: not available in this version"
    QString UnavailableText() const;

private:
    [[noreturn]] void fail() const;
    QString family_;
};
