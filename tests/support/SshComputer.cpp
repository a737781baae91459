/*
 * Brings up a second computer for tests by running a bash script with start and stop. Start makes
 * a temporary folder, hands it to the script, reads the NAME=value lines it prints into the fields
 * and sets TMX_SSH_CONFIG for this process. A filled Dir marks that there is something to undo, so
 * later failures in Start go through Stop, which also clears the fields.
 */
#include "tests/support/SshComputer.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace sshtest {

TSshComputer::~TSshComputer() {
    Stop();
}

QString TSshComputer::Script() {
    return QStringLiteral(TMX_SSH_COMPUTER_SCRIPT);
}

QString TSshComputer::BuildDir() {
    return QStringLiteral(TMX_BUILD_DIR);
}

bool TSshComputer::Start(QString& Error) {
    Stop();
    if (::geteuid() != 0) {
        Error = QStringLiteral("needs root");
        return false;
    }
    const char* tmp = std::getenv("TMPDIR");
    QByteArray pattern = QByteArray(tmp && *tmp ? tmp : "/tmp") + "/tmxsshc.XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        Error = QStringLiteral("cannot make a folder");
        return false;
    }
    ::chmod(pattern.constData(), 0755);
    // Set before the script runs, because Stop returns at once while Dir is empty and could not
    // clean up after a failed start.
    Dir = QString::fromLocal8Bit(pattern);

    QProcess p;
    const QString programs = Programs.isEmpty() ? BuildDir() : Programs + QLatin1Char(':') + BuildDir();
    p.start(QStringLiteral("bash"), {Script(), QStringLiteral("start"), Dir, programs});
    p.closeWriteChannel();
    // Also true when bash could not be started at all, since waitForFinished then returns false.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(5000);
        Error =
            QStringLiteral("ssh-computer start failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        Stop();
        return false;
    }
    // SSHC_NAME=value lines; the values are plain words (printf %q left
    // them unquoted: no blanks or quotes in any of them).
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        // Cuts at the first equals sign, so a value may hold further ones; lines without one are
        // ignored.
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) continue;
        const QByteArray key = line.left(eq);
        const QString value = QString::fromLocal8Bit(line.mid(eq + 1));
        if (key == "SSHC_DEST")
            Dest = value;
        else if (key == "SSHC_CONFIG")
            Config = value;
        else if (key == "SSHC_USER")
            User = value;
        else if (key == "SSHC_HOME")
            Home = value;
        else if (key == "SSHC_PORT")
            Port = value.toInt();
        else if (key == "SSHC_PID")
            Pid = value.toLongLong();
        else if (key == "SSHC_LOG")
            LogFile = value;
        else if (key == "SSHC_KEY")
            Key = value;
    }
    // A port that is not a number ends here as well, since toInt then gives 0.
    if (Dest.isEmpty() || Config.isEmpty() || Port == 0) {
        Error = QStringLiteral("ssh-computer start printed no destination");
        Stop();
        return false;
    }
    qputenv("TMX_SSH_CONFIG", Config.toLocal8Bit());
    return true;
}

void TSshComputer::Stop() {
    if (Dir.isEmpty()) return;
    QProcess p;
    p.start(QStringLiteral("bash"), {Script(), QStringLiteral("stop"), Dir});
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    // Unset only while it still names this object's configuration; another TSshComputer started
    // since may have put its own there.
    if (qgetenv("TMX_SSH_CONFIG") == Config.toLocal8Bit()) qunsetenv("TMX_SSH_CONFIG");
    QDir(Dir).removeRecursively();
    // Programs is not cleared, so a later Start uses the same folder again.
    Dir.clear();
    Dest.clear();
    Config.clear();
    User.clear();
    Home.clear();
    LogFile.clear();
    Key.clear();
    Port = 0;
    Pid = 0;
}

QString TSshComputer::Log() const {
    QFile f(LogFile);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

int TSshComputer::Connections() const {
    return int(Log().count(QStringLiteral("Connection from ")));
}

} // namespace sshtest
