#pragma once
// Uploads with many write requests in flight. libssh's SFTP client answers
// each write before it sends the next, which halves the speed of a fast
// link; this second SFTP channel of the same SSH connection speaks the few
// requests an upload needs (open, write, close, version 3 of the protocol)
// and keeps a window of writes outstanding, waiting at most the timeout for
// each answer. It also renames a finished upload over the file it
// replaces, which plain SFTP renames refuse.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>

struct ssh_session_struct;
struct ssh_channel_struct;

class TSftpWriteChannel {
public:
    // Flags of OpenFile (SFTP version 3).
    enum : std::uint32_t { OpenWrite = 0x02, OpenCreate = 0x08, OpenTruncate = 0x10, OpenExclusive = 0x20 };

    // The outcome of a request: Code 0 is success, an SFTP status otherwise;
    // Transport is set when the channel itself failed (it is then unusable).
    struct TStatus {
        std::uint32_t Code = 0;
        QString Message;
        bool Transport = false;
        bool Ok() const { return Code == 0 && !Transport; }
    };

    explicit TSftpWriteChannel(ssh_session_struct* Session) : session_(Session) {}
    ~TSftpWriteChannel();
    TSftpWriteChannel(const TSftpWriteChannel&) = delete;
    TSftpWriteChannel& operator=(const TSftpWriteChannel&) = delete;

    // Opens the channel and starts the SFTP subsystem.
    TStatus Start(int TimeoutMs);
    bool Usable() const { return channel_ && !broken_; }

    TStatus OpenFile(const QByteArray& Path, std::uint32_t Flags, int Mode);
    // Sends one write request; when Depth requests are outstanding, waits
    // for the oldest answer first. A failed answer is returned (and the
    // ones after it are still collected by Finish).
    TStatus Write(std::uint64_t Offset, const char* Data, std::uint32_t Length, int Depth);
    // Waits for every outstanding answer; the first failure is returned.
    TStatus Finish();
    // Sets the open file's access and modification times (seconds since
    // 1970) behind the writes sent so far, without waiting for the answer;
    // once the file is closed, TimesSet tells whether the server took them.
    // A refusal fails nothing else.
    TStatus SetTimes(std::uint32_t Seconds);
    bool TimesSet() const { return timesSet_; }
    // Closes the open file once the outstanding writes are answered; the
    // first failure of either is returned.
    TStatus CloseFile();
    // Renames From to To, replacing a file named To (the server's
    // "posix-rename@openssh.com" extension; a server without it answers
    // with a failure).
    TStatus PosixRename(const QByteArray& From, const QByteArray& To);

    int TimeoutMs = 20000;

private:
    TStatus send(const QByteArray& Packet);
    TStatus readPacket(QByteArray& Body);
    TStatus readStatus(std::uint32_t Id, QByteArray* Handle = nullptr);
    TStatus transportFailure(const QString& Text);
    // The answer to an outstanding request; that of SetTimes only sets
    // timesSet_.
    TStatus collect(std::uint32_t Id);

    ssh_session_struct* session_;
    ssh_channel_struct* channel_ = nullptr;
    bool broken_ = false;
    std::uint32_t nextId_ = 1;
    QByteArray handle_;
    std::deque<std::uint32_t> outstanding_;
    std::uint32_t timesId_ = 0; // 0: no SetTimes outstanding
    bool timesSet_ = false;
};
