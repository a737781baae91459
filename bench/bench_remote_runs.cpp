// Whole runs of the program against each local server kind, beside
// `rclone sync` (its defaults; on S3 with --fast-list, see below) and
// `lftp mirror` (FTP, FTPS, SFTP), on the same data and the same server.
// Ours is a stored profile (exact mirror one way) run as TallowmereDE
// /RUNX=<name> /S.
//
// Rows per server: upload into an empty remote folder, the same run with no
// change, a run after 1 % of the small files changed, a run after some files
// were deleted (deletions carried over), and a download into an empty local
// folder. Each result tree is checked against the source (names, content and,
// where the server keeps them, modification times); a wrong result prints so
// beside its figure instead of the ratio. Downloads from FTP servers are
// held to the minute, the precision of the "LIST" listings our client reads.
// The ratio is ours over the faster peer; a peer that fails is shown as
// such, one that loses the times still counts (marked so).
//
// Servers (--servers=a,b,...): proftpd, proftpd-ftps (explicit TLS), vsftpd,
// sftp (sshd), dav, davs (apache over http and https), s3 (the local S3
// server of scripts/setup-s3rver).
// Data: --small=N files of 0..16 KiB in nested folders (default 2000) and
// --big=N files of --big-mib=M MiB (default 5 of 64); --repeat=N rounds of
// every row on fresh folders, the median kept (default 1); --keep=1 keeps
// the work folder with the output of every run; --program=PATH runs another
// build of ours (or a wrapper that profiles it).
#include "base/KrutilsPaths.h"
#include "base/KrutilsSettings.h"
#include "bench/BenchSupport.h"
#include "bench/StoredRunProfile.h"
#include "platform/Locations.h"
#include "remote/Certificates.h"
#include "remote/TlsTrust.h"
#include "remote/s3/uS3Storage.h"
#include "remote/sftp/SshHostKeys.h"
#include "tests/remote/TestCertificates.h"
#include "tests/remote/ftp/FtpServers.h"
#include "tests/remote/sftp/SshServer.h"
#include "tests/remote/web/WebServers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace {

const QString S3Key = QStringLiteral("BENCHKEY");
const QString S3Secret = QStringLiteral("bench/secret");
const QString S3Bucket = QStringLiteral("testbucket");
// The source's times: whole seconds a few days back (a file older than half
// a year shows only its day in an FTP "LIST" listing).
const qint64 BaseTime = QDateTime::currentSecsSinceEpoch() / 86400 * 86400 - 3 * 86400 + 3600;

enum TTool { Ours, Rclone, Lftp, ToolCount };
const char* const ToolNames[ToolCount] = {"ours", "rclone", "lftp"};
enum TRow { Upload, NoChange, Changed, Deleted, Download, RowCount };
const char* const RowNames[RowCount] = {"upload", "no change", "1% changed", "delete", "download"};

// ---- the data ---------------------------------------------------------------

bool writeFile(const QString& Path, qint64 Size, unsigned Seed, qint64 MTime) {
    QDir().mkpath(QFileInfo(Path).path());
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    std::mt19937_64 rng(Seed);
    QByteArray block(int(std::min<qint64>(Size, 1 << 20)), Qt::Uninitialized);
    for (qint64 done = 0; done < Size;) {
        auto* w = reinterpret_cast<quint64*>(block.data());
        for (qsizetype i = 0; i < block.size() / 8; ++i)
            w[i] = rng();
        for (qsizetype i = block.size() / 8 * 8; i < block.size(); ++i)
            block[i] = char(rng());
        const qint64 n = std::min<qint64>(block.size(), Size - done);
        if (f.write(block.constData(), n) != n) return false;
        done += n;
    }
    f.close();
    const utimbuf t{MTime, MTime};
    return ::utime(QFile::encodeName(Path).constData(), &t) == 0;
}

QString smallName(long I) {
    return QStringLiteral("d%1/e%2/s%3.dat").arg(I % 10).arg(I / 10 % 10).arg(I);
}

bool makeSource(const QString& Dir, long Small, long Big, long BigMiB) {
    std::mt19937 sizes(1);
    for (long i = 0; i < Small; ++i)
        if (!writeFile(Dir + u'/' + smallName(i), sizes() % (16 * 1024 + 1), unsigned(i), BaseTime + i))
            return false;
    for (long i = 0; i < Big; ++i)
        if (!writeFile(Dir + QStringLiteral("/big/b%1.bin").arg(i), qint64(BigMiB) << 20,
                       unsigned(100000 + i), BaseTime + 100000 + i))
            return false;
    return true;
}

// 1 % of the small files get new content, one byte longer, edited now: later
// than the upload times of servers that keep their own.
bool changeSource(const QString& Dir, long Small) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (long i = 50; i < Small; i += 100) {
        const QString path = Dir + u'/' + smallName(i);
        if (!writeFile(path, QFileInfo(path).size() + 1, unsigned(500000 + i), now)) return false;
    }
    return true;
}

// 1 % of the small files and the first big file go.
bool deleteFromSource(const QString& Dir, long Small, long Big) {
    bool ok = true;
    for (long i = 75; i < Small; i += 100)
        ok = QFile::remove(Dir + u'/' + smallName(i)) && ok;
    if (Big > 0) ok = QFile::remove(Dir + QStringLiteral("/big/b0.bin")) && ok;
    return ok;
}

// ---- checking a result tree -----------------------------------------------

struct TEntry {
    qint64 Size = 0;
    QByteArray Hash;
    qint64 MTime = 0;
    bool operator==(const TEntry&) const = default;
};
using TTree = std::map<QString, TEntry>;

// Every file below Root by relative path; the local S3 server keeps an
// object as "<key>._S3rver_object" beside files of its own.
TTree readTree(const QString& Root, bool S3) {
    static const QString objectSuffix = QStringLiteral("._S3rver_object");
    TTree tree;
    QDirIterator it(Root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QByteArray block(1 << 20, Qt::Uninitialized);
    while (it.hasNext()) {
        const QString path = it.next();
        QString name = path.mid(Root.size() + 1);
        if (S3) {
            if (!name.endsWith(objectSuffix)) continue;
            name.chop(objectSuffix.size());
        }
        TEntry e;
        const QFileInfo info(path);
        e.Size = info.size();
        e.MTime = info.lastModified().toSecsSinceEpoch();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            QCryptographicHash h(QCryptographicHash::Md5);
            for (qint64 n; (n = f.read(block.data(), block.size())) > 0;)
                h.addData(QByteArrayView(block.constData(), n));
            e.Hash = h.result();
        }
        tree[name] = e;
    }
    return tree;
}

// Empty when Got holds what Want holds; else what differs. Times are
// compared in whole units of Precision seconds.
QString compareTrees(const TTree& Want, const TTree& Got, bool Times, qint64 Precision = 1) {
    long missing = 0, extra = 0, content = 0, times = 0;
    QString example;
    for (const auto& [name, want] : Want) {
        const auto at = Got.find(name);
        if (at == Got.end()) {
            ++missing;
            if (example.isEmpty()) example = QStringLiteral("missing ") + name;
        } else if (at->second.Size != want.Size || at->second.Hash != want.Hash) {
            ++content;
            if (example.isEmpty()) example = QStringLiteral("content ") + name;
        } else if (Times && at->second.MTime / Precision != want.MTime / Precision) {
            ++times;
            if (example.isEmpty())
                example =
                    QStringLiteral("time %1 (%2 for %3)").arg(name).arg(at->second.MTime).arg(want.MTime);
        }
    }
    for (const auto& [name, got] : Got)
        if (!Want.count(name)) {
            ++extra;
            if (example.isEmpty()) example = QStringLiteral("extra ") + name;
        }
    if (missing + extra + content + times == 0) return {};
    QStringList parts;
    if (missing) parts << QStringLiteral("%1 missing").arg(missing);
    if (extra) parts << QStringLiteral("%1 extra").arg(extra);
    if (content) parts << QStringLiteral("%1 differ").arg(content);
    if (times) parts << QStringLiteral("%1 times").arg(times);
    return parts.join(u',') + QStringLiteral(" (") + example + u')';
}

// ---- processes ----------------------------------------------------------------

// Seconds of one run of Program, its output in Log; -1 when it failed (the
// end of the log shown). Env: "NAME=value" sets, "NAME" removes.
double runLogged(const QString& Program, const QStringList& Args, const QString& Log,
                 const QStringList& Env = {}) {
    bench::shell(QStringLiteral("sync"));
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardOutputFile(Log);
    if (!Env.isEmpty()) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString& v : Env)
            if (v.contains(u'='))
                e.insert(v.section(u'=', 0, 0), v.section(u'=', 1));
            else
                e.remove(v);
        p.setProcessEnvironment(e);
    }
    QElapsedTimer t;
    t.start();
    p.start(Program, Args);
    const bool finished = p.waitForFinished(-1);
    const double s = bench::seconds(t);
    if (finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return s;
    QFile f(Log);
    f.open(QIODevice::ReadOnly);
    const QByteArray text = f.readAll();
    std::fprintf(stderr, "%s failed (exit %d), %s:\n%s\n", qPrintable(Program), p.exitCode(), qPrintable(Log),
                 text.right(600).constData());
    return -1;
}

QString obscured(const QString& Password) {
    QProcess p;
    p.start(QStringLiteral("rclone"), {QStringLiteral("obscure"), Password});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// ---- the S3 server --------------------------------------------------------------

struct TS3Server {
    QProcess Process;
    std::uint16_t Port = 0;
    QString Data;
    bool Start(const QString& Dir) {
        Data = Dir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("S3RVER_MODULES"), QStringLiteral(TMX_S3RVER_DIR "/node_modules"));
        Process.setProcessEnvironment(env);
        Process.start(QStringLiteral("node"), {QStringLiteral(TMX_S3_SERVER_SRC "/launch.js"), Dir,
                                               QStringLiteral("0"), S3Key, S3Secret});
        QByteArray out;
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && Process.state() != QProcess::NotRunning) {
            Process.waitForReadyRead(100);
            out += Process.readAllStandardOutput();
            if (const qsizetype at = out.indexOf("listening "); at >= 0 && out.indexOf('\n', at) > at) {
                const QByteArray line = out.mid(at, out.indexOf('\n', at) - at);
                Port = std::uint16_t(line.mid(line.lastIndexOf(':') + 1).toUInt());
                return Port != 0;
            }
        }
        std::fprintf(stderr, "s3rver did not start (run scripts/setup-s3rver): %s\n", out.constData());
        return false;
    }
    ~TS3Server() {
        Process.terminate();
        Process.waitForFinished(5000);
    }
};

// ---- server kinds -----------------------------------------------------------------

struct TKind {
    QString Name;
    bool Times = false; // the server keeps the times it is given
    // The precision of the times a download gets: FTP's "LIST" shows minutes.
    qint64 ListedPrecision = 1;
    TInternetProtocolSettings Settings;
    // Our profile's URL of a folder.
    std::function<QString(const QString&)> Url;
    // Where the server keeps a folder on this machine.
    std::function<QString(const QString&)> Local;
    // Makes a folder empty and writable for the server's login (S3: nothing).
    std::function<bool(const QString&)> Prepare;
    // rclone's "remote:path" of a folder.
    std::function<QString(const QString&)> RclonePath;
    QStringList RcloneFlags;
    // lftp's commands up to the open connection, and its path of a folder;
    // empty when lftp does not speak the protocol.
    QString LftpOpen;
    std::function<QString(const QString&)> LftpPath;
};

struct TServers {
    std::unique_ptr<ftptest::TProftpd> Proftpd;
    std::unique_ptr<ftptest::TVsftpd> Vsftpd;
    std::unique_ptr<sshtest::TSshServer> Sshd;
    std::unique_ptr<webtest::TApache> Apache;
    std::unique_ptr<TS3Server> S3;
};

bool chownTo(const QString& Path, const QString& Owner) {
    return bench::shell(QStringLiteral("chown -R '%1' '%2'").arg(Owner, Path));
}

bool freshFolder(const QString& Path, const QString& Owner) {
    QDir(Path).removeRecursively();
    return QDir().mkpath(Path) && (Owner.isEmpty() || chownTo(Path, Owner));
}

// An FTP server of the tests, reached passively with absolute paths.
TKind ftpKind(const QString& Name, int Port) {
    TKind k;
    k.Name = Name;
    k.Times = true;
    k.Settings.Protocol = TInternetProtocolSettings::FtpLibrary2;
    k.Settings.Port = Port;
    k.Settings.Passive = true;
    k.Settings.AbsolutePath = true;
    // These servers announce plain "MDTM" only, which the automatic mode
    // does not trust for setting times; their listings tell minutes.
    k.Settings.TimeStampMode = 1;
    k.ListedPrecision = 60;
    return k;
}

QString lftpFtp(bool Tls, const QString& User, const QString& Password, int Port) {
    QString s = QStringLiteral("set net:max-retries 1; set cmd:fail-exit yes; ");
    if (Tls)
        s += QStringLiteral(
                 "set ftp:ssl-force true; set ftp:ssl-protect-data true; set ftp:ssl-protect-list true; "
                 "set ssl:ca-file %1; ")
                 .arg(testcerts::Files().CaCert);
    else
        s += QStringLiteral("set ftp:ssl-allow false; ");
    return s + QStringLiteral("open -u '%1','%2' ftp://127.0.0.1:%3; ").arg(User, Password).arg(Port);
}

// Starts the servers the kinds need and describes each kind; writes the
// rclone configuration and our settings (trusted CA, client key, S3
// endpoint) into Ini.
bool startKinds(const QStringList& Names, const QString& Dir, const QString& Ini, TServers& S,
                std::vector<TKind>& Kinds) {
    QString error;
    QString rclone;
    const QString ca = testcerts::Files().CaCert;
    const auto wants = [&](const char* Name) { return Names.contains(QLatin1String(Name)); };
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(Ini);
    Krutils::WriteSetting(TlsTrust::TrustedCAFileKey, QFile::encodeName(ca), "Main");

    if (wants("proftpd") || wants("proftpd-ftps")) {
        S.Proftpd = std::make_unique<ftptest::TProftpd>();
        if (!S.Proftpd->Start(error)) {
            std::fprintf(stderr, "proftpd: %s\n", qPrintable(error));
            return false;
        }
        const auto* p = S.Proftpd.get();
        for (const bool tls : {false, true}) {
            const QString name = tls ? QStringLiteral("proftpd-ftps") : QStringLiteral("proftpd");
            if (!Names.contains(name)) continue;
            TKind k = ftpKind(name, p->Port);
            k.Settings.Security = tls ? TInternetProtocolSettings::SecurityExplicit : 0;
            k.Url = [](const QString& F) {
                return QStringLiteral("ftp://%1:%2@127.0.0.1/%3").arg(ftptest::User, ftptest::Password, F);
            };
            k.Local = [p](const QString& F) { return p->Path(F); };
            k.Prepare = [p](const QString& F) {
                return freshFolder(p->Path(F), QString::number(ftptest::TProftpd::FileOwner) + u':' +
                                                   QString::number(ftptest::TProftpd::FileOwner));
            };
            const QString remote = tls ? QStringLiteral("proftpds") : QStringLiteral("proftpd");
            k.RclonePath = [remote](const QString& F) { return remote + u':' + F; };
            rclone +=
                QStringLiteral("[%1]\ntype = ftp\nhost = 127.0.0.1\nport = %2\nuser = %3\npass = %4\n%5\n")
                    .arg(remote)
                    .arg(p->Port)
                    .arg(ftptest::User, obscured(ftptest::Password),
                         tls ? QStringLiteral("explicit_tls = true\nno_check_certificate = true\n")
                             : QString());
            k.LftpOpen = lftpFtp(tls, ftptest::User, ftptest::Password, p->Port);
            k.LftpPath = [](const QString& F) { return u'/' + F; };
            Kinds.push_back(k);
        }
    }
    if (wants("vsftpd")) {
        S.Vsftpd = std::make_unique<ftptest::TVsftpd>();
        if (!S.Vsftpd->Start(false, error)) {
            std::fprintf(stderr, "vsftpd: %s\n", qPrintable(error));
            return false;
        }
        const auto* v = S.Vsftpd.get();
        TKind k = ftpKind(QStringLiteral("vsftpd"), v->Port);
        k.Url = [v](const QString& F) {
            return QStringLiteral("ftp://%1:%2@127.0.0.1/%3").arg(v->Account, v->AccountPassword, F);
        };
        k.Local = [v](const QString& F) { return v->Root + u'/' + F; };
        k.Prepare = [v](const QString& F) { return freshFolder(v->Root + u'/' + F, v->Account + u':'); };
        k.RclonePath = [](const QString& F) { return QStringLiteral("vsftpd:") + F; };
        rclone +=
            QStringLiteral("[vsftpd]\ntype = ftp\nhost = 127.0.0.1\nport = %1\nuser = %2\npass = %3\n\n")
                .arg(v->Port)
                .arg(v->Account, obscured(v->AccountPassword));
        k.LftpOpen = lftpFtp(false, v->Account, v->AccountPassword, v->Port);
        k.LftpPath = [](const QString& F) { return u'/' + F; };
        Kinds.push_back(k);
    }
    if (wants("sftp")) {
        S.Sshd = std::make_unique<sshtest::TSshServer>();
        if (!S.Sshd->Start(sshtest::TSshServer::TKind::KeyOnly, error)) {
            std::fprintf(stderr, "sshd: %s\n", qPrintable(error));
            return false;
        }
        const auto* h = S.Sshd.get();
        platform::ensureDir(platform::configDir());
        const QString knownHosts = SshHostKeys::KnownHostsFile();
        {
            QFile f(knownHosts);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(sshtest::KnownHostsLine(*h).toUtf8());
        }
        Certificates::AddCertificate(ClientCertificates, "plain", h->KeyEd25519.toUtf8(),
                                     (h->KeyEd25519 + QStringLiteral(".pub")).toUtf8());
        TKind k;
        k.Name = QStringLiteral("sftp");
        k.Times = true;
        k.Settings.Protocol = TInternetProtocolSettings::Sftp;
        k.Settings.Port = h->Port;
        k.Settings.AbsolutePath = true;
        k.Settings.ClientCertificate = "plain";
        k.Settings.Options = TInternetProtocolSettings::OptionCertNoPassword;
        k.Url = [h](const QString& F) {
            return QStringLiteral("sftp://%1@127.0.0.1:%2%3/%4").arg(h->User).arg(h->Port).arg(h->Data, F);
        };
        k.Local = [h](const QString& F) { return h->Data + u'/' + F; };
        k.Prepare = [h](const QString& F) { return freshFolder(h->Data + u'/' + F, h->User); };
        k.RclonePath = [h](const QString& F) { return QStringLiteral("sftp:") + h->Data + u'/' + F; };
        rclone +=
            QStringLiteral("[sftp]\ntype = sftp\nhost = 127.0.0.1\nport = %1\nuser = %2\nkey_file = %3\n"
                           "known_hosts_file = %4\n\n")
                .arg(h->Port)
                .arg(h->User, h->KeyEd25519, knownHosts);
        k.LftpOpen = QStringLiteral("set net:max-retries 1; set cmd:fail-exit yes; "
                                    "set sftp:connect-program \"ssh -a -x -i %1 -o IdentitiesOnly=yes -o "
                                    "BatchMode=yes -o UserKnownHostsFile=%2 -o StrictHostKeyChecking=yes\"; "
                                    "open -u '%3', -p %4 sftp://127.0.0.1; ")
                         .arg(h->KeyEd25519, knownHosts, h->User)
                         .arg(h->Port);
        k.LftpPath = [h](const QString& F) { return h->Data + u'/' + F; };
        Kinds.push_back(k);
    }
    if (wants("dav") || wants("davs")) {
        S.Apache = std::make_unique<webtest::TApache>();
        if (!S.Apache->Start()) {
            std::fprintf(stderr, "apache: %s\n", qPrintable(S.Apache->Error));
            return false;
        }
        const auto* a = S.Apache.get();
        for (const bool tls : {false, true}) {
            const QString name = tls ? QStringLiteral("davs") : QStringLiteral("dav");
            if (!Names.contains(name)) continue;
            TKind k;
            k.Name = name;
            k.Settings.Protocol = TInternetProtocolSettings::WebDav1;
            k.Settings.AbsolutePath = true;
            const QString base = QStringLiteral("%1://127.0.0.1:%2/dav")
                                     .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
                                     .arg(tls ? a->TlsPort : a->Port);
            k.Url = [tls, a](const QString& F) {
                return QStringLiteral("%1://%2:%3@127.0.0.1:%4/dav/%5")
                    .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), ftptest::User,
                         ftptest::Password)
                    .arg(tls ? a->TlsPort : a->Port)
                    .arg(F);
            };
            k.Local = [a](const QString& F) { return a->DavData + u'/' + F; };
            k.Prepare = [a](const QString& F) {
                QString e;
                const QString path = a->DavData + u'/' + F;
                QDir(path).removeRecursively();
                return QDir().mkpath(path) && webtest::GiveTo(path, QStringLiteral("www-data"), e);
            };
            k.RclonePath = [name](const QString& F) { return name + u':' + F; };
            if (tls) k.RcloneFlags = QStringList{QStringLiteral("--ca-cert"), ca};
            rclone +=
                QStringLiteral("[%1]\ntype = webdav\nurl = %2\nvendor = other\nuser = %3\npass = %4\n\n")
                    .arg(name, base, ftptest::User, obscured(ftptest::Password));
            Kinds.push_back(k);
        }
    }
    if (wants("s3")) {
        S.S3 = std::make_unique<TS3Server>();
        if (!S.S3->Start(Dir + QStringLiteral("/s3data"))) return false;
        Krutils::WriteSetting(uS3Storage::EndpointKey,
                              QStringLiteral("127.0.0.1:%1").arg(S.S3->Port).toUtf8(), "Main");
        const auto* s3 = S.S3.get();
        TKind k;
        k.Name = QStringLiteral("s3");
        k.Settings.Protocol = TInternetProtocolSettings::AmazonS3;
        k.Url = [](const QString& F) {
            return QStringLiteral("s3://") + S3Key + u':' + S3Secret + Krutils::CredentialSeparator +
                   S3Bucket + u'/' + F;
        };
        k.Local = [s3](const QString& F) { return s3->Data + u'/' + S3Bucket + u'/' + F; };
        k.Prepare = [](const QString&) { return true; };
        k.RclonePath = [](const QString& F) { return QStringLiteral("s3:") + S3Bucket + u'/' + F; };
        // This server's listing with a delimiter leaves out folders that
        // hold only folders, so rclone's default walk, one folder at a
        // time, finds nothing below them: it lists the keys in one go.
        k.RcloneFlags = QStringList{QStringLiteral("--fast-list")};
        rclone +=
            QStringLiteral("[s3]\ntype = s3\nprovider = Other\naccess_key_id = %1\nsecret_access_key = %2\n"
                           "endpoint = http://127.0.0.1:%3\nforce_path_style = true\n\n")
                .arg(S3Key, S3Secret)
                .arg(s3->Port);
        Kinds.push_back(k);
    }
    Krutils::SettingsIniFile.reset();
    QFile f(Dir + QStringLiteral("/rclone.conf"));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(rclone.toUtf8()) >= 0;
}

// ---- a round of rows on one server -------------------------------------------------

struct TCell {
    std::vector<double> Seconds;
    QString Wrong; // names or content differ from the source
    QString Times; // only modification times differ
    bool Failed = false;
};
using TTable = std::array<std::array<TCell, ToolCount>, RowCount>;

struct TRound {
    const TKind& Kind;
    QString Work, Program, Ini, RcloneConf, Source;
    long Small = 0, Big = 0;
    int Round = 0;
    TTable& Table;

    QString folder(TTool T) const { return QStringLiteral("%1-r%2").arg(ToolNames[T]).arg(Round); }
    QString downloadTo(TTool T) const { return Work + u'/' + folder(T) + QStringLiteral("-down"); }
    QString log(TRow R, TTool T) const {
        return Work + QStringLiteral("/logs/%1-%2-%3.log").arg(Kind.Name).arg(int(R)).arg(folder(T));
    }
    QString profile(bool Down) const {
        return QStringLiteral("%1-%2-r%3")
            .arg(Kind.Name, Down ? QStringLiteral("down") : QStringLiteral("up"))
            .arg(Round);
    }

    double runOne(TRow R, TTool T) const {
        const bool down = R == Download;
        switch (T) {
        case Ours:
            return runLogged(Program,
                             {QStringLiteral("/RUNX=") + profile(down), QStringLiteral("/S"),
                              QStringLiteral("/INI=") + Ini},
                             log(R, T));
        case Rclone: {
            const QString remote = Kind.RclonePath(folder(T));
            return runLogged(QStringLiteral("rclone"),
                             QStringList{QStringLiteral("sync"), down ? remote : Source,
                                         down ? downloadTo(T) : remote, QStringLiteral("--config"),
                                         RcloneConf} +
                                 Kind.RcloneFlags,
                             // Its S3 client refuses a CA bundle named here
                             // for its own HTTP transport.
                             log(R, T), {QStringLiteral("AWS_CA_BUNDLE")});
        }
        case Lftp: {
            const QString remote = Kind.LftpPath(folder(T));
            const QString mirror =
                down ? QStringLiteral("mirror --delete '%1' '%2'").arg(remote, downloadTo(T))
                     : QStringLiteral("mirror -R --delete '%1' '%2'").arg(Source, remote);
            return runLogged(QStringLiteral("lftp"), {QStringLiteral("-c"), Kind.LftpOpen + mirror},
                             log(R, T));
        }
        default:
            return -1;
        }
    }

    bool hasTool(TTool T) const { return T != Lftp || !Kind.LftpOpen.isEmpty(); }

    void row(TRow R) {
        const TTree want = readTree(Source, false);
        // Each round starts with another tool, so that no one always finds
        // the caches as the one before left them.
        for (int i = 0; i < ToolCount; ++i) {
            const TTool tool = TTool((i + Round - 1) % ToolCount);
            if (!hasTool(tool)) continue;
            TCell& cell = Table[R][tool];
            if (cell.Failed) continue; // failed in an earlier round of this row
            const double s = runOne(R, tool);
            if (s < 0) {
                cell.Failed = true;
                continue;
            }
            cell.Seconds.push_back(s);
            const TTree got = R == Download
                                  ? readTree(downloadTo(tool), false)
                                  : readTree(Kind.Local(folder(tool)), Kind.Name == QLatin1String("s3"));
            const QString wrong = compareTrees(want, got, false);
            if (!wrong.isEmpty() && cell.Wrong.isEmpty()) cell.Wrong = wrong;
            const QString times = wrong.isEmpty() ? compareTrees(want, got, Kind.Times,
                                                                 R == Download ? Kind.ListedPrecision : 1)
                                                  : QString();
            if (!times.isEmpty() && cell.Times.isEmpty()) cell.Times = times;
        }
    }

    bool run() {
        if (!bench::shell(
                QStringLiteral("rm -rf '%1' && cp -a '%2' '%1'").arg(Source, Work + QStringLiteral("/orig"))))
            return false;
        for (int t = 0; t < ToolCount; ++t) {
            if (!Kind.Prepare(folder(TTool(t)))) return false;
            QDir(downloadTo(TTool(t))).removeRecursively();
            QDir().mkpath(downloadTo(TTool(t)));
        }
        if (!bench::storeRemoteProfile(Ini, profile(false).toUtf8(), Source, Kind.Url(folder(Ours)),
                                       Kind.Settings, false) ||
            !bench::storeRemoteProfile(Ini, profile(true).toUtf8(), downloadTo(Ours), Kind.Url(folder(Ours)),
                                       Kind.Settings, true))
            return false;
        row(Upload);
        row(NoChange);
        if (!changeSource(Source, Small)) return false;
        row(Changed);
        if (!deleteFromSource(Source, Small, Big)) return false;
        row(Deleted);
        row(Download);
        // The next round (or server) starts on fresh folders; these go.
        for (int t = 0; t < ToolCount; ++t) {
            QDir(Kind.Local(folder(TTool(t)))).removeRecursively();
            QDir(downloadTo(TTool(t))).removeRecursively();
        }
        return true;
    }
};

double medianOf(std::vector<double> V) {
    if (V.empty()) return -1;
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

// A peer that loses the times still counts, marked so; ours must keep them.
void printRows(const TKind& Kind, const TTable& Table, bool HasLftp) {
    for (int r = 0; r < RowCount; ++r) {
        QString line = QStringLiteral("%1 %2").arg(Kind.Name, -13).arg(QLatin1String(RowNames[r]), -11);
        double fastest = -1;
        QStringList notes;
        for (int t = 0; t < ToolCount; ++t) {
            if (t == Lftp && !HasLftp) continue;
            const TCell& c = Table[r][t];
            const double s = medianOf(c.Seconds);
            QString text;
            if (c.Failed)
                text = t == Ours ? QStringLiteral("failed") : QStringLiteral("peer failed");
            else if (!c.Wrong.isEmpty())
                text = QStringLiteral("%1s(wrong)").arg(s, 0, 'f', 2);
            else if (!c.Times.isEmpty())
                text = QStringLiteral("%1s(times lost)").arg(s, 0, 'f', 2);
            else
                text = QStringLiteral("%1s").arg(s, 0, 'f', 2);
            line += QStringLiteral(" %1=%2").arg(QLatin1String(ToolNames[t]), text);
            if (t != Ours && !c.Failed && c.Wrong.isEmpty() && s > 0 && (fastest < 0 || s < fastest))
                fastest = s;
            if (t != Ours && !c.Wrong.isEmpty())
                notes << QStringLiteral("    %1 result wrong: %2").arg(QLatin1String(ToolNames[t]), c.Wrong);
        }
        const TCell& ours = Table[r][Ours];
        const double o = medianOf(ours.Seconds);
        if (ours.Failed)
            line += QStringLiteral(" ours failed");
        else if (!ours.Wrong.isEmpty() || !ours.Times.isEmpty())
            line += QStringLiteral(" WRONG RESULT: ") + (ours.Wrong.isEmpty() ? ours.Times : ours.Wrong);
        else if (fastest <= 0)
            line += QStringLiteral(" no peer figure");
        else
            line += QStringLiteral(" ratio=%1").arg(o / fastest, 0, 'f', 2);
        std::printf("%s\n", qPrintable(line));
        for (const QString& n : notes)
            std::printf("%s\n", qPrintable(n));
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long small = bench::argValue(argc, argv, "--small", 2000);
    const long big = bench::argValue(argc, argv, "--big", 5);
    const long bigMiB = bench::argValue(argc, argv, "--big-mib", 64);
    const int repeat = int(std::max(1L, bench::argValue(argc, argv, "--repeat", 1)));
    const QStringList names = bench::textArg(argc, argv, "--servers",
                                             QStringLiteral("proftpd,vsftpd,proftpd-ftps,sftp,dav,davs,s3"))
                                  .split(u',', Qt::SkipEmptyParts);
    const QString program = bench::textArg(argc, argv, "--program", QStringLiteral(TMX_PROGRAM));
    QTemporaryDir tmp;
    if (!tmp.isValid()) return 1;
    const QString work = tmp.path();
    // --keep=1 leaves the folder with the logs of every run behind.
    if (bench::argValue(argc, argv, "--keep", 0) != 0) {
        tmp.setAutoRemove(false);
        std::fprintf(stderr, "work folder: %s\n", qPrintable(work));
    }
    // Our settings and the peers' own files stay in here.
    qputenv("TALLOWMERE_HOME", QFile::encodeName(work + QStringLiteral("/home")));
    qputenv("HOME", QFile::encodeName(work + QStringLiteral("/peers")));
    QDir().mkpath(work + QStringLiteral("/home"));
    QDir().mkpath(work + QStringLiteral("/peers"));
    QDir().mkpath(work + QStringLiteral("/logs"));
    // The servers that drop privileges must pass through to their folders.
    ::chmod(QFile::encodeName(work).constData(), 0755);

    std::fprintf(stderr, "making %ld small files and %ld of %ld MiB...\n", small, big, bigMiB);
    if (!makeSource(work + QStringLiteral("/orig"), small, big, bigMiB)) return 1;
    // The first server's rows would otherwise run while the kernel still
    // writes the fresh data back, and swing from round to round.
    ::sync();
    const QString ini = work + QStringLiteral("/settings.ini");
    TServers servers;
    std::vector<TKind> kinds;
    if (!startKinds(names, work, ini, servers, kinds)) return 1;
    std::printf("whole runs, %ld files of 0..16 KiB and %ld of %ld MiB; seconds (median of %d)\n", small, big,
                bigMiB, repeat);
    int status = 0;
    for (const QString& name : names)
        for (const TKind& kind : kinds) {
            if (kind.Name != name) continue;
            TTable table;
            for (int round = 1; round <= repeat; ++round) {
                TRound r{kind,
                         work,
                         program,
                         ini,
                         work + QStringLiteral("/rclone.conf"),
                         work + QStringLiteral("/src"),
                         small,
                         big,
                         round,
                         table};
                if (!r.run()) {
                    std::fprintf(stderr, "%s: could not set up round %d\n", qPrintable(kind.Name), round);
                    status = 1;
                    break;
                }
            }
            printRows(kind, table, !kind.LftpOpen.isEmpty());
            for (const auto& row : table)
                if (!row[Ours].Wrong.isEmpty() || !row[Ours].Times.isEmpty() || row[Ours].Failed) status = 1;
        }
    return status;
}
