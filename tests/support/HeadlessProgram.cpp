/*
 * Starts a program with a display-free environment and turns the ways it can end into one integer.
 * Both public functions begin with the same stripped environment, differ in the Qt platform
 * setting, and leave starting, waiting and reading to runWith.
 */
#include "tests/support/HeadlessProgram.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace testsupport {

namespace {

int runWith(const QProcessEnvironment& Environment, const QString& Program, const QStringList& Arguments,
            QString& Output, int Seconds) {
    QProcess program;
    program.setProcessEnvironment(Environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(Program, Arguments);
    // Returning here leaves Output as the caller passed it.
    if (!program.waitForStarted(20000)) return -2;
    const bool ended = program.waitForFinished(Seconds * 1000);
    if (!ended) {
        program.kill();
        // The second wait lets the killed process end, so that what it printed before the timeout
        // is still read into Output ahead of the -1.
        program.waitForFinished(5000);
    }
    Output = QString::fromUtf8(program.readAll());
    if (!ended) return -1;
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -3;
}

QProcessEnvironment withoutDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A click script inherited from the calling shell must not reach the child; runHeadless sets
    // its own afterwards.
    env.remove(QStringLiteral("TMX_TEST_CLICKS"));
    return env;
}

} // namespace

int runHeadless(const QString& Program, const QStringList& Arguments, QString& Output, int Seconds,
                const QString& Clicks) {
    QProcessEnvironment env = withoutDisplay();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!Clicks.isEmpty()) env.insert(QStringLiteral("TMX_TEST_CLICKS"), Clicks);
    return runWith(env, Program, Arguments, Output, Seconds);
}

int runWithoutDisplay(const QString& Program, const QStringList& Arguments, QString& Output, int Seconds) {
    QProcessEnvironment env = withoutDisplay();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return runWith(env, Program, Arguments, Output, Seconds);
}

} // namespace testsupport
