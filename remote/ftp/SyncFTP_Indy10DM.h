#pragma once
// FTP Method 3 (protocol code 2): FTP and FTPS with MODE Z before every
// transfer when the server offers it, EPSV/EPRT when it names both, client
// certificates, the error classes of the remote family, "MFMT" (or the
// "MDTM" form or "SITE UTIME" the server announces) for times, the resume
// test "REST 1", "REST 0" once per connection, and the commands of the
// settings "FTPDelete" and "FTPRemoveDir" in place of "DELE" and "RMD".
#include "remote/ftp/FtpBackEnd.h"

class TdmSyncFTP_Indy10 : public TFtpBackEnd {
public:
    TdmSyncFTP_Indy10();
    ~TdmSyncFTP_Indy10() override;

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
    void FTPGetFile(const QString& RemoteName, const QString& LocalName, bool AllowOverwrite,
                    bool Resume) override;
    void FTPPut(QIODevice& Stream, const FileTime64* FileTime, const QString& RemoteName, std::int64_t Size,
                std::int64_t StartPos) override;
    // Its local files are read without keeping anybody from them.
    platform::Share LocalUploadShare() const override { return platform::Share::ReadWrite; }
    void FTPAbort() override;
    std::int32_t BlockSize() override;
    void SetTimeout(std::int32_t TimeoutMs) override;
    int TimeSetMode() override;
    bool CanResume() override;
    bool FTPSetFileTime(const QString& RemoteName, const FileTime64* FileTime) override;

    bool AbortedFlag() const { return aborted_; }

protected:
    void ConnectionSet() override;

private:
    // Runs a client call with the in-call flag set, so FTPAbort reaches it.
    template <typename Op> auto call(Op&& Fn) -> decltype(Fn());
    void beginTransfer();
    ftp::TTransferEvents progress(bool Reading, std::int64_t StartPosition);
    void replaceableCommand(const char* Setting, const QByteArray& Default, const QString& Name);

    bool timeSettingFailed_ = false;
    bool transferStartPending_ = false;
    bool aborted_ = false;
    bool statusForwarding_ = false;
    std::atomic<bool> inLibraryCall_{false}; // FTPAbort may come from another thread
    std::int64_t expectedTotal_ = 0;
    std::int64_t lastReported_ = 0;
    int restProbe_ = -1; // unknown, 0 cannot resume, 1 can
    QByteArray greeting_;
};
