#pragma once
// Block-by-block copy of a local file, with an MD5 digest of every
// 200,000-byte block when asked, and the byte-for-byte comparison of two
// files. I/O failures never raise: the result is 0 or a code.
#include "base/KrMD5Utils.h"
#include "base/ProgressDisplay.h"

#include <QString>
#include <atomic>
#include <cstdint>

namespace KrFileCopy {

// Result codes besides 0 and the Windows error codes of failed opens and reads.
inline constexpr std::int64_t ResultAborted = 217;      // cancelled
inline constexpr std::int64_t ResultWriteFailed = 101;  // short write: destination full or gone
inline constexpr std::int64_t ResultCountDiffers = 103; // compare: sizes or block counts differ
inline constexpr std::int64_t ResultContentDiffers = 32767;
// Codes of a failure whose system error was lost.
inline constexpr std::int64_t ResultReadFault = 30;
inline constexpr std::int64_t ResultWriteFault = 29;

// Largest block of a copy without digests, unless the caller asks for another.
inline constexpr std::int32_t DefaultBufferSize = 65512;

// Called once per block, after the block was read and before it is written or
// compared; Done does not include that block yet. Answering false cancels.
using TCopyCallback = bool (*)(const QString& SourceName, void* Context, std::int64_t Total,
                               std::int64_t Done);

// Copies Source to Dest, or with CompareMode compares them. Digests (copies
// only) receives one MD5 per 200,000-byte block and is emptied after any
// failure. SizeOut receives the source size once both files are open.
// CancelFlag, when it becomes non-zero, and the progress window's cancel
// button stop after the current block's read. BufferSize (0 =
// DefaultBufferSize) is ignored when digests are wanted. Silent suppresses
// the read error box and the write retry question.
// A copy (without Append) goes to a new file beside Dest that replaces Dest
// only when the copy succeeded, so a failed or killed copy leaves a former
// Dest as it was; a symbolic link at Dest is replaced, never written
// through (platform::ReplacementFile). Append writes into Dest itself; a
// failed append leaves no file it created, and a write that fell short
// removes Dest.
std::int64_t CopyFile(const QString& Source, const QString& Dest, bool Append, bool Unused, bool Silent,
                      bool ProcessMessages, ProgressDisplay::tProgressBar* ProgressBar, bool CompareMode,
                      const std::atomic<std::int32_t>* CancelFlag, KrMD5Utils::TMD5* Digests,
                      std::int64_t* SizeOut, TCopyCallback Callback, void* CallbackContext,
                      std::int32_t BufferSize = 0);

// 0 when File2 has the same size and bytes as File1; 103 for another size,
// 32767 for other bytes.
std::int64_t CompareFilesBinary(const QString& File1, const QString& File2, bool Silent, bool ProcessMessages,
                                ProgressDisplay::tProgressBar* ProgressBar,
                                const std::atomic<std::int32_t>* CancelFlag, TCopyCallback Callback,
                                void* CallbackContext);

} // namespace KrFileCopy
