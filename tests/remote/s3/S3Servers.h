#pragma once
// The servers of the S3 tests, each a child of the test program on
// 127.0.0.1 with its files in a temporary folder:
// - TS3rver: the local S3 server (s3rver from npm, installed into the build
//   folder by scripts/setup-s3rver), with the tests' own key pair, plain or
//   with TLS from the test CA;
// - TRecorder: a Python server that stores the raw bytes of every request
//   and answers what the test scripted (wrong ETags, short bodies, resets);
// - TRangeServer: a Python server of one object in byte ranges, with faults
//   scripted per range (refusals, resets, other ranges or versions);
// - TTinyproxy: an HTTP proxy with Basic authorization (plain and CONNECT).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <memory>

namespace s3test {

inline const QString AccessKey = QStringLiteral("TMXTESTKEY");
inline const QString SecretKey = QStringLiteral("tmx/secret+Key=42");

// A child process that announced itself with a line "listening ...PORT".
class TChild {
public:
    ~TChild();
    bool Start(const QString& Program, const QStringList& Args, QString& Error,
               const QProcessEnvironment& Env = QProcessEnvironment::systemEnvironment());
    void Stop();
    std::uint16_t Port = 0;

private:
    std::unique_ptr<QProcess> process_;
};

class TS3rver {
public:
    // With Tls, the test CA's server certificate for 127.0.0.1.
    bool Start(bool Tls, QString& Error);
    void Stop() { child_.Stop(); }
    std::uint16_t Port() const { return child_.Port; }
    // "127.0.0.1:PORT", the value of the endpoint setting.
    QString Endpoint() const;

private:
    QTemporaryDir data_;
    TChild child_;
};

class TRecorder {
public:
    // With Tls, the test CA's server certificate for 127.0.0.1.
    bool Start(QString& Error, bool Tls = false);
    std::uint16_t Port() const { return child_.Port; }
    QString Endpoint() const;
    // The answer to the next requests; "{MD5}" is the MD5 of the request
    // body. Mode: "close", "cut" (no TLS close notice), "reset" or "hold".
    void Answer(const QByteArray& Response, const QByteArray& Mode = "close");
    // Requests received so far, and the raw bytes of request N (from 1).
    int Count() const;
    QByteArray Request(int N) const;
    QByteArray LastRequest() const { return Request(Count()); }

private:
    QTemporaryDir dir_;
    TChild child_;
};

class TRangeServer {
public:
    bool Start(QString& Error);
    QString Endpoint() const;
    // What every GET answers from.
    void Serve(const QByteArray& Object);
    // How the range starting at First is answered (ranges.py: "503",
    // "whole", "shift", "etag", "reset", "hold").
    void Fault(qint64 First, const QByteArray& Mode);
    // The range of each request so far ("A-B", "-" for none).
    QList<QByteArray> Ranges() const;

private:
    QTemporaryDir dir_;
    TChild child_;
};

class TTinyproxy {
public:
    ~TTinyproxy();
    bool Start(const QString& User, const QString& Password, QString& Error);
    std::uint16_t Port() const { return port_; }
    // CONNECT requests the proxy logged.
    int ConnectCount() const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    std::uint16_t port_ = 0;
};

// Tests against the recording server: a fresh key store whose endpoint
// setting names the server.
class TRecordedTest : public ::testing::Test {
protected:
    void SetUp() override;
    TRecorder server;
};

// The request line and header lines of a recorded request, trimmed.
QList<QByteArray> HeaderLines(const QByteArray& Request);
// The masked text of the exception Op raises, or "<no failure>".
QString MessageOf(const std::function<void()>& Op);

// A port on 127.0.0.1 that was free a moment ago.
std::uint16_t FreePort();

} // namespace s3test
