// Compressed and encrypted destination files on local sides. Copying left
// to right, the source is first compressed into a ZIP file of its own and/or
// encrypted into a temporary file beside it; the copy routine then copies
// that file under the encoded name (".s<size>.zip", ".s<size>.<m>crypt").
// Copying right to left, the arrival is decrypted and unpacked again.
//
// A file is never written unencrypted where an encrypted one belongs: no
// pass phrase, or any failure of the cipher, fails the file instead.
#include "base/KrutilsPaths.h"
#include "base/LbClass.h"
#include "base/LbProc.h"
#include "base/WinFile64.h"
#include "engine/run/CopyRoutine.h"
#include "engine/run/RunTexts.h"
#include "engine/run/ZipPackages.h"
#include "platform/ErrorCodes.h"
#include "platform/FileDevice.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "profile/EntryFlags.h"
#include "profile/LoggablePath.h"
#include "profile/PackageFiles.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

const QByteArray AbortedMessage = "OPERATION ABGEBROCHEN";
const QByteArray NoPassPhraseText = "Keine Verschlüsselung ohne Passwortsatz: die Datei wird nicht kopiert";

bool cipherProgress(std::int64_t Done, std::int64_t Total) {
    return tSyncProfileRun::FormatPercent(Done, Total);
}

// Installs the run's progress routine for one cipher operation.
class CipherProgressScope {
public:
    CipherProgressScope(tSyncProfileRun& Run, const QString& Text) {
        tSyncProfileRun::CipherProgress.Label = Run.GetCopyingLabel();
        tSyncProfileRun::CipherProgress.StatusText = Text;
        tSyncProfileRun::CipherProgress.Run = &Run;
        if (auto* l = tSyncProfileRun::CipherProgress.Label) l->SetCaption(Text);
        LbProc::ProgressCallback = &cipherProgress;
        // The library's default step would call back every 64 bytes, each
        // call a message pump: a few times per MiB keeps the bar moving.
        KeptStep = LbProc::ProgressStep.exchange(ProgressStep);
    }
    ~CipherProgressScope() {
        LbProc::ProgressStep = KeptStep;
        LbProc::ProgressCallback = nullptr;
        tSyncProfileRun::CipherProgress = {};
    }

private:
    static constexpr std::int32_t ProgressStep = 256 * 1024;
    std::int32_t KeptStep = 64;
};

std::unique_ptr<LbClass::TLbSymmetricCipher> makeCipher(std::int32_t Method) {
    if (Method == 1) return std::make_unique<LbClass::TLb3DES>();
    auto aes = std::make_unique<LbClass::TLbRijndael>();
    aes->KeySize = LbClass::ks256;
    return aes;
}

QString fileNameOf(const QString& Path) {
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Why no file could be claimed in the private temporary folder: the user
// learns which folder failed and what is wrong with it (another account's
// folder, for one).
QByteArray noTempFileText() {
    return platform::errorText(platform::lastError()).toUtf8();
}


// An open file of the copy as a stream for the cipher, read or written at
// its position; Size is the source's.
class OpenFileStream : public QIODevice {
public:
    OpenFileStream(KrFile::tKrFile& File, qint64 Size) : F(File), S(Size) {
        open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return S; }

protected:
    qint64 readData(char* Data, qint64 MaxSize) override {
        const std::int32_t n = F.Read(Data, std::int32_t(std::min<qint64>(MaxSize, 1 << 30)));
        return n < 0 ? -1 : n;
    }
    qint64 writeData(const char* Data, qint64 Count) override {
        const std::int32_t n = F.Write(Data, std::int32_t(std::min<qint64>(Count, 1 << 30)));
        return n < 0 ? -1 : n;
    }

private:
    KrFile::tKrFile& F;
    qint64 S;
};

// A file of the private temporary folder as a stream, through the
// descriptor it was opened or claimed with (owned from then on).
class OwnFile : public platform::FileDevice {
public:
    OwnFile(int Fd, QIODevice::OpenMode How) {
        if (Fd >= 0) adopt(Fd, How);
    }
};

} // namespace

// ---- Left to right: compression ----

void TDCopy::letSourceGo() {
    // A file made of it stands in for the source from now on.
    Src->Reopen = nullptr;
    Src->Close();
    SourceOpenHeld = false;
    OpenedStatusKnown = false;
}

bool TDCopy::compressStep() {
    if (!(R.CompressIndividually && J.LeftToRight && R.IntermediateFolder.isEmpty() && !SourceRemote)) return true;
    R.LastMessage.clear();
    const auto fail = [&](std::int32_t Code) {
        cleanUp(false);
        Result = Code;
        J.FailureSide = 1;
        return false;
    };
    // With the ZIP password method the pass phrase protects the archive.
    const QByteArray password = R.EncryptionMethod == 3 ? R.EncryptionPassword.toUtf8() : QByteArray();
    if (R.EncryptionMethod == 3 && password.isEmpty()) {
        R.LastMessage = NoPassPhraseText;
        return fail(CopyResult::ZipFailure);
    }
    PackageFiles::TempFolder temp;
    QString zipName;
    const int claimed = temp.claim(fileNameOf(J.SourcePath) + QStringLiteral(".zip"), zipName);
    if (claimed < 0) {
        R.LastMessage = noTempFileText();
        return fail(CopyResult::ZipFailure);
    }
    platform::closeFile(claimed);
    const platform::HeldName zipAt = temp.at(zipName);
    TdmZIPPackages zip;
    zip.CompressionLevel = 3;
    if (!zip.OpenArchive(zipAt, zipName, password, true)) {
        platform::deleteFileAt(zipAt);
        return fail(CopyResult::ZipFailure);
    }
    TempSource = zipName;
    // The archive reads the very file the copy opened, through a
    // descriptor of its own, never the source's path, which may lead
    // elsewhere by now.
    const QString storedName = fileNameOf(Src->FileName);
    const int source = SourceOpenHeld && Src->IsOpen() && OpenedStatusKnown ? platform::duplicateFile(Src->Handle) : -1;
    if (source < 0) {
        zip.CloseArchive();
        if (R.LastMessage.isEmpty()) R.LastMessage = noTempFileText();
        return fail(CopyResult::ZipFailure);
    }
    if (!zip.AddFile(source, OpenedStatus, storedName) || R.IsAborted()) {
        zip.CloseArchive();
        std::int32_t code = std::int32_t(zip.WindowsError);
        if (R.IsAborted()) {
            R.LastMessage = AbortedMessage;
            code = CopyResult::ZipFailure;
        } else if (code != 107 && code != 5 && code != 32 && code != 33) {
            code = CopyResult::ZipFailure;
        }
        R.LastMessage = R.LastMessage.isEmpty() ? zip.ErrorText : R.LastMessage;
        return fail(code);
    }
    if (!zip.CloseArchive()) {
        R.ZipCreationFailed = true;
        if (R.RunLogOn) R.WriteLog("Fehler beim Erstellen der ZIP-Datei: " + Loggable::PathA(zipName));
        return fail(CopyResult::WriteFault);
    }
    R.ShowProgressText(QStringLiteral("Überprüfung der Zip-Datei"), false);
    const bool tested = zip.TestArchive(password);
    R.ShowProgressText(QString(), false);
    if (!tested) {
        platform::deleteFileAt(zipAt);
        R.ZipCreationFailed = true;
        return fail(CopyResult::ZipFailure);
    }
    // The ZIP file carries the source's times, so the copy made of it does.
    platform::setFileTimesAt(zipAt, 0, Stat->LastAccessTime, Stat->LastWriteTime);
    letSourceGo();
    SourceNotReplaced = false;
    J.SourcePath = zipName;
    J.DestPath += QStringLiteral(".s%1.zip").arg(UncompressedSize);
    platform::FileInfo info;
    J.SourceSize = platform::statAt(zipAt, info) ? info.size : -1;
    R.CurrentZipSize = J.SourceSize;
    J.DestPathText = Loggable::PathA(J.DestPath);
    SourceShadow = false;
    Compressed = true;
    return true;
}

// ---- Left to right: encryption ----

bool TDCopy::encryptStep() {
    const std::int32_t method = R.EncryptionMethod;
    if (!((method == 1 || method == 2) && J.LeftToRight && R.IntermediateFolder.isEmpty() && !SourceRemote))
        return true;
    if (J.SourceSize == 0) return true; // an empty file is stored under its plain name
    const auto fail = [&](std::int32_t Code) {
        cleanUp(false);
        Result = Code;
        J.FailureSide = 1;
        return false;
    };
    if (R.EncryptionPassword.isEmpty()) {
        R.LastMessage = NoPassPhraseText;
        if (R.RunLogOn) R.WriteLog(NoPassPhraseText + ": " + src());
        return fail(CopyResult::ZipFailure);
    }
    R.SetCheckpoint("DCopy04a");
    std::unique_ptr<LbClass::TLbSymmetricCipher> cipher = makeCipher(method);
    R.SetCheckpoint("DCopy04b");
    cipher->GenerateKey(R.EncryptionPassword);

    // The source itself is read from its open descriptor; a ZIP file made
    // of it lies in the private temporary folder and is read from there.
    const bool open = SourceOpenHeld && Src->IsOpen();
    PackageFiles::TempFolder temp;
    const platform::HeldName made = open ? platform::HeldName() : temp.at(J.SourcePath);
    if (J.TransferredSize == -1) {
        platform::FileInfo info;
        if (open)
            J.TransferredSize = OpenedStatus.size;
        else if (platform::statAt(made, info))
            J.TransferredSize = info.size;
    }
    if (!DestRemote) {
        // A local destination gets the encrypted bytes straight from the
        // source: written once, into the new version beside the encoded name.
        if (SourceNotReplaced) J.DestPath += QStringLiteral(".s%1").arg(J.SourceSize);
        J.DestPath += QStringLiteral(".%1crypt").arg(method);
        J.DestPathText = Loggable::PathA(J.DestPath);
        Cipher = std::move(cipher);
        Encrypted = true;
        return true;
    }
    // The encrypted file goes to the private temporary folder: next to a
    // source it could meet (and replace) a file of that name.
    QString tempName;
    const int claimed =
        temp.claim(fileNameOf(J.SourcePath) + QStringLiteral(".s%1.%2crypt").arg(J.SourceSize).arg(method), tempName);
    if (claimed < 0) {
        R.LastMessage = noTempFileText();
        if (R.RunLogOn) R.WriteLog("Verschlüsselungsfehler: " + R.LastMessage + " - " + src());
        return fail(CopyResult::ZipFailure);
    }
    const platform::HeldName tempAt = temp.at(tempName);
    OwnFile written(claimed, QIODevice::WriteOnly);
    std::int64_t encryptedSize = -1;
    R.SetCheckpoint("DCopy04c");
    try {
        CipherProgressScope progress(R, QStringLiteral("Encrypting ") + fileNameOf(J.SourcePath));
        R.PumpMessages();
        // The encrypted file carries the times of what it was made of.
        FileTime64 lastAccess = 0, lastWrite = 0;
        if (open) {
            OpenFileStream in(*Src, OpenedStatus.size);
            cipher->EncryptStream(in, written);
            lastAccess = Stat->LastAccessTime;
            lastWrite = Stat->LastWriteTime;
        } else {
            platform::OpenOptions o;
            o.access = platform::Access::Read;
            o.noFollow = true;
            platform::FileInfo status;
            const int fd = made.isValid() ? platform::openFileAt(made, o, &status) : -1;
            if (fd < 0) throw Exception(platform::errorText(platform::lastError()) + QStringLiteral(": ") + J.SourcePath);
            OwnFile in(fd, QIODevice::ReadOnly);
            cipher->EncryptStream(in, written);
            lastAccess = status.lastAccessTime;
            lastWrite = status.lastWriteTime;
        }
        platform::setFileTimesFd(written.descriptor(), 0, lastAccess, lastWrite);
        platform::FileInfo info;
        if (platform::statFd(written.descriptor(), info)) encryptedSize = info.size;
        written.close();
    } catch (const Exception& e) {
        written.close();
        platform::deleteFileAt(tempAt);
        if (Compressed && !TempSource.isEmpty()) {
            platform::deleteFileAt(temp.at(TempSource));
            TempSource.clear();
        }
        if (R.IsAborted()) {
            R.LastMessage = AbortedMessage;
            return fail(CopyResult::ZipFailure);
        }
        R.LastMessage = e.message().toUtf8();
        if (R.RunLogOn) R.WriteLog("Verschlüsselungsfehler: " + R.LastMessage + " - " + src());
        return fail(CopyResult::ZipFailure);
    }
    R.SetCheckpoint("DCopy04d");
    if (auto* l = R.GetCopyingLabel()) l->SetCaption(QStringLiteral("Encryption done."));
    R.PumpMessages();
    if (open) letSourceGo();
    if (Compressed && !TempSource.isEmpty()) platform::deleteFileAt(temp.at(TempSource));
    if (SourceNotReplaced) J.DestPath += QStringLiteral(".s%1").arg(J.SourceSize);
    J.SourcePath = tempName;
    SourceNotReplaced = false;
    SourceShadow = false;
    TempSource = tempName;
    J.DestPath += QStringLiteral(".%1crypt").arg(method);
    J.DestPathText = Loggable::PathA(J.DestPath);
    if (encryptedSize >= 0) J.SourceSize = encryptedSize;
    Encrypted = true;
    return true;
}


void TDCopy::encryptedCopy() {
    const auto fail = [&](std::int32_t Code, std::int32_t Side) {
        discardNewVersion();
        cleanUp(false);
        Result = Code;
        J.FailureSide = Side;
    };
    const std::int64_t plain = SourceStatSize >= 0 ? SourceStatSize : Src->GetSize();
    if (plain < 0) return fail(CopyResult::ReadFault, 1);
    if (!createDestination()) return;
    Src->LastError = Dst->LastError = 0;
    R.SetCheckpoint("DCopy04c");
    try {
        CipherProgressScope progress(R, QStringLiteral("Encrypting ") + fileNameOf(J.SourcePath));
        R.PumpMessages();
        OpenFileStream in(*Src, plain), out(*Dst, 0);
        Cipher->EncryptStream(in, out);
        Size = out.pos();
    } catch (const Exception& e) {
        if (R.IsAborted()) {
            R.LastMessage = AbortedMessage;
            return fail(CopyResult::ZipFailure, 1);
        }
        const std::uint32_t writeError = Dst->LastError;
        if (writeError != 0) {
            if (R.RunLogOn)
                R.WriteLogText(tSyncProfileRun::TimeOfDay() + ": Schreibfehler bei " + dst() + "\r\n" +
                               RunTexts::errorText(writeError) + " - diese Datei wird übersprungen\r\n");
            return fail(std::int32_t(writeError), 2);
        }
        R.LastMessage = e.message().toUtf8();
        if (R.RunLogOn) R.WriteLog("Verschlüsselungsfehler: " + R.LastMessage + " - " + src());
        return fail(CopyResult::ZipFailure, 1);
    }
    R.SetCheckpoint("DCopy04d");
    if (auto* l = R.GetCopyingLabel()) l->SetCaption(QStringLiteral("Encryption done."));
    R.PumpMessages();
    J.SourceSize = Size;
    R.ShowFileBytes(Size, Size, true);
    bool ok = false;
    try {
        ok = SetDestTimes(true);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        const std::uint32_t code = platform::lastError();
        return fail(std::int32_t(code != 0 ? code : std::uint32_t(CopyResult::WriteFault)), 2);
    }
    finishCopy();
}

// ---- Right to left: decryption and unpacking of the arrival ----

std::int32_t tSyncProfileRun::decryptArrival(TFileCopyJob& J, std::int32_t Method) {
    if (Method != 1 && Method != 2) return 0;
    // Every step on the arrival goes through its folder held from the base:
    // a folder on its way that became a link since the copy is never
    // written, renamed or deleted through.
    const platform::HeldName arrival = HeldNameOf(J.DestBase, J.DestFolder, J.DestPath);
    if (!arrival.isValid()) {
        LastMessage = "Entschlüsselung nicht möglich: " + RunTexts::errorText(platform::lastError());
        return CopyResult::ZipFailure;
    }
    platform::FileInfo info;
    if (!platform::statAt(arrival, info) || info.size <= 0) return 0;
    std::unique_ptr<LbClass::TLbSymmetricCipher> cipher = makeCipher(Method);
    cipher->GenerateKey(EncryptionPassword);
    const QString suffix = QStringLiteral(".%1crypto").arg(Method);
    const platform::HeldName renamed(arrival.folder, arrival.name + suffix);
    if (!platform::moveFileAt(arrival, renamed, 0)) {
        LastMessage = "Entschlüsselung nicht möglich: " + RunTexts::errorText(platform::lastError());
        return CopyResult::ZipFailure;
    }
    try {
        CipherProgressScope progress(*this, QStringLiteral("Decrypting ") + fileNameOf(J.SourcePath));
        PumpMessages();
        // Read from its descriptor, and written beside it to take its place
        // only when complete (a link put at the name is replaced, never
        // written through).
        platform::OpenOptions o;
        o.access = platform::Access::Read;
        o.share = platform::Share::Read;
        o.noFollow = true;
        const int fd = platform::openFileAt(renamed, o);
        if (fd < 0)
            throw LbProc::ECipherException(platform::errorText(platform::lastError()) + QStringLiteral(": ") +
                                           J.DestPath + suffix);
        platform::FileDevice in;
        in.openFd(fd, QIODevice::ReadOnly);
        platform::ReplacementFileAt out;
        if (!out.create(arrival))
            throw LbProc::ECipherException(platform::errorText(platform::lastError()) + QStringLiteral(": ") +
                                           J.DestPath);
        cipher->DecryptStream(in, out);
        if (!out.commit()) throw LbProc::ECipherException(QString::fromUtf8(LbProc::WriteErrorText));
    } catch (const Exception& e) {
        // Nothing half-decrypted stays, and the source on the right side is
        // kept (the failure keeps move mode from deleting it).
        platform::deleteFileAt(arrival);
        platform::deleteFileAt(renamed);
        LastMessage = "Entschlüsselung fehlgeschlagen: " + e.message().toUtf8();
        if (RunLogOn) WriteLog(LastMessage + " - " + Loggable::PathA(J.DestPath));
        if (auto* l = GetCopyingLabel()) l->SetCaption(QString());
        return CopyResult::ZipFailure;
    }
    // The times of the arrival, never given through a link at its name.
    platform::FileInfo times;
    platform::PinnedPath decrypted;
    if (platform::statAt(renamed, times) && decrypted.openAt(arrival))
        decrypted.setTimes(times.lastAccessTime, times.lastWriteTime);
    platform::deleteFileAt(renamed);
    if (auto* l = GetCopyingLabel()) l->SetCaption(QStringLiteral("Decryption done."));
    return 0;
}

std::int32_t tSyncProfileRun::unzipArrival(TFileCopyJob& J, bool IndividuallyCompressed) {
    SetCheckpoint("Copy 6");
    TdmZIPPackages zip;
    // Read, extracted beside and deleted through its folder held from the
    // base, never through a link put on the way since the copy.
    const platform::HeldName arrival = HeldNameOf(J.DestBase, J.DestFolder, J.DestPath);
    if (!arrival.isValid()) {
        LastMessage = "ZIP-Datei konnte nicht entpackt werden: " + RunTexts::errorText(platform::lastError());
        if (RunLogOn) WriteLog(LastMessage + " - " + Loggable::PathA(J.DestPath));
        return CopyResult::ZipFailure;
    }
    platform::FileInfo info;
    if (platform::statAt(arrival, info)) CurrentZipSize = info.size;
    const QByteArray password = EncryptionMethod == 3 ? EncryptionPassword.toUtf8() : QByteArray();
    const std::int32_t rc = zip.Extract(arrival, arrival.folder, IndividuallyCompressed, password);
    if (rc != 0) {
        platform::deleteFileAt(arrival);
        LastMessage = zip.WrongPassword ? QByteArray("ZIP-Datei konnte nicht entpackt werden. Bitte überprüfen Sie die "
                                                     "Verschlüsselungsoptionen und das Passwort.")
                                        : zip.ErrorText;
        if (RunLogOn) WriteLog(LastMessage + " - " + Loggable::PathA(J.DestPath));
        return CopyResult::ZipFailure;
    }
    // A read-only archive goes all the same: its folder allows the deletion.
    if (IndividuallyCompressed && !platform::deleteFileAt(arrival) && RunLogOn)
        WriteLog("Could not delete extracted ZIP file \"" + Loggable::PathA(J.DestPath) +
                 "\": " + RunTexts::errorText(platform::lastError()));
    if (J.DestPath.size() > 4 && J.DestPath.endsWith(QLatin1String(".ZIP"), Qt::CaseInsensitive)) J.DestPath.chop(4);
    return 0;
}
