#pragma once
// The FTP servers of the FTP tests and benchmarks, each started on
// 127.0.0.1 with free ports and its files in a temporary folder:
// - proftpd with explicit TLS on one port, implicit TLS on another and MODE Z
//   on a third (its compressed uploads fail, so only there), SITE RMDIR, a
//   folder "small" where uploads above 1000 bytes get 552, and a log of
//   every command it received;
// - proftpd as a forward proxy ("USER user@host:port");
// - the scripted servers of fake_ftp_servers.py;
// - vsftpd (unpacked, run as root) with explicit TLS that may require a
//   client certificate.
// Every TLS server uses the test CA of tests/remote/TestCertificates.h.
#include "tests/support/ServerProcess.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>

namespace ftptest {

inline const QString User = QStringLiteral("tuser");
inline const QString Password = QStringLiteral("tpass");

// A server's log of received commands, one "VERB ARGS" per line.
class TCommandLog {
public:
    enum class TFormat {
        Plain,   // the command alone
        Proftpd, // "<client address> <command>"
        Vsftpd,  // '... FTP command: Client "<address>", "<command>"', among other lines
    };
    TCommandLog() = default;
    TCommandLog(QString File, TFormat Format) : file_(std::move(File)), format_(Format) {}
    // Where the log ends now.
    std::int64_t Mark() const;
    // The commands logged after Mark. With Until, waits (up to 5 s) until a
    // logged command starts with it, since servers log after replying.
    QStringList Since(std::int64_t Mark, const QString& Until = QString()) const;

private:
    QStringList read(std::int64_t Mark) const;
    QString file_;
    TFormat format_ = TFormat::Plain;
};

class TProftpd {
public:
    ~TProftpd();
    // False with Error when proftpd is missing or does not come up.
    bool Start(QString& Error);
    void Stop();

    QString Dir;  // configuration, logs
    QString Root; // the user's files; "/" on the wire
    std::uint16_t Port = 0;
    std::uint16_t ImplicitPort = 0;
    std::uint16_t DeflatePort = 0; // offers MODE Z
    TCommandLog Commands;
    // The uid and gid of the user's files.
    static constexpr unsigned FileOwner = 2001;

    // A file of Size bytes below Root owned by the server's user; Sparse
    // leaves it without data blocks.
    void MakeFile(const QString& RelativePath, std::int64_t Size, bool Sparse = false) const;
    QString Path(const QString& RelativePath) const { return Root + u'/' + RelativePath; }

private:
    testsupport::TServerProcess process_;
};

// proftpd with mod_proxy: forwards "USER user@127.0.0.1:port" log-ins.
class TProftpdProxy {
public:
    ~TProftpdProxy();
    bool Start(QString& Error);
    QString Dir;
    std::uint16_t Port = 0;
    QString Log() const;

private:
    testsupport::TServerProcess process_;
};

class TFakeServers {
public:
    ~TFakeServers();
    // One server per name of fake_ftp_servers.py.
    bool Start(const QStringList& Names, QString& Error);
    QString Dir;
    QString Root;
    std::uint16_t PortOf(const QString& Name) const { return ports_.at(Name); }
    TCommandLog Commands(const QString& Name) const;

private:
    std::map<QString, std::uint16_t> ports_;
    testsupport::TServerProcess process_;
};

class TVsftpd {
public:
    ~TVsftpd();
    // Explicit TLS; RequireCert makes the server demand a client
    // certificate signed by the test CA. Needs root (a system account).
    bool Start(bool RequireCert, QString& Error);
    void Stop();
    // Lines added to the configuration by Start ("max_per_ip=1\n").
    QString ExtraConfig;
    QString Dir;
    QString Root; // local_root, "/" on the wire
    QString Account;
    QString AccountPassword;
    std::uint16_t Port = 0;
    TCommandLog Commands;

private:
    testsupport::TServerProcess process_;
    bool accountMade_ = false;
};

// Where the test CA is (the trusted-CA setting points at it).
QString CaFile();

} // namespace ftptest
