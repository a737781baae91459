#pragma once
// FTP Method 1 ("1 (Standard)", protocol code 0): FTP and FTPS with the
// behaviour the other two FTP back-ends are told apart from. Plain "CWD",
// "LIST", "RETR"/"STOR"/"APPE"; "FEAT" unless the greeting names a
// Microsoft server; times set with "MDTM yyyymmddhhnnss name" in UTC
// digits, or with "MFMT" or "SITE UTIME" when the server announces them;
// no client certificates.
#include "remote/ftp/FtpBackEnd.h"

class TdmSyncFTP_CIS : public TFtpBackEnd {
public:
    TdmSyncFTP_CIS();
    ~TdmSyncFTP_CIS() override;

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
    void FTPPutLocal(QIODevice& File, const FileTime64* FileTime, const QString& RemoteName, std::int64_t Size,
                     std::int64_t StartPos) override;
    // Shared with nobody where the side asks for exclusive access.
    platform::Share LocalUploadShare() const override {
        return ExclusiveLocalAccess ? platform::Share::None : platform::Share::ReadWrite;
    }
    void FTPAbort() override;
    std::int32_t BlockSize() override { return 32768; }
    void SetTimeout(std::int32_t TimeoutMs) override;
    int TimeSetMode() override;
    bool CanResume() override { return true; }
    bool FTPSetFileTime(const QString& RemoteName, const FileTime64* FileTime) override;

    // The greeting named a Microsoft server (no "FEAT" is sent to it).
    bool MicrosoftServer() const { return microsoft_; }

protected:
    void ConnectionSet() override;

private:
    void watchReply(const ftp::TReply& Reply);
    ftp::TTransferEvents progress();

    bool timeSettingFailed_ = false;
    bool featPending_ = false;
    bool greetingPending_ = false;
    bool microsoft_ = false;
};
