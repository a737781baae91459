#pragma once
// A download into a local file that fetches a large file over several
// connections at once. One connection alone is bound by a single stream of
// reads and writes on both ends; the server and the disk keep pace with
// several.
//
// The first connection asks for the whole file as always. When its answer
// shows a body of known size at or above MinSize, served as it is stored
// and from a server that announces byte ranges, the file is cut into Parts
// ranges: the first connection keeps the first one and ends once it has it,
// and each other range is asked for on a connection of its own (the same
// login, proxy and TLS settings), on a thread of its own, and written at its
// offset. A range must come back as 206 with exactly the Content-Range asked
// for, and, where the first answer named its version (ETag or
// Last-Modified), of that version (If-Range).
//
// Anything else (a small file, no range support, a range answered with 200
// or a different range, a broken range connection after its retries) ends
// in one stream over the whole file: at once, when the first connection has
// not yet passed its own range, otherwise by the caller asking again
// (AwaitParts answers false). A cancel of the first connection stops every
// range.
#include "platform/FileDevice.h"
#include "remote/http/HttpClient.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TRangedFileSink : public THttpSink {
public:
    struct TOptions {
        qint64 MinSize = qint64(256) << 20; // the smallest body fetched in ranges
        int Parts = 4;                      // ranges, the first connection's included
        int Attempts = 1;                   // per range connection (retries + 1)
        QString Who = QStringLiteral("HTTP"); // prefix of the protocol-log lines
        // A body announced larger is fetched in one stream, which stops at
        // this size (-1: any size).
        qint64 MaxSize = -1;
    };

    // Main is the client of the first connection: its settings are copied
    // and its abort stops every range.
    TRangedFileSink(QString Path, QByteArray Url, const THttpClient& Main, TOptions Options);
    // Stops and waits for every range.
    ~TRangedFileSink() override;
    TRangedFileSink(const TRangedFileSink&) = delete;
    TRangedFileSink& operator=(const TRangedFileSink&) = delete;

    bool Begin() override;
    bool BeginAnswer(const THttpResponse& Answer) override;
    bool Write(const char* Data, qint64 Size) override;
    // After the first connection's answer: writes what it left in the
    // buffer. False with Error set.
    bool Finish();

    // After the first connection's answer was cut at the end of its range:
    // waits for the other ranges, calling Report with the bytes done about
    // ten times a second (it may raise; the ranges are stopped first).
    // Raises EKrFTPCanceled when the first connection's client was aborted.
    // True when the whole file arrived; false when it must be fetched again
    // in one stream (Failure says why).
    bool AwaitParts(const std::function<void(qint64)>& Report);

    // Bytes of the file written so far by all connections.
    qint64 Done() const;
    // The ranges were started for this download.
    bool Split() const { return split_; }
    // Why the ranges failed (for the protocol log).
    QString Failure() const;

private:
    struct TPart;
    class TPartSink;

    enum class Mode { Undecided, Single, Split };

    // libcurl hands a body over in small pieces; they reach the file in
    // blocks of BlockSize.
    static constexpr qsizetype BlockSize = 1 << 20;
    struct TBlock {
        QByteArray Bytes;
        qint64 Offset = 0; // where Bytes go in the file
    };
    bool add(TBlock& Block, const char* Data, qint64 Size, qint64 Offset);
    bool flush(TBlock& Block);
    QString writeError() const;

    bool qualifies(const THttpResponse& Answer, qint64& Total) const;
    bool reopen();
    void startParts(const THttpResponse& Answer);
    void runPart(TPart& Part);
    void stopParts();
    bool othersFinished() const;
    bool writeAt(const char* Data, qint64 Size, qint64 Offset);

    QString path_;
    QByteArray url_;
    THttpConfig config_;
    const THttpClient& main_;
    TOptions options_;
    platform::FileDevice file_;
    Mode mode_ = Mode::Undecided;
    bool split_ = false;
    qint64 total_ = 0;
    qint64 pos_ = 0;   // where the first connection writes next
    qint64 limit_ = 0; // the end of the first connection's range
    TBlock block_;     // the first connection's
    QByteArray ifRange_;
    std::vector<std::unique_ptr<TPart>> parts_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::mutex mutex_; // with finished_: a range connection ended
    std::condition_variable finished_;
};
