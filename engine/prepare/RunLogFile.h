#pragma once
// The open run log of one run. Lines are appended with one write each, so
// lines of runs that share the file (one log for all profiles) never mix;
// the file is never truncated or rewritten. Copies of the run context in
// worker threads write through the same object, so it is thread-safe, and a
// line written after it was closed is dropped.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace SyncProfilePrep {

class TRunLogFile {
public:
    // Folder/Name opened for appending (created 0600); nullptr with the
    // last error set when the folder or the file is a link, the folder is
    // missing or cannot be written.
    static std::shared_ptr<TRunLogFile> Open(const QString& Folder, const QString& Name);
    // Writes to Fd, which stays open when the log closes (the run log
    // stream of another process's run).
    static std::shared_ptr<TRunLogFile> OnDescriptor(int Fd);
    ~TRunLogFile();
    TRunLogFile(const TRunLogFile&) = delete;
    TRunLogFile& operator=(const TRunLogFile&) = delete;

    // Appends Line and CR LF, with the time of day and ": " in front while
    // TimeStamps is set.
    void WriteLine(const QByteArray& Line);
    // Appends Data as it is.
    void Write(const QByteArray& Data);
    void Close();
    bool IsOpen() const;

    std::atomic<bool> TimeStamps{false};

private:
    TRunLogFile(int Fd, bool Owned) : fd_(Fd), owned_(Owned) {}
    mutable std::mutex lock_;
    int fd_ = -1;
    bool owned_ = true;
};

} // namespace SyncProfilePrep
