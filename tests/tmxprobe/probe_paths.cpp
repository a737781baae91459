// Path normalization, path hash and the error log / exit procedure.
#include "tests/tmxprobe/Probe.h"

#include "base/ErrMsgs.h"
#include "base/KrutilsPaths.h"
#include "platform/FileNames.h"

namespace {

// Four small commands that each pass their arguments to one library routine: path normalization,
// the path hash, program exit and the error log. Numbers are checked through the ok flag of toInt,
// which stays false on a wrong argument count too, so one test covers both mistakes.
int normalize(const QStringList& args) {
    if (args.size() != 1) return probe::fail("normalize PATH");
    probe::out(Krutils::NormalizePath(args[0]));
    return 0;
}

int pathHash(const QStringList& args) {
    if (args.size() != 1) return probe::fail("pathhash TEXT");
    // The argument's own bytes, also when they are not valid UTF-8.
    probe::out(QString::number(Krutils::PathHash(platform::encodeFileName(args[0]))));
    return 0;
}

int exitWith(const QStringList& args) {
    bool ok = false;
    const int code = args.size() == 1 ? args[0].toInt(&ok) : 0;
    if (!ok) return probe::fail("exit CODE");
    // Installed first, so that the procedure is in place when ExitProgram ends the program with
    // the code.
    ErrMsgs::InstallExitProcedure();
    return ErrMsgs::ExitProgram(code);
}

int errLine(const QStringList& args) {
    bool ok = false;
    const int n = args.size() == 2 ? args[0].toInt(&ok) : 0;
    if (!ok || n < 0) return probe::fail("errline N TEXT");
    const QByteArray text = args[1].toUtf8();
    // The same text is logged n times; with 0 the command succeeds without logging a line.
    for (int i = 0; i < n; ++i)
        ErrMsgs::LogErrorLine(text);
    return 0;
}

} // namespace

TMX_PROBE("normalize", "PATH", normalize);
TMX_PROBE("pathhash", "TEXT", pathHash);
TMX_PROBE("exit", "CODE", exitWith);
TMX_PROBE("errline", "N TEXT", errLine);
