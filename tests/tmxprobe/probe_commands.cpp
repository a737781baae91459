// exec: runs a command line as the commands before and after a run do, for
// shell checks. Prints the result, the exit code and each log text with CR
// and LF written as \r and \n.
#include "tests/tmxprobe/Probe.h"

#include "base/KrExecAndWait.h"

namespace {

QString visible(const QByteArray& text) {
    QString s = QString::fromUtf8(text);
    s.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return s;
}

int execCommand(const QStringList& args) {
    int timeout = 120;
    bool split = true;
    QStringList extra;
    qsizetype i = 0;
    for (; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--wait") && i + 1 < args.size()) {
            bool ok = false;
            timeout = args.at(++i).toInt(&ok);
            if (!ok) return probe::fail(QStringLiteral("--wait needs a number of seconds"));
        } else if (a == QLatin1String("--arg") && i + 1 < args.size()) {
            extra << args.at(++i);
        } else if (a == QLatin1String("--nosplit")) {
            split = false;
        } else {
            break;
        }
    }
    if (i + 1 != args.size())
        return probe::fail(
            QStringLiteral("usage: exec [--wait SECS] [--nosplit] [--arg ARG]... COMMANDLINE"));
    QList<QByteArray> lines;
    const bool ok = KrExecAndWait::ExecuteAndWait(
        args.at(i).toUtf8(), extra, true, timeout, false, split, [&](const QByteArray& t) { lines << t; },
        false);
    probe::out(QStringLiteral("result %1").arg(ok ? QStringLiteral("true") : QStringLiteral("false")));
    probe::out(QStringLiteral("exitcode %1").arg(KrExecAndWait::LastExitCode));
    for (const QByteArray& l : lines)
        probe::out(QStringLiteral("log ") + visible(l));
    return 0;
}

} // namespace

TMX_PROBE("exec", "[--wait SECS] [--nosplit] [--arg ARG]... COMMANDLINE", execCommand);
