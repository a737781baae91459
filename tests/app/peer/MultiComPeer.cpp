// One party of the coordination channel in a process of its own, for the
// tests that need several processes. A test drives it through lines on its
// standard input and reads what happened from its standard output.
//
//   multicom_peer ROLE [--thread] [--max=N] [--threads=A,B] [--running=NAME] [--delay=MS]
//
// ROLE: serve      joins or serves the channel (prints "active 0|1", "registered 0|1")
//       pipeserver a bare server of the channel's name (prints "active 0|1")
//       worker     a plain client (prints "connected 0|1")
// --thread         a thread-mode worker, already running the --threads names
// --max=N          MaxThreadsPerProcess (default 20)
// --running=NAME   the profile a process worker runs
// --delay=MS       answering a query takes that long
//
// Prints "start NAME FLAG", "cancel NAME", "stop NAME" and, for what the
// scheduler would see, "progress TYPE NAME|TEXT|RUNNING|COMPLETED".
// Reads "status NAME TEXT [completed]", "finish NAME" and "quit"; the end of
// its input ends it too.
#include "app/SyncMultiCom.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <cstdio>
#include <unistd.h>

namespace {

using namespace SyncMultiCom;

void say(const QByteArray& Line) {
    std::fwrite(Line.constData(), 1, size_t(Line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Host : public TMultiComHost {
public:
    bool scheduler = false;
    bool thread = false;
    int max = 20;
    int delayMs = 0;
    QList<QByteArray> threads;
    QByteArray running;

    bool SchedulerExists() override { return scheduler; }
    std::int32_t MaxThreadsPerProcess() override { return max; }
    void NotifyParallelProgress(const TMultiComMessage& M) override {
        say("progress " + QByteArray::number(M.MsgType) + ' ' + M.ProfileName + '|' + M.StatusText + '|' +
            QByteArray::number(M.Running) + '|' + QByteArray::number(M.Completed));
    }
    bool ThreadMode() override { return thread; }
    QByteArray RunningProfile() override { return running; }
    void StopRunningProfile() override { say("stop " + running); }
    bool RunThreadListExists() override { return thread; }
    int RunThreadCount() override { return int(threads.size()); }
    bool IsProfileThreadRunning(const QByteArray& Name) override {
        if (delayMs > 0) QThread::msleep(unsigned(delayMs));
        return threads.contains(Name);
    }
    bool CancelProfileThread(const QByteArray& Name) override {
        say("cancel " + Name);
        return threads.contains(Name);
    }
    bool StartProfileThread(const QByteArray& Name, bool StartedByUser) override {
        if (threads.contains(Name)) return false;
        threads << Name;
        say("start " + Name + ' ' + QByteArray::number(StartedByUser));
        return true;
    }
};

void command(Host& H, const QByteArray& Line) {
    const QList<QByteArray> w = Line.split(' ');
    if (w.value(0) == "quit") {
        QCoreApplication::quit();
    } else if (w.value(0) == "status" && w.size() >= 3) {
        SendWorkerStatus(w[1], w[2], true, w.value(3) == "completed");
    } else if (w.value(0) == "finish" && w.size() >= 2) {
        H.threads.removeAll(w[1]);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString role = args.value(0);
    Host host;
    for (const QString& a : args.mid(1)) {
        if (a == QLatin1String("--thread")) host.thread = true;
        if (a.startsWith(QLatin1String("--max="))) host.max = a.mid(6).toInt();
        if (a.startsWith(QLatin1String("--delay="))) host.delayMs = a.mid(8).toInt();
        if (a.startsWith(QLatin1String("--running="))) host.running = a.mid(10).toUtf8();
        if (a.startsWith(QLatin1String("--threads=")))
            for (const QString& n : a.mid(10).split(QLatin1Char(','), Qt::SkipEmptyParts))
                host.threads << n.toUtf8();
    }

    Pipes::TPipeServer bare;
    if (role == QLatin1String("serve")) {
        host.scheduler = true;
        StartMultiCom(&host);
        say("active " + QByteArray::number(MultiCom()->MultiPipeServer()->Active()));
        say("registered " + QByteArray::number(MultiCom()->IsRegistered));
    } else if (role == QLatin1String("pipeserver")) {
        bare.SetPipeName(MultiComPipeName);
        bare.SetActive(true);
        say("active " + QByteArray::number(bare.Active()));
    } else if (role == QLatin1String("worker")) {
        say("connected " + QByteArray::number(CreateMultiCom(&host)->ConnectAsClient()));
    } else {
        std::fprintf(stderr, "usage: multicom_peer serve|pipeserver|worker [options]\n");
        return 2;
    }

    QByteArray input;
    QSocketNotifier stdinReady(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinReady, &QSocketNotifier::activated, &app, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            stdinReady.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        input.append(buf, n);
        qsizetype nl;
        while ((nl = input.indexOf('\n')) >= 0) {
            command(host, input.left(nl));
            input.remove(0, nl + 1);
        }
    });
    const int rc = app.exec();
    FreeMultiCom();
    return rc;
}
