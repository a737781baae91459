#include "tests/remote/s3/S3Servers.h"

#include "base/KrutilsSettings.h"
#include "platform/Sockets.h"
#include "remote/RemoteErrors.h"
#include "remote/s3/uS3Storage.h"
#include "tests/remote/FreshStore.h"
#include "tests/remote/TestCertificates.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace s3test {

namespace {

const char* const kPython = "/usr/bin/python3";

// Writes beside the target and then renames, so that a server reading the file does not find it
// half written. The old file is removed first because QFile::rename refuses to overwrite.
bool writeFile(const QString& Path, const QByteArray& Data) {
    QFile f(Path + QStringLiteral(".tmp"));
    if (!f.open(QIODevice::WriteOnly) || f.write(Data) != Data.size()) return false;
    f.close();
    QFile::remove(Path);
    return QFile::rename(Path + QStringLiteral(".tmp"), Path);
}

bool portAnswers(std::uint16_t Port) {
    platform::TcpSocket l;
    return l.connectTo(QStringLiteral("127.0.0.1"), Port, 500);
}

// The test CA's server key and certificate (for 127.0.0.1) as the last
// arguments of a server that speaks TLS.
bool addServerKeyAndCertificate(QStringList& Args, QString& Error) {
    const auto& c = testcerts::Files();
    if (!c.Ok) {
        Error = c.Error;
        return false;
    }
    Args << c.ServerKey << c.ServerCert;
    return true;
}

} // namespace

// The order matters: the port is known only once the server has started, and the endpoint setting
// that leads uS3Storage to it is built from that port.
void TRecordedTest::SetUp() {
    testsupport::UseFreshKeyStore();
    QString error;
    ASSERT_TRUE(server.Start(error)) << error.toStdString();
    Krutils::WriteSetting(uS3Storage::EndpointKey, server.Endpoint().toUtf8(), "Main");
}

// Takes the part before the blank line. Splitting at '\n' leaves a '\r' on each line, which
// trimmed() removes: "GET / HTTP/1.1\r\nHost: x\r\n\r\nbody" gives "GET / HTTP/1.1" and "Host: x".
QList<QByteArray> HeaderLines(const QByteArray& Request) {
    QList<QByteArray> lines = Request.left(Request.indexOf("\r\n\r\n")).split('\n');
    for (QByteArray& l : lines)
        l = l.trimmed();
    return lines;
}

// The text returned on success differs from a real message, so a test that expects an error shows
// plainly that none came.
QString MessageOf(const std::function<void()>& Op) {
    try {
        Op();
    } catch (const std::exception& e) {
        return RemoteErrors::MessageOf(e);
    }
    return QStringLiteral("<no failure>");
}

// Binding to port 0 lets the system pick an unused port, which is released when the script ends.
// The number is thus free but not reserved, and another process may take it first. If Python gives
// no output, the result is 0.
std::uint16_t FreePort() {
    QProcess p;
    p.start(
        QString::fromLatin1(kPython),
        {QStringLiteral("-c"), QStringLiteral("import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); "
                                              "print(s.getsockname()[1])")});
    p.waitForFinished(10000);
    return std::uint16_t(p.readAllStandardOutput().trimmed().toUInt());
}

TChild::~TChild() {
    Stop();
}

bool TChild::Start(const QString& Program, const QStringList& Args, QString& Error,
                   const QProcessEnvironment& Env) {
    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(Env);
    // Keeps error output out of the stream searched for the "listening" line, yet available for
    // the error message.
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->start(Program, Args);
    if (!process_->waitForStarted(10000)) {
        Error = Program + QStringLiteral(": ") + process_->errorString();
        return false;
    }
    QByteArray out;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        // Ends the wait early when the program has exited and nothing is left to read, instead of
        // using up the 20 seconds.
        if (process_->state() != QProcess::Running && !process_->bytesAvailable()) break;
        process_->waitForReadyRead(100);
        out += process_->readAllStandardOutput();
        const qsizetype at = out.indexOf("listening ");
        // The port counts only once its line is complete. Output may arrive in pieces, and
        // "listening 80" could be the start of "listening 8080".
        const qsizetype end = at >= 0 ? out.indexOf('\n', at) : -1;
        if (end >= 0) {
            // "listening PORT" or "listening ADDRESS:PORT"
            const QByteArray word = out.mid(at + 10, end - at - 10).trimmed();
            Port = std::uint16_t(word.mid(word.lastIndexOf(':') + 1).toUInt());
            if (Port != 0) return true;
        }
    }
    // The message must be put together before Stop, which destroys the process and its unread
    // output.
    Error = Program + QStringLiteral(" did not start: ") + QString::fromUtf8(out) +
            QString::fromUtf8(process_->readAllStandardError());
    Stop();
    return false;
}

// Does nothing when no process was started or it was stopped before, so the destructor can call it
// after a failed Start. The program gets five seconds to end by itself before it is killed.
void TChild::Stop() {
    if (!process_) return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    process_.reset();
}

bool TS3rver::Start(bool Tls, QString& Error) {
    const QString modules = QStringLiteral(TMX_S3RVER_DIR "/node_modules");
    if (!QFile::exists(modules + QStringLiteral("/s3rver/package.json"))) {
        Error = QStringLiteral("s3rver is not installed in " TMX_S3RVER_DIR
                               "; run scripts/test or scripts/setup-s3rver <build folder>");
        return false;
    }
    // Port "0" leaves the choice to the server, which reports it in its "listening" line; parallel
    // runs therefore do not collide.
    QStringList args{QStringLiteral(TMX_S3_SERVER_SRC "/launch.js"), data_.path(), QStringLiteral("0"),
                     AccessKey, SecretKey};
    if (Tls && !addServerKeyAndCertificate(args, Error)) return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("S3RVER_MODULES"), modules);
    return child_.Start(QStringLiteral("node"), args, Error, env);
}

QString TS3rver::Endpoint() const {
    return QStringLiteral("127.0.0.1:%1").arg(Port());
}

bool TRecorder::Start(QString& Error, bool Tls) {
    // Written before the process starts, so the first request already finds an answer: an empty
    // 200.
    Answer("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
    QStringList args{QStringLiteral(TMX_S3_TEST_SRC "/recorder.py"), dir_.path()};
    if (Tls && !addServerKeyAndCertificate(args, Error)) return false;
    return child_.Start(QString::fromLatin1(kPython), args, Error);
}

QString TRecorder::Endpoint() const {
    return QStringLiteral("127.0.0.1:%1").arg(Port());
}

// Replaces the response and the mode together, so a mode set for an earlier answer does not carry
// over.
void TRecorder::Answer(const QByteArray& Response, const QByteArray& Mode) {
    writeFile(dir_.filePath(QStringLiteral("response.bin")), Response);
    writeFile(dir_.filePath(QStringLiteral("response.mode")), Mode);
}

int TRecorder::Count() const {
    return int(QDir(dir_.path()).entryList({QStringLiteral("request-*.bin")}, QDir::Files).size());
}

// Gives an empty array when no request N was recorded; Count tells whether there was one.
QByteArray TRecorder::Request(int N) const {
    QFile f(dir_.filePath(QStringLiteral("request-%1.bin").arg(N)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool TRangeServer::Start(QString& Error) {
    return child_.Start(QString::fromLatin1(kPython), {QStringLiteral(TMX_S3_TEST_SRC "/ranges.py"), dir_.path()},
                        Error);
}

QString TRangeServer::Endpoint() const {
    return QStringLiteral("127.0.0.1:%1").arg(child_.Port);
}

void TRangeServer::Serve(const QByteArray& Object) {
    writeFile(dir_.filePath(QStringLiteral("object.bin")), Object);
}

// Appends, so several calls add up, whereas Serve replaces the object. Fault(4096, "x") adds the
// line "4096 x".
void TRangeServer::Fault(qint64 First, const QByteArray& Mode) {
    QFile f(dir_.filePath(QStringLiteral("faults")));
    if (f.open(QIODevice::Append)) f.write(QByteArray::number(First) + ' ' + Mode + '\n');
}

QList<QByteArray> TRangeServer::Ranges() const {
    QFile f(dir_.filePath(QStringLiteral("ranges.log")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    // The log ends with a newline, so split yields an empty last element, which must not count as
    // a range.
    lines.removeAll(QByteArray());
    return lines;
}

bool TTinyproxy::Start(const QString& User, const QString& Password, QString& Error) {
    // Another process can take the port between FreePort and tinyproxy's start, so a proxy that
    // fails to answer is tried again with a new port, up to five times. A program that cannot be
    // launched at all ends the attempts at once.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreePort();
        QByteArray conf = "Port " + QByteArray::number(port_) +
                          "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\nLogLevel Connect\n"
                          "LogFile \"" +
                          dir_.filePath(QStringLiteral("tinyproxy.log")).toUtf8() + "\"\nPidFile \"" +
                          dir_.filePath(QStringLiteral("tinyproxy.pid")).toUtf8() +
                          "\"\nDisableViaHeader Yes\n";
        // Without a user the proxy asks for no credentials.
        if (!User.isEmpty()) conf += "BasicAuth " + User.toUtf8() + ' ' + Password.toUtf8() + '\n';
        const QString confFile = dir_.filePath(QStringLiteral("tinyproxy.conf"));
        writeFile(confFile, conf);
        process_ = std::make_unique<QProcess>();
        // "-d" keeps tinyproxy in the foreground. If it detached, process_ would appear finished
        // and terminate() would not reach the real proxy.
        process_->start(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), confFile});
        if (!process_->waitForStarted(10000)) {
            Error = QStringLiteral("tinyproxy: ") + process_->errorString();
            return false;
        }
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && process_->state() == QProcess::Running) {
            if (portAnswers(port_)) return true;
            QThread::msleep(20);
        }
        Error = QStringLiteral("tinyproxy did not start: ") + QString::fromUtf8(process_->readAll());
        process_->kill();
        process_->waitForFinished(5000);
    }
    return false;
}

TTinyproxy::~TTinyproxy() {
    if (!process_) return;
    process_->terminate();
    if (!process_->waitForFinished(5000)) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

// Reads the count from the log, which depends on the "LogLevel Connect" in the configuration. The
// search text includes the closing bracket before CONNECT so that other mentions of the word are
// not counted. No log yet means 0.
int TTinyproxy::ConnectCount() const {
    QFile f(dir_.filePath(QStringLiteral("tinyproxy.log")));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // "Request (file descriptor N): CONNECT host:port HTTP/1.0"
    return int(f.readAll().count("): CONNECT "));
}

} // namespace s3test
