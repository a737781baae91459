#pragma once
// The state of one file copy between FileCopy and the copy routine, and the
// steps on the destination file around the transfer of the bytes. Private
// to engine/run: the run's users see FileCopy only.
#include "base/LbClass.h"
#include "base/WinFile64.h"
#include "engine/run/SyncProfileRun.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace SyncFTPTraverser {
class tKrFTPFolderTraverse;
}

class TDCopy {
public:
    TDCopy(tSyncProfileRun& Run, TFileCopyJob& Job) : R(Run), J(Job) {}
    TDCopy(const TDCopy&) = delete;
    TDCopy& operator=(const TDCopy&) = delete;
    ~TDCopy();

    // What FileCopy found out before the copy.
    bool Zipped = false;
    bool IndividuallyCompressed = false;
    bool SourceRemote = false, DestRemote = false;
    // The source path after the name stamps, before any temporary file
    // replaced it.
    QString UnreplacedSourcePath;

    // Notes the destination as the file list saw it, once its path is final:
    // a destination that changed since is never replaced.
    void NoteListedDestination();

    // Called once the bytes of a copy are written, before they are checked
    // and take the destination's place (tests change the source there); for
    // a copy made ahead, on the worker's thread.
    static std::function<void(const QString& SourcePath)> AfterBytesCopied;

    // The copy routine: the bytes of the source to the destination. The
    // result code; every end cleans up.
    std::int32_t Execute();

    // ---- The destination file ----
    // Prepares an existing destination before it is replaced (versions,
    // confirmation of a protected file, recycling). 0 = go on.
    std::int32_t HandleDestFile(WinFile64::tWinFile64* Dest, bool WithoutZipCheck);
    void RecheckDestinationExists();
    std::int32_t HandleDestFileWithoutZipSuffix();
    // A conflict copy: source and destination take the first free name
    // name-n.ext on both sides; the source is renamed to it.
    bool MakDstCN();
    QString ConflictSourceName(std::int32_t N) const;
    QString ConflictDestName(std::int32_t N) const;
    bool CreateOrAppendDest();
    // The destination reached through its folder held open (see
    // tSyncProfileRun::HeldPathOf); empty with the last error set when a
    // level of the folder is a link or missing.
    QString heldDestPath();
    // Path, the destination or its temporary name, the same way (Path
    // itself for a server side or a name outside the destination folder).
    QString heldPathInDestFolder(const QString& Path);
    // The same as names in the held destination folder (platform/FsAt.h);
    // invalid for a server side (87) or with the last error set.
    platform::HeldName heldDestName();
    platform::HeldName heldNameInDestFolder(const QString& Path);
    // The attribute bits of S given to the destination file under
    // Dst->FileName, reached as heldPathInDestFolder reaches it.
    bool setDestAttributes(const KrFile::tKrFileStat& S);
    bool ReadSourceTimes();
    bool SetDestTimes(bool AfterBlockCopy);
    // Known: the new version's status, just read elsewhere (not read again).
    void VerifyDestTimestamp(bool Record, const platform::FileInfo* Known = nullptr);
    void CheckEffectiveDestTimestamp();

    // ---- Remote sides (SyncProfileRunRemote.cpp) ----
    // The transfer of a file whose source or destination is remote.
    void remoteTransfer();
    // The destination is an SFTP side outside service mode: its upload
    // writes only the changed slices into the existing file.
    bool destUpdatedInPlaceBySftp() const;
    // The result code of a failed upload; what arrived of it is removed
    // unless it may be resumed.
    std::int32_t HandleRemoteTransferError(const std::exception& E,
                                           SyncFTPTraverser::tKrFTPFolderTraverse& Dest);

    // The failure of a step, as FileCopy reports it.
    std::int32_t Result = 0;

private:
    enum class AfterWriteError { Continue, Restart, End };

    void body();
    bool windowsCopy();
    // The end of a copy of the whole file in one go: the new version's
    // times and mode checked, then it takes the destination's place.
    // ReadAfterCopy: the source's status read by the worker that made the
    // copy, once its bytes were in (none: read here).
    bool finishWholeCopy(unsigned Mode, bool BornWithMode, const platform::FileInfo* Written,
                         const platform::FileInfo* ReadAfterCopy = nullptr);
    // The copy a worker made ahead: its open source taken as if opened
    // here, and its new version used when it still fits this copy.
    bool adoptPreparedSource();
    // The local source opened once, from the folder the run holds for it
    // (a copy made ahead gives its own): Stat, the times, attributes and
    // security the copy carries, and the data all come from that
    // descriptor. False (Result set, logged) when it cannot be opened; a
    // source left for a link on its way counts as a failed file.
    bool openSource(bool WithSecurity);
    // Opens the source again the same way (after a read error); the file
    // must be the one opened first. A descriptor or -1 (last error set).
    int openHeldSourceAgain(bool DenyWrite);
    // The reasons an open of the source failed, logged, as the result.
    void sourceNotOpened(std::uint32_t Error);
    // The source's size and time as its folder lists it now (the held one).
    std::int64_t listedNow(FileTime64& LastWrite);
    // Hands the open descriptor of File to Closer (closed here without one).
    void closeHandle(WinFile64::tWinFile64* File);
    bool preparedCopy();
    bool copyLoop();
    bool finishCopy();
    AfterWriteError handleWriteError();
    void cleanUp(bool Failed);
    void handleFirstReadError();
    void handleLoopReadError();
    void handleIncompleteDestination();
    bool finishTemporaryDestination();
    bool createDestination();
    // Opens the destination, or the file beside it that takes its new
    // version (Dst->FileName), again for writing, through the held folder.
    bool openDestinationInPlace();
    // Deletes that file (a server's by its own way) through the held
    // folder; nothing when the folder cannot be reached.
    bool deleteDestination();
    bool sizeCheckedOut();
    // Drops the unfinished new version of the destination.
    void discardNewVersion();
    // Deletes Path, a temporary file beside the destination, through the
    // folder held for it; one that cannot be reached that way stays and is
    // named in the log.
    void deleteTemporaryBesideDest(const QString& Path);
    // False when Path could not be reached through the folders the run
    // holds (a level became a link or no folder): SecurityRefused then has
    // the code, and the copy fails. A refused write of a reached file only
    // goes to the run log.
    bool writeSecurity(const QString& Path);
    // Fails the copy with SecurityRefused. Always false.
    bool securityRefused();
    void decidePartialUpdating();
    // Copying right to left outside fast mode: the destination copied into
    // a working copy beside it (destination + ".$$$", one "$" more while that
    // name is taken), whose slices the copy then updates and which takes the
    // destination's place at the end. 0, or the result DCopy ends with.
    std::int32_t createWorkingCopy();
    std::int32_t copyIntoWorkingCopy(const platform::HeldName& HeldDest);
    // The working copy is dropped: the file is copied whole after all.
    void discardWorkingCopy();
    bool workingCopyInUse() const;
    // Partial updating: the slice at Position into Buffer, from a window of
    // slices read ahead whose digests are computed side by side (they, not
    // the reads, bound the copy of a mostly unchanged file). The bytes; 0:
    // read it as usual; -1: the read failed.
    std::int32_t readAheadSlice(char* Buffer);
    // The MD5 of each slice of Data (Length bytes from a slice boundary)
    // into Digests, on a few threads at once.
    static void digestSlices(const char* Data, std::int64_t Length, std::uint8_t* Digests);
    // The source compressed into a ZIP file of its own, then encrypted,
    // when the profile stores its right-side files so. False: DCopy ends
    // (Result set).
    bool compressStep();
    bool encryptStep();
    // The open source is done with: a file made of it stands in for it.
    void letSourceGo();
    // The open source encrypted straight into the new version of the
    // destination, which then takes its place as a plain copy's would.
    void encryptedCopy();
    void remoteToLocal(SyncFTPTraverser::tKrFTPFolderTraverse& Source);
    void localToRemote(SyncFTPTraverser::tKrFTPFolderTraverse& Dest);
    // The local source of an upload, Real as the run reads it, opened
    // through the folders the run holds (never following a link, never
    // waiting on a FIFO) and found to be the file as listed, before a byte
    // of it is sent; a descriptor, or -1 with the last error set. A source
    // left for its way or its change is named in the run log and fails the
    // copy (Result set).
    int openUploadSource(const QString& Real, platform::Share Share);
    // Gives the upload the pool staged for this file its name and time;
    // false when there is none to give (the loop uploads it itself).
    bool commitStagedUpload(SyncFTPTraverser::tKrFTPFolderTraverse& Dest, const QString& Real,
                            FileTime64 Time, bool KeepDestTime);
    // The download the pool staged for this file, whole and as listed, in
    // the very folder the loop holds for it; none when there is none to
    // take (the loop downloads it itself).
    std::unique_ptr<UploadAhead::tStagedUpload> takeStagedDownload();
    // A file that the encryption step did not encrypt (empty or of unknown
    // size) encrypted in memory and uploaded under its encoded name.
    void putCryp(SyncFTPTraverser::tKrFTPFolderTraverse& Dest, const QString& Real, const FileTime64* Time,
                 bool KeepDestTime);
    void remoteToRemote(SyncFTPTraverser::tKrFTPFolderTraverse& Source,
                        SyncFTPTraverser::tKrFTPFolderTraverse& Dest);
    // A remote failure's text for the run's last message: one line,
    // without the path it begins with, credentials masked.
    QByteArray remoteMessage(const std::exception& E, const QString& PrefixPath) const;
    bool writesInPlace() const;
    TSide sourceSide() const { return J.LeftToRight ? sdLeft : sdRight; }
    TSide destSide() const { return J.LeftToRight ? sdRight : sdLeft; }
    bool detailedLog() const { return R.RunLogOn && !R.RunLogAbbreviated; }
    QByteArray src() const;
    QByteArray dst() const;

    tSyncProfileRun& R;
    TFileCopyJob& J;

    std::unique_ptr<WinFile64::tWinFile64> Src, Dst;
    std::unique_ptr<WinFile64::tWinFile64Stat> Stat;
    // The destination is written as a new version that takes its place at
    // the end: an unnamed file, or one under the temporary name TempDest.
    bool NewVersion = false, Unnamed = false;
    // The pool whose copy this is: it closes the copy's descriptors once the
    // loop is done with them (none: closed here).
    CopyAhead::tCopyAhead* Closer = nullptr;
    // A temporary file that replaced the source.
    QString TempDest, TempSource;
    // The working copy, open until the copy loop takes it over.
    int WorkingCopyFd = -1;
    // The security of the new version is written once it has its name.
    bool SecurityPending = false;
    // Why the security could not be written to the file (0: it could).
    std::uint32_t SecurityRefused = 0;
    // The source's size as its open file says (-1 unknown).
    std::int64_t SourceStatSize = -1;
    // The status read when the source was opened, until its times are taken.
    platform::FileInfo OpenedStatus;
    bool OpenedStatusKnown = false;
    // The base the source is reached from, as the run reads it (a
    // snapshot's when the source comes from one).
    QString HeldSourceBase;
    // The source, not a temporary file standing in for it, is open in Src.
    bool SourceOpenHeld = false;
    // The source's status when the copy opened it (known only for the
    // source itself, not a temporary file standing in for it).
    platform::FileInfo SourceAtOpen;
    bool SourceAtOpenKnown = false;
    // The destination as listed (ListedDestKnown: noted for this path).
    QString ListedDestPath;
    bool ListedDestKnown = false, ListedDestExists = false;
    std::int64_t ListedDestSize = -1;
    FileTime64 ListedDestTime = 0;
    // False (Result set, logged) when the source's size or times moved
    // since it was opened: the copy holds bytes the source never held
    // together.
    bool sourceUnchangedSinceOpened(const platform::FileInfo* ReadAfterCopy = nullptr);
    // False (Result set, logged) when the destination is no longer what the
    // file list saw: someone changed it meanwhile.
    bool destinationAsListed();
    void destinationChanged();
    // The commit of a new version keeps a file made meanwhile where the list
    // saw none (no status read needed before).
    bool CommitKeepsExisting = false;
    // The permission bits an unnamed new version is to be created with and
    // was created with (-1: the private default, set later); its mode read
    // back (-1: not seen).
    std::int32_t UnnamedMode = -1;
    std::int32_t CreatedMode = -1;
    std::int32_t VerifiedMode = -1;
    // The new version's size when its times were checked (-1: not seen).
    std::int64_t VerifiedSize = -1;
    std::int64_t ResumeOffset = 0;
    std::int64_t UncompressedSize = 0;
    bool Append = false;
    bool SourceNotReplaced = true;
    bool SourceShadow = true;
    bool ExclusiveOpen = false;
    bool WindowsCopyFlag = false;
    double StartTime = 0, LastLongLogTime = 0;
    std::int64_t Size = 0;
    std::int64_t Position = 0;
    std::int32_t Block = 0;
    std::int32_t PendingRead = 0;
    std::int32_t CountRead = 0, CountWritten = 0;
    bool SeekBeforeWrite = false;
    // Blocks go through the kernel (no digests wanted) until that fails.
    bool KernelCopy = true;
    // The copied part ends in a hole of the source that was not written.
    bool HoleAtEnd = false;
    // The source's permission bits, for the new file.
    unsigned SourceMode = 0;
    bool SourceModeKnown = false;
    bool ModeApplied = false;
    double FirstWriteFailure = -1;
    // The parts of both paths that conflict names are made of.
    QString SourceFolderPart, SourceNamePart, SourceExt;
    QString DestFolderPart, DestNamePart, DestExt;
    bool AbortChoice = false;
    // The source was replaced by its ZIP file.
    bool Compressed = false;
    // The source was replaced by its encrypted form.
    bool Encrypted = false;
    // The slices read ahead: the window's bytes and where they start.
    std::vector<char> Ahead;
    std::int64_t AheadStart = 0, AheadLength = 0;
    // The source is encrypted on its way to a local destination (no
    // temporary encrypted file): the cipher, keyed.
    std::unique_ptr<LbClass::TLbSymmetricCipher> Cipher;
};
