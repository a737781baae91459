#pragma once
// Host keys of SSH servers, kept in an OpenSSH-format known-hosts file in
// the configuration folder ("known_hosts"), so that the usual tools can read
// and edit it. A server is trusted only when its key is in that file (or in
// the system-wide one); a changed key is never accepted.
#include <QString>

struct ssh_session_struct;

namespace SshHostKeys {

// configDir() + "/known_hosts".
QString KnownHostsFile();

enum class TVerdict {
    Known,   // the key is listed for this host
    Unknown, // nothing is listed for this host
    Changed, // another key (or another key type) is listed for this host
    Error,   // the key or the file could not be read
};

struct TCheck {
    TVerdict Verdict = TVerdict::Error;
    QString Fingerprint; // "SHA256:" + base64 of the server key's digest
    QString Error;       // with Verdict Error
};

// Checks the key the connected (not yet authenticated) session received.
TCheck Check(ssh_session_struct* Session);

// Adds the session's server key to the known-hosts file (replaced whole,
// atomically, under a lock). False with Error on failure.
bool Remember(ssh_session_struct* Session, QString& Error);

} // namespace SshHostKeys
