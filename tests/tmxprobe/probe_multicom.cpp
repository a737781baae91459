// multicom: serves the coordination channel as a scheduler would, for the
// shell checks of thread-mode workers. It waits for a worker, prints every
// status the workers send as "status NAME|TEXT|RUNNING COMPLETED", hands each
// --job to a worker once the first profile has finished
// ("delegated NAME 1|0"), and ends once every job has finished, or after
// --timeout seconds (exit 1).
#include "tests/tmxprobe/Probe.h"

#include "app/SyncMultiCom.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSet>

#include <cstdio>
#include <functional>

namespace {

using namespace SyncMultiCom;

// Plays the scheduler's side of the channel: ProbeScheduler is the host that TdmMultiCom reports
// to, and its completed set is the only state that links the incoming messages to the waits in
// multicomCmd. The command serves, waits for a first completed profile, delegates the jobs in the
// order given, then waits until completed holds every job name. Messages arrive while events are
// processed, so both waits pump the event loop rather than sleep.
struct ProbeScheduler : TMultiComHost {
    QSet<QByteArray> completed;
    bool SchedulerExists() override { return true; }
    void NotifyParallelProgress(const TMultiComMessage& M) override {
        if (M.MsgType != mtStatus) return;
        probe::out(QStringLiteral("status %1|%2|%3 %4")
                       .arg(QString::fromUtf8(M.ProfileName), QString::fromUtf8(M.StatusText))
                       .arg(int(M.Running))
                       .arg(int(M.Completed)));
        // Stdout is block-buffered when it goes to a pipe or file; without the flush a script that
        // waits for this line would not see it in time.
        std::fflush(stdout);
        if (M.Completed) completed.insert(M.ProfileName);
    }
};

const char* MultiComUsage = "serve [--job NAME]... [--timeout SECONDS]";

int multicomCmd(const QStringList& args) {
    if (args.value(0) != QLatin1String("serve")) return probe::fail(QString::fromUtf8(MultiComUsage));
    QList<QByteArray> jobs;
    int timeout = 60;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--job") && i + 1 < args.size())
            jobs << args[++i].toUtf8();
        else if (args[i] == QLatin1String("--timeout") && i + 1 < args.size())
            timeout = args[++i].toInt();
        else
            return probe::fail(QString::fromUtf8(MultiComUsage));
    }
    int argc = 1;
    char name[] = "tmxprobe";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ProbeScheduler scheduler;
    // The server keeps a pointer to scheduler, which is declared first and so destroyed last.
    TdmMultiCom server(&scheduler);
    server.JoinOrServe();
    // JoinOrServe may also end up joining a server that runs elsewhere; this probe is of use only
    // as the server itself.
    if (!server.MultiPipeServer()->Active()) return probe::fail(QStringLiteral("another process serves"));
    probe::out(QStringLiteral("serving"));
    std::fflush(stdout);

    // One deadline covers both waits: if the first takes 50 of 60 seconds, 10 are left for the
    // jobs.
    const QDeadlineTimer deadline(std::chrono::seconds{timeout});
    const auto until = [&](const std::function<bool()>& Done) {
        // The condition is tested before the deadline, so work that is already done counts even
        // when the time has run out.
        while (!Done()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return true;
    };
    if (!until([&] { return !scheduler.completed.isEmpty(); }))
        return probe::fail(QStringLiteral("no run ended"));
    for (const QByteArray& job : std::as_const(jobs)) {
        bool already = false;
        const bool given = server.DelegateProfileToWorker(job, 20, 0, already);
        probe::out(QStringLiteral("delegated %1 %2|%3")
                       .arg(QString::fromUtf8(job))
                       .arg(int(given))
                       .arg(int(already)));
        std::fflush(stdout);
    }
    // A job that was not taken is waited for all the same, and a name completed before it was
    // delegated counts at once. Without any --job the loop has nothing to check and the wait ends
    // immediately.
    if (!until([&] {
            for (const QByteArray& job : std::as_const(jobs))
                if (!scheduler.completed.contains(job)) return false;
            return true;
        }))
        return probe::fail(QStringLiteral("a job did not end"));
    return 0;
}

} // namespace

TMX_PROBE("multicom", "serve [--job NAME]... [--timeout SECONDS]", multicomCmd);
