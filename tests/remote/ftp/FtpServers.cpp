/*
 * Starts real and scripted FTP servers as child processes and reads back the commands they logged.
 * Each Start makes a temporary folder, picks free ports, writes the configuration where the server
 * needs one and passes the ports to the process helper. A failed launch is tried up to three times
 * with new ports, because another process can take a port between its choice and the server's
 * bind. The TLS configurations name the shared test certificates, so those are built first. A
 * command log is read by taking a mark, acting, and asking for what came after the mark.
 */
#include "tests/remote/ftp/FtpServers.h"

#include "tests/remote/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

namespace ftptest {

namespace {

// Mode is applied after the file is written and closed; without flags the permissions stay as
// created. False means that the file could not be opened.
bool writeFile(const QString& Path, const QByteArray& Text, QFile::Permissions Mode = {}) {
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(Text);
    f.close();
    if (Mode) f.setPermissions(Mode);
    return true;
}

// Output and errors come back as one text, ready for an error message. Ok needs a normal exit with
// code 0 within 60 seconds.
QString run(const QString& Program, const QStringList& Args, bool& Ok, const QByteArray& Input = {}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Program, Args);
    if (!Input.isEmpty()) p.write(Input);
    // The channel closes once Input is written. A program that reads stdin, such as chpasswd, then
    // sees the end of its input and can finish.
    p.closeWriteChannel();
    Ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAll());
}

// Gives a salted SHA-512 crypt hash for the password field of a passwd line. Without the trim, the
// line end printed by openssl would split that line in two.
QByteArray cryptPassword(const QString& Plain) {
    bool ok = false;
    return run(QStringLiteral("openssl"), {"passwd", "-6", Plain}, ok).trimmed().toUtf8();
}

// A link to a folder gets the new owner itself and is not entered, so the walk does not leave the
// tree or loop through links. Hidden entries are included.
void chownTree(const QString& Path, unsigned Uid, unsigned Gid) {
    ::chown(QFile::encodeName(Path).constData(), Uid, Gid);
    QDir d(Path);
    for (const QString& e : d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString p = Path + u'/' + e;
        if (QFileInfo(p).isDir() && !QFileInfo(p).isSymLink())
            chownTree(p, Uid, Gid);
        else
            ::lchown(QFile::encodeName(p).constData(), Uid, Gid);
    }
}

QString proftpdProgram() {
    for (const char* p : {"/usr/sbin/proftpd", "/usr/bin/proftpd"})
        if (QFileInfo::exists(QLatin1String(p))) return QLatin1String(p);
    return QString();
}

// What every proftpd here starts with: where it listens, its files in Dir,
// no lookups or delays, and TLS loaded.
QString proftpdHead(const QString& Name, std::uint16_t Port, const QString& Dir) {
    // Each arg call fills the lowest placeholder number left, so the calls must keep the order
    // name, port, folder. mod_tls is loaded here, ahead of the TLS directives that a caller
    // appends.
    return QStringLiteral(R"(ServerName "%1"
ServerType standalone
Port %2
DefaultAddress 127.0.0.1
SocketBindTight on
UseIPv6 off
PidFile %3/proftpd.pid
ScoreboardFile %3/proftpd.scoreboard
DelayTable %3/proftpd.delay
ControlsEngine off
ControlsSocket %3/proftpd.sock
SystemLog %3/proftpd.log
UseReverseDNS off
DelayEngine off
ModulePath /usr/lib/proftpd
LoadModule mod_tls.c
)")
        .arg(Name)
        .arg(Port)
        .arg(Dir);
}

// An empty result means failure, and Error is written in that case alone.
QString certsOrError(QString& Error) {
    const testcerts::TFiles& c = testcerts::Files();
    if (!c.Ok) Error = QStringLiteral("test certificates: ") + c.Error;
    return c.Ok ? c.Dir : QString();
}

} // namespace

QString CaFile() {
    return testcerts::Files().CaCert;
}

// ---- command logs ----------------------------------------------------------

std::int64_t TCommandLog::Mark() const {
    return QFileInfo(file_).size();
}

// Mark is a byte offset, so lines logged before it are not parsed again. A log that cannot be
// opened gives an empty list, the same as a log with no new commands.
QStringList TCommandLog::read(std::int64_t Mark) const {
    QFile f(file_);
    QStringList out;
    if (!f.open(QIODevice::ReadOnly) || !f.seek(Mark)) return out;
    // The greedy match runs to the quote at the end of the line, so a command that itself contains
    // quotes is kept whole. From a line ending in "CWD /a" in quotes, it captures CWD /a.
    static const QRegularExpression vsftpd(QStringLiteral("FTP command: Client \"[^\"]*\", \"(.*)\"$"));
    for (const QByteArray& raw : f.readAll().split('\n')) {
        QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty()) continue;
        if (format_ == TFormat::Proftpd) {
            line = line.section(u' ', 1).trimmed();
            // proftpd logs some commands twice, once with "_" in the verb.
            if (line.section(u' ', 0, 0).contains(u'_')) continue;
        } else if (format_ == TFormat::Vsftpd) {
            const QRegularExpressionMatch m = vsftpd.match(line);
            if (!m.hasMatch()) continue;
            line = m.captured(1);
        }
        out.append(line);
    }
    return out;
}

// Reads again from Mark every 20 ms until a line starts with Until. On timeout it returns the
// lines found so far, so a missing command shows up in the caller's check of the list and not as
// an error here. An empty Until gives a single read without waiting.
QStringList TCommandLog::Since(std::int64_t Mark, const QString& Until) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const QStringList lines = read(Mark);
        if (Until.isEmpty()) return lines;
        for (const QString& l : lines)
            if (l.startsWith(Until)) return lines;
        if (std::chrono::steady_clock::now() > deadline) return lines;
        QThread::msleep(20);
    }
}

// ---- proftpd ---------------------------------------------------------------

TProftpd::~TProftpd() {
    Stop();
}

// The process stops first because it keeps its logs and sockets in Dir. Setting
// TMX_KEEP_SERVER_DIRS leaves the folder on disk for a look at the logs; Dir is cleared either
// way, so a later Stop does not name the old folder again.
void TProftpd::Stop() {
    process_.Stop();
    if (qEnvironmentVariableIsEmpty("TMX_KEEP_SERVER_DIRS")) testsupport::RemoveServerDir(Dir);
    Dir.clear();
}

// A missing program or failed certificates end the call at once; only a failed launch is repeated.
// Each attempt begins with Stop, so starting again replaces a running server, and ports and paths
// read earlier no longer apply.
bool TProftpd::Start(QString& Error) {
    const QString program = proftpdProgram();
    if (program.isEmpty()) {
        Error = QStringLiteral("proftpd is not installed (package proftpd-basic)");
        return false;
    }
    const QString certs = certsOrError(Error);
    if (certs.isEmpty()) return false;
    const testcerts::TFiles& c = testcerts::Files();
    for (int attempt = 0; attempt < 3; ++attempt) {
        Stop();
        Dir = testsupport::MakeServerDir(QStringLiteral("tmx-proftpd"));
        Root = Dir + QStringLiteral("/data");
        QDir().mkpath(Root + QStringLiteral("/small"));
        // The owner must match the 2001:2001 in the passwd line below, since the user's session
        // works with those ids and has to write here.
        chownTree(Root, FileOwner, FileOwner);
        Port = testsupport::FreePort();
        ImplicitPort = testsupport::FreePort();
        DeflatePort = testsupport::FreePort();
        // The fields are name, hash, uid, gid, an empty comment, home and shell. The home is Root,
        // which DefaultRoot ~ turns into "/" for the client. /bin/false can log in because
        // RequireValidShell is off.
        writeFile(Dir + QStringLiteral("/passwd"),
                  User.toUtf8() + ':' + cryptPassword(Password) + ":2001:2001::" + Root.toUtf8() +
                      ":/bin/false\n",
                  QFile::ReadOwner | QFile::WriteOwner);
        writeFile(Dir + QStringLiteral("/group"), "tgroup:x:2001:\n", QFile::ReadOwner | QFile::WriteOwner);
        // The arg calls bind to the raw string before the + joins it to the head, so the numbering
        // starts again at %1 here. The Global block serves the main server and both virtual hosts,
        // and each host then sets what differs: DeflateEngine, for example, is off globally and on
        // for DeflatePort.
        const QString conf =
            proftpdHead(QStringLiteral("test"), Port, Dir) + QStringLiteral(R"(MaxInstances 100
LoadModule mod_deflate.c
LoadModule mod_site_misc.c
LogFormat commands "%a %r"
<Global>
  TransferLog %1/xfer.log
  ExtendedLog %1/commands.log ALL commands
  WtmpLog off
  User nobody
  Group nogroup
  Umask 022
  RequireValidShell off
  AuthPAM off
  AuthOrder mod_auth_file.c
  AuthUserFile %1/passwd
  AuthGroupFile %1/group
  DefaultRoot ~
  AllowOverwrite on
  AllowStoreRestart on
  AllowRetrieveRestart on
  TimesGMT off
  MaxLoginAttempts 100
  TLSEngine on
  TLSProtocol TLSv1.2 TLSv1.3
  TLSECCertificateFile %3
  TLSECCertificateKeyFile %4
  TLSVerifyClient off
  DeflateEngine off
  <Directory %5/small>
    MaxStoreFileSize 1000 B
  </Directory>
</Global>
TLSLog %1/tls.log
TLSRequired off
<VirtualHost 127.0.0.1>
  Port %2
  TLSLog %1/tls-implicit.log
  TLSRequired on
  TLSOptions UseImplicitSSL
</VirtualHost>
<VirtualHost 127.0.0.1>
  Port %6
  TLSLog %1/tls-deflate.log
  DeflateEngine on
  DeflateLog %1/deflate.log
</VirtualHost>
)")
                                                                 .arg(Dir)
                                                                 .arg(ImplicitPort)
                                                                 .arg(c.ServerCert, c.ServerKey, Root)
                                                                 .arg(DeflatePort);
        writeFile(Dir + QStringLiteral("/proftpd.conf"), conf.toUtf8());
        // Made anew for each attempt, because the log lies in that attempt's folder.
        Commands = TCommandLog(Dir + QStringLiteral("/commands.log"), TCommandLog::TFormat::Proftpd);
        // -n keeps proftpd from moving to the background, so process_ goes on holding the running
        // server.
        if (process_.Start(program, {"-n", "-c", Dir + QStringLiteral("/proftpd.conf")},
                           {Port, ImplicitPort, DeflatePort}, Dir + QStringLiteral("/stdout.log"), Error))
            return true;
    }
    return false;
}

// The parent folder must exist, or no file is made. The content depends on the position alone, so
// a transfer that resumes at a wrong offset shows up in a comparison.
void TProftpd::MakeFile(const QString& RelativePath, std::int64_t Size, bool Sparse) const {
    const QString path = Path(RelativePath);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    if (Sparse) {
        // Sets the length without writing data; the bytes read back as zeros.
        f.resize(Size);
    } else {
        QByteArray block(64 * 1024, 0);
        std::int64_t left = Size, n = 0;
        while (left > 0) {
            // Position 9 gives 279 % 251 = 28. The pattern repeats every 251 bytes, which does not
            // divide the block size, so blocks differ: the first starts with 0 and the second, at
            // position 65536, with 22.
            for (qsizetype i = 0; i < block.size(); ++i)
                block[i] = char((n + i) * 31 % 251);
            // Cuts the last block to size: 70000 bytes are written as 65536 and then 4464.
            const std::int64_t chunk = std::min<std::int64_t>(left, block.size());
            f.write(block.constData(), chunk);
            left -= chunk;
            n += chunk;
        }
    }
    f.close();
    ::chown(QFile::encodeName(path).constData(), FileOwner, FileOwner);
}

// ---- proftpd as a forward proxy -------------------------------------------

TProftpdProxy::~TProftpdProxy() {
    process_.Stop();
    if (qEnvironmentVariableIsEmpty("TMX_KEEP_SERVER_DIRS")) testsupport::RemoveServerDir(Dir);
}

// An empty text can mean that the log could not be opened as well as that nothing was logged.
QString TProftpdProxy::Log() const {
    QFile f(Dir + QStringLiteral("/proxy.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool TProftpdProxy::Start(QString& Error) {
    const QString program = proftpdProgram();
    if (program.isEmpty()) {
        Error = QStringLiteral("proftpd is not installed (package proftpd-basic)");
        return false;
    }
    // Checked ahead of the launch so that a missing module gets its own message naming the
    // package.
    if (!QFileInfo::exists(QStringLiteral("/usr/lib/proftpd/mod_proxy.so"))) {
        Error = QStringLiteral("mod_proxy is not installed (package proftpd-mod-proxy)");
        return false;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        process_.Stop();
        testsupport::RemoveServerDir(Dir);
        Dir = testsupport::MakeServerDir(QStringLiteral("tmx-ftpproxy"));
        // Sessions run as nobody and not as the account that makes this folder, so the mode set
        // below opens it to all users.
        QDir().mkpath(Dir + QStringLiteral("/tables"));
        ::chmod(QFile::encodeName(Dir + QStringLiteral("/tables")).constData(), 0777);
        Port = testsupport::FreePort();
        const QString conf = proftpdHead(QStringLiteral("proxy"), Port, Dir) + QStringLiteral(R"(WtmpLog off
TransferLog none
User nobody
Group nogroup
LoadModule mod_proxy.c
<Class loopback>
  From 127.0.0.0/8
  ProxyForwardEnabled on
</Class>
ProxyEngine on
ProxyLog %1/proxy.log
ProxyTables %1/tables
ProxyRole forward
ProxyForwardMethod user@host
ProxyForwardTo ^127\.0\.0\.1:
ProxyTLSCACertificateFile %2
)")
                                                                                   .arg(Dir, CaFile());
        writeFile(Dir + QStringLiteral("/proftpd.conf"), conf.toUtf8());
        if (process_.Start(program, {"-n", "-c", Dir + QStringLiteral("/proftpd.conf")}, {Port},
                           Dir + QStringLiteral("/stdout.log"), Error))
            return true;
    }
    return false;
}

// ---- the scripted servers --------------------------------------------------

TFakeServers::~TFakeServers() {
    process_.Stop();
    testsupport::RemoveServerDir(Dir);
}

// The path must match the log folder that Start passes to the script. The returned object reads
// the file when asked, so it can be taken before the first command.
TCommandLog TFakeServers::Commands(const QString& Name) const {
    return TCommandLog(Dir + QStringLiteral("/logs/") + Name + QStringLiteral(".log"),
                       TCommandLog::TFormat::Plain);
}

// The script gets the data folder, the log folder and then one name=port argument per server, such
// as "a=40001". One process serves all names, so a failure means new ports for all of them.
bool TFakeServers::Start(const QStringList& Names, QString& Error) {
    const QString python = QStringLiteral("/usr/bin/python3");
    const QString script = QStringLiteral(TMX_FTP_TEST_DIR "/fake_ftp_servers.py");
    for (int attempt = 0; attempt < 3; ++attempt) {
        process_.Stop();
        testsupport::RemoveServerDir(Dir);
        Dir = testsupport::MakeServerDir(QStringLiteral("tmx-fakeftp"));
        Root = Dir + QStringLiteral("/data");
        QDir().mkpath(Root);
        QDir().mkpath(Dir + QStringLiteral("/logs"));
        // Clearing keeps PortOf from returning a port of an earlier attempt or of a name no longer
        // asked for; for an unknown name it throws.
        ports_.clear();
        QStringList args{script, Root, Dir + QStringLiteral("/logs")};
        QList<std::uint16_t> ports;
        for (const QString& n : Names) {
            const std::uint16_t p = testsupport::FreePort();
            ports_[n] = p;
            ports.append(p);
            args.append(n + u'=' + QString::number(p));
        }
        if (process_.Start(python, args, ports, Dir + QStringLiteral("/stdout.log"), Error)) return true;
    }
    return false;
}

// ---- vsftpd ----------------------------------------------------------------

TVsftpd::~TVsftpd() {
    Stop();
}

// The server stops before the account goes, since userdel refuses an account that still has
// running processes. accountMade_ limits the removal to an account that Start created, and a
// second call skips it.
void TVsftpd::Stop() {
    process_.Stop();
    if (accountMade_) {
        bool ok = false;
        run(QStringLiteral("userdel"), {Account}, ok);
        accountMade_ = false;
    }
    testsupport::RemoveServerDir(Dir);
    Dir.clear();
}

// TMX_VSFTPD wins over the installed program, which wins over the unpacked one. The folder and the
// account are made once and kept through the three attempts, while the port and the configuration
// are new each time.
bool TVsftpd::Start(bool RequireCert, QString& Error) {
    QString program = qEnvironmentVariable("TMX_VSFTPD");
    for (const QString& p :
         {QStringLiteral("/usr/sbin/vsftpd"), QStringLiteral(TMX_SERVERS_DIR "/vsftpd/usr/sbin/vsftpd")})
        if (program.isEmpty() && QFileInfo::exists(p)) program = p;
    if (program.isEmpty()) {
        Error = QStringLiteral("vsftpd is not unpacked (scripts/common.sh, tmx_unpack_vsftpd)");
        return false;
    }
    const QString certs = certsOrError(Error);
    if (certs.isEmpty()) return false;
    const testcerts::TFiles& c = testcerts::Files();
    Stop();
    Dir = testsupport::MakeServerDir(QStringLiteral("tmx-vsftpd"));
    Root = Dir + QStringLiteral("/data");
    for (const char* sub : {"/data", "/empty", "/home"})
        QDir().mkpath(Dir + QLatin1String(sub));
    // The process id lets test processes that run side by side use different accounts: process
    // 4321 gets tmxftp4321.
    Account = QStringLiteral("tmxftp%1").arg(::getpid());
    AccountPassword = QStringLiteral("Ftp-Pass-1");
    bool ok = false;
    // Clears an account left by an earlier process with the same id. It usually fails because
    // there is none, and the useradd call overwrites ok.
    run(QStringLiteral("userdel"), {Account}, ok);
    const QString out =
        run(QStringLiteral("useradd"),
            {"--home-dir", Dir + QStringLiteral("/home"), "--shell", "/bin/bash", Account}, ok);
    if (!ok) {
        Error = QStringLiteral("useradd: ") + out;
        return false;
    }
    // Set before the password step, so that Stop also removes the account when chpasswd fails.
    accountMade_ = true;
    run(QStringLiteral("chpasswd"), {}, ok, (Account + u':' + AccountPassword + u'\n').toUtf8());
    if (!ok) {
        Error = QStringLiteral("chpasswd failed");
        return false;
    }
    bool okOwner = false;
    // The colon without a group name selects the account's login group. Sessions run as this
    // account, so it must own local_root to store files there.
    run(QStringLiteral("chown"), {Account + u':', Root, Dir + QStringLiteral("/home")}, okOwner);
    for (int attempt = 0; attempt < 3; ++attempt) {
        Port = testsupport::FreePort();
        // background=NO keeps the server as the child that process_ holds. log_ftp_protocol
        // together with dual_log_enable puts the commands into vsftpd.log, the file that Commands
        // reads. The two force_local settings let sessions without TLS in as well.
        QString conf = QStringLiteral(R"(listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=%1
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
local_root=%2
chroot_local_user=YES
allow_writeable_chroot=YES
pam_service_name=other
secure_chroot_dir=%3/empty
seccomp_sandbox=NO
pasv_enable=YES
pasv_address=127.0.0.1
connect_from_port_20=NO
use_localtime=NO
xferlog_enable=YES
vsftpd_log_file=%3/vsftpd.log
xferlog_file=%3/xfer.log
dual_log_enable=YES
log_ftp_protocol=YES
mdtm_write=YES
ssl_enable=YES
rsa_cert_file=%4
rsa_private_key_file=%5
ssl_ciphers=HIGH
ssl_tlsv1=NO
ssl_sslv2=NO
ssl_sslv3=NO
allow_anon_ssl=NO
force_local_logins_ssl=NO
force_local_data_ssl=NO
require_ssl_reuse=YES
)")
                           .arg(Port)
                           .arg(Root, Dir, c.ServerCert, c.ServerKey);
        if (RequireCert)
            conf += QStringLiteral("require_cert=YES\nvalidate_cert=YES\nca_certs_file=%1\n").arg(c.CaCert);
        // Comes last, so a setting given here takes effect over the same one above.
        conf += ExtraConfig;
        writeFile(Dir + QStringLiteral("/vsftpd.conf"), conf.toUtf8());
        Commands = TCommandLog(Dir + QStringLiteral("/vsftpd.log"), TCommandLog::TFormat::Vsftpd);
        // A connection to check the port would be a session that a
        // max_per_ip limit counts until vsftpd has accepted and reaped it.
        process_.ListenCheckOnly = true;
        if (process_.Start(program, {Dir + QStringLiteral("/vsftpd.conf")}, {Port},
                           Dir + QStringLiteral("/stdout.log"), Error))
            return true;
    }
    return false;
}

} // namespace ftptest
