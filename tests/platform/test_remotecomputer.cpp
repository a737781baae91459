// Another computer through the system's ssh client: names, quoting for the
// shell there, and real calls to this machine's own sshd with an account
// made for the test (tests/support/ssh-computer).
#include "platform/Accounts.h"
#include "platform/ErrorCodes.h"
#include "platform/Locations.h"
#include "platform/RemoteComputer.h"
#include "platform/Volumes.h"
#include "tests/support/Privileges.h"
#include "tests/support/SshComputer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace platform;

namespace {

// ---------------------------------------------------------------- names

TEST(RemoteComputerNames, ThisComputerIsOneDefinition) {
    const QString own = hostName();
    // With an empty name the rows built from it would test something else: own + ":22" would
    // shrink to ":22".
    ASSERT_FALSE(own.isEmpty());
    // Leading slashes or backslashes and the case of letters do not matter. The loopback address
    // counts as another computer, although it leads back here; that is what lets the tests below
    // reach this machine's own sshd through ssh.
    const struct {
        QString name;
        bool local;
    } cases[] = {
        {QString(), true},
        {QStringLiteral("."), true},
        {QStringLiteral("localhost"), true},
        {QStringLiteral("LocalHost"), true},
        {QStringLiteral("//localhost"), true},
        {QStringLiteral("\\\\localhost"), true},
        {own, true},
        {own.toUpper(), true},
        {QStringLiteral("\\\\") + own, true},
        // A user part or a port always means a login through ssh.
        {QStringLiteral("user@localhost"), false},
        {QStringLiteral("localhost:22"), false},
        {own + QStringLiteral(":22"), false},
        {QStringLiteral("root@") + own, false},
        {QStringLiteral("127.0.0.1"), false},
        {QStringLiteral("elsewhere"), false},
    };
    // Two functions answer the same question, and both are held to the same table so that they
    // cannot drift apart.
    for (const auto& c : cases) {
        EXPECT_EQ(isThisComputer(c.name), c.local) << c.name.toStdString();
        EXPECT_EQ(isLocalComputer(c.name), c.local) << c.name.toStdString();
    }
}

TEST(RemoteComputerNames, DestinationsTakenApart) {
    // An empty user and port 0 stand for "not given". Brackets separate an IPv6 address from its
    // port: "[::1]:22" is host ::1 with port 22, while a bare "::1" is a host as a whole and not a
    // host with port 1.
    const struct {
        QString name, host, user;
        int port;
    } good[] = {
        {QStringLiteral("host"), QStringLiteral("host"), QString(), 0},
        {QStringLiteral("alice@host.example"), QStringLiteral("host.example"), QStringLiteral("alice"), 0},
        {QStringLiteral("host:2222"), QStringLiteral("host"), QString(), 2222},
        {QStringLiteral("svc_1@127.0.0.1:65535"), QStringLiteral("127.0.0.1"), QStringLiteral("svc_1"),
         65535},
        {QStringLiteral("\\\\server"), QStringLiteral("server"), QString(), 0},
        {QStringLiteral("//u@server:1"), QStringLiteral("server"), QStringLiteral("u"), 1},
        {QStringLiteral("[::1]:22"), QStringLiteral("::1"), QString(), 22},
        {QStringLiteral("u@[fe80::1]"), QStringLiteral("fe80::1"), QStringLiteral("u"), 0},
        {QStringLiteral("::1"), QStringLiteral("::1"), QString(), 0},
    };
    for (const auto& c : good) {
        SshDestination d;
        QString message;
        ASSERT_TRUE(parseSshDestination(c.name, d, &message))
            << c.name.toStdString() << message.toStdString();
        EXPECT_EQ(d.host, c.host) << c.name.toStdString();
        EXPECT_EQ(d.user, c.user) << c.name.toStdString();
        EXPECT_EQ(d.port, c.port) << c.name.toStdString();
    }
    // A name that begins with a dash would be read by ssh as an option, so it is refused at the
    // front, behind leading backslashes, and in the user and host parts. Ports are bounded from
    // both sides: 0 and 65536 fail, while 1 and 65535 pass in the table above. The rest holds
    // blanks, quotes, shell characters and incomplete forms.
    const QString bad[] = {
        QString(),
        QStringLiteral("-oProxyCommand=touch /tmp/x"),
        QStringLiteral("\\\\-oProxyCommand=x"),
        QStringLiteral("-l"),
        QStringLiteral("-u@host"),
        QStringLiteral("u@-oProxyCommand=x"),
        QStringLiteral("host:0"),
        QStringLiteral("host:65536"),
        QStringLiteral("host:22x"),
        QStringLiteral("host:"),
        QStringLiteral("host:-22"),
        QStringLiteral("a b"),
        QStringLiteral("host;id"),
        QStringLiteral("host$(id)"),
        QStringLiteral("host`id`"),
        QStringLiteral("host\nid"),
        QStringLiteral("host\tx"),
        QStringLiteral("ho'st"),
        QStringLiteral("ho\"st"),
        QStringLiteral("u@"),
        QStringLiteral("@host"),
        QStringLiteral("a@b@host"),
        QStringLiteral("[::1"),
        QStringLiteral("[::1]x"),
        QStringLiteral("host/path"),
    };
    for (const QString& name : bad) {
        SshDestination d;
        QString message;
        // Reset for each row; otherwise the code left by the row before would satisfy the check
        // even if this call set none.
        setLastError(0);
        EXPECT_FALSE(parseSshDestination(name, d, &message)) << name.toStdString();
        EXPECT_EQ(lastError(), std::uint32_t(ERROR_INVALID_NAME)) << name.toStdString();
        // The messages are German text, and the tests look for single words in them. A reworded
        // message has to keep the word or change the test with it.
        EXPECT_TRUE(message.contains(QStringLiteral("ungültig"))) << message.toStdString();
    }
}

TEST(RemoteComputerNames, OptionsAndDashDashBeforeTheHost) {
    SshDestination d;
    ASSERT_TRUE(parseSshDestination(QStringLiteral("bob@host:2200"), d));
    const QStringList a = sshArguments(d, {QStringLiteral("-N")});
    // "--" ends the options for ssh, so what follows can only be the host. The size check allows
    // exactly one argument behind it, and the caller's own options have to come before it.
    const qsizetype dashes = a.indexOf(QStringLiteral("--"));
    ASSERT_GE(dashes, 0);
    EXPECT_EQ(a.size(), dashes + 2);
    EXPECT_EQ(a.last(), QStringLiteral("host"));
    EXPECT_LT(a.indexOf(QStringLiteral("-N")), dashes);
    const QString joined = a.join(u' ');
    for (const char* o :
         {"BatchMode=yes", "StrictHostKeyChecking=yes", "ExitOnForwardFailure=yes", "ConnectTimeout=",
          "ServerAliveInterval=", "ServerAliveCountMax=", "ControlMaster=auto", "ControlPersist="})
        EXPECT_TRUE(joined.contains(QLatin1String(o))) << o;
    EXPECT_TRUE(joined.contains(QStringLiteral("-p 2200")));
    EXPECT_TRUE(joined.contains(QStringLiteral("-l bob")));
    // One socket per destination in the private runtime folder.
    const QString path = a.filter(QStringLiteral("ControlPath=")).value(0).mid(12);
    // The value was cut out behind "ControlPath=", which is 12 characters long. Without such an
    // argument the path is empty and this check fails. ssh itself replaces %C with a hash of the
    // connection's details, which gives a separate socket per destination.
    EXPECT_TRUE(path.endsWith(QStringLiteral("/%C"))) << path.toStdString();
    EXPECT_TRUE(path.startsWith(runtimeDir())) << path.toStdString();
    // Without the three characters "/%C" the path is the folder itself. Qt keeps the group and
    // other bits in the two low hex digits, so the mask 0x0077 must leave nothing.
    EXPECT_EQ(QFile::permissions(path.chopped(3)) & 0x0077, QFileDevice::Permissions()) << path.toStdString();
}

// Words that a shell would split, expand or run.
const QStringList& hostileWords(const QString& marker) {
    // The list lives in the function and is filled anew by a call, so a reference kept from an
    // earlier call would change with it. Both callers take a copy.
    static QStringList words;
    // Words with a command in them would create the marker file if a shell evaluated them, so the
    // absence of that file is the proof that nothing ran. The others would change on the way
    // without doing harm: an empty word would vanish, "two words" would become two arguments, and
    // "*" or "~" would turn into file names.
    words = QStringList{
        QString(),
        QStringLiteral("two words"),
        QStringLiteral("it's"),
        QStringLiteral("\"double\""),
        QStringLiteral("x; touch ") + marker,
        QStringLiteral("$(touch ") + marker + u')',
        QStringLiteral("`touch ") + marker + u'`',
        QStringLiteral("x\ntouch ") + marker,
        QStringLiteral("x && touch ") + marker,
        QStringLiteral("| touch ") + marker,
        QStringLiteral("> ") + marker,
        QStringLiteral("'; touch ") + marker + QStringLiteral("; '"),
        QStringLiteral("-n"),
        QStringLiteral("--"),
        QStringLiteral("*"),
        QStringLiteral("~"),
        QStringLiteral("$HOME"),
        QStringLiteral("${PATH}"),
        QStringLiteral("a\\b"),
        QStringLiteral("=ls"),
        QStringLiteral("Ärger mit Öl"),
        QStringLiteral("tab\there"),
        QStringLiteral("#comment"),
    };
    return words;
}

TEST(RemoteComputerNames, QuotedWordsReachTheShellUnchanged) {
    // A single quote cannot stand inside single quotes: the quoting closes, adds an escaped quote
    // and opens again, so it's becomes 'it' followed by \' and 's'. An empty word needs its pair
    // of quotes, or the shell would drop it.
    EXPECT_EQ(shellQuote(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
    EXPECT_EQ(shellQuote(QString()), QStringLiteral("''"));
    // The process id keeps test runs at the same time from seeing each other's marker.
    const QString marker = QDir::tempPath() + QStringLiteral("/tmx-quote-marker-%1").arg(::getpid());
    QFile::remove(marker);
    const QStringList words = hostileWords(marker);
    // What ssh hands the other computer: one line for its shell.
    QProcess sh;
    // printf repeats its format for each argument, so every word comes back with a zero byte
    // behind it. That byte cannot occur in an argument, which makes the split below exact even for
    // words with line breaks.
    sh.start(QStringLiteral("/bin/sh"),
             {QStringLiteral("-c"),
              remoteCommandLine(QStringList{QStringLiteral("printf"), QStringLiteral("%s\\0")} + words)});
    ASSERT_TRUE(sh.waitForFinished(10000));
    EXPECT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
    QList<QByteArray> got = sh.readAllStandardOutput().split('\0');
    // The output ends with a zero byte, so the split yields one empty piece too many: "a\\0b\\0"
    // gives a, b and an empty one.
    got.removeLast();
    ASSERT_EQ(got.size(), words.size());
    for (qsizetype i = 0; i < words.size(); ++i)
        EXPECT_EQ(QString::fromUtf8(got[i]), words[i]) << i;
    EXPECT_FALSE(QFile::exists(marker));
}

// ---------------------------------------------------------------- a real computer

// The ssh client processes with an argument that is Text (or, not Whole,
// a remote command line that holds it).
QList<qint64> sshClientsWith(const QString& text, bool whole = false) {
    // Looks through /proc, where a process's cmdline holds its arguments with a zero byte after
    // each.
    QList<qint64> r;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        QFile f(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        // A process may end between the listing and this open; it is then passed over.
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> args = f.readAll().split('\0');
        // Matches "ssh" and "/usr/bin/ssh" but not "sshd". Processes with an empty command line,
        // such as kernel threads, fall out here as well.
        if (args.isEmpty() || !args[0].endsWith("ssh")) continue;
        // The closing zero byte leaves an empty last piece, so the last real argument is the one
        // before it. For ssh, host, cat the split has four pieces, and index 4 - 2 = 2 is cat.
        const QByteArray command = args.size() > 1 ? args[args.size() - 2] : QByteArray();
        if (whole ? args.contains(text.toUtf8()) : command.contains(text.toUtf8())) r << pid;
    }
    return r;
}

// One test server is started for the whole suite and shared through the static members, while
// ssh's lasting connections are closed before and after each test. A test may stop the server; the
// next SetUp starts it again.
class RemoteComputerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without root nothing is started and computer_ stays null. SetUp asks for root before it
        // looks at computer_.
        if (::geteuid() != 0) return;
        computer_ = new sshtest::TSshComputer;
        QString error;
        if (!computer_->Start(error)) {
            // The reason is kept because a failure to start is reported by the SetUp of each test,
            // not here.
            startError_ = error;
            delete computer_;
            computer_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        // Lasting connections are closed while the server object still exists; it is deleted after
        // that.
        closeRemoteConnections();
        delete computer_;
        computer_ = nullptr;
    }
    void SetUp() override {
        REQUIRE_ROOT();
        ASSERT_NE(computer_, nullptr) << startError_.toStdString();
        // RefusedPortAndStoppedServerGiveTheirMessage leaves the server stopped, so a test that
        // runs after it has to start it again.
        if (!computer_->Running()) {
            QString error;
            ASSERT_TRUE(computer_->Start(error)) << error.toStdString();
        }
        // Each test starts without a lasting connection.
        closeRemoteConnections();
        // The marker lies in the test account's home, which this process can see too, since the
        // other computer is this machine. Leftovers go first, so a marker found later was made by
        // the running test.
        marker_ = computer_->Home + QStringLiteral("/marker");
        QFile::remove(marker_);
    }
    void TearDown() override { closeRemoteConnections(); }

    // A copy of the test computer's ssh configuration with another
    // known-hosts file, used for this test only.
    void useKnownHosts(const QByteArray& lines) {
        const QString dir = computer_->Dir;
        QFile kh(dir + QStringLiteral("/other_known_hosts"));
        ASSERT_TRUE(kh.open(QIODevice::WriteOnly | QIODevice::Truncate));
        kh.write(lines);
        kh.close();
        QFile in(computer_->Config);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray config = in.readAll();
        // The file name is replaced by its full path, so the copy differs from the real
        // configuration in the known-hosts file alone.
        config.replace(QByteArray(dir.toUtf8() + "/known_hosts"), dir.toUtf8() + "/other_known_hosts");
        QFile out(dir + QStringLiteral("/other_config"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(config);
        out.close();
        // The environment belongs to the whole process and would carry over into later tests. A
        // test that calls this has to call restoreConfig() before it ends.
        qputenv("TMX_SSH_CONFIG", QFile::encodeName(out.fileName()));
    }
    void restoreConfig() { qputenv("TMX_SSH_CONFIG", QFile::encodeName(computer_->Config)); }

    static sshtest::TSshComputer* computer_;
    static QString startError_;
    QString marker_;
};

sshtest::TSshComputer* RemoteComputerTest::computer_ = nullptr;
QString RemoteComputerTest::startError_;

TEST_F(RemoteComputerTest, RunsAsTheAccountThereWithItsOwnSettings) {
    // error tells whether the call itself worked, exitCode what the program there returned. The
    // first is checked before the second, since an exit code means little without a call that got
    // through.
    RemoteResult r = runRemote(computer_->Dest, {QStringLiteral("id"), QStringLiteral("-un")});
    ASSERT_EQ(r.error, 0u) << r.message.toStdString();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(r.out).trimmed(), computer_->User);

    r = runRemote(computer_->Dest, {QStringLiteral("printenv"), QStringLiteral("TALLOWMERE_HOME")});
    EXPECT_EQ(QString::fromUtf8(r.out).trimmed(), computer_->Home);
    // "command -v" is built into the shell and is no program of its own, so it needs sh -c around
    // it.
    r = runRemote(computer_->Dest, {QStringLiteral("sh"), QStringLiteral("-c"),
                                    QStringLiteral("command -v BrindlewickService")});
    EXPECT_TRUE(QString::fromUtf8(r.out).trimmed().endsWith(QStringLiteral("/BrindlewickService")))
        << r.out.toStdString();

    // Exit codes and standard input come through as they are.
    r = runRemote(computer_->Dest,
                  {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("cat; exit 3")},
                  QByteArray("über\nthe line\n"));
    // A program that returns 3 is not a failed call: error stays 0 and the 3 arrives in exitCode.
    // cat comes to its end because the input is closed after the last byte; left open, the call
    // would run into its time limit.
    EXPECT_EQ(r.error, 0u) << r.message.toStdString();
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, QByteArray("über\nthe line\n"));
}

TEST_F(RemoteComputerTest, HostileArgumentsRunNothingThere) {
    const QStringList words = hostileWords(marker_);
    // Each word alone, and all in one call: printf gives them back one by
    // one, and nothing else runs (the marker is never made).
    for (const QString& w : words) {
        const RemoteResult r =
            runRemote(computer_->Dest, {QStringLiteral("printf"), QStringLiteral("%s\\0"), w});
        ASSERT_EQ(r.error, 0u) << r.message.toStdString();
        // The empty word has to come back too, as a single zero byte.
        EXPECT_EQ(r.out, w.toUtf8() + '\0') << w.toStdString();
    }
    const RemoteResult r =
        runRemote(computer_->Dest, QStringList{QStringLiteral("printf"), QStringLiteral("%s\\0")} + words);
    ASSERT_EQ(r.error, 0u) << r.message.toStdString();
    QList<QByteArray> got = r.out.split('\0');
    got.removeLast();
    ASSERT_EQ(got.size(), words.size());
    for (qsizetype i = 0; i < words.size(); ++i)
        EXPECT_EQ(QString::fromUtf8(got[i]), words[i]) << i;
    // A program name is quoted as well.
    const RemoteResult r2 = runRemote(computer_->Dest, {QStringLiteral("true; touch ") + marker_});
    // 127 is the shell's code for a command it cannot find: the whole text, blanks and semicolon
    // included, was looked up as one program name. Unquoted, true would have run and then touch,
    // with the marker as its trace.
    EXPECT_EQ(r2.exitCode, 127);
    EXPECT_FALSE(QFile::exists(marker_));
}

TEST_F(RemoteComputerTest, BadNamesAreRefusedBeforeSsh) {
    // The disallowed part stands in different places: as an option in front, behind the address,
    // in the port and after a complete destination. Most rows name the marker, so a command that
    // ran would show.
    const QString names[] = {
        QStringLiteral("-oProxyCommand=touch ") + marker_,
        QStringLiteral("-oProxyCommand=touch\t") + marker_,
        computer_->User + QStringLiteral("@127.0.0.1;touch ") + marker_,
        computer_->User + QStringLiteral("@127.0.0.1:$(touch ") + marker_ + u')',
        computer_->Dest + QStringLiteral(" -oProxyCommand=x"),
        QStringLiteral("-") + computer_->Dest,
    };
    for (const QString& name : names) {
        QElapsedTimer t;
        t.start();
        const RemoteResult r = runRemote(name, {QStringLiteral("touch"), marker_});
        EXPECT_EQ(r.error, std::uint32_t(ERROR_INVALID_NAME)) << name.toStdString();
        // The refused name appears in the message exactly as it was given, tab included.
        EXPECT_TRUE(r.message.contains(name)) << r.message.toStdString();
        // An answer within a second fits a refusal made from the name alone, without waiting for a
        // connection.
        EXPECT_LT(t.elapsed(), 1000);
        QString message;
        EXPECT_EQ(openRemoteStream(name, {QStringLiteral("touch"), marker_}, &message), -1);
        EXPECT_EQ(lastError(), std::uint32_t(ERROR_INVALID_NAME));
    }
    EXPECT_FALSE(QFile::exists(marker_));
}

TEST_F(RemoteComputerTest, UnknownOrChangedHostKeySaysHowToAcceptIt) {
    // With an empty known-hosts file the server's key is unknown, and strict checking makes ssh
    // refuse it instead of asking.
    useKnownHosts(QByteArray());
    QElapsedTimer t;
    t.start();
    RemoteResult r = runRemote(computer_->Dest, {QStringLiteral("touch"), marker_}, {}, 20000);
    // Less than the limit of 20000 ms passed to the call, so the refusal has to come from ssh and
    // not from the time running out.
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_EQ(r.error, std::uint32_t(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(r.message.contains(QStringLiteral("unbekannt"))) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(QStringLiteral("127.0.0.1"))) << r.message.toStdString();
    // The message carries the command that fetches the key, with the port filled in, ready to be
    // copied.
    EXPECT_TRUE(r.message.contains(QStringLiteral("ssh-keyscan -p %1 127.0.0.1").arg(computer_->Port)))
        << r.message.toStdString();
    QString message;
    EXPECT_EQ(openRemoteStream(computer_->Dest, {QStringLiteral("cat")}, &message), -1);
    // A stream has no result object and reports through the message pointer; both ways have to
    // give the same text for the same cause.
    EXPECT_EQ(message, r.message);

    // Another key under that name.
    QProcess keygen;
    const QString other = computer_->Dir + QStringLiteral("/other_host_key");
    // The empty argument after -N is the passphrase. Without it ssh-keygen would ask for one and
    // wait.
    keygen.start(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                  QString(), QStringLiteral("-f"), other});
    ASSERT_TRUE(keygen.waitForFinished(10000));
    QFile pub(other + QStringLiteral(".pub"));
    ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
    // A public key file holds type, key and comment, separated by blanks. The first two are what a
    // known-hosts line needs behind the host.
    const QByteArray key = pub.readAll().split(' ').mid(0, 2).join(' ');
    // A port other than 22 is written as "[address]:port" in known-hosts files. The same form has
    // to appear in the ssh-keygen -R command that the message offers, or it would not find the
    // entry.
    useKnownHosts(QStringLiteral("[127.0.0.1]:%1 ").arg(computer_->Port).toUtf8() + key + '\n');
    r = runRemote(computer_->Dest, {QStringLiteral("touch"), marker_}, {}, 20000);
    EXPECT_EQ(r.error, std::uint32_t(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(r.message.contains(QStringLiteral("geändert"))) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(QStringLiteral("ssh-keygen -R \"[127.0.0.1]:%1\"").arg(computer_->Port)))
        << r.message.toStdString();
    restoreConfig();
    EXPECT_FALSE(QFile::exists(marker_));
}

TEST_F(RemoteComputerTest, LoginWithoutKeyIsRefusedWithoutAsking) {
    // Another account there has no key of ours; batch mode asks nothing.
    const QString dest = QStringLiteral("nobody@127.0.0.1:%1").arg(computer_->Port);
    QElapsedTimer t;
    t.start();
    const RemoteResult r = runRemote(dest, {QStringLiteral("true")}, {}, 20000);
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_EQ(r.error, std::uint32_t(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(r.message.contains(QStringLiteral("Anmeldung"))) << r.message.toStdString();
}

TEST_F(RemoteComputerTest, RefusedPortAndStoppedServerGiveTheirMessage) {
    // Finds a port where nobody listens: binding to port 0 lets the kernel choose a free one,
    // getsockname tells which, and closing the socket leaves it without a listener. A connection
    // there is refused at once.
    const std::uint16_t port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);
        // The address holds the port in network byte order; the destination text needs the plain
        // number.
        return ntohs(a.sin_port);
    }();
    const QString closed = computer_->User + QStringLiteral("@127.0.0.1:%1").arg(port);
    QElapsedTimer t;
    t.start();
    RemoteResult r = runRemote(closed, {QStringLiteral("true")}, {}, 10000);
    // The refusal has to be recognised before the 10000 ms of the call are over, otherwise it
    // would be a timeout with another code.
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(r.error, std::uint32_t(ERROR_BAD_NETPATH));
    EXPECT_TRUE(r.message.contains(QStringLiteral("abgelehnt"))) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(closed)) << r.message.toStdString();

    // A lasting connection first, then the server goes away under it.
    r = runRemote(computer_->Dest, {QStringLiteral("true")});
    ASSERT_EQ(r.error, 0u) << r.message.toStdString();
    const QString dest = computer_->Dest;
    computer_->Stop();
    t.restart();
    r = runRemote(dest, {QStringLiteral("true")}, {}, 10000);
    EXPECT_LT(t.elapsed(), 10000);
    // Calls reuse the lasting connection, so a stale one must not hide that the server is gone:
    // the result is the same code as for the refused port.
    EXPECT_EQ(r.error, std::uint32_t(ERROR_BAD_NETPATH)) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(dest)) << r.message.toStdString();
}

TEST_F(RemoteComputerTest, SilentServerTimesOutAndItsSshEnds) {
    // Takes connections and never says a word.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Nobody calls accept. The kernel still completes connections into the queue, so ssh connects
    // and then waits for a greeting that does not come.
    ASSERT_EQ(::listen(fd, 8), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // The user name doubles as a mark: it is passed to ssh as an argument of its own, and the
    // search at the end looks for exactly that argument.
    const QString silent = QStringLiteral("someone@127.0.0.1:%1").arg(ntohs(a.sin_port));
    QElapsedTimer t;
    t.start();
    const RemoteResult r = runRemote(silent, {QStringLiteral("true")}, {}, 1500);
    // The call's limit is 1500 ms; the rest up to 6000 leaves room for ending the ssh process.
    EXPECT_LT(t.elapsed(), 6000);
    EXPECT_EQ(r.error, std::uint32_t(ERROR_TIMEOUT));
    EXPECT_TRUE(r.message.contains(silent)) << r.message.toStdString();
    // No ssh for it outlives the call.
    EXPECT_TRUE(sshClientsWith(QStringLiteral("someone"), true).isEmpty());
    ::close(fd);
}

// Any process, here or there, whose command line holds Text.
bool processWith(const QString& text) {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        entry.toLongLong(&number);
        // This process is left out, because its own command line may hold the text, for example in
        // a test filter.
        if (!number || entry == QString::number(::getpid())) continue;
        QFile f(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8())) return true;
    }
    return false;
}

TEST_F(RemoteComputerTest, AnswersPastTheirBoundEndTheCall) {
    // Streams without end (at a pace that stays harmless should the bound
    // ever fail), and answers right at the bound and just past it.
    const QString flood = QStringLiteral(": tmxflood; while :; do printf '%65536s' ''; sleep 0.01; done");
    // The leading ":" does nothing but carry a name into the command line, by which the process
    // can be found. printf pads an empty text to 65536 bytes, so 1 MiB takes 16 rounds and 16 MiB
    // takes 256. The name tmxerrflood does not contain tmxflood, so the searches inside the loop
    // do not meet this command while it is still blocked.
    const QString errFlood =
        QStringLiteral(": tmxerrflood; while :; do printf '%65536s' ''; sleep 0.01; done >&2");
    // The command there notices the end of its stream a moment later, when a write fails, so its
    // disappearance is waited for, up to ten seconds.
    const auto gone = [](const QString& Text) {
        QDeadlineTimer deadline(10000);
        while (processWith(Text) && !deadline.hasExpired())
            QThread::msleep(50);
        return !processWith(Text);
    };
    // bound is the number of bytes a call accepts, outSize what it hands back. An answer past the
    // bound is dropped as a whole: 1048576 bytes arrive complete, while 1048577 give an error and
    // an empty output, not a shortened one.
    struct Case {
        const char* what;
        QString computer;
        QString command;
        qint64 bound;
        std::uint32_t error;
        qsizetype outSize;
    } cases[] = {
        {"endless output", computer_->Dest, flood, kRemoteAnswerLimit, ERROR_INSUFFICIENT_BUFFER, 0},
        {"endless error output", computer_->Dest, errFlood, qint64(16) << 20, ERROR_INSUFFICIENT_BUFFER, 0},
        {"a bound of its own", computer_->Dest, flood, qint64(4) << 20, ERROR_INSUFFICIENT_BUFFER, 0},
        {"exactly the bound", computer_->Dest, QStringLiteral("head -c 1048576 /dev/zero"),
         kRemoteAnswerLimit, 0, 1 << 20},
        {"one byte more", computer_->Dest, QStringLiteral("head -c 1048577 /dev/zero"), kRemoteAnswerLimit,
         ERROR_INSUFFICIENT_BUFFER, 0},
        {"this computer", QStringLiteral("."), flood, kRemoteAnswerLimit, ERROR_INSUFFICIENT_BUFFER, 0},
    };
    for (const Case& c : cases) {
        const RemoteResult r = runRemote(c.computer, {QStringLiteral("sh"), QStringLiteral("-c"), c.command},
                                         {}, 20000, c.bound);
        EXPECT_EQ(r.error, c.error) << c.what << ": " << r.message.toStdString();
        EXPECT_EQ(r.out.size(), c.outSize) << c.what;
        // The remaining checks concern a call that was cut off; a successful row has no message
        // and no stream to end.
        if (c.error == 0) continue;
        // A call on this computer has no destination to name, so its message is recognised by the
        // program's name with the closing quote behind it.
        EXPECT_TRUE(
            r.message.contains(c.computer == QStringLiteral(".") ? QStringLiteral("sh\"") : c.computer))
            << c.what << ": " << r.message.toStdString();
        // No ssh of the call outlives it, and an output stream there ends
        // with it.
        EXPECT_TRUE(sshClientsWith(QStringLiteral("tmxflood")).isEmpty()) << c.what;
        EXPECT_TRUE(gone(QStringLiteral("tmxflood"))) << c.what;
    }
    // The lasting connection still serves. Error output there may stay
    // blocked until the connection ends, which ends it too.
    const RemoteResult after = runRemote(computer_->Dest, {QStringLiteral("true")});
    EXPECT_EQ(after.error, 0u) << after.message.toStdString();
    EXPECT_EQ(after.exitCode, 0);
    // Closing the lasting connection is what releases the blocked error stream, so the search for
    // it has to come after this.
    closeRemoteConnections();
    EXPECT_TRUE(gone(QStringLiteral("tmxerrflood")));
}

TEST_F(RemoteComputerTest, CallsShareOneLastingConnection) {
    // The server counts over the whole suite, so the test works with the difference. SetUp closed
    // the lasting connection, which makes the first call open exactly one.
    const int before = computer_->Connections();
    for (int i = 0; i < 4; ++i) {
        const RemoteResult r = runRemote(computer_->Dest, {QStringLiteral("true")});
        ASSERT_EQ(r.error, 0u) << r.message.toStdString();
    }
    EXPECT_EQ(computer_->Connections() - before, 1) << computer_->Log().toStdString();
    SshDestination d;
    ASSERT_TRUE(parseSshDestination(computer_->Dest, d));
    QProcess check;
    // "-O check" asks the process behind the control socket whether it is running and returns 0 if
    // so. It finds the socket because sshArguments gives the same path here as for the calls
    // themselves.
    check.start(sshProgram(), sshArguments(d, {QStringLiteral("-O"), QStringLiteral("check")}));
    ASSERT_TRUE(check.waitForFinished(10000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();

    // Once closed, the next call opens a new one.
    closeRemoteConnections();
    check.start(sshProgram(), sshArguments(d, {QStringLiteral("-O"), QStringLiteral("check")}));
    ASSERT_TRUE(check.waitForFinished(10000));
    EXPECT_NE(check.exitCode(), 0);
    ASSERT_EQ(runRemote(computer_->Dest, {QStringLiteral("true")}).error, 0u);
    // One connection for the four calls and one after the closing. The two checks talk to the
    // local socket and do not add to the count.
    EXPECT_EQ(computer_->Connections() - before, 2);
}

TEST_F(RemoteComputerTest, StreamCarriesBytesBothWaysAndEndsWithItsSocket) {
    QString message;
    // The result is a socket used for both directions: what is written goes to the command's
    // input, what it prints is read from the same descriptor. -1 means failure, with the reason in
    // message.
    const int fd = openRemoteStream(computer_->Dest, {QStringLiteral("cat")}, &message);
    ASSERT_GE(fd, 0) << message.toStdString();
    const QByteArray hello("hello there\n");
    ASSERT_EQ(::write(fd, hello.constData(), size_t(hello.size())), hello.size());
    QByteArray got;
    QElapsedTimer t;
    t.start();
    // The bytes may come back in several pieces, so reading goes on until the length is reached. A
    // poll of 500 ms without data just tries again, and ten seconds end the wait.
    while (got.size() < hello.size() && t.elapsed() < 10000) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 500) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, n);
    }
    EXPECT_EQ(got, hello);
    const QList<qint64> clients = sshClientsWith(QStringLiteral("cat"));
    // Shows that the search does find the client while the stream is open; without this an empty
    // result after the close would prove nothing.
    EXPECT_FALSE(clients.isEmpty());
    ::close(fd);
    // Its ssh ends with the socket (cat there sees the end of its input).
    t.restart();
    while (!sshClientsWith(QStringLiteral("cat")).isEmpty() && t.elapsed() < 10000)
        QThread::msleep(50);
    EXPECT_TRUE(sshClientsWith(QStringLiteral("cat")).isEmpty());

    // A command there that ends by itself ends the stream here.
    const int fd2 =
        openRemoteStream(computer_->Dest, {QStringLiteral("printf"), QStringLiteral("bye")}, &message);
    ASSERT_GE(fd2, 0) << message.toStdString();
    got.clear();
    t.restart();
    // Reads until the end of the stream, which read reports as 0. The text may arrive in parts, so
    // it is compared after the loop.
    for (;;) {
        pollfd p{fd2, POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 10000), 0) << "no end of stream";
        char buf[256];
        const ssize_t n = ::read(fd2, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, n);
    }
    EXPECT_EQ(got, QByteArray("bye"));
    ::close(fd2);
}

TEST_F(RemoteComputerTest, StreamWhoseCommandIgnoresItsEndIsKilled) {
    QString message;
    // An ignored signal stays ignored across exec, so sleep does not react to a hangup. Its input
    // comes from /dev/null, so it does not notice the closed stream either. Both gentle ways of
    // ending are thereby shut off.
    const int fd = openRemoteStream(computer_->Dest,
                                    {QStringLiteral("sh"), QStringLiteral("-c"),
                                     QStringLiteral("trap '' HUP; exec sleep 300 </dev/null")},
                                    &message);
    ASSERT_GE(fd, 0) << message.toStdString();
    // Gives the ssh client time to show up in /proc before it is looked for.
    QThread::msleep(300);
    ASSERT_FALSE(sshClientsWith(QStringLiteral("sleep")).isEmpty());
    ::close(fd);
    QElapsedTimer t;
    t.start();
    // sleep would run for 300 seconds, far beyond this wait of 15, so a client that disappears in
    // time was ended from here and did not simply finish.
    while (!sshClientsWith(QStringLiteral("sleep")).isEmpty() && t.elapsed() < 15000)
        QThread::msleep(100);
    EXPECT_TRUE(sshClientsWith(QStringLiteral("sleep")).isEmpty());
}

} // namespace
