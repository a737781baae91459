// Partial updating of local destinations: a large file whose destination
// exists is compared slice by slice (200,000 bytes, one MD5 each) with the
// digests of that destination, and only the slices that differ are written.
// The destination's digests come from the reference database (recorded by
// the previous copy) or from a receiving service on the right side's
// computer, which answers a request file in the right base with one answer
// file beside each requested file.
//
// Copying right to left outside fast mode, the slices are written into a
// working copy of the destination, which replaces it once complete; the
// destination itself is never half updated.
//
// The request file is written under a temporary name and renamed into
// place; answer files are opened without following links, must be regular
// files of exactly the expected size and not older than the file they
// describe.
#include "base/KrutilsPaths.h"
#include "base/TestHold.h"
#include "engine/run/CopyPhase.h"
#include "engine/run/CopyRoutine.h"
#include "engine/run/RunTexts.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "profile/LoggablePath.h"
#include "profile/StateFiles.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffEntries.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>
#include <vector>

namespace PU = SyncPartialUpdateLogic;

namespace {

constexpr std::int64_t DigestLength = 16;
const QString AnswerSuffix = QStringLiteral(".Tmx.md5.$$$");

std::int64_t sliceCount(std::int64_t Size) {
    return (Size + PU::SliceSize - 1) / PU::SliceSize;
}

// The last error as a result code; Fallback when none was kept.
std::int32_t failCode(std::int32_t Fallback) {
    const std::uint32_t code = platform::lastError();
    return code != 0 ? std::int32_t(code) : Fallback;
}

} // namespace

void TDCopy::decidePartialUpdating() {
    PU::TPartialUpdateLogic& p = R.PartialUpdate;
    const bool service = R.UseRemoteMd5Service;
    p.CompareWithOld = false;
    p.ChangedSlicesOnly = false;
    p.SkipReason.clear();
    // Digests of the copied data are computed and kept for every large
    // file, also where nothing can be compared yet.
    p.Active = R.PartialUpdating && !J.Companion && (R.RunDatabase() != nullptr || service) &&
               J.SourceSize >= PU::MinPartialSize;
    if (!R.PartialUpdating) return;
    if (!p.Active && J.SourceSize < PU::MinPartialSize) p.SkipReason = "(too small)";
    bool existing = J.DestExists && p.Active && !J.Companion && J.DestSize >= PU::MinPartialSize;
    if (p.Active && !existing)
        p.SkipReason = J.DestExists ? "(dest file too small)" : "(destination file does not exist)";
    if (service && !existing) p.Active = false;
    // An SFTP destination is updated in place by its upload (database mode
    // only: the receiving service cannot see a server's files).
    if ((p.Active || existing) && (SourceRemote || (DestRemote && !destUpdatedInPlaceBySftp()))) {
        p.Active = existing = false;
        p.SkipReason = "(FTP etc. not supported)";
    }
    // Compressed or encrypted copies are new files every time: nothing to
    // compare them with.
    if (existing && J.LeftToRight && (R.CompressIndividually || R.EncryptionMethod == 1 || R.EncryptionMethod == 2)) {
        p.Active = existing = false;
        p.SkipReason = "(compressed or encrypted)";
    }
    if (existing) {
        const QString relative = Krutils::NormalizePath(J.Folder + QLatin1Char('/') + J.Name);
        if (service) {
            if (const std::int32_t made = createWorkingCopy(); made != 0) {
                Result = made;
                return;
            }
            if (R.WaitForRemoteChecksums(J)) {
                p.ChangedSlicesOnly = !J.LeftToRight;
            } else {
                existing = false;
                p.SkipReason = "(remote MD5 checksums not found)";
            }
            if (R.IsAborted()) {
                Result = CopyResult::Aborted;
                return;
            }
        } else {
            SyncDatabase::tSyncDatabase* db = R.RunDatabase();
            SyncDatabase::TSyncDbRecord rec;
            const std::int32_t at = db ? db->FindPathRecord(relative.startsWith(QLatin1Char('/')) ? relative : QLatin1Char('/') + relative, rec) : 0;
            if (at <= 0) {
                existing = false;
                p.SkipReason = "(database rec not found)";
            } else if (rec.Id() == 0) {
                existing = false;
                p.SkipReason = "(FileID is 0)";
            } else if (db->FindChunk(PU::DigestKind, rec.Id(), 0) < 0) {
                existing = false;
                p.SkipReason = "(no MD5 data in database)";
            } else if (!R.FileMatchesDatabaseState(rec, J.DestTime, J.Flags,
                                                   J.LeftToRight ? db->RightSlot : db->LeftSlot, J.DestSize)) {
                existing = false;
                p.SkipReason = "(dest file does not match database)";
            } else {
                p.OldDigests = db->GetBinaryData(rec.Id(), PU::DigestKind);
                if (p.OldDigests.size() != sliceCount(J.DestSize) * DigestLength) {
                    existing = false;
                    p.OldDigests.clear();
                    p.SkipReason = "(incorrect MD5 size)";
                } else if (const std::int32_t made = createWorkingCopy(); made != 0) {
                    p.OldDigests.clear();
                    Result = made;
                    return;
                }
            }
        }
    }
    // Nothing to compare with after all: the whole file goes into a new
    // version of its own.
    if (!existing) discardWorkingCopy();
    p.CompareWithOld = existing;
    if (!existing && R.RunLogOn && !p.SkipReason.isEmpty())
        R.WriteLog(R.LogTimePrefix() + "Not using partial file updating for " + Loggable::PathA(J.Name) + " " +
                   p.SkipReason);
}

bool TDCopy::workingCopyInUse() const {
    return !TempDest.isEmpty() && TempDest == R.PartialUpdate.WorkingCopyName;
}

void TDCopy::discardWorkingCopy() {
    if (WorkingCopyFd >= 0) platform::closeFile(std::exchange(WorkingCopyFd, -1));
    if (!workingCopyInUse()) return;
    deleteTemporaryBesideDest(TempDest);
    TempDest.clear();
    R.PartialUpdate.WorkingCopyName.clear();
}

std::int32_t TDCopy::createWorkingCopy() {
    PU::TPartialUpdateLogic& p = R.PartialUpdate;
    // Left to right, and in fast mode, the destination is updated where it
    // stands.
    if (J.LeftToRight || R.PartialFastMode) return 0;
    R.ShowProgressText(QStringLiteral("Arbeitskopie wird erstellt für ") + Loggable::Path(J.DestPath), false);
    R.ShowStatus(-2, 0, 0, QStringLiteral("Arbeitskopie wird erstellt"), 0, 0);
    const bool timedLog = R.RunLogOn && R.RunLogTimeStamps;
    if (timedLog) R.WriteLog(tSyncProfileRun::TimeOfDay() + " Arbeitskopie wird erstellt für " + dst());
    // Created and written through the destination's folder as held: never
    // through a link put in the folder's or the name's place.
    const platform::HeldName held = heldDestName();
    std::int32_t result =
        !held.isValid() ? failCode(platform::ERROR_PATH_NOT_FOUND) : copyIntoWorkingCopy(held);
    if (result == 0 && p.CurrentDigests.isEmpty()) result = CopyResult::ReadFault;
    if (result == CopyResult::Aborted) R.AbortFlag = -1;
    if (result != 0) {
        discardWorkingCopy();
        J.FailureSide = 2;
        if (timedLog)
            R.WriteLog(tSyncProfileRun::TimeOfDay() + " " + RunTexts::errorText(std::uint32_t(result)));
        return result;
    }
    // With the receiving service the new digests are the working copy's; in
    // database mode they are computed from the source while copying (the
    // database's describe the destination).
    p.DigestsKnown = R.UseRemoteMd5Service;
    if (timedLog) R.WriteLog(tSyncProfileRun::TimeOfDay() + " Abgeschlossen");
    return 0;
}

std::int32_t TDCopy::copyIntoWorkingCopy(const platform::HeldName& HeldDest) {
    PU::TPartialUpdateLogic& p = R.PartialUpdate;
    platform::OpenOptions ro;
    ro.access = platform::Access::Read;
    ro.noFollow = true;
    platform::FileInfo info;
    const int in = platform::openFileAt(HeldDest, ro, &info);
    if (in < 0) return failCode(CopyResult::ReadFault);
    struct TClose {
        int Fd;
        ~TClose() { platform::closeFile(Fd); }
    } closeIn{in};
    // Created if absent, never opened: a name someone else holds, a link
    // included, is passed over for the next one.
    platform::OpenOptions wo;
    wo.access = platform::Access::ReadWrite;
    wo.share = platform::Share::None;
    wo.disposition = platform::Disposition::CreateNew;
    wo.noFollow = true;
    wo.createMode = 0600;
    QString suffix = QStringLiteral(".$$$");
    int out = -1;
    for (;;) {
        out = platform::openFileAt(platform::HeldName(HeldDest.folder, HeldDest.name + suffix), wo);
        if (out >= 0) break;
        const std::uint32_t err = platform::lastError();
        if (err != platform::ERROR_FILE_EXISTS && err != platform::ERROR_ALREADY_EXISTS)
            return failCode(CopyResult::WriteFault);
        suffix += QLatin1Char('$');
    }
    WorkingCopyFd = out;
    TempDest = J.DestPath + suffix;
    p.WorkingCopyName = TempDest;

    const std::int64_t size = info.size;
    p.CurrentDigests = QByteArray(qsizetype(sliceCount(size) * DigestLength), '\0');
    // Whole slices per block, each digested as it passes.
    const std::int64_t chunk =
        std::max<std::int64_t>(1, R.GetCopyBufferSize() / PU::SliceSize) * PU::SliceSize;
    std::vector<char> buffer(std::size_t(std::min(chunk, std::max<std::int64_t>(size, 1))));
    std::atomic<std::int32_t>* cancel = R.GetCancelFlag();
    platform::adviseSequentialRead(in);
    for (std::int64_t done = 0; done < size;) {
        R.PumpMessages();
        tSyncProfileRun::ShowFileProgress(J.DestPath, &R, size, done);
        if ((cancel && cancel->load() != 0) || R.IsAborted()) return CopyResult::Aborted;
        const std::int64_t want = std::min<std::int64_t>(std::int64_t(buffer.size()), size - done);
        const std::int64_t n = platform::readFull(in, buffer.data(), want);
        if (n != want) return n < 0 ? failCode(CopyResult::ReadFault) : CopyResult::ReadFault;
        digestSlices(buffer.data(), n,
                     reinterpret_cast<std::uint8_t*>(p.CurrentDigests.data()) +
                         done / PU::SliceSize * DigestLength);
        if (platform::writeFull(out, buffer.data(), n) != n) return failCode(CopyResult::WriteFault);
        done += n;
    }
    tSyncProfileRun::ShowFileProgress(J.DestPath, &R, size, size);
    // The copy loop writes from the start.
    if (platform::seekFile(out, 0, SEEK_SET) != 0) return failCode(CopyResult::WriteFault);
    return 0;
}

void tSyncProfileRun::RemoveAnswerFile(const QString& Answer) {
    const qsizetype cut = Answer.lastIndexOf(QLatin1Char('/'));
    const platform::HeldName held = HeldNameOf(AnswerBase, Answer.left(cut), Answer);
    if (held.isValid()) platform::deleteFileAt(held);
}

bool tSyncProfileRun::WaitForRemoteChecksums(TFileCopyJob& J) {
    PU::TPartialUpdateLogic& p = PartialUpdate;
    // The file described lies on the right side.
    const QString described = J.LeftToRight ? J.DestPath : GetRealPath(J.SourcePath, false);
    // The file and its answer are looked at through the folder held from
    // the right base, never through a link put on their way: neither the
    // size nor the digests of a file elsewhere decide what is written.
    const QString describedBase = J.LeftToRight ? J.DestBase : GetRealPath(J.SourceBase, false);
    const auto held = [&](const QString& Path) {
        return J.LeftToRight ? HeldNameOf(J.DestBase, J.DestFolder, Path)
                             : HeldSourceNameOf(describedBase, Path);
    };
    platform::FileInfo info;
    {
        const platform::HeldName heldDescribed = held(described);
        if (!heldDescribed.isValid() || !platform::statAt(heldDescribed, info) || !info.isRegular() ||
            info.size < 0)
            return false;
    }
    const std::int64_t expected = sliceCount(info.size) * DigestLength;
    const QString answer = described + AnswerSuffix;
    // The answer lies beside the file on the right side, which another
    // account may own: it is removed through the folder held from the base.
    AnswerBase = J.LeftToRight ? J.DestBase : J.SourceBase;
    double lastRequest = Now() - 10;
    bool waitingLogged = false, reRequested = false;
    const auto sleep = [this](int Ms) {
        if (SleepMilliseconds)
            SleepMilliseconds(Ms);
        else
            QThread::msleep(std::uint32_t(Ms));
    };
    for (;;) {
        const double cycleStart = Now();
        const platform::HeldName heldAnswer = held(answer);
        if (!heldAnswer.isValid()) return false;
        // Opened once: whether it is a plain file of the expected size, and
        // what it holds, all come from that descriptor.
        platform::OpenOptions o;
        o.access = platform::Access::Read;
        o.noFollow = true;
        platform::FileInfo a;
        const int in = platform::openFileAt(heldAnswer, o, &a);
        if (in >= 0 && a.size > 0) {
            const bool fresh = SyncFileStuff::CompareFileTimes(a.lastWriteTime, info.lastWriteTime, false) >= 0;
            if (a.size == expected && fresh && a.isRegular()) {
                if (auto* l = GetCopyingLabel()) l->SetCaption(QStringLiteral("Laden der Prüfsummendatei"));
                p.OldDigests.resize(qsizetype(expected));
                const std::int64_t got = platform::readFull(in, p.OldDigests.data(), expected);
                platform::closeFile(in);
                AnswerFileName = answer;
                if (got == expected) {
                    if (RunLogOn) WriteLog(LogTimePrefix() + "Prüfsummendatei erfolgreich eingelesen");
                    return true;
                }
                p.OldDigests.clear();
                if (RunLogOn) WriteLog(LogTimePrefix() + "Prüfsummendatei ist ungültig");
                return false;
            }
            platform::closeFile(in);
            if (RunLogOn) WriteLog(LogTimePrefix() + "Prüfsummendatei veraltet");
            TestHold::Before("checksum", answer);
            RemoveAnswerFile(answer);
            if (!reRequested && ChecksumWaitSeconds >= 600) ChecksumWaitSeconds = 0;
            lastRequest = Now() - 1000;
            reRequested = true;
        } else if (in >= 0) {
            platform::closeFile(in);
        }
        if (ChecksumWaitSeconds >= 600) {
            if (RunLogOn) WriteLog(LogTimePrefix() + "Warten auf die Prüfsummendatei wird abgebrochen");
            return false;
        }
        if (Now() - lastRequest >= 20) {
            if (ChecksumRequestFile.isEmpty() || !StateFiles::checksumRequestPresent(RightPathExpanded))
                WriteChecksumRequest();
            lastRequest = Now();
        }
        if (!waitingLogged && RunLogOn) {
            WriteLog(LogTimePrefix() + "Warten auf die vom Remote Service erstellten Prüfsummen");
            waitingLogged = true;
        }
        for (int i = 0; i < 50; ++i) {
            if (auto* l = GetCopyingLabel())
                l->SetCaption(QStringLiteral("Warten auf die vom Remote Service erstellten Prüfsummen (%1s)")
                                  .arg(ChecksumWaitSeconds));
            PumpMessages();
            if (IsAborted()) return false;
            sleep(100);
            // An answer that arrives is taken at once.
            const platform::HeldName heldAnswer = held(answer);
            if (!heldAnswer.isValid() ||
                platform::getAttributesAt(heldAnswer) != platform::INVALID_FILE_ATTRIBUTES)
                break;
        }
        ChecksumWaitSeconds += std::int32_t(Now() - cycleStart);
    }
}

void tSyncProfileRun::WriteChecksumRequest() {
    if (RunLogOn) WriteLog(LogTimePrefix() + "Prüfsummen werden angefordert");
    QByteArray content;
    for (const auto& e : FileList) {
        if (!e || !e->Included || e->IsFolderLeft || e->IsFolderRight) continue;
        if (e->Flags & 0x2000) continue;
        if (!e->Lexists || !e->Rexists) continue;
        if (e->SizeLeft < PU::MinPartialSize || e->SizeRight < PU::MinPartialSize) continue;
        if (e->Action != cmLeftToRight && e->Action != cmRightToLeft) continue;
        const QString name = SyncFileStuff::GetEntryNameW(*e, false);
        QString line = FlatRightSide ? name
                                     : Krutils::NormalizePath(SyncFileStuff::GetEntryFolderW(*e) + QLatin1Char('/') + name);
        if (line.startsWith(QLatin1Char('/'))) line = line.mid(1);
        // The service reads the paths with its own separator.
        line.replace(QLatin1Char('/'), QLatin1Char('\\'));
        content += line.toUtf8() + "\r\n";
    }
    if (content.isEmpty()) return;
    const bool ok = StateFiles::writeChecksumRequest(RightPathExpanded, content, ChecksumRequestFile);
    if (!ok) {
        const QByteArray text = "Fehler beim Erstellen der Prüfsummenanforderungsdatei.\r\nEs wird Schreibzugriff auf "
                                "den rechten Basisordner benötigt!";
        if (RunLogOn)
            WriteLog("\r\n" + LogTimePrefix() + text + "\r\n" + RunTexts::errorText(platform::lastError()));
    }
}
