#pragma once
// The in-memory back-end with a script: it records every operation it is
// asked for (name and arguments, in order), raises the errors a test chose
// for the next calls of an operation, and can answer listings of a folder
// with a scripted FTP reply (parsed by ParseListing like a real FTP
// back-end's). On connecting it logs the login dialogue as an FTP back-end
// would, password included, so that tests can prove the masking.
#include "tests/support/MemoryBackEnd.h"

#include <QStringList>
#include <deque>
#include <map>

namespace testsupport {

// Which exception a scripted fault raises.
enum class TFaultKind {
    Generic, // EKrFTPError
    ConnClosedGracefully,
    NotConnected,
    Canceled,
    Incomplete,
    ProtocolReply,
    ReadTimeout,
    SocketError,
    AllocationExceeded,
    FolderNotEmpty,
    AccessDenied,
    NoRedirection,
    Foreign, // std::runtime_error: a library error that no class fits
};

struct TFault {
    TFaultKind Kind = TFaultKind::Generic;
    QString Text;
};

[[noreturn]] void RaiseFault(const TFault& Fault);

class TScriptedBackEnd : public TMemoryBackEnd {
public:
    explicit TScriptedBackEnd(std::shared_ptr<TMemoryStore> Store = std::make_shared<TMemoryStore>());
    ~TScriptedBackEnd() override;

    // "FTPListDirectory(*.txt)", "FTPChangeDirectory(/a)", ... in call order.
    QStringList Calls;
    // When set, every call is also appended here (it outlives the back-end,
    // so a test can see what its destruction sent).
    std::shared_ptr<QStringList> Journal;
    // The calls of one operation.
    QStringList CallsOf(const QString& Operation) const;

    // The next Times calls of Operation (its name, e.g. "FTPListDirectory")
    // raise Fault before doing anything.
    void FailNext(const QString& Operation, const TFault& Fault, int Times = 1);
    // Called for every call after it is recorded, with the operation's
    // name; may raise (faults that depend on the call's order).
    std::function<void(const QString& Operation)> Hook;
    // Listings of Folder (absolute) parse Reply instead of the store's
    // contents, until cleared with an empty Folder.
    void ScriptListing(const QString& Folder, const QByteArray& Reply, bool MachineFormat = false);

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
    void FTPPut(QIODevice& Stream, const FileTime64* FileTime, const QString& RemoteName, std::int64_t Size,
                std::int64_t StartPos) override;
    void FTPAbort() override;
    void SetTimeout(std::int32_t TimeoutMs) override;
    bool FTPSetFileTime(const QString& RemoteName, const FileTime64* FileTime) override;

private:
    void step(const QString& Operation, const QString& Arguments);
    std::map<QString, std::deque<TFault>> faults_;
    std::map<QString, std::pair<QByteArray, bool>> listings_;
};

} // namespace testsupport
