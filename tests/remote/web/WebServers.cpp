/*
 * Runs web servers and a proxy as child processes on loopback ports for the WebDAV and HTTP tests,
 * and reads back what they logged. A server's Start() makes its folder under the test home,
 * prepares its files or arguments and passes the program to TServer::Start, which polls the ports
 * until they accept connections; the scripted fake picks its own port and reports it through a
 * file. Ports, folders and Error stay in the struct for the tests to read. For apache2 and nginx,
 * a TAccessLog then cuts the log into the lines written between two calls.
 */
#include "tests/remote/web/WebServers.h"

#include "base/KrutilsSettings.h"
#include "platform/Fs.h"
#include "remote/TlsTrust.h"
#include "tests/remote/TestCertificates.h"
#include "tests/support/TestHome.h"

#include <QCryptographicHash>
#include <QFile>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace webtest {

namespace {

// A completed connect proves that something listens on the port; no data is sent. Every failure, a
// missing socket included, counts as "not yet", which suits the callers that poll.
bool portAccepts(int Port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(Port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Nothing here empties the folder, so files of an earlier start can still lie in it. Callers
// truncate or remove the ones that would mislead them.
QString folder(const QString& Name) {
    const QString d = testsupport::testHome() + u'/' + Name;
    platform::forceDirectories(d);
    return d;
}

// A file that cannot be opened reads as empty, so callers can poll for one that does not exist
// yet.
QByteArray fileText(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sends one request without setting any credentials. An empty Body leaves HasBody at its default,
// so a POST that must carry a body has to pass some bytes, as Reset() does with "{}".
THttpResponse plainRequest(const QByteArray& Method, const QByteArray& Url, const QByteArray& Body = {}) {
    THttpClient c;
    THttpRequest q;
    q.Method = Method;
    q.Url = Url;
    if (!Body.isEmpty()) {
        q.Bytes = Body;
        q.HasBody = true;
    }
    return c.Perform(q);
}

} // namespace

// Binding to port 0 lets the system choose a free port, and getsockname tells which one it took.
// The socket is closed before the return so that the server can bind the number itself. The result
// is 0 when bind or getsockname fails.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool Run(const QString& Program, const QStringList& Args, QString& Error) {
    QProcess p;
    p.start(Program, Args);
    // waitForFinished is false both for a program that could not start and for one still running
    // after 60 seconds. The exit status is checked before the code because the code means nothing
    // after a crash.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        Error = Program + u' ' + Args.join(u' ') + QStringLiteral(": ") +
                QString::fromUtf8(p.readAllStandardError()) + QString::fromUtf8(p.readAllStandardOutput());
        return false;
    }
    return true;
}

bool WriteFile(const QString& Path, const QByteArray& Data) {
    // Makes the parent folder first. Path must contain a slash: without one, left(-1) returns the
    // whole name, and a folder would be made in place of the file.
    platform::forceDirectories(Path.left(Path.lastIndexOf(u'/')));
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Data) == Data.size();
}

// The home folder gets mode 0755, since a server running as another user must pass through it to
// reach its own folder. The colon after User makes chown set the group too, to that user's login
// group. Changing the owner needs root.
bool GiveTo(const QString& Folder, const QString& User, QString& Error) {
    QFile::setPermissions(testsupport::testHome(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                       QFile::ExeOther);
    return Run(QStringLiteral("chown"), {QStringLiteral("-R"), User + u':', Folder}, Error);
}

// ---- server processes ----

TServer::~TServer() {
    Stop();
}

bool TServer::Start(const QString& Program, const QStringList& Args, const QList<int>& Ports,
                    const QStringList& ExtraEnvironment) {
    process_ = std::make_unique<QProcess>();
    // The program's error output goes straight to that of the test process, so it never appears in
    // Error; apache2 and nginx add their error log for that reason. Standard output is dropped.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setStandardOutputFile(QProcess::nullDevice());
    // setEnvironment replaces the whole environment, so the list starts from the inherited one and
    // only then takes the extra entries.
    QStringList env = QProcess::systemEnvironment();
    env += ExtraEnvironment;
    process_->setEnvironment(env);
    process_->start(Program, Args);
    if (!process_->waitForStarted(10000)) {
        Error = Program + QStringLiteral(": ") + process_->errorString();
        return false;
    }
    // Up to 1000 rounds with a pause of 10 ms, so roughly ten seconds. An empty Ports succeeds in
    // the first round, because nothing sets all to false; TFakeWeb relies on this.
    for (int i = 0; i < 1000; ++i) {
        bool all = true;
        for (const int p : Ports)
            all = all && portAccepts(p);
        if (all) return true;
        // A program that has already exited, for example over a bad configuration, ends the wait
        // at once.
        if (process_->state() != QProcess::Running) break;
        QThread::msleep(10);
    }
    Error = Program + QStringLiteral(" did not start listening");
    Stop();
    return false;
}

// May be called again after a stop or a failed start, since process_ is null then. The program
// gets SIGTERM and ten seconds to end, then SIGKILL. Resetting process_ comes last, so the child
// has been waited for before its QProcess goes.
void TServer::Stop() {
    if (!process_) return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(10000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    process_.reset();
}

QList<QByteArray> TAccessLog::Since() {
    // The growing number makes the marker unique, so the marker of an earlier call cannot end this
    // wait.
    const QByteArray marker = "/__marker-" + QByteArray::number(++marker_);
    // Only the log line matters, not the answer, so a request that throws is ignored.
    try {
        plainRequest("GET", base_ + marker);
    } catch (...) {
    }
    QByteArray text;
    // Waits about five seconds at most for the marker, looking only behind offset_. If it never
    // shows, the call goes on with what the log holds.
    for (int i = 0; i < 500; ++i) {
        text = fileText(path_);
        if (text.indexOf(marker, offset_) >= 0) break;
        QThread::msleep(10);
    }
    // A server writes its log line after the answer, maybe on another
    // thread than the marker's: give the lines of earlier requests a moment.
    QThread::msleep(100);
    text = fileText(path_);
    // Cuts after the last newline, so a half-written line is left for the next call. With offset_
    // 0 and the text "A\nB\nC", the last newline is at 3 and end is 4: A and B are returned, and C
    // follows once it is complete. A text without a newline gives end 0.
    const qsizetype end = text.lastIndexOf('\n') + 1;
    QList<QByteArray> lines;
    for (const QByteArray& l : text.mid(offset_, end - offset_).split('\n'))
        if (!l.trimmed().isEmpty() && !l.contains("/__marker-")) lines << l.trimmed();
    offset_ = end;
    return lines;
}

bool TrustTestCa(QString& Error) {
    const auto& certs = testcerts::Files();
    if (!certs.Ok) {
        Error = certs.Error;
        return false;
    }
    // Written only when the certificates were made, so a failure leaves the setting as it was.
    Krutils::WriteSetting(TlsTrust::TrustedCAFileKey, QFile::encodeName(certs.CaCert), "Main");
    return true;
}

// ---- apache2 ----

bool TApache::Start() {
    const auto& certs = testcerts::Files();
    if (!certs.Ok) {
        Error = certs.Error;
        return false;
    }
    Dir = folder(QStringLiteral("apache"));
    DavData = Dir + QStringLiteral("/data");
    IndexData = Dir + QStringLiteral("/index");
    // data and digest are the two WebDAV folders, index holds the files to list, run the pid file
    // and the lock database. www is the document root and stays empty here.
    for (const char* sub : {"data", "digest", "index", "run", "logs", "www"})
        platform::forceDirectories(Dir + u'/' + QLatin1String(sub));
    Port = FreePort();
    TlsPort = FreePort();
    // -c creates the file anew, -b takes the password from the arguments and -B selects bcrypt.
    // The cost of 5 is low, which keeps the password check on the requests quick.
    if (!Run(QStringLiteral("htpasswd"),
             {QStringLiteral("-cbB"), QStringLiteral("-C"), QStringLiteral("5"),
              Dir + QStringLiteral("/htpasswd"), QStringLiteral("tuser"), QStringLiteral("tpass")},
             Error))
        return false;
    // Digest authentication stores the MD5 of user:realm:password. The realm must be the same
    // here, in the htdigest line below and in AuthName of the configuration; if one differs,
    // logins at /digest fail.
    const QByteArray ha1 =
        QCryptographicHash::hash("tuser:digestrealm:tpass", QCryptographicHash::Md5).toHex();
    WriteFile(Dir + QStringLiteral("/htdigest"), "tuser:digestrealm:" + ha1 + '\n');
    const QByteArray d = Dir.toUtf8();
    const QByteArray p = QByteArray::number(Port), ps = QByteArray::number(TlsPort);
    QByteArray conf = "ServerRoot \"" + d + "\"\nServerName 127.0.0.1\nListen 127.0.0.1:" + p +
                      "\nListen 127.0.0.1:" + ps + " https\nPidFile " + d +
                      "/run/httpd.pid\nDefaultRuntimeDir " + d + "/run\nErrorLog " + d +
                      "/logs/error.log\nLogLevel warn\nUser www-data\nGroup www-data\n";
    // One name yields both the module and its file: dav_fs becomes dav_fs_module from
    // mod_dav_fs.so.
    for (const char* m :
         {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic", "auth_digest",
          "alias", "dir", "mime", "dav", "dav_fs", "socache_shmcb", "ssl", "autoindex"})
        conf += "LoadModule " + QByteArray(m) + "_module /usr/lib/apache2/modules/mod_" + m + ".so\n";
    // The log holds the request line and the final status, such as "GET /dav/ HTTP/1.1 200".
    // Access is denied for the whole file system first and then opened folder by folder.
    // LimitXMLRequestBody 0 lifts the limit on XML bodies. /moved redirects to /dav on the plain
    // port, so a client has to follow it to reach the data.
    conf += "TypesConfig /etc/mime.types\nLogFormat \"%r %>s\" short\nCustomLog " + d +
            "/logs/access.log short\nDocumentRoot " + d + "/www\nDAVLockDB " + d +
            "/run/davlock\nLimitXMLRequestBody 0\n"
            "<Directory />\n  Require all denied\n  AllowOverride None\n</Directory>\n"
            "<Directory " +
            d +
            "/www>\n  Require all granted\n</Directory>\n"
            "Alias /dav " +
            d + "/data\n<Directory " + d +
            "/data>\n  Dav On\n  AuthType Basic\n"
            "  AuthName \"test\"\n  AuthBasicProvider file\n  AuthUserFile " +
            d +
            "/htpasswd\n"
            "  Require valid-user\n  DirectoryIndex disabled\n</Directory>\n"
            "Alias /digest " +
            d + "/digest\n<Directory " + d +
            "/digest>\n  Dav On\n  AuthType Digest\n"
            "  AuthName \"digestrealm\"\n  AuthDigestProvider file\n  AuthUserFile " +
            d +
            "/htdigest\n"
            "  Require valid-user\n  DirectoryIndex disabled\n</Directory>\n"
            "Redirect 301 /moved http://127.0.0.1:" +
            p +
            "/dav\n"
            "Alias /index " +
            d + "/index\n<Directory " + d +
            "/index>\n  Require all granted\n"
            "  Options +Indexes\n  DirectoryIndex disabled\n"
            "  IndexOptions FancyIndexing SuppressDescription SuppressIcon NameWidth=* Charset=UTF-8\n"
            "</Directory>\n"
            "SSLSessionCache shmcb:" +
            d +
            "/run/ssl_scache(512000)\n"
            "<VirtualHost 127.0.0.1:" +
            ps + ">\n  SSLEngine on\n  SSLCertificateFile " + certs.ServerCert.toUtf8() +
            "\n  SSLCertificateKeyFile " + certs.ServerKey.toUtf8() + "\n</VirtualHost>\n";
    WriteFile(Dir + QStringLiteral("/httpd.conf"), conf);
    // Emptied before the start because the new TAccessLog reads from offset 0 and would otherwise
    // return lines of an earlier run.
    WriteFile(Dir + QStringLiteral("/logs/access.log"), QByteArray());
    // Owner access is enough: apache2 reads the key at startup, before its workers switch to
    // www-data.
    QFile::setPermissions(certs.ServerKey, QFile::ReadOwner | QFile::WriteOwner);
    // The workers run as www-data and must write here: uploads in the two WebDAV folders, the lock
    // database in run. index is only read, so it keeps its owner.
    if (!GiveTo(Dir + QStringLiteral("/data"), QStringLiteral("www-data"), Error) ||
        !GiveTo(Dir + QStringLiteral("/digest"), QStringLiteral("www-data"), Error) ||
        !GiveTo(Dir + QStringLiteral("/run"), QStringLiteral("www-data"), Error))
        return false;
    // Needs Port to be set already, since Url() is copied into the log object. TZ=UTC below makes
    // the times in the index pages UTC.
    Log = TAccessLog(Dir + QStringLiteral("/logs/access.log"), Url());
    if (!Server.Start(
            QStringLiteral("apache2"),
            {QStringLiteral("-DFOREGROUND"), QStringLiteral("-f"), Dir + QStringLiteral("/httpd.conf")},
            {Port, TlsPort}, {QStringLiteral("TZ=UTC")})) {
        Error = Server.Error + u'\n' + QString::fromUtf8(fileText(Dir + QStringLiteral("/logs/error.log")));
        return false;
    }
    return true;
}

// ---- rclone serve webdav ----

bool TRcloneDav::Start() {
    Dir = folder(QStringLiteral("rclone"));
    Data = Dir + QStringLiteral("/data");
    platform::forceDirectories(Data);
    Port = FreePort();
    // A directory cache time of 0s lets the server see at once what a test changes directly in
    // Data. The configuration and cache paths, given as arguments and through the environment,
    // keep rclone away from the user's own settings.
    if (!Server.Start(QStringLiteral("rclone"),
                      {QStringLiteral("serve"), QStringLiteral("webdav"), Data, QStringLiteral("--config"),
                       Dir + QStringLiteral("/rclone.conf"), QStringLiteral("--cache-dir"),
                       Dir + QStringLiteral("/cache"), QStringLiteral("--addr"),
                       QStringLiteral("127.0.0.1:") + QString::number(Port), QStringLiteral("--user"),
                       QStringLiteral("tuser"), QStringLiteral("--pass"), QStringLiteral("tpass"),
                       QStringLiteral("--dir-cache-time"), QStringLiteral("0s"), QStringLiteral("--log-file"),
                       Dir + QStringLiteral("/rclone.log")},
                      {Port},
                      {QStringLiteral("XDG_CONFIG_HOME=") + Dir + QStringLiteral("/xdg"),
                       QStringLiteral("XDG_CACHE_HOME=") + Dir + QStringLiteral("/xdg-cache")})) {
        Error = Server.Error;
        return false;
    }
    return true;
}

// ---- nginx ----

bool TNginx::Start() {
    const auto& certs = testcerts::Files();
    if (!certs.Ok) {
        Error = certs.Error;
        return false;
    }
    Dir = folder(QStringLiteral("nginx"));
    Data = Dir + QStringLiteral("/data");
    platform::forceDirectories(Data);
    platform::forceDirectories(Dir + QStringLiteral("/tmp"));
    Port = FreePort();
    TlsPort = FreePort();
    // The {PLAIN} scheme lets nginx compare the password as text, so no htpasswd run is needed
    // here.
    const QByteArray pw = "tuser:{PLAIN}tpass\n";
    WriteFile(Dir + QStringLiteral("/htpasswd"), pw);
    const QByteArray d = Dir.toUtf8();
    // "daemon off" keeps nginx the direct child, so that TServer::Stop reaches it. The log lines
    // have the same shape as those of apache2. /exact/, /approx/ and /private/ show the same Data
    // folder, and the temporary paths lie in the test's folder instead of the system's.
    QByteArray conf =
        "daemon off;\nmaster_process on;\nworker_processes 1;\npid " + d + "/nginx.pid;\nerror_log " + d +
        "/error.log info;\nevents { worker_connections 64; }\nhttp {\n include /etc/nginx/mime.types;\n"
        " default_type application/octet-stream;\n log_format short '$request $status';\n access_log " +
        d + "/access.log short;\n client_body_temp_path " + d + "/tmp/body;\n proxy_temp_path " + d +
        "/tmp/proxy;\n fastcgi_temp_path " + d + "/tmp/fastcgi;\n uwsgi_temp_path " + d +
        "/tmp/uwsgi;\n scgi_temp_path " + d +
        "/tmp/scgi;\n server {\n  listen 127.0.0.1:" + QByteArray::number(Port) +
        ";\n  listen 127.0.0.1:" + QByteArray::number(TlsPort) + " ssl;\n  ssl_certificate " +
        certs.ServerCert.toUtf8() + ";\n  ssl_certificate_key " + certs.ServerKey.toUtf8() + ";\n  root " +
        d +
        "/www;\n"
        "  location /exact/ { alias " +
        d +
        "/data/; autoindex on; autoindex_exact_size on; autoindex_localtime off; }\n"
        "  location /approx/ { alias " +
        d +
        "/data/; autoindex on; autoindex_exact_size off; autoindex_localtime off; }\n"
        "  location /private/ { alias " +
        d + "/data/; autoindex on; auth_basic \"test\"; auth_basic_user_file " + d +
        "/htpasswd; }\n"
        "  location /broken/ { return 503; }\n  location /forbidden/ { return 403; }\n"
        "  location / { autoindex on; }\n }\n}\n";
    platform::forceDirectories(Dir + QStringLiteral("/www"));
    WriteFile(Dir + QStringLiteral("/nginx.conf"), conf);
    WriteFile(Dir + QStringLiteral("/access.log"), QByteArray());
    // Lets workers that run under another user pass through the home folder. They only read Data,
    // so no change of owner is needed, unlike with apache2.
    QFile::setPermissions(testsupport::testHome(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                       QFile::ExeOther);
    Log = TAccessLog(Dir + QStringLiteral("/access.log"), Url());
    // -e names the error log for the time before the configuration is read, so problems in the
    // configuration itself end up in the file quoted below.
    if (!Server.Start(QStringLiteral("nginx"),
                      {QStringLiteral("-p"), Dir, QStringLiteral("-c"), Dir + QStringLiteral("/nginx.conf"),
                       QStringLiteral("-e"), Dir + QStringLiteral("/error.log")},
                      {Port, TlsPort})) {
        Error = Server.Error + u'\n' + QString::fromUtf8(fileText(Dir + QStringLiteral("/error.log")));
        return false;
    }
    return true;
}

// ---- tinyproxy ----

bool TTinyproxy::Start() {
    Dir = folder(QStringLiteral("tinyproxy"));
    Port = FreePort();
    const QByteArray conf = "User nobody\nGroup nogroup\nPort " + QByteArray::number(Port) +
                            "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\nAllow 127.0.0.1\n"
                            "BasicAuth puser ppass\nLogLevel Warning\n";
    WriteFile(Dir + QStringLiteral("/tinyproxy.conf"), conf);
    // -d keeps tinyproxy in the foreground, as the child that TServer stops.
    if (!Server.Start(QStringLiteral("tinyproxy"),
                      {QStringLiteral("-d"), QStringLiteral("-c"), Dir + QStringLiteral("/tinyproxy.conf")},
                      {Port})) {
        Error = Server.Error;
        return false;
    }
    return true;
}

// ---- the scripted fake ----

bool TFakeWeb::Start() {
    Dir = folder(QStringLiteral("fakeweb"));
    const QString portFile = Dir + QStringLiteral("/port");
    // Must happen before the start: the loop below takes the file's existence as the signal, and a
    // leftover one would deliver an old port.
    QFile::remove(portFile);
    // The fake picks its own port and tells it through the file.
    const QString script = QStringLiteral(TMX_TEST_SOURCE_DIR "/tests/remote/web/fake_web.py");
    // Started with no port to wait for; the port file says when it listens.
    if (!Server.Start(QStringLiteral("/usr/bin/python3"), {script, portFile}, {})) {
        Error = Server.Error;
        return false;
    }
    for (int i = 0; i < 1000 && !QFile::exists(portFile); ++i)
        QThread::msleep(10);
    // An empty or unreadable file gives 0, which the next check refuses. A port that was read must
    // also accept a connection.
    Port = fileText(portFile).trimmed().toInt();
    if (Port <= 0 || !portAccepts(Port)) {
        Error = QStringLiteral("fake_web.py did not start");
        return false;
    }
    return true;
}

void TFakeWeb::Control(const QByteArray& Json) {
    plainRequest("POST", Url() + "/__control", Json);
}

void TFakeWeb::Reset() {
    plainRequest("POST", Url() + "/__reset", "{}");
}

// The second static runs Start() once, on the first call. Later calls return the same object, also
// after a failed start, which is not tried again. Its destructor stops the server when the process
// exits.
TFakeWeb& TheFake() {
    static TFakeWeb server;
    static const bool started = server.Start();
    Q_UNUSED(started);
    return server;
}

QByteArray TFakeWeb::LogJson() {
    return plainRequest("GET", Url() + "/__log").Body;
}

} // namespace webtest
