#pragma once
// "Another computer" for tests: this machine reached through a real sshd on
// 127.0.0.1 and a free port, with an account of its own (made with useradd,
// key login only), a known host key and that account's own TALLOWMERE_HOME
// and PATH (the build's programs first). It runs tests/support/ssh-computer;
// Start also points TMX_SSH_CONFIG at the ssh configuration for this side,
// so the transport reaches it as Dest. Needs root; Stop (and the end of the
// object) ends sshd and the account's processes and removes the account.
#include <QString>

namespace sshtest {

class TSshComputer {
public:
    TSshComputer() = default;
    ~TSshComputer();
    TSshComputer(const TSshComputer&) = delete;
    TSshComputer& operator=(const TSshComputer&) = delete;

    // False with Error when it could not be started (not root, no sshd).
    bool Start(QString& Error);
    void Stop();
    bool Running() const { return !Dir.isEmpty(); }

    QString Dest;   // ACCOUNT@127.0.0.1:PORT, the computer name to use
    QString Config; // ssh configuration of this side (TMX_SSH_CONFIG)
    QString User;   // the account there
    QString Home;   // its TALLOWMERE_HOME
    int Port = 0;
    qint64 Pid = 0; // sshd
    QString Dir;    // everything of it (0755)
    QString LogFile;
    QString Key; // the client's private key
    // A folder of programs that comes first in the account's PATH there
    // (stand-ins a test gives the other computer); set before Start.
    QString Programs;

    // sshd's log so far (LogLevel VERBOSE).
    QString Log() const;
    // How many connections sshd has taken so far.
    int Connections() const;

    // The helper script and the build folder it is given.
    static QString Script();
    static QString BuildDir();
};

} // namespace sshtest
