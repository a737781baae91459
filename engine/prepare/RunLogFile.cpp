/*
 * Appends run-log data to a descriptor that Open's object owns and OnDescriptor's object borrows.
 * WriteLine assembles a line and passes it to Write, which shares a mutex with Close, so the
 * descriptor cannot be closed in the middle of a write. Once closed, fd_ is -1 and further writes
 * do nothing.
 */
#include "engine/prepare/RunLogFile.h"

#include "base/LogAppend.h"
#include "platform/AppendFile.h"
#include "platform/Fs.h"
#include "profile/StateFiles.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"

namespace SyncProfilePrep {

std::shared_ptr<TRunLogFile> TRunLogFile::Open(const QString& Folder, const QString& Name) {
    const int fd = StateFiles::openRunLog(Folder, Name);
    if (fd < 0) return nullptr;
    return std::shared_ptr<TRunLogFile>(new TRunLogFile(fd, true));
}

std::shared_ptr<TRunLogFile> TRunLogFile::OnDescriptor(int Fd) {
    if (Fd < 0) return nullptr;
    return std::shared_ptr<TRunLogFile>(new TRunLogFile(Fd, false));
}

TRunLogFile::~TRunLogFile() {
    Close();
}

void TRunLogFile::WriteLine(const QByteArray& Line) {
    // Stamp, text and line end go into one buffer because separate Write calls would let another
    // thread's line in between.
    QByteArray data;
    if (TimeStamps)
        data = SyncProfileBaseClass::longTimeText(SyncProfileBaseClass::CurrentTime()).toUtf8() + ": ";
    data += Line;
    data += "\r\n";
    Write(data);
}

void TRunLogFile::Write(const QByteArray& Data) {
    // A log line is never worth an error of its own, and the callers read
    // their own errors right after writing one.
    LogAppend::KeepErrorState keep;
    std::lock_guard<std::mutex> l(lock_);
    if (fd_ >= 0) platform::appendData(fd_, Data);
}

void TRunLogFile::Close() {
    std::lock_guard<std::mutex> l(lock_);
    // A borrowed descriptor is just forgotten. The -1 set next makes the destructor's Close
    // harmless after an explicit one.
    if (fd_ >= 0 && owned_) platform::closeFile(fd_);
    fd_ = -1;
}

bool TRunLogFile::IsOpen() const {
    std::lock_guard<std::mutex> l(lock_);
    return fd_ >= 0;
}

} // namespace SyncProfilePrep
