#pragma once
// The SFTP back-end (protocol code 3) over libssh. Listings come as
// attribute records (no text parsing), times are exact and set through
// attributes, relative names are resolved against the current folder here,
// and uploads take part in partial updating: when the owning run decided
// that a large file is updated partially, only the 200,000-byte slices whose
// digest changed are written into the existing remote file.
//
// Host keys are checked against the known-hosts file in the configuration
// folder (remote/sftp/SshHostKeys.h) before any authentication.
#include "remote/SyncFTP_BaseDM.h"
#include "remote/sftp/SshWatchdog.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct ssh_session_struct;
struct ssh_key_struct;
struct sftp_session_struct;
struct sftp_file_struct;
class TSftpWriteChannel;

class TdmSyncFTP_SecureBlackBox : public TdmSyncFTP_Base {
public:
    TdmSyncFTP_SecureBlackBox();
    ~TdmSyncFTP_SecureBlackBox() override;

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
    void FTPReplace(const QString& OldName, const QString& NewName) override;
    void FTPGet(const QString& RemoteName, QIODevice& Stream, bool Resume) override;
    void FTPPut(QIODevice& Stream, const FileTime64* FileTime, const QString& RemoteName, std::int64_t Size,
                std::int64_t StartPos) override;
    void FTPAbort() override { cancel_ = true; }
    std::int32_t BlockSize() override { return UploadBlock; }
    void SetTimeout(std::int32_t TimeoutMs) override;
    int TimeSetMode() override { return 4; }
    bool CanResume() override { return true; }
    // The server hands each name over whole: blanks at its ends are part of it.
    bool KeepNamesUntrimmed() override { return true; }
    bool PreciseTimes() override { return true; }
    bool CheckSizeAfterTransfer() override { return false; }
    bool FTPSetFileTime(const QString& RemoteName, const FileTime64* FileTime) override;

    // The path a name stands for: a name that begins with "/" as it is;
    // otherwise joined to the current folder ("/" + name in the root).
    QString RemotePath(const QString& Name) const;
    // The "current folder" lives on this side only: entering the folder
    // found last asks the server nothing.
    bool ReenterFolder(const QString& Folder) override;

    // Transfer blocks: downloads keep DownloadPipeline read requests of
    // DownloadBlock bytes outstanding; uploads write UploadBlock bytes per
    // request, 64 outstanding (an OpenSSH server, which takes more, gets
    // LargeWriteBlock bytes, 16 outstanding).
    static constexpr std::int32_t DownloadBlock = 65536;
    static constexpr int DownloadPipeline = 32;
    static constexpr std::int32_t UploadBlock = 32768;
    static constexpr std::int32_t LargeWriteBlock = 261120;
    // "SSHCompleteFileAtOnce" reads a file into memory only up to this size.
    static constexpr std::int64_t CompleteFileLimit = 64 * 1024 * 1024;

    // The authentication bits the next attempt uses (2 public key,
    // 4 password, 16 keyboard-interactive).
    std::int32_t AuthTypes() const { return authTypes_; }

protected:
    void ConnectionSet() override;

private:
    struct TSession;
    void openConnection(bool Unattended);
    void closeConnection();
    void checkHostKey(bool Unattended);
    bool authenticate(); // false: no method was accepted
    void logAlgorithms();
    void loadClientKey();
    void requireSftp() const;
    void checkCancel();
    void raiseIfTimedOut(const QString& What) const;
    int socketFd() const;
    [[noreturn]] void raiseSftp(const QString& What) const;
    [[noreturn]] void raiseStatus(const QString& What, std::uint32_t Code, const QString& Message) const;
    [[noreturn]] void raiseChannel(const QString& What, const QString& Message) const;
    TSftpWriteChannel* writeChannel();
    std::int32_t writeBlock() const;
    // Seconds since 1970 of a time to set on this side; false out of range.
    bool wireSeconds(const FileTime64& FileTime, std::int64_t& Seconds) const;

    TSshWatchdog watch_;
    std::unique_ptr<TSession> s_;
    std::atomic<bool> cancel_{false};
    std::int32_t socketTimeoutMs_ = 20000;
    std::int32_t authTypes_ = 4;
    ssh_key_struct* clientKey_ = nullptr;
    ProtocolLog::TSecret askedPassword_; // a certificate password the user typed
};
