#pragma once
// The abstract remote back-end. Every remote store (FTP and FTPS over three
// client personalities, SFTP, WebDAV, S3, the read-only HTTP source) is one
// class derived from TdmSyncFTP_Base, and the rest of the system reaches a
// remote side only through these operations, almost always by way of the
// remote traverser that owns the back-end.
//
// Contract for implementers:
// - Failures raise the EKrFTPError family (remote/RemoteErrors.h); only
//   FTPSetFileTime and QueryFileInfo answer false. RemoteErrors::Classify
//   turns any of them into retry / fatal / not-found / denied / full.
// - Listings replace Listing; names are in wire form, widened by the
//   lossless name mapping (remote/RemoteListing.h).
// - Capabilities() tells callers what the back-end can do; callers ask it
//   instead of testing the protocol code.
// - Every destructor of a concrete back-end calls FormDestroy(), which
//   disconnects only a back-end that ever connected.
// - Lines for the protocol log go through Status or ProtocolLog::Write,
//   both masked; object contents are logged by size only.
#include "base/BaseTypes.h"
#include "platform/Fs.h"
#include "profile/InternetProtocolSettings.h"
#include "remote/ProtocolLog.h"
#include "remote/RemoteErrors.h"
#include "remote/RemoteListing.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class tSyncProfileBase;
namespace SyncPartialUpdateLogic {
struct TPartialUpdateLogic;
}

// What a back-end needs of the traverser that owns it.
class TBackEndOwner {
public:
    virtual ~TBackEndOwner() = default;
    virtual void ShowStatus(const QString& Text, bool Pump) = 0;
    // Bytes of the current transfer done so far.
    virtual void Work(bool Pump, std::int64_t Bytes) = 0;
    // A transfer begins at StartPosition (the bytes already present).
    virtual void WorkBegin(bool Pump, std::int64_t StartPosition) = 0;
    // The profile run the owner works for; none for package transfers and
    // windows.
    virtual tSyncProfileBase* Run() const { return nullptr; }
    // The partial-update state of that run (which slices of a large file
    // must be written); none when the owner works for no run.
    virtual SyncPartialUpdateLogic::TPartialUpdateLogic* PartialUpdate() const { return nullptr; }
    // The run was cancelled: asked while a transfer waits for the server,
    // on the transfer's thread.
    virtual bool Cancelled() { return false; }
};

// What a back-end can do, gathered from its answers.
struct TBackEndCapabilities {
    int TimeSetMode = 0;       // 0 cannot set times, 1 default, 2 plain time command, 4 exactly
    bool CanSetTimes = false;  // TimeSetMode is not 0
    bool CanResume = false;    // interrupted transfers continue
    bool CanRename = false;    // entries can be renamed or moved
    bool CanWrite = false;     // uploads, deletions and folders are possible
    bool PreciseTimes = false; // listed times are exact
    int TimeResolutionSeconds = 0;
    bool NamesContainPaths = false;  // one listing may cover a subtree
    bool NamesRelativeToDir = false; // false: names are full paths from the root
    bool CheckSizeAfterTransfer = false;
    bool KeepNamesUntrimmed = false;
};

// What an FTP server announced (the settings dialog's server check).
struct TServerFeatures {
    bool MdtmSetsTime = false;    // time setting by "MDTM"
    bool MachineListings = false; // MLSD/MLST: exact listing times
    bool Md5 = false;             // MD5 reporting
    bool ModeZ = false;           // MODE Z compression
};

class TdmSyncFTP_Base {
public:
    TdmSyncFTP_Base();
    virtual ~TdmSyncFTP_Base();
    TdmSyncFTP_Base(const TdmSyncFTP_Base&) = delete;
    TdmSyncFTP_Base& operator=(const TdmSyncFTP_Base&) = delete;

    // ---- shared state ----

    // The entries of the last folder listing; replaced by every listing.
    std::unique_ptr<TRemoteListing> Listing;
    // A second collection a back-end may keep (the HTTP source keeps the
    // links of the current page); searched by ListingContains.
    std::unique_ptr<TRemoteListing> SecondListing;
    TBackEndOwner* Owner = nullptr;
    // The side's connection settings, copied whole by FTPSetConnection.
    TInternetProtocolSettings Settings;
    // The remote folder the next listing refers to (wire form).
    QString CurrentFolder;
    // The folder that relative names of the current listing refer to.
    QString ListedRoot;
    // The listing format the last auto-detection chose.
    TListFormat ListParserClass = TListFormat::None;
    // The listing command lists a whole subtree.
    bool RecursiveListing = false;
    // Some listed name holds "/".
    bool PathsInNames = false;
    // Names of the last listing that no local name may stand for
    // (RemoteListing::IsSafeListedName): left out of Listing, kept here for
    // the run to report. The traverser empties it before every listing.
    QStringList RefusedNames;
    // Keeps a name left out of a listing in RefusedNames ("." and ".." name
    // no entry and are not kept).
    void RefuseListedName(const QString& Name);
    // Set by back-ends once they opened a connection.
    bool ConnectedOnce = false;
    // The most bytes the file of the running download may have, the part
    // already present included; -1: no limit. The transfer engine sets it
    // from the listed size for each download; every back-end's receive loop
    // stops at it with EKrFTPTooLarge (remote/TransferLimits.h).
    std::int64_t DownloadLimit = -1;

    // What FTPSetConnection stored for the next FTPConnect.
    QString ConnScheme, ConnHost, ConnUser, ConnPassword, ConnPath;
    std::int32_t ConnTimeoutMs = 20000;
    bool ExclusiveLocalAccess = false;

    // ---- the operations, in the order of their slots ----

    // The collection filled by the last FTPListDirectory; none = no listing.
    virtual TRemoteListing* FTPDirectoryListing() { return Listing.get(); }
    // Makes Folder current (absolute unless the side works relative to the
    // login folder) or raises.
    virtual void FTPChangeDirectory(const QString& Folder) = 0;
    // Makes Folder current again without asking the server, when the
    // connection's last change of folder went to Folder and nothing since
    // can have moved it (no reconnect, removal or rename); false otherwise,
    // and then only FTPChangeDirectory tells whether Folder is there.
    virtual bool ReenterFolder(const QString&) { return false; }
    // Fills Listing with the entries of CurrentFolder that match Mask
    // (empty = all).
    virtual void FTPListDirectory(const QString& Mask, bool Details, bool Flag) = 0;
    // Stores everything for the next FTPConnect and opens no connection.
    // Scheme ends with "://"; Path is the URL's folder part. The passwords
    // become secrets of the protocol log while this back-end lives.
    void FTPSetConnection(const QString& Scheme, const QString& Host, const QString& User,
                          const QString& Password, const QString& Path, std::int32_t TimeoutMs,
                          const TInternetProtocolSettings& NewSettings, bool ExclusiveLocal);
    // Connects and logs in, or raises. Unattended: no question may be shown.
    virtual void FTPConnect(std::int32_t TimeoutMs, bool Unattended) = 0;
    // Closes; may raise (callers ignore it).
    virtual void FTPDisconnect() = 0;
    virtual bool FTPConnected() = 0;
    // The server's current folder; raises when the connection is broken.
    virtual QString FTPCurrentDirectory() = 0;
    virtual bool NamesContainPaths() { return PathsInNames; }
    virtual bool NamesRelativeToDir() { return true; }
    virtual void PrefetchListings(const QByteArray& Folders, bool Flag1, bool Flag2);
    virtual void FTPDeleteFile(const QString& Name) = 0;
    virtual void FTPMakeDirectory(const QString& Name) = 0;
    // Raises EKrFTPFolderNotEmpty when the folder is not empty.
    virtual void FTPRemoveDirectory(const QString& Name) = 0;
    // OldName is in the current folder; NewName a bare name or a path.
    virtual void FTPRename(const QString& OldName, const QString& NewName) = 0;
    // FTPRename of a complete upload over the file it replaces (both bare
    // names in the current folder). Raises where the server keeps an
    // existing NewName; the caller then removes it and asks again.
    virtual void FTPReplace(const QString& OldName, const QString& NewName) { FTPRename(OldName, NewName); }
    // Writes the file into Stream; with Resume from the stream's end on,
    // asking the server for the rest only.
    virtual void FTPGet(const QString& RemoteName, QIODevice& Stream, bool Resume) = 0;
    // FTPGet into a local file (created, or appended to with Resume).
    virtual void FTPGetFile(const QString& RemoteName, const QString& LocalName, bool AllowOverwrite,
                            bool Resume);
    // Uploads Size bytes of Stream from StartPos on (StartPos > 0 continues
    // an interrupted upload). FileTime: the source's modification time for
    // back-ends that send it along, or none.
    virtual void FTPPut(QIODevice& Stream, const FileTime64* FileTime, const QString& RemoteName,
                        std::int64_t Size, std::int64_t StartPos) = 0;
    // Uploads Size bytes of the local file File, opened by the caller as
    // LocalUploadShare() says (its position does not matter), from StartPos
    // on: FTPPut, and what a back-end adds for a file of the disk.
    virtual void FTPPutLocal(QIODevice& File, const FileTime64* FileTime, const QString& RemoteName,
                             std::int64_t Size, std::int64_t StartPos);
    // FTPPutLocal of the file named LocalName, opened here by that name:
    // for the program's own files (a package, a temporary file). A user's
    // file is opened by its caller, from the folder it holds.
    void FTPPutFile(const QString& LocalName, const FileTime64* FileTime, const QString& RemoteName,
                    std::int64_t Size, std::int64_t StartPos);
    // How the local file of an upload is shared while it is read.
    virtual platform::Share LocalUploadShare() const { return platform::Share::Read; }
    // Stops the running transfer as soon as possible.
    virtual void FTPAbort() = 0;
    // A connection exists afterwards or an exception was raised.
    virtual void EnsureConnected();
    virtual std::int32_t BlockSize() = 0;
    // One entry's size and time; false when the back-end cannot tell.
    virtual bool QueryFileInfo(const QString& Path, std::int64_t& Size, TDateTime& ModifiedDate,
                               bool IsFolder);
    virtual void SetTimeout(std::int32_t TimeoutMs) = 0;
    // 0 not at all, 1 default, 2 by a plain time command, 4 exactly.
    virtual int TimeSetMode() { return 1; }
    virtual bool CanResume() { return false; }
    virtual bool CanRename() { return true; }
    virtual bool KeepNamesUntrimmed() { return false; }
    // Listed times are exact; otherwise every entry is marked imprecise.
    virtual bool PreciseTimes() = 0;
    virtual bool CheckSizeAfterTransfer() { return true; }
    // Sets the remote file's modification time; false when not set.
    virtual bool FTPSetFileTime(const QString& RemoteName, const FileTime64* FileTime);

    // ---- capabilities beyond the slots ----

    // Uploads, deletions and folder changes are possible (false for the
    // read-only HTTP source).
    virtual bool CanWrite() { return true; }
    // The smallest time step listings show.
    virtual int TimeResolutionSeconds() { return PreciseTimes() ? 1 : 60; }
    // What the server announced; nothing by default.
    virtual TServerFeatures ServerFeatures() { return {}; }
    TBackEndCapabilities Capabilities();

    // ---- helpers of the base ----

    // "Status: " + Text to the protocol log, and Text to the owner.
    void Status(const QString& Text, bool Pump);
    void Work(bool Pump, std::int64_t Bytes);
    void WorkBegin(std::int64_t StartPosition);
    tSyncProfileBase* OwnerRun() const;
    // The owner's run was cancelled (TBackEndOwner::Cancelled).
    bool RunCancelled() const { return Owner && Owner->Cancelled(); }

    // Searches Listing (or SecondListing) for Name: exact, or equal ignoring
    // case to EncodeQueryPart(Name).
    bool ListingContains(const QString& Name, bool InSecondListing) const;

    // Turns the text of an FTP LIST or MLSD reply into Target (replaced).
    // Raises EKrFTPError when lines remain but none of them is a listing
    // line of a known format, so that a reply that cannot be read never
    // passes for an empty folder.
    void ParseListing(const QByteArray& ReplyText, std::unique_ptr<TRemoteListing>& Target,
                      bool MachineFormat);

protected:
    // Called by FTPSetConnection after the common fields are stored.
    virtual void ConnectionSet() {}
    // Frees the listings and, when the back-end ever connected and still is,
    // disconnects (errors ignored). Concrete back-ends call it from their
    // destructors (the base's destructor can no longer reach them).
    void FormDestroy();

private:
    std::vector<ProtocolLog::TSecret> secrets_;
    bool destroyed_ = false;
};

namespace SyncFTP_BaseDM {

// From the first "?" on, every "?", "/" and ":" becomes U+00BF, U+00B4 and
// U+00B7, so that an HTTP address with a query can serve as a file name
// ("page.php?id=1" -> "page.php¿id=1"). Names without "?" are unchanged.
QString EncodeQueryPart(const QString& Name);

// The FEAT reply, all blanks removed, holds one of the two stored feature
// lists (joined with CR LF, all blanks removed).
bool IsKnownFeatList(const QByteArray& FeatReply);

} // namespace SyncFTP_BaseDM
