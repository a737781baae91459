#pragma once
// FTP Method 2 (protocol code 1, and every code no other back-end claims):
// FTP and FTPS where every request answers success or failure and a
// failure becomes an exception of its own kind ("426 " a read time-out,
// anything else EKrFTPError with the server's words); MODE Z only for
// uploads from the start below 25 MiB; one proxy kind ("USER user@host");
// 1460-byte blocks and time-outs in whole seconds. The listing command is
// this object's own, set before each listing.
#include "base/Exceptions.h"
#include "remote/ftp/FtpBackEnd.h"

// An upload that ended with a socket error: "Socket Error " and the
// socket's words. Not of the remote error family, so the transfer engine
// treats it as an unclassified error.
class EFtpSocketException : public Exception {
public:
    using Exception::Exception;
};

class TdmSyncFTP_ICS : public TFtpBackEnd {
public:
    TdmSyncFTP_ICS();
    ~TdmSyncFTP_ICS() override;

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
    std::int32_t BlockSize() override { return 1460; }
    void SetTimeout(std::int32_t TimeoutMs) override;
    int TimeSetMode() override;
    bool CanResume() override { return true; }
    bool FTPSetFileTime(const QString& RemoteName, const FileTime64* FileTime) override;

    // The listing command of this connection's last listing.
    const QByteArray& ListingCommand() const { return listCommand_; }

    // Compressed uploads stop at this size.
    static constexpr std::int64_t MaxCompressedUpload = 26214399;

protected:
    void ConnectionSet() override;

private:
    // Runs one request; its failure becomes this back-end's exception.
    template <typename Op> auto request(Op&& Fn) -> decltype(Fn());
    [[noreturn]] void raiseLastError(const QString& ClientMessage);
    void decideCompression(std::int64_t StartPos, std::int64_t Size);
    void beginTransfer();
    ftp::TTransferEvents progress();
    void upload(QIODevice& Source, const QString& RemoteName, std::int64_t StartPos);
    void failureStatus(const QString& Message);

    bool timeSettingFailed_ = false;
    bool transferStartPending_ = false;
    bool transferRunning_ = false;
    std::atomic<bool> busy_{false}; // FTPAbort may come from another thread
    std::int64_t resumeStart_ = 0;
    QByteArray listCommand_ = "LIST";
};
