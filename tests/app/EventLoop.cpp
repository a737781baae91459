/*
 * Runs a helper process and talks to it in lines. Whatever it prints is gathered in pending_, cut
 * into lines_ and searched there by prefix.
 */
#include "tests/app/EventLoop.h"

#include "tests/support/TestHome.h"

#include <QFile>
#include <csignal>

namespace apptest {

QByteArray errorLog() {
    QFile f(testsupport::testHome() + QStringLiteral("/state/ERRORS.LOG"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Peer::Peer(const QStringList& Args) {
    ensureApp();
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_.start(QStringLiteral(TMX_MULTICOM_PEER), Args);
    proc_.waitForStarted(5000);
}

Peer::~Peer() {
    if (proc_.state() == QProcess::NotRunning) return;
    proc_.closeWriteChannel();
    // With its input closed the helper gets three seconds to end by itself before it is killed.
    if (!proc_.waitForFinished(3000)) {
        proc_.kill();
        proc_.waitForFinished(3000);
    }
}

void Peer::collect() {
    pending_ += proc_.readAllStandardOutput();
    qsizetype nl;
    // A read may end in the middle of a line: "ab\ncd" yields the line "ab", and "cd" stays
    // pending until its line feed arrives.
    while ((nl = pending_.indexOf('\n')) >= 0) {
        lines_ << QString::fromUtf8(pending_.left(nl));
        pending_.remove(0, nl + 1);
    }
}

QString Peer::waitLine(const QString& Prefix, int Ms) {
    QString found;
    // Lines are not used up by a match, so a second wait for the same prefix returns the first
    // such line again, at once.
    waitFor(
        [&] {
            collect();
            for (const QString& l : lines_)
                if (l.startsWith(Prefix)) {
                    found = l;
                    return true;
                }
            return false;
        },
        Ms);
    return found;
}

bool Peer::saw(const QString& Prefix) {
    collect();
    for (const QString& l : lines_)
        if (l.startsWith(Prefix)) return true;
    return false;
}

QStringList Peer::lines() {
    collect();
    return lines_;
}

void Peer::send(const QString& Line) {
    proc_.write((Line + QLatin1Char('\n')).toUtf8());
    proc_.waitForBytesWritten(1000);
}

bool Peer::finished(int Ms) {
    return proc_.state() == QProcess::NotRunning || proc_.waitForFinished(Ms);
}

void Peer::kill() {
    ::kill(pid_t(proc_.processId()), SIGKILL);
    proc_.waitForFinished(3000);
}

} // namespace apptest
