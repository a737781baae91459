#pragma once
// A real OpenSSH server for the SFTP tests, started once per test program on
// a free port of 127.0.0.1 with every file in a temporary folder: its own
// host key, client keys (ed25519 plain and with a pass phrase, RSA with a
// pass phrase) in authorized_keys, and a data folder the login may write.
//
// Two kinds:
// - KeyOnly: public-key logins only; the daemon runs without privileges, as
//   the current user, or as root as a test account made with useradd.
// - Accounts: as root, under a private mount namespace with its own
//   /run/sshd, with PAM, password and keyboard-interactive logins for a test
//   account made with useradd, and one channel per connection.
// Stop removes the account again.
#include <QList>
#include <QString>

namespace sshtest {

class TSshServer {
public:
    enum class TKind { KeyOnly, Accounts };
    ~TSshServer();

    // False with Error when the server could not be started.
    bool Start(TKind Kind, QString& Error);
    void Stop();

    int Port = 0;
    QString Dir;             // the server's folder (0755)
    QString Data;            // a folder the login owns; tests work below it
    QString User;            // the login
    QString Password;        // Accounts only
    QString HostKeyLine;     // "ssh-ed25519 AAAA..." of the host key
    QString HostFingerprint; // "SHA256:..." as ssh-keygen -l shows it
    QString KeyEd25519;      // private key files (public key: + ".pub")
    QString KeyEd25519Enc;   // pass phrase KeyPassPhrase
    QString KeyRsaEnc;       // pass phrase KeyPassPhrase
    static constexpr const char* KeyPassPhrase = "key-pass-1";

    // The folder Start uses, known before it runs (test tables are made
    // before the server starts).
    static QString PlannedDir();

    // The processes that serve the open connections (the descendants of
    // the listening daemon).
    QList<qint64> SessionPids() const;

    // The server's log so far (LogLevel VERBOSE).
    QString Log() const;

    // Runs a program; false with Error on failure or a non-zero exit.
    static bool Run(const QString& Program, const QStringList& Args, QString& Error,
                    const QByteArray& Input = QByteArray());

private:
    bool startDaemon(QString& Error);
    qint64 pid_ = 0;
    bool madeUser_ = false;
    unsigned uid_ = 0, gid_ = 0;
    TKind kind_ = TKind::KeyOnly;
};

// The known-hosts line a client needs to trust the server.
QString KnownHostsLine(const TSshServer& Server);

} // namespace sshtest
