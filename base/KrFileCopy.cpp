#include "base/KrFileCopy.h"

#include "base/KrSort.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/SysUtilsW.h"
#include "base/WinFile64.h"
#include "platform/CopyRange.h"
#include "platform/ErrorCodes.h"
#include "platform/FileDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace KrFileCopy {

namespace {

// Write retries the user may be asked for before the copy gives up with 101.
constexpr int MaxWriteRetries = 10;

std::int64_t orFallback(std::uint32_t code, std::int64_t fallback) {
    return code != 0 ? std::int64_t(code) : fallback;
}

QString namePart(const QString& path) {
    return path.mid(path.lastIndexOf(QChar(PathDelim)) + 1);
}

} // namespace

std::int64_t CopyFile(const QString& Source, const QString& Dest, bool Append, bool, bool Silent,
                      bool ProcessMessages, ProgressDisplay::tProgressBar* ProgressBar, bool CompareMode,
                      const std::atomic<std::int32_t>* CancelFlag, KrMD5Utils::TMD5* Digests,
                      std::int64_t* SizeOut, TCopyCallback Callback, void* CallbackContext,
                      std::int32_t BufferSize) {
    ProgressDisplay::tProgressWindow& window = ProgressDisplay::ProgressWindow();
    WinFile64::tWinFile64 src, dst;
    // A plain copy writes a new file beside Dest that replaces it only once
    // the copy is complete: a kill, a read error or a full disk leaves the
    // former destination as it was, and a link at Dest is replaced rather
    // than written through. Appending writes into Dest itself.
    const bool replacing = !CompareMode && !Append;
    platform::ReplacementFile out;
    bool labelSet = false;
    // Set once an appended-to Dest was created by us: an incomplete copy there is garbage.
    bool destCreated = false;

    auto finish = [&](std::int64_t result, bool removeDest) -> std::int64_t {
        src.Close();
        dst.Close();
        if (replacing && result == 0 && !out.commit())
            result = orFallback(platform::lastError(), ResultWriteFault);
        out.discard();
        if (result != 0) {
            if (Digests) Digests->clear();
            if (removeDest && !replacing) SysUtilsW::DeleteFileW(dst.FileName);
        }
        if (labelSet && window.Showing()) window.SetTextLine(QString());
        return result;
    };

    src.FileName = Krutils::NormalizePath(Source);
    if (ProgressBar) ProgressBar->SetVisible(true);

    const std::unique_ptr<KrFile::tKrFileStat> srcStat = src.GetStat(false);
    // Others may go on reading and writing the source meanwhile.
    if (!src.OpenRead(false)) return finish(orFallback(src.LastError, ResultReadFault), false);

    dst.FileName = Krutils::NormalizePath(Dest);
    bool opened;
    if (CompareMode) {
        opened = dst.OpenRead(false);
    } else if (replacing) {
        opened = out.create(dst.FileName);
        if (!opened) dst.LastError = platform::lastError();
    } else if (dst.OpenReadWrite()) {
        opened = dst.Seek(dst.GetSize());
    } else {
        opened = dst.Rewrite();
        destCreated = opened;
    }
    if (!opened)
        return finish(orFallback(dst.LastError, CompareMode ? ResultReadFault : ResultWriteFault),
                      destCreated);
    const int outHandle = replacing ? out.handle() : dst.Handle;
    auto seekOut = [&](std::int64_t at) { return replacing ? out.seek(at) : dst.Seek(at); };
    auto writeOut = [&](const char* data, std::int32_t count) -> std::int32_t {
        return replacing ? std::int32_t(out.write(data, count)) : dst.Write(data, count);
    };

    const std::int64_t size = src.GetSize();
    if (size < 0) return finish(orFallback(src.LastError, ResultReadFault), destCreated);
    if (SizeOut) *SizeOut = size;
    // Files of different sizes are never equal, whatever their common part holds.
    if (CompareMode) {
        const std::int64_t otherSize = dst.GetSize();
        if (otherSize < 0) return finish(orFallback(dst.LastError, ResultReadFault), false);
        if (otherSize != size) return finish(ResultCountDiffers, false);
    }

    std::int32_t bufSize;
    if (Digests) {
        bufSize = std::int32_t(KrMD5Utils::DigestBlockSize);
        *Digests = KrMD5Utils::TMD5(qsizetype(KrMD5Utils::BlockCount(size)) * KrMD5Utils::DigestLength, '\0');
    } else {
        const std::int32_t limit = BufferSize > 0 ? BufferSize : DefaultBufferSize;
        bufSize = std::int32_t(std::min<std::int64_t>(size, limit));
    }
    const std::size_t allocSize = std::size_t(std::max<std::int32_t>(bufSize, 1));
    const auto buffer = std::make_unique_for_overwrite<char[]>(allocSize);
    const auto buffer2 = CompareMode ? std::make_unique_for_overwrite<char[]>(allocSize) : nullptr;

    std::int64_t done = 0;
    std::int32_t readCount = 0, written = 0;
    qsizetype blockNo = 0;
    if (ProgressBar) {
        ProgressBar->SetPosition(0);
        ProgressBar->SetMax(100);
    }
    const QString sourceName = namePart(Source);
    auto readFailed = [&] {
        if (!Silent)
            Krutils::ShowWarningW(QStringLiteral("Read error during Binary Comparison of ") + src.FileName);
        return finish(orFallback(src.LastError, ResultReadFault), destCreated);
    };

    // Plain copies go through the kernel, block by block; any trouble there
    // sends the block and the rest of the file through our buffer, which
    // tells read from write failures.
    bool kernelCopy = replacing && !Digests;

    while (done < size && readCount == written) {
        if (!kernelCopy) {
            readCount = src.Read(buffer.get(), bufSize);
            if (readCount < 0) return readFailed();
            if (readCount > 0 && Digests) {
                ++blockNo;
                const qsizetype at = (blockNo - 1) * KrMD5Utils::DigestLength;
                if (at + KrMD5Utils::DigestLength <= Digests->size())
                    KrMD5Utils::MD5OfBlock(buffer.get(), std::size_t(readCount),
                                           reinterpret_cast<std::uint8_t*>(Digests->data() + at));
            }
        }

        // Files of fewer than 20 buffers never get the label: redrawing for
        // every short copy costs more than the copy.
        if (size > 0 && window.Showing() && (labelSet || bufSize < size / 20)) {
            const long percent = std::lround(double(done) / double(size) * 100.0);
            window.SetTextLine(QStringLiteral("Vergleiche %1% ").arg(percent) + sourceName);
            labelSet = true;
        }

        bool cancelled = Callback && !Callback(Source, CallbackContext, size, done);
        if (ProcessMessages) {
            if (KrSort::TPumpHook pump = KrSort::PumpHook()) pump();
        }
        if (!cancelled) cancelled = window.Showing() && window.CancelPressed();
        if (!cancelled) cancelled = CancelFlag && CancelFlag->load(std::memory_order_relaxed) != 0;
        if (cancelled) return finish(ResultAborted, destCreated);

        if (kernelCopy) {
            const std::int64_t n = platform::copyRange(src.Handle, done, outHandle, done, bufSize);
            if (n >= 0) {
                readCount = written = std::int32_t(n);
                if (n == 0) break;
                done += n;
                if (ProgressBar) ProgressBar->SetPosition(int(done * 100 / size));
                continue;
            }
            kernelCopy = false;
            if (!src.Seek(done) || !seekOut(done)) return readFailed();
            readCount = src.Read(buffer.get(), bufSize);
            if (readCount < 0) return readFailed();
        }

        if (ProgressBar) ProgressBar->SetPosition(int((done + readCount / 2) * 100 / size));
        if (readCount == 0) break;

        if (CompareMode) {
            const std::int32_t other = dst.Read(buffer2.get(), bufSize);
            if (other != readCount) return finish(ResultCountDiffers, false);
            if (std::memcmp(buffer.get(), buffer2.get(), std::size_t(readCount)) != 0)
                return finish(ResultContentDiffers, false);
            written = readCount;
        } else {
            written = writeOut(buffer.get(), readCount);
            // Without a window the question answers its default (retry) at
            // once, so a full disk would be retried for ever: retries are capped.
            int retries = 0;
            while (written != readCount) {
                if (Silent || ++retries > MaxWriteRetries ||
                    !Krutils::AskQuestion("Schreibfehler (Ziel voll?). Soll ein erneuter Schreibversuch "
                                          "unternommen werden?",
                                          true, false, 0))
                    return finish(ResultWriteFailed, true);
                if (!replacing) {
                    dst.Close();
                    dst.OpenReadWrite();
                }
                seekOut(done);
                written = writeOut(buffer.get(), readCount);
            }
        }
        done += readCount;
        if (ProgressBar) ProgressBar->SetPosition(int(done * 100 / size));
    }

    // The source became shorter than its size said: what was copied is not the file.
    if (done < size) return finish(ResultReadFault, destCreated);

    if (replacing) {
        // The attributes go onto the new file once it stands at Dest.
        const std::int64_t result = finish(0, false);
        if (result == 0 && srcStat) dst.SetAttributes(*srcStat);
        return result;
    }
    if (!CompareMode && srcStat) dst.SetAttributes(*srcStat);
    return finish(0, false);
}

std::int64_t CompareFilesBinary(const QString& File1, const QString& File2, bool Silent, bool ProcessMessages,
                                ProgressDisplay::tProgressBar* ProgressBar,
                                const std::atomic<std::int32_t>* CancelFlag, TCopyCallback Callback,
                                void* CallbackContext) {
    return CopyFile(File1, File2, false, false, Silent, ProcessMessages, ProgressBar, true, CancelFlag,
                    nullptr, nullptr, Callback, CallbackContext);
}

} // namespace KrFileCopy
