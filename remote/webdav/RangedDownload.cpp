/*
 * Writes one HTTP download into a local file, as a single stream or as several byte ranges fetched
 * side by side. The first answer decides: BeginAnswer cuts the file and starts a thread for each
 * further range, while Write takes the first connection's bytes up to limit_. The connections
 * write into the same open file at their own offsets, each through its own block buffer, and
 * signal through atomics and one condition variable. The caller runs the request, then Finish, and
 * after a cut answer AwaitParts, which joins the threads and tells whether the file is whole.
 */
#include "remote/webdav/RangedDownload.h"

#include "base/KrutilsMessages.h"
#include "remote/RemoteErrors.h"

#include <chrono>

namespace {

// A header's value holds Token as one of its comma-separated items.
bool listsToken(const QByteArray& Value, const QByteArray& Token) {
    for (const QByteArray& item : Value.split(','))
        if (item.trimmed().compare(Token, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// "bytes FROM-TO/TOTAL" of a Content-Range header.
bool parseContentRange(const QByteArray& Value, qint64& From, qint64& To, qint64& Total) {
    QByteArray v = Value.trimmed();
    if (!v.left(6).toLower().startsWith("bytes ")) return false;
    v = v.mid(6).trimmed();
    const qsizetype dash = v.indexOf('-'), slash = v.indexOf('/');
    if (dash <= 0 || slash <= dash) return false;
    bool a = false, b = false, c = false;
    From = v.left(dash).toLongLong(&a);
    To = v.mid(dash + 1, slash - dash - 1).toLongLong(&b);
    Total = v.mid(slash + 1).toLongLong(&c);
    return a && b && c;
}

} // namespace

// Done and Finished are atomic because the first connection's thread reads them while the range
// runs. Error is a plain string: read it from another thread only after the join.
struct TRangedFileSink::TPart {
    qint64 From = 0, To = 0; // inclusive
    std::atomic<qint64> Done{0};
    std::atomic<bool> Finished{false};
    bool Ok = false;
    QString Error;
    std::thread Thread;
};

// One range's body, written at its offset; every attempt starts the range
// afresh.
class TRangedFileSink::TPartSink : public THttpSink {
public:
    TPartSink(TRangedFileSink& Owner, TPart& Part) : owner_(Owner), part_(Part) {}

    // A range cannot be accepted without its status and Content-Range, so a start that brings no
    // answer is refused.
    bool Begin() override {
        Error = QStringLiteral("no answer to check");
        return false;
    }

    bool BeginAnswer(const THttpResponse& Answer) override {
        qint64 from = -1, to = -1, total = -1;
        if (Answer.Status != 206) {
            Error = QStringLiteral("the range was answered with ") + QString::number(Answer.Status);
            return false;
        }
        const QByteArray range = Answer.Header("Content-Range");
        if (!parseContentRange(range, from, to, total) || from != part_.From || to != part_.To ||
            total != owner_.total_) {
            Error = QStringLiteral("asked for bytes ") + QString::number(part_.From) + u'-' +
                    QString::number(part_.To) + u'/' + QString::number(owner_.total_) +
                    QStringLiteral(", got \"") + QString::fromLatin1(range) + u'"';
            return false;
        }
        offset_ = part_.From;
        part_.Done = 0;
        block_.Bytes.resize(0);
        return true;
    }

    bool Write(const char* Data, qint64 Size) override {
        if (owner_.stop_) {
            Error = QStringLiteral("stopped");
            return false;
        }
        // For the range 100-199 at offset 190, ten bytes still fit (200 is To + 1) and eleven are
        // refused, so a range cannot write into its neighbour.
        if (offset_ + Size > part_.To + 1) {
            Error = QStringLiteral("the range holds more bytes than asked for");
            return false;
        }
        if (!owner_.add(block_, Data, Size, offset_)) {
            Error = owner_.writeError();
            return false;
        }
        offset_ += Size;
        part_.Done = offset_ - part_.From;
        // The last byte writes out the buffer here, since runPart makes no closing call on the
        // sink.
        if (offset_ == part_.To + 1 && !owner_.flush(block_)) {
            Error = owner_.writeError();
            return false;
        }
        return true;
    }

private:
    TRangedFileSink& owner_;
    TPart& part_;
    qint64 offset_ = 0;
    TBlock block_;
};

TRangedFileSink::TRangedFileSink(QString Path, QByteArray Url, const THttpClient& Main, TOptions Options)
    : path_(std::move(Path)), url_(std::move(Url)), config_(Main.Config()), main_(Main),
      options_(std::move(Options)) {}

TRangedFileSink::~TRangedFileSink() {
    // The threads use this object and its parts, so they must be joined before any member is
    // destroyed.
    stopParts();
}

// Content-Length can serve as the file size only when the body is sent without a content or
// transfer encoding; otherwise offsets in the body would not be offsets in the file. A total below
// Parts would give empty ranges and is turned down too.
bool TRangedFileSink::qualifies(const THttpResponse& Answer, qint64& Total) const {
    if (Answer.Status != 200 || options_.Parts < 2) return false;
    bool ok = false;
    Total = Answer.Header("Content-Length").trimmed().toLongLong(&ok);
    if (!ok || Total < options_.MinSize || Total < options_.Parts) return false;
    if (options_.MaxSize >= 0 && Total > options_.MaxSize) return false;
    const QByteArray encoding = Answer.Header("Content-Encoding").trimmed();
    if (!encoding.isEmpty() && encoding.compare("identity", Qt::CaseInsensitive) != 0) return false;
    if (!Answer.Header("Transfer-Encoding").isEmpty()) return false;
    return listsToken(Answer.Header("Accept-Ranges"), "bytes");
}

bool TRangedFileSink::reopen() {
    // A link put where the download goes is never written through.
    platform::OpenOptions o;
    o.access = platform::Access::Write;
    o.share = platform::Share::Read;
    // An existing file is emptied, so nothing an earlier attempt wrote stays behind.
    o.disposition = platform::Disposition::CreateAlways;
    o.noFollow = true;
    if (!file_.openFile(path_, o, QIODevice::ReadWrite)) {
        Error = QStringLiteral("Cannot open ") + path_ + QStringLiteral(": ") +
                QString::fromUtf8(Krutils::LastErrorText(true, 0));
        return false;
    }
    return true;
}

// Called from several threads without a lock: the offset is passed along with the data, and the
// ranges do not overlap.
bool TRangedFileSink::writeAt(const char* Data, qint64 Size, qint64 Offset) {
    return file_.writeAt(Data, Size, Offset);
}

// The text comes from the last system error, so this must be called right after the failed write,
// on the same thread.
QString TRangedFileSink::writeError() const {
    return QStringLiteral("Cannot write ") + path_ + QStringLiteral(": ") +
           QString::fromUtf8(Krutils::LastErrorText(true, 0));
}

// Gathers adjoining pieces until BlockSize is reached. A piece that does not continue the block
// forces out the old one first, and a piece of at least BlockSize that meets an empty block goes
// straight to the file without being copied.
bool TRangedFileSink::add(TBlock& Block, const char* Data, qint64 Size, qint64 Offset) {
    if (!Block.Bytes.isEmpty() && Offset != Block.Offset + Block.Bytes.size() && !flush(Block)) return false;
    if (Block.Bytes.isEmpty()) {
        Block.Offset = Offset;
        if (Size >= BlockSize) return writeAt(Data, Size, Offset);
    }
    Block.Bytes.append(Data, qsizetype(Size));
    return Block.Bytes.size() < BlockSize || flush(Block);
}

bool TRangedFileSink::flush(TBlock& Block) {
    if (Block.Bytes.isEmpty()) return true;
    const bool ok = writeAt(Block.Bytes.constData(), Block.Bytes.size(), Block.Offset);
    Block.Bytes.resize(0);
    return ok;
}

bool TRangedFileSink::Finish() {
    if (flush(block_)) return true;
    Error = writeError();
    return false;
}

bool TRangedFileSink::Begin() {
    // A retry in one stream: the destination starts afresh.
    stopParts();
    mode_ = Mode::Single;
    pos_ = 0;
    block_.Bytes.resize(0);
    Enough = false;
    return reopen();
}

bool TRangedFileSink::BeginAnswer(const THttpResponse& Answer) {
    qint64 total = 0;
    const bool fits = qualifies(Answer, total);
    // failed_ is checked as well: once a range is lost, a repeated first answer falls through to
    // Begin, which takes the whole file in one stream.
    if (mode_ == Mode::Split && fits && total == total_ && !failed_) {
        // The first connection broke and was made again: its range starts
        // over, the others go on.
        Enough = false;
        pos_ = 0;
        block_.Bytes.resize(0);
        parts_.front()->Done = 0;
        return true;
    }
    if (mode_ != Mode::Undecided || !fits) return Begin();
    Enough = false;
    block_.Bytes.resize(0);
    if (!reopen()) return false;
    mode_ = Mode::Split;
    split_ = true;
    total_ = total;
    pos_ = 0;
    try {
        startParts(Answer);
    } catch (...) {
        // Nothing may pass through libcurl: without its ranges the first
        // connection carries the whole file.
        failed_ = true;
    }
    return true;
}

void TRangedFileSink::startParts(const THttpResponse& Answer) {
    // The ranges must come from the version the first answer is about: a
    // strong validator, or the modification time (If-Range takes either).
    const QByteArray etag = Answer.Header("ETag").trimmed();
    // A weak tag (W/) does not promise identical bytes, so If-Range cannot use it; the
    // modification time takes its place.
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        ifRange_ = "If-Range: " + etag;
    else if (const QByteArray date = Answer.Header("Last-Modified").trimmed(); !date.isEmpty())
        ifRange_ = "If-Range: " + date;
    const int n = options_.Parts;
    for (int i = 0; i < n; ++i) {
        auto part = std::make_unique<TPart>();
        // Neighbouring ranges meet without gap or overlap even when the division leaves a
        // remainder: 10 bytes in 4 parts become 0-1, 2-4, 5-6 and 7-9.
        part->From = total_ * i / n;
        part->To = total_ * (i + 1) / n - 1;
        parts_.push_back(std::move(part));
    }
    limit_ = parts_.front()->To + 1;
    // Part 0 belongs to the first connection and gets no thread. The others start only after
    // parts_ is complete, so the vector no longer changes under them.
    for (int i = 1; i < n; ++i) {
        TPart& p = *parts_[size_t(i)];
        p.Thread = std::thread([this, &p] { runPart(p); });
    }
}

// Runs on the range's own thread with its own client; stop_ and an abort of the main client reach
// it through the progress callback. Exceptions end up in Part.Error, as one leaving a thread
// function would end the program.
void TRangedFileSink::runPart(TPart& Part) {
    THttpClient client;
    client.Configure(config_);
    client.Progress = [this, &client](qint64) {
        if (stop_ || main_.Aborted()) client.Abort();
    };
    TPartSink sink(*this, Part);
    THttpRequest q;
    q.Url = url_;
    q.Headers << "Range: bytes=" + QByteArray::number(Part.From) + '-' + QByteArray::number(Part.To);
    if (!ifRange_.isEmpty()) q.Headers << ifRange_;
    q.Sink = &sink;
    try {
        const THttpResponse r = client.PerformRetrying(q, options_.Attempts, options_.Who);
        if (r.Status != 206)
            Part.Error = QStringLiteral("the range was answered with ") + QString::number(r.Status) + u' ' +
                         QString::fromLatin1(r.Reason);
        else if (Part.Done != Part.To - Part.From + 1)
            Part.Error = QStringLiteral("the range ended after ") + QString::number(Part.Done) +
                         QStringLiteral(" bytes");
        else
            Part.Ok = true;
    } catch (const std::exception& e) {
        Part.Error = QString::fromUtf8(e.what());
    } catch (...) {
        Part.Error = QStringLiteral("unknown failure");
    }
    if (!Part.Ok) failed_ = true;
    {
        // Setting Finished under the mutex keeps AwaitParts from missing the wake-up between
        // testing its condition and going to sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        Part.Finished = true;
    }
    finished_.notify_all();
}

bool TRangedFileSink::othersFinished() const {
    for (size_t i = 1; i < parts_.size(); ++i)
        if (!parts_[i]->Finished) return false;
    return true;
}

// Raises stop_, which the range sinks and progress callbacks poll, and waits for the threads.
// Joined threads are skipped, so repeated calls do no harm; stop_ is lowered again only when none
// is left running.
void TRangedFileSink::stopParts() {
    stop_ = true;
    for (auto& p : parts_)
        if (p->Thread.joinable()) p->Thread.join();
    stop_ = false;
}

bool TRangedFileSink::Write(const char* Data, qint64 Size) {
    // A piece ending exactly at limit_ is still written below; the next one then arrives with head
    // 0 and ends the range.
    if (mode_ == Mode::Split && pos_ + Size > limit_) {
        if (failed_) {
            // A range failed while the first connection still had the whole
            // file coming: it carries on alone over every byte.
            stopParts();
            mode_ = Mode::Single;
        } else {
            const qint64 head = limit_ - pos_;
            if ((head > 0 && !add(block_, Data, head, pos_)) || !flush(block_)) {
                Error = writeError();
                return false;
            }
            pos_ = limit_;
            parts_.front()->Done = pos_;
            // Enough together with the false result marks a wanted end, not an error. The caller
            // sees it as a cut answer and goes on to AwaitParts.
            Enough = true;
            return false;
        }
    }
    if (!add(block_, Data, Size, pos_)) {
        Error = writeError();
        return false;
    }
    pos_ += Size;
    if (mode_ == Mode::Split) parts_.front()->Done = pos_;
    return true;
}

qint64 TRangedFileSink::Done() const {
    if (mode_ != Mode::Split) return pos_;
    qint64 done = 0;
    for (const auto& p : parts_)
        done += p->Done;
    return done;
}

bool TRangedFileSink::AwaitParts(const std::function<void(qint64)>& Report) {
    for (;;) {
        if (main_.Aborted()) {
            stopParts();
            throw EKrFTPCanceled(RemoteErrors::CanceledText);
        }
        {
            // Wakes at once when a range ends, and otherwise every 100 ms to look for an abort and
            // report progress.
            std::unique_lock<std::mutex> lock(mutex_);
            if (finished_.wait_for(lock, std::chrono::milliseconds(100),
                                   [this] { return failed_ || othersFinished(); }))
                break;
        }
        try {
            if (Report) Report(Done());
        } catch (...) {
            stopParts();
            throw;
        }
    }
    stopParts();
    if (failed_) return false;
    // A last check on the file itself: the counters also include bytes that were only buffered.
    if (file_.size() != total_) {
        parts_.front()->Error = QStringLiteral("the file holds ") + QString::number(file_.size()) +
                                QStringLiteral(" bytes instead of ") + QString::number(total_);
        failed_ = true;
        return false;
    }
    if (Report) Report(total_);
    return true;
}

// Gives the first error in range order. Call it after the threads were joined, as AwaitParts does
// before it returns.
QString TRangedFileSink::Failure() const {
    for (const auto& p : parts_)
        if (!p->Error.isEmpty()) return p->Error;
    return QString();
}
