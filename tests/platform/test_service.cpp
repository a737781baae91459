/*
 * Checks how services are installed, started, paused and stopped, either through systemd or
 * through the built-in manager. The systemd part runs against a shell script in place of systemctl
 * and compares the calls it logged, while the built-in part starts real processes and inspects
 * them through /proc and the files they write. Both set up their branch through the reference that
 * serviceManagerConfig() returns, so a test must set the fields it relies on before its first
 * service call. Failures are read from lastError() directly after the call that failed.
 */
#include "platform/ErrorCodes.h"
#include "platform/Identity.h"
#include "platform/Service.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform;

namespace {

// A file that cannot be opened reads as empty, so a poll may call this before the file exists.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT leaves only this function; the calling test goes on.
void writeScript(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    // Closing flushes Qt's buffer, so the whole script is in the file before anything runs it.
    f.close();
    // The bits add up to 0755; without the execute bits the script could not be started as a
    // program.
    ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                 QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                 QFileDevice::ExeOther));
}

// Waits up to 10 s for cond.
template <typename F> bool eventually(F cond) {
    for (int i = 0; i < 200; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look after the final sleep, so a condition met during those 50 ms still counts.
    return cond();
}

// Splits the stat line after the process name. The name stands in parentheses and may itself hold
// blanks or ')', so the cut is at the last ')'. "12 (a b) S 1 12 12 0" gives S, 1, 12, 12, 0:
// state, parent, process group, session, terminal. With no such process the list holds one empty
// item.
QList<QByteArray> procStat(pid_t pid) {
    const QByteArray text = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    return text.mid(text.lastIndexOf(')') + 2).simplified().split(' ');
}

} // namespace

TEST(Service, UnitTextIsEscapedAndMatchesTheGoldenFile) {
    ServiceDefinition d;
    d.name = "Brindlewick_Service";
    d.displayName = "Brindlewick Service";
    // The path holds a blank, '%', '$', a quote and a backslash, which mean something in a unit
    // file and must come out escaped. The home below adds a blank and a '%' in another directive.
    d.program = QStringLiteral("/opt/tall mere/50%$\"x\\bin/BrindlewickService");
    d.account = "tmxsvc";
    d.home = "/home/tmxsvc/tm 100%";
    EXPECT_EQ(systemdUnitText(d), readFile(QStringLiteral(TMX_PLATFORM_TEST_DATA "/Brindlewick_Service.service")));

    // Nothing that could end a line or a directive reaches the unit.
    struct Case {
        const char* program;
        const char* account;
    } bad[] = {{"/opt/a\nExecStartPre=/bin/sh", "tmxsvc"}, {"relative/prog", "tmxsvc"},
               {"/opt/prog", "tmx svc"}, {"/opt/prog", "tmx\nUser=root"}, {"/opt/prog", "a=b"}};
    // Each case pairs one bad value with one good one, and the other fields stay valid, so an
    // empty text can only come from the bad value.
    for (const Case& c : bad) {
        d.program = QString::fromUtf8(c.program);
        d.account = QString::fromUtf8(c.account);
        EXPECT_TRUE(systemdUnitText(d).isEmpty()) << c.program << " " << c.account;
    }
}

TEST(Service, AccountNamesMustBePlainAndKnown) {
    for (const char* name : {"tmxsvc", "root", "a.b-c_d", "user$"})
        EXPECT_TRUE(isPlainAccountName(QString::fromUtf8(name))) << name;
    // Refused are the empty name, blanks, tabs and line ends, the separators '=', '\', '/' and
    // ':', and a leading '-', which a command could read as an option.
    for (const char* name : {"", "a b", "a\nb", "a=b", "DOM\\a", "-rf", "a/b", "a:b", "a\tb"})
        EXPECT_FALSE(isPlainAccountName(QString::fromUtf8(name))) << name;
    ServiceAccount a;
    ASSERT_TRUE(resolveServiceAccount("root", a));
    EXPECT_EQ(a.uid, 0u);
    EXPECT_FALSE(a.groups.empty());
    EXPECT_FALSE(resolveServiceAccount("no-such-user-tmx", a));
    EXPECT_EQ(lastError(), ERROR_INVALID_SERVICE_ACCOUNT);
}

// The systemd branch against a fake systemctl that records its arguments.
TEST(Service, UnitWriterDrivesSystemctlWithArgumentLists) {
    QTemporaryDir dir;
    const QString units = dir.path() + "/units", log = dir.path() + "/calls";
    QDir().mkpath(units);
    // Each argument is logged in its own brackets and each call on its own line, so an argument
    // split at a blank or two joined into one would show. Only "show" prints an answer, the one
    // that queryService() reads below.
    writeScript(dir.path() + "/systemctl",
                "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\" >>'" + log.toUtf8() +
                    "'; done\necho >>'" + log.toUtf8() +
                    "'\ncase \"$1\" in show) echo ActiveState=active; echo StatusText=Paused;; esac\n");
    ServiceManagerConfig& c = serviceManagerConfig();
    c.systemd = true;
    c.unitDir = units;
    c.systemctl = dir.path() + "/systemctl";

    ServiceDefinition d;
    d.name = "Brindlewick_Service";
    d.displayName = "Brindlewick Service";
    d.program = "/bin/sh";
    // The refused account comes first, while log and unit folder are still untouched, so anything
    // found there would come from this call.
    d.account = "no-such-user-tmx";
    EXPECT_FALSE(installService(d));
    EXPECT_EQ(lastError(), ERROR_INVALID_SERVICE_ACCOUNT);
    EXPECT_FALSE(QFile::exists(log)) << "a refused account runs nothing";
    EXPECT_TRUE(QDir(units).isEmpty()) << "and writes nothing";

    d.account = effectiveUserName();
    ASSERT_TRUE(installService(d)) << serviceErrorDetail().toStdString();
    const QString unit = units + "/Brindlewick_Service.service";
    struct stat st {};
    ASSERT_EQ(::stat(unit.toUtf8().constData(), &st), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits: 0100644 becomes
    // 0644, and a stray special bit would fail the test.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_TRUE(readFile(unit).contains("User=" + d.account.toUtf8() + "\n"));
    ServiceState state;
    ASSERT_TRUE(queryService("Brindlewick_Service", state));
    // The unit is reported as active, so Paused can only come from the status text.
    EXPECT_EQ(state, ServiceState::Paused);
    ASSERT_TRUE(startService("Brindlewick_Service"));
    ASSERT_TRUE(pauseService("Brindlewick_Service"));
    ASSERT_TRUE(continueService("Brindlewick_Service"));
    ASSERT_TRUE(stopService("Brindlewick_Service"));
    ASSERT_TRUE(uninstallService("Brindlewick_Service"));
    EXPECT_FALSE(QFile::exists(unit));
    // The log is compared as a whole, so an extra, missing or reordered call fails. systemd is
    // told to reload after the install and again at the end of the uninstall; pause and continue
    // are SIGUSR1 and SIGUSR2 to the main process only.
    EXPECT_EQ(readFile(log), "[daemon-reload]\n"
                             "[enable][Brindlewick_Service.service]\n"
                             "[show][--property=ActiveState][--property=StatusText][Brindlewick_Service.service]\n"
                             "[start][Brindlewick_Service.service]\n"
                             "[kill][--kill-whom=main][--signal=SIGUSR1][Brindlewick_Service.service]\n"
                             "[kill][--kill-whom=main][--signal=SIGUSR2][Brindlewick_Service.service]\n"
                             "[stop][Brindlewick_Service.service]\n"
                             "[disable][--now][Brindlewick_Service.service]\n"
                             "[daemon-reload]\n");
    // This runs after the log was compared, so a call made here could not disturb that check.
    EXPECT_FALSE(startService("Brindlewick_Service"));
    EXPECT_EQ(lastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

// The built-in manager with a small program that reports how it was
// started and waits for its stop.
class BuiltInManager : public ::testing::Test {
protected:
    // Runs before each test of the fixture, with a fresh folder. The 3000 ms stop timeout is what
    // the SIGKILL test measures against, so the two numbers must change together.
    void SetUp() override {
        ServiceManagerConfig& c = serviceManagerConfig();
        c.systemd = false;
        c.recordDir = dir.path() + "/services";
        c.stopTimeoutMs = 3000;
        home = dir.path() + "/home";
        QDir().mkpath(home);
        program = dir.path() + "/svc";
        // The script writes one line: its pid, home, runtime folder, arguments and EXTRA, or
        // "none" if that is unset. A shell runs a trap only after its current command ends, so the
        // short sleep keeps the answer to a signal within about 50 ms. The file "stubborn" makes
        // it ignore SIGTERM.
        writeScript(program, "#!/bin/sh\n"
                             "echo \"$$ $TALLOWMERE_HOME $RUNTIME_DIRECTORY $* ${EXTRA:-none}\" >\"$TALLOWMERE_HOME/started\"\n"
                             "trap 'echo usr1 >>\"$TALLOWMERE_HOME/signals\"' USR1\n"
                             "trap 'echo usr2 >>\"$TALLOWMERE_HOME/signals\"' USR2\n"
                             "[ -e \"$TALLOWMERE_HOME/stubborn\" ] && trap '' TERM\n"
                             "while :; do sleep 0.05; done\n");
        // Set in the test process only to prove that it does not reach the service, which must
        // report "none".
        qputenv("EXTRA", "leaked");
    }
    void install() {
        ServiceDefinition d;
        d.name = "Tmx_Test";
        d.displayName = "Tmx Test";
        d.program = program;
        d.account = effectiveUserName();
        d.home = home;
        ASSERT_TRUE(installService(d)) << serviceErrorDetail().toStdString();
    }
    // Starts from StartPending, a state no test here expects, so a failed query cannot pass for a
    // right answer.
    ServiceState query() {
        ServiceState s = ServiceState::StartPending;
        EXPECT_TRUE(queryService("Tmx_Test", s)) << serviceErrorDetail().toStdString();
        return s;
    }
    // The pid is the first word of the line the script wrote. Text that is no number gives 0,
    // which no service process can have.
    pid_t startedPid() {
        EXPECT_TRUE(eventually([&] { return QFile::exists(home + "/started"); }));
        return pid_t(readFile(home + "/started").split(' ').value(0).toInt());
    }
    QTemporaryDir dir;
    QString home, program;
};

TEST_F(BuiltInManager, StartPauseContinueStop) {
    ServiceState s;
    EXPECT_FALSE(queryService("Tmx_Test", s));
    EXPECT_EQ(lastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    install();
    EXPECT_TRUE(QFile::exists(dir.path() + "/services/Tmx_Test.state"));
    EXPECT_EQ(query(), ServiceState::Stopped);

    ASSERT_TRUE(startService("Tmx_Test")) << serviceErrorDetail().toStdString();
    const pid_t pid = startedPid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(query(), ServiceState::Running);
    // Cleared environment but for its home; its runtime folder; the switch;
    // its own session and no terminal.
    EXPECT_EQ(readFile(home + "/started"),
              QByteArray::number(pid) + ' ' + home.toUtf8() + ' ' + home.toUtf8() + "/runtime /MANAGED none\n");
    // Only the read bits of group and others are tested; the result must be empty.
    EXPECT_EQ(QFileInfo(home + "/runtime").permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    const QList<QByteArray> st = procStat(pid);
    EXPECT_EQ(st.value(3).toInt(), pid) << "session leader";
    // Not a child of the starter, which may live long (the window) and would
    // keep it as a zombie after it ends.
    EXPECT_NE(st.value(1).toInt(), ::getpid()) << "parent";
    EXPECT_EQ(st.value(4).toInt(), 0) << "no terminal";

    // A second start must fail rather than run a second copy.
    EXPECT_FALSE(startService("Tmx_Test"));
    EXPECT_EQ(lastError(), ERROR_SERVICE_ALREADY_RUNNING);

    ASSERT_TRUE(pauseService("Tmx_Test"));
    EXPECT_EQ(query(), ServiceState::Paused);
    ASSERT_TRUE(continueService("Tmx_Test"));
    EXPECT_EQ(query(), ServiceState::Running);
    // The query above may already say Running while the script has yet to run its traps, so the
    // file is polled.
    EXPECT_TRUE(eventually([&] { return readFile(home + "/signals") == "usr1\nusr2\n"; })) << readFile(home + "/signals").constData();

    ASSERT_TRUE(stopService("Tmx_Test")) << serviceErrorDetail().toStdString();
    EXPECT_EQ(query(), ServiceState::Stopped);
    EXPECT_EQ(processStartTime(pid), 0u);
    // Stopping a stopped service is an error of its own, not a quiet success.
    EXPECT_FALSE(stopService("Tmx_Test"));
    EXPECT_EQ(lastError(), ERROR_SERVICE_NOT_ACTIVE);

    ASSERT_TRUE(uninstallService("Tmx_Test"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/services/Tmx_Test.state"));
}

TEST_F(BuiltInManager, StopEndsAStubbornGroupWithSigkill) {
    // Opening for writing creates the empty file. It must exist before the start, since the script
    // looks for it only once.
    QFile(home + "/stubborn").open(QIODevice::WriteOnly);
    install();
    ASSERT_TRUE(startService("Tmx_Test"));
    const pid_t pid = startedPid();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(stopService("Tmx_Test")) << serviceErrorDetail().toStdString();
    const auto took = std::chrono::steady_clock::now() - t0;
    // The process ignores SIGTERM, so the stop has to sit out its 3000 ms before SIGKILL; 100 ms
    // are left as slack. A shorter time would mean that the service was not given its full grace
    // period.
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_EQ(processStartTime(pid), 0u);
    EXPECT_EQ(query(), ServiceState::Stopped);
}

TEST_F(BuiltInManager, ZombieOrReusedPidCountsAsStopped) {
    install();
    ASSERT_TRUE(startService("Tmx_Test"));
    const pid_t pid = startedPid();
    // Killed behind the manager's back: until its parent reaps it, it is a
    // zombie, which counts as stopped.
    ::kill(pid, SIGKILL);
    // Both outcomes are fine: "Z" while the parent has not reaped it, or an empty state once the
    // /proc entry is gone.
    EXPECT_TRUE(eventually([&] {
        const QByteArray state = procStat(pid).value(0);
        return state == "Z" || state.isEmpty();
    }));
    EXPECT_EQ(query(), ServiceState::Stopped);
    ASSERT_TRUE(startService("Tmx_Test")) << "a zombie does not block the start";

    // A record whose pid now names another process (here: this one).
    const QString record = dir.path() + "/services/Tmx_Test.state";
    // Stopping first puts Pid=0 and StartTime=0 in the record, the two texts replaced below.
    ASSERT_TRUE(stopService("Tmx_Test"));
    QByteArray text = readFile(record);
    text.replace(QByteArray("Pid=0"), "Pid=" + QByteArray::number(::getpid()));
    // The pid is alive, but its start time does not match the record. A check by pid alone would
    // report Running.
    text.replace(QByteArray("StartTime=0"), "StartTime=12345");
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    EXPECT_EQ(query(), ServiceState::Stopped);
    // A signal sent here would hit the test process itself.
    EXPECT_FALSE(stopService("Tmx_Test")) << "never signals a process that merely reuses the pid";
    EXPECT_EQ(lastError(), ERROR_SERVICE_NOT_ACTIVE);
}

TEST_F(BuiltInManager, RootServiceRefusesAProgramOthersMayChange) {
    // Each hex digit is one class (owner, user, group, others), so 0x7777 lets everybody write the
    // program. Whoever can do that decides what a root service runs.
    QFile(program).setPermissions(QFileDevice::Permissions(0x7777));
    ServiceDefinition d;
    d.name = "Tmx_Test";
    d.program = program;
    d.account = "root";
    EXPECT_FALSE(installService(d));
    EXPECT_EQ(lastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(QFile::exists(dir.path() + "/services/Tmx_Test.state"));
}

TEST(Service, NotifyWritesDatagramsToThePathOrAbstractSocket) {
    QTemporaryDir dir;
    // Two kinds of address: a socket file, and an abstract name written with a leading '@'. The
    // pid keeps the abstract name apart from that of a test run at the same time.
    for (const QByteArray& name : {QByteArray(dir.path().toUtf8() + "/notify"), QByteArray("@tmx-notify-test-") + QByteArray::number(::getpid())}) {
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // The name must fit sun_path with room for its end; the zeroed struct supplies the closing
        // NUL.
        std::memcpy(a.sun_path, name.constData(), std::size_t(name.size()));
        if (name.startsWith('@')) a.sun_path[0] = '\0';
        // A path counts its closing NUL, an abstract name must not, because there each byte
        // counted belongs to the name. "/ab" adds 4 to the offset, "@ab" only 3.
        const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(name.size()) + (name.startsWith('@') ? 0 : 1));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0) << name.constData();
        qputenv("NOTIFY_SOCKET", name);
        EXPECT_TRUE(notifyServiceManager("READY=1\nSTATUS=Running"));
        char buf[64] = {};
        // 7 bytes, a line end and 14 more make 22: one datagram without a closing NUL.
        // MSG_DONTWAIT makes a missing one fail instead of hanging the test.
        EXPECT_EQ(::recv(fd, buf, sizeof buf, MSG_DONTWAIT), 22);
        EXPECT_STREQ(buf, "READY=1\nSTATUS=Running");
        ::close(fd);
    }
    // Without the variable there is nobody to notify, and the call reports false.
    qunsetenv("NOTIFY_SOCKET");
    EXPECT_FALSE(notifyServiceManager("READY=1"));
}
