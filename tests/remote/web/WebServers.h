#pragma once
// Real web servers for the WebDAV and HTTP tests, started by the test
// process itself on free ports of 127.0.0.1 with every file in its home
// folder: apache2 (mod_dav with Basic and Digest authentication, a 301
// location, mod_autoindex, HTTPS), rclone serve webdav, nginx autoindex,
// tinyproxy, and the scripted fake_web.py. Each is stopped (SIGTERM, then
// waited for) when the test process ends.
#include "remote/http/HttpClient.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace webtest {

// A port of 127.0.0.1 that is free right now.
int FreePort();
// Runs a command to its end; false with Error when it fails.
bool Run(const QString& Program, const QStringList& Args, QString& Error);
// Writes a file of the test (made by root, readable by the servers).
bool WriteFile(const QString& Path, const QByteArray& Data);
// Makes the test's home folder passable for servers that drop to another
// user, and gives Folder (recursively) to User.
bool GiveTo(const QString& Folder, const QString& User, QString& Error);

// A server process that is stopped when this object goes.
class TServer {
public:
    TServer() = default;
    ~TServer();
    TServer(const TServer&) = delete;
    TServer& operator=(const TServer&) = delete;
    // Starts Program and waits until every port accepts connections.
    bool Start(const QString& Program, const QStringList& Args, const QList<int>& Ports,
               const QStringList& ExtraEnvironment = {});
    void Stop();
    QString Error;

private:
    std::unique_ptr<QProcess> process_;
};

// The lines of an access log written after a request for Marker was made
// and logged: makes the request, waits until it shows in the log, and
// answers the lines before it that were written since the last call.
class TAccessLog {
public:
    TAccessLog() = default;
    explicit TAccessLog(QString Path, QByteArray BaseUrl)
        : path_(std::move(Path)), base_(std::move(BaseUrl)) {}
    // The lines logged since the previous call (or the start).
    QList<QByteArray> Since();
    // Forgets everything logged so far.
    void Skip() { Since(); }

private:
    QString path_;
    QByteArray base_;
    qsizetype offset_ = 0;
    int marker_ = 0;
};

struct TApache {
    int Port = 0, TlsPort = 0;
    QString Dir;       // its folder
    QString DavData;   // served at /dav/ (Basic: tuser/tpass) and /digest/ (Digest, realm "digestrealm")
    QString IndexData; // served at /index/ by mod_autoindex
    TAccessLog Log;
    TServer Server;
    QString Error;
    bool Start();
    QByteArray Url() const { return "http://127.0.0.1:" + QByteArray::number(Port); }
};

struct TRcloneDav {
    int Port = 0;
    QString Dir, Data;
    TServer Server;
    QString Error;
    bool Start();
};

struct TNginx {
    int Port = 0, TlsPort = 0;
    QString Dir;
    // Served at /exact/ (sizes in bytes) and /approx/ (rounded sizes); /private/
    // needs tuser/tpass; /broken/ answers 503, /forbidden/ 403.
    QString Data;
    TAccessLog Log;
    TServer Server;
    QString Error;
    bool Start();
    QByteArray Url() const { return "http://127.0.0.1:" + QByteArray::number(Port); }
};

struct TTinyproxy {
    int Port = 0; // Basic authentication: puser/ppass
    QString Dir;
    TServer Server;
    QString Error;
    bool Start();
};

struct TFakeWeb {
    int Port = 0;
    QString Dir;
    TServer Server;
    QString Error;
    bool Start();
    QByteArray Url() const { return "http://127.0.0.1:" + QByteArray::number(Port); }
    // POST /__control with a JSON object; POST /__reset.
    void Control(const QByteArray& Json);
    void Reset();
    // The requests so far, as {method, path, headers, length} objects.
    QByteArray LogJson();
};

// The fake of this test process, started on first use (after a failed
// start Port stays 0 and Error says why).
TFakeWeb& TheFake();

// A trusted test CA and the server certificate (from TestCertificates),
// with the setting "TrustedCAFile" pointing at the CA.
bool TrustTestCa(QString& Error);

} // namespace webtest
