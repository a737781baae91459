/*
 * Puts a test's script in front of the in-memory back-end. Each overridden operation first goes
 * through step, which records the call, runs the test's hook and raises the next queued fault, and
 * only then hands over to the base class, so a call that raises never reaches the base.
 * FTPListDirectory departs from this when a reply is scripted for the folder: it parses that reply
 * instead. Faults are used up one per call, while scripted listings stay until they are cleared.
 */
#include "tests/support/ScriptedBackEnd.h"

#include <mutex>
#include <stdexcept>

namespace testsupport {

void RaiseFault(const TFault& F) {
    switch (F.Kind) {
    case TFaultKind::Generic:
        throw EKrFTPError(F.Text);
    case TFaultKind::ConnClosedGracefully:
        throw EKrFTPConnClosedGracefully(F.Text);
    case TFaultKind::NotConnected:
        throw EKrFTPNotConnected(F.Text);
    case TFaultKind::Canceled:
        throw EKrFTPCanceled(F.Text);
    case TFaultKind::Incomplete:
        throw EKrFTPIncomplete(F.Text);
    case TFaultKind::ProtocolReply:
        throw EKrFTPProtocolReplyError(F.Text);
    case TFaultKind::ReadTimeout:
        throw EKrFTPReadTimeout(F.Text);
    case TFaultKind::SocketError:
        throw EKrFTPSocketError(F.Text);
    case TFaultKind::AllocationExceeded:
        throw EKrFTPAllocationExceeded(F.Text);
    case TFaultKind::FolderNotEmpty:
        throw EKrFTPFolderNotEmpty(F.Text);
    case TFaultKind::AccessDenied:
        throw EKrFTPAccessDenied(F.Text);
    case TFaultKind::NoRedirection:
        throw EKrFTPNoRedirection(F.Text);
    case TFaultKind::Foreign:
        throw std::runtime_error(F.Text.toStdString());
    }
    // Reached only when Kind holds a value outside the enumeration; the function is declared
    // noreturn, so it has to throw here too.
    throw EKrFTPError(F.Text);
}

TScriptedBackEnd::TScriptedBackEnd(std::shared_ptr<TMemoryStore> Store) : TMemoryBackEnd(std::move(Store)) {}

TScriptedBackEnd::~TScriptedBackEnd() {
    // Here, not in the base: the base's destructor can no longer record.
    FormDestroy();
}

// The opening parenthesis is part of the match, so asking for FTPConnect does not also return the
// FTPConnected() calls.
QStringList TScriptedBackEnd::CallsOf(const QString& Operation) const {
    QStringList r;
    for (const QString& c : Calls)
        if (c.startsWith(Operation + u'(')) r << c;
    return r;
}

// Appends to the operation's queue, so calls add up: one Generic fault and then two ReadTimeout
// faults make the next three calls raise in that order. A Times of zero or less queues nothing.
void TScriptedBackEnd::FailNext(const QString& Operation, const TFault& Fault, int Times) {
    for (int i = 0; i < Times; ++i)
        faults_[Operation].push_back(Fault);
}

// Folder is the lookup key as given, so it must equal the resolved path that FTPListDirectory
// searches for. A second reply for the same folder replaces the first.
void TScriptedBackEnd::ScriptListing(const QString& Folder, const QByteArray& Reply, bool MachineFormat) {
    if (Folder.isEmpty())
        listings_.clear();
    else
        listings_[Folder] = {Reply, MachineFormat};
}

void TScriptedBackEnd::step(const QString& Operation, const QString& Arguments) {
    // Recorded before the hook and the faults, so a call that raises still shows up in Calls.
    Calls << Operation + u'(' + Arguments + u')';
    if (Journal) {
        // Several connections of one run may share the journal.
        static std::mutex journalLock;
        std::lock_guard<std::mutex> guard(journalLock);
        *Journal << Calls.back();
    }
    // If the hook raises, the queued fault stays for the next call. A hook may also call FailNext
    // for the very call it is told about, since the queue is looked up afterwards.
    if (Hook) Hook(Operation);
    auto it = faults_.find(Operation);
    if (it == faults_.end() || it->second.empty()) return;
    // Copied before the pop, which destroys the queue's element, and popped before the raise,
    // which does not return.
    const TFault f = it->second.front();
    it->second.pop_front();
    RaiseFault(f);
}

void TScriptedBackEnd::FTPChangeDirectory(const QString& Folder) {
    step(QStringLiteral("FTPChangeDirectory"), Folder);
    TMemoryBackEnd::FTPChangeDirectory(Folder);
}

void TScriptedBackEnd::FTPListDirectory(const QString& Mask, bool Details, bool Flag) {
    step(QStringLiteral("FTPListDirectory"), Mask);
    const QString folder = Resolve(CurrentFolder.isEmpty() ? WorkingFolder() : CurrentFolder);
    const auto it = listings_.find(folder);
    if (it == listings_.end()) {
        TMemoryBackEnd::FTPListDirectory(Mask, Details, Flag);
        return;
    }
    // The base listing is skipped on this path, so ListedRoot has to be set here.
    ListedRoot = folder;
    ParseListing(it->second.first, Listing, it->second.second);
}

void TScriptedBackEnd::FTPConnect(std::int32_t TimeoutMs, bool Unattended) {
    step(QStringLiteral("FTPConnect"), QString::number(TimeoutMs));
    // Comes after step, so a connect that raises a scripted fault leaves no login lines in the
    // log.
    ProtocolLog::Write(QStringLiteral("> USER ") + ConnUser);
    ProtocolLog::Write(QStringLiteral("> PASS ") + ConnPassword);
    TMemoryBackEnd::FTPConnect(TimeoutMs, Unattended);
}

void TScriptedBackEnd::FTPDisconnect() {
    step(QStringLiteral("FTPDisconnect"), QString());
    TMemoryBackEnd::FTPDisconnect();
}

// Even this query is recorded and can raise: a fault queued for it is thrown, not turned into
// false.
bool TScriptedBackEnd::FTPConnected() {
    step(QStringLiteral("FTPConnected"), QString());
    return TMemoryBackEnd::FTPConnected();
}

QString TScriptedBackEnd::FTPCurrentDirectory() {
    step(QStringLiteral("FTPCurrentDirectory"), QString());
    return TMemoryBackEnd::FTPCurrentDirectory();
}

void TScriptedBackEnd::FTPDeleteFile(const QString& Name) {
    step(QStringLiteral("FTPDeleteFile"), Name);
    TMemoryBackEnd::FTPDeleteFile(Name);
}

void TScriptedBackEnd::FTPMakeDirectory(const QString& Name) {
    step(QStringLiteral("FTPMakeDirectory"), Name);
    TMemoryBackEnd::FTPMakeDirectory(Name);
}

void TScriptedBackEnd::FTPRemoveDirectory(const QString& Name) {
    step(QStringLiteral("FTPRemoveDirectory"), Name);
    TMemoryBackEnd::FTPRemoveDirectory(Name);
}

void TScriptedBackEnd::FTPRename(const QString& OldName, const QString& NewName) {
    step(QStringLiteral("FTPRename"), OldName + u',' + NewName);
    TMemoryBackEnd::FTPRename(OldName, NewName);
}

void TScriptedBackEnd::FTPGet(const QString& RemoteName, QIODevice& Stream, bool Resume) {
    // Recorded as FTPGet(a.txt,resume) when resuming, otherwise as FTPGet(a.txt).
    step(QStringLiteral("FTPGet"), RemoteName + (Resume ? QStringLiteral(",resume") : QString()));
    TMemoryBackEnd::FTPGet(RemoteName, Stream, Resume);
}

void TScriptedBackEnd::FTPPut(QIODevice& Stream, const FileTime64* FileTime, const QString& RemoteName,
                              std::int64_t Size, std::int64_t StartPos) {
    // Ten bytes sent from the start are recorded as FTPPut(a.txt,10,0); the file time is left out
    // of the record.
    step(QStringLiteral("FTPPut"),
         RemoteName + u',' + QString::number(Size) + u',' + QString::number(StartPos));
    TMemoryBackEnd::FTPPut(Stream, FileTime, RemoteName, Size, StartPos);
}

void TScriptedBackEnd::FTPAbort() {
    step(QStringLiteral("FTPAbort"), QString());
    TMemoryBackEnd::FTPAbort();
}

void TScriptedBackEnd::SetTimeout(std::int32_t TimeoutMs) {
    step(QStringLiteral("SetTimeout"), QString::number(TimeoutMs));
    TMemoryBackEnd::SetTimeout(TimeoutMs);
}

bool TScriptedBackEnd::FTPSetFileTime(const QString& RemoteName, const FileTime64* FileTime) {
    step(QStringLiteral("FTPSetFileTime"), RemoteName);
    return TMemoryBackEnd::FTPSetFileTime(RemoteName, FileTime);
}

} // namespace testsupport
