#include "base/ErrMsgs.h"

#include "base/Crt.h"
#include "base/Hex.h"
#include "base/KrDos.h"
#include "base/LogAppend.h"
#include "platform/AppendFile.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/Locations.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace ErrMsgs {

std::atomic<int> ExitCode{0};
std::atomic<std::uintptr_t> ErrorAddr{0};

namespace {

QByteArray programPathBytes() {
    return platform::encodeFileName(platform::programPath());
}

} // namespace

void LogErrorLine(const QByteArray& Text) {
    LogAppend::KeepErrorState keep;
    const QString dir = platform::stateDir();
    if (dir.isEmpty() || !platform::ensureDir(dir, 0700)) return;
    // Never through a link: a planted one must not redirect our appends.
    const int fd = platform::openForAppend(dir + QStringLiteral("/ERRORS.LOG"));
    if (fd < 0) return;
    QByteArray line = programPathBytes();
    line += ' ';
    line += Text;
    line += "\r\n";
    // One write per line: appends of other processes land before or after
    // it, never inside it.
    platform::appendData(fd, line);
    platform::closeFile(fd);
}

bool AppendOrRewrite(platform::NamedFile& F) {
    if (F.isOpen() && (F.openMode() & QIODevice::WriteOnly)) return false;
    if (F.isOpen()) F.close();
    if (!F.open(QIODevice::WriteOnly | QIODevice::Append) &&
        !F.open(QIODevice::WriteOnly | QIODevice::Truncate))
        KrDos::SetIOResult(platform::ERROR_OPEN_FAILED);
    KrDos::IOResultCached();
    return true;
}

void ExitLogger() {
    const int code = ExitCode.load();
    // 0 and 1 are normal ends; 255 is a forced end (quit message); only the
    // codes in between say that something went wrong.
    if (code <= 1 || code >= 255) return;
    QByteArray text = programPathBytes();
    text += "  ExitCode ";
    text += QByteArray::number(code);
    text += ", ErrorAddr=";
    text += Hex::PointerToHex(reinterpret_cast<const void*>(ErrorAddr.load()));
    LogErrorLine(text);
    // The console log gets the same text; the path stands there only once.
    platform::NamedFile& console = Crt::ConsoleLog();
    const bool opened = AppendOrRewrite(console);
    console.write(text + "\r\n");
    if (opened) console.close();
    KrDos::IOResultCached();
}

void InstallExitProcedure() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(&ExitLogger); });
}

int ExitProgram(int Code) {
    ExitCode.store(Code);
    std::exit(Code);
}

} // namespace ErrMsgs
