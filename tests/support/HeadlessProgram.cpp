#include "tests/support/HeadlessProgram.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace testsupport {

int runHeadless(const QString& Program, const QStringList& Arguments, QString& Output, int Seconds,
                const QString& Clicks) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (Clicks.isEmpty())
        env.remove(QStringLiteral("TMX_TEST_CLICKS"));
    else
        env.insert(QStringLiteral("TMX_TEST_CLICKS"), Clicks);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(Program, Arguments);
    if (!program.waitForStarted(20000)) return -2;
    const bool ended = program.waitForFinished(Seconds * 1000);
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    Output = QString::fromUtf8(program.readAll());
    if (!ended) return -1;
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -3;
}

} // namespace testsupport
