/*
 * Speaks a small part of SFTP version 3 by hand over a channel of its own. Each request takes the
 * next id, is built as one packet and goes out through send; readPacket fetches one whole answer
 * and readStatus matches it to the id expected. The ids of writes and time changes wait in
 * outstanding_ in sending order, and answers are taken in that same order, so a request that reads
 * its own answer needs the queue drained first. Start has to succeed before any other request, and
 * a transport failure ends the use of the channel.
 */
#include "remote/sftp/SftpWriteChannel.h"

#include <QtEndian>

#include <libssh/libssh.h>

namespace {

// Packet types of SFTP version 3.
enum : std::uint8_t {
    FxpInit = 1,
    FxpVersion = 2,
    FxpOpen = 3,
    FxpClose = 4,
    FxpWrite = 6,
    FxpFsetstat = 10,
    FxpExtended = 200,
    FxpStatus = 101,
    FxpHandle = 102,
};

// Answers larger than this are not what these requests get.
constexpr std::uint32_t MaxAnswer = 256 * 1024;

void putU32(QByteArray& B, std::uint32_t V) {
    char b[4];
    qToBigEndian(V, b);
    B.append(b, 4);
}

void putU64(QByteArray& B, std::uint64_t V) {
    char b[8];
    qToBigEndian(V, b);
    B.append(b, 8);
}

// An SFTP string is its length and then the bare bytes: "abc" takes seven bytes and has no
// terminator.
void putString(QByteArray& B, const char* Data, std::uint32_t Length) {
    putU32(B, Length);
    B.append(Data, Length);
}

// A packet: its length, then the type and the rest.
QByteArray packet(std::uint8_t Type, const QByteArray& Rest) {
    QByteArray p;
    p.reserve(Rest.size() + 5);
    // The length counts the type byte but not its own four bytes: a Rest of 4 bytes gives 5 here
    // and a packet of 9 bytes.
    putU32(p, std::uint32_t(Rest.size() + 1));
    p.append(char(Type));
    p.append(Rest);
    return p;
}

std::uint32_t getU32(const QByteArray& B, qsizetype At) {
    // A field past the end reads as 0, so the size has to be checked first where a real 0 has a
    // meaning of its own.
    return At + 4 <= B.size() ? qFromBigEndian<std::uint32_t>(B.constData() + At) : 0;
}

} // namespace

TSftpWriteChannel::~TSftpWriteChannel() {
    if (channel_) {
        // Only a working channel gets a close message; the channel is freed either way. The
        // session is not owned and has to outlive this object.
        if (!broken_ && ssh_is_connected(session_)) ssh_channel_close(channel_);
        ssh_channel_free(channel_);
    }
}

TSftpWriteChannel::TStatus TSftpWriteChannel::transportFailure(const QString& Text) {
    broken_ = true;
    // No answer can be matched any more. With the queue empty, a later Finish returns at once
    // instead of reading from a dead channel.
    outstanding_.clear();
    TStatus s;
    s.Transport = true;
    s.Message = Text;
    return s;
}

TSftpWriteChannel::TStatus TSftpWriteChannel::Start(int Timeout) {
    TimeoutMs = Timeout;
    channel_ = ssh_channel_new(session_);
    if (!channel_ || ssh_channel_open_session(channel_) != SSH_OK ||
        ssh_channel_request_subsystem(channel_, "sftp") != SSH_OK)
        return transportFailure(QString::fromUtf8(ssh_get_error(session_)));
    QByteArray version;
    putU32(version, 3);
    TStatus s = send(packet(FxpInit, version));
    if (!s.Ok()) return s;
    QByteArray body;
    s = readPacket(body);
    if (!s.Ok()) return s;
    // The version answer carries no request id: its number follows the type byte directly, so
    // readStatus cannot read it.
    if (body.isEmpty() || std::uint8_t(body[0]) != FxpVersion || getU32(body, 1) < 3)
        return transportFailure(QStringLiteral("unexpected answer to the SFTP start"));
    return {};
}

TSftpWriteChannel::TStatus TSftpWriteChannel::send(const QByteArray& Packet) {
    for (qsizetype done = 0; done < Packet.size();) {
        const int n =
            ssh_channel_write(channel_, Packet.constData() + done, std::uint32_t(Packet.size() - done));
        // Zero counts as a failure too, since the loop would make no progress on it.
        if (n <= 0) return transportFailure(QString::fromUtf8(ssh_get_error(session_)));
        done += n;
    }
    return {};
}

TSftpWriteChannel::TStatus TSftpWriteChannel::readPacket(QByteArray& Body) {
    const auto readExact = [&](char* To, std::uint32_t Length) -> TStatus {
        for (std::uint32_t got = 0; got < Length;) {
            const int n = ssh_channel_read_timeout(channel_, To + got, Length - got, 0, TimeoutMs);
            if (n < 0) return transportFailure(QString::fromUtf8(ssh_get_error(session_)));
            // Zero bytes mean a closed channel or a passed timeout. raiseChannel in the SFTP
            // client recognises the timeout by the opening words "no answer", so that wording has
            // to stay.
            if (n == 0)
                return transportFailure(ssh_channel_is_eof(channel_)
                                            ? QStringLiteral("the server closed the SFTP channel")
                                            : QStringLiteral("no answer within %1 ms").arg(TimeoutMs));
            got += std::uint32_t(n);
        }
        return {};
    };
    char length[4];
    TStatus s = readExact(length, 4);
    if (!s.Ok()) return s;
    const std::uint32_t n = qFromBigEndian<std::uint32_t>(length);
    // An empty packet would have no type byte, and readStatus reads the type without asking for
    // the size first. The upper bound keeps a garbled length from becoming a huge allocation.
    if (n == 0 || n > MaxAnswer) return transportFailure(QStringLiteral("malformed SFTP answer"));
    Body.resize(n);
    return readExact(Body.data(), n);
}

TSftpWriteChannel::TStatus TSftpWriteChannel::readStatus(std::uint32_t Id, QByteArray* Handle) {
    QByteArray body;
    TStatus s = readPacket(body);
    if (!s.Ok()) return s;
    const std::uint8_t type = std::uint8_t(body[0]);
    // The type is at 0, the id at 1 to 4 and the rest from 5. Another id means that requests and
    // answers are out of step, and the channel is given up.
    if (body.size() < 5 || getU32(body, 1) != Id)
        return transportFailure(QStringLiteral("SFTP answer out of order"));
    if (type == FxpHandle && Handle) {
        const std::uint32_t n = getU32(body, 5);
        // The handle's length is at 5 and its bytes start at 9: a handle of 4 bytes needs a body
        // of 13.
        if (9 + qsizetype(n) > body.size()) return transportFailure(QStringLiteral("malformed SFTP handle"));
        *Handle = body.mid(9, n);
        return {};
    }
    if (type != FxpStatus || body.size() < 9)
        return transportFailure(QStringLiteral("unexpected SFTP answer"));
    s.Code = getU32(body, 5);
    const std::uint32_t n = getU32(body, 9);
    // A text that is missing or cut short leaves Message empty; the code alone decides the
    // outcome.
    if (s.Code != 0 && 13 + qsizetype(n) <= body.size()) s.Message = QString::fromUtf8(body.mid(13, n));
    return s;
}

TSftpWriteChannel::TStatus TSftpWriteChannel::collect(std::uint32_t Id) {
    TStatus s = readStatus(Id);
    if (Id == timesId_ && timesId_ != 0) {
        timesId_ = 0;
        timesSet_ = s.Ok();
        // A refused time becomes a success here, so that Write and Finish do not report it as a
        // failed write. A broken channel still counts.
        if (!s.Transport) s = {};
    }
    return s;
}

// Waits for its answer at once, so no earlier request may be outstanding: readStatus would meet
// the older id and give the channel up.
TSftpWriteChannel::TStatus TSftpWriteChannel::OpenFile(const QByteArray& Path, std::uint32_t Flags,
                                                       int Mode) {
    QByteArray rest;
    const std::uint32_t id = nextId_++;
    putU32(rest, id);
    putString(rest, Path.constData(), std::uint32_t(Path.size()));
    putU32(rest, Flags);
    // Attributes: the permissions of a new file.
    putU32(rest, 0x04);
    putU32(rest, std::uint32_t(Mode));
    // TimesSet speaks about one file only, so the state of the previous one is dropped.
    timesId_ = 0;
    timesSet_ = false;
    TStatus s = send(packet(FxpOpen, rest));
    if (!s.Ok()) return s;
    handle_.clear();
    s = readStatus(id, &handle_);
    if (s.Ok() && handle_.isEmpty()) s.Code = 4; // a status "OK" without a handle
    return s;
}

TSftpWriteChannel::TStatus TSftpWriteChannel::Write(std::uint64_t Offset, const char* Data,
                                                    std::uint32_t Length, int Depth) {
    TStatus first;
    // With Depth 16 and 16 requests outstanding, one answer is read before the next block goes
    // out. Depth has to be at least 1, because the loop takes the front of the queue.
    while (int(outstanding_.size()) >= Depth) {
        const std::uint32_t id = outstanding_.front();
        outstanding_.pop_front();
        const TStatus s = collect(id);
        if (s.Transport) return s;
        if (!s.Ok() && first.Ok()) first = s;
    }
    if (!first.Ok()) return first;
    QByteArray rest;
    // The 20 bytes are the id (4), the handle's length (4), the offset (8) and the data's length
    // (4).
    rest.reserve(Length + handle_.size() + 20);
    const std::uint32_t id = nextId_++;
    putU32(rest, id);
    putString(rest, handle_.constData(), std::uint32_t(handle_.size()));
    putU64(rest, Offset);
    putString(rest, Data, Length);
    const TStatus s = send(packet(FxpWrite, rest));
    if (s.Ok()) outstanding_.push_back(id);
    return s;
}

TSftpWriteChannel::TStatus TSftpWriteChannel::Finish() {
    TStatus first;
    while (!outstanding_.empty()) {
        const std::uint32_t id = outstanding_.front();
        outstanding_.pop_front();
        const TStatus s = collect(id);
        if (s.Transport) return s;
        if (!s.Ok() && first.Ok()) first = s;
    }
    return first;
}

TSftpWriteChannel::TStatus TSftpWriteChannel::SetTimes(std::uint32_t Seconds) {
    // Without an open file this is a success that does nothing, and TimesSet stays as it was.
    if (broken_ || handle_.isEmpty()) return {};
    QByteArray rest;
    const std::uint32_t id = nextId_++;
    putU32(rest, id);
    putString(rest, handle_.constData(), std::uint32_t(handle_.size()));
    putU32(rest, 0x08); // access and modification time
    putU32(rest, Seconds);
    putU32(rest, Seconds);
    const TStatus s = send(packet(FxpFsetstat, rest));
    if (s.Ok()) {
        outstanding_.push_back(id);
        timesId_ = id;
    }
    return s;
}

TSftpWriteChannel::TStatus TSftpWriteChannel::CloseFile() {
    if (broken_ || handle_.isEmpty()) return Finish();
    // The close goes out at once; its answer comes after those of the writes.
    QByteArray rest;
    const std::uint32_t id = nextId_++;
    putU32(rest, id);
    putString(rest, handle_.constData(), std::uint32_t(handle_.size()));
    // Already copied into the request. Cleared before sending, so that a second CloseFile cannot
    // close the same handle again.
    handle_.clear();
    TStatus s = send(packet(FxpClose, rest));
    if (!s.Ok()) return s;
    const TStatus first = Finish();
    if (first.Transport) return first;
    // Read even after a failed write: left in the channel, this answer would be taken for that of
    // the next request.
    s = readStatus(id);
    return first.Ok() ? s : first;
}

TSftpWriteChannel::TStatus TSftpWriteChannel::PosixRename(const QByteArray& From, const QByteArray& To) {
    // Drains the queue so that the rename's answer is the next one. Of the older answers only a
    // broken channel matters here; CloseFile reports failed writes.
    TStatus s = Finish();
    if (s.Transport) return s;
    static const QByteArray name("posix-rename@openssh.com");
    QByteArray rest;
    const std::uint32_t id = nextId_++;
    putU32(rest, id);
    putString(rest, name.constData(), std::uint32_t(name.size()));
    putString(rest, From.constData(), std::uint32_t(From.size()));
    putString(rest, To.constData(), std::uint32_t(To.size()));
    s = send(packet(FxpExtended, rest));
    if (!s.Ok()) return s;
    return readStatus(id);
}
