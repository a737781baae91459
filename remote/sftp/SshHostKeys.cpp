/*
 * Judges the key a server presented and adds accepted keys to the known-hosts file. Check takes
 * the fingerprint first and then lets libssh look the key up, which uses the file named in the
 * session's options, so these have to be set before connecting. Remember appends the session's key
 * without judging it; asking the user is the caller's part.
 */
#include "remote/sftp/SshHostKeys.h"

#include "base/KrutilsMessages.h"
#include "platform/DurableFile.h"
#include "platform/Locations.h"

#include <libssh/libssh.h>

namespace SshHostKeys {

namespace {

// An empty result means failure, with the reason in Error. The key, the hash and the text are
// separate allocations of libssh and each is freed with its own call.
QString fingerprintOf(ssh_session Session, QString& Error) {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(Session, &key) != SSH_OK || !key) {
        Error = QStringLiteral("no server key: ") + QString::fromUtf8(ssh_get_error(Session));
        return QString();
    }
    unsigned char* hash = nullptr;
    size_t length = 0;
    QString text;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == 0) {
        if (char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length)) {
            text = QString::fromLatin1(fp);
            ssh_string_free_char(fp);
        }
        ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);
    if (text.isEmpty()) Error = QStringLiteral("cannot compute the key's fingerprint");
    return text;
}

} // namespace

QString KnownHostsFile() {
    return platform::configDir() + QStringLiteral("/known_hosts");
}

TCheck Check(ssh_session_struct* Session) {
    TCheck r;
    r.Fingerprint = fingerprintOf(Session, r.Error);
    // The verdict is still Error here, its default, so a key without a fingerprint cannot pass.
    if (r.Fingerprint.isEmpty()) return r;
    switch (ssh_session_is_known_server(Session)) {
    case SSH_KNOWN_HOSTS_OK:
        r.Verdict = TVerdict::Known;
        break;
    case SSH_KNOWN_HOSTS_CHANGED:
    // A key of another type is listed for this host. It counts as changed, or a server could evade
    // the comparison by offering a different key type.
    case SSH_KNOWN_HOSTS_OTHER:
        r.Verdict = TVerdict::Changed;
        break;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    // There is no file yet, as before the first accepted key; Remember creates it.
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        r.Verdict = TVerdict::Unknown;
        break;
    default:
        r.Verdict = TVerdict::Error;
        r.Error = QString::fromUtf8(ssh_get_error(Session));
        break;
    }
    return r;
}

bool Remember(ssh_session_struct* Session, QString& Error) {
    char* entry = nullptr;
    if (ssh_session_export_known_hosts_entry(Session, &entry) != SSH_OK || !entry) {
        Error = QString::fromUtf8(ssh_get_error(Session));
        return false;
    }
    QByteArray line(entry);
    ssh_string_free_char(entry);
    if (!line.endsWith('\n')) line += '\n';

    const QString file = KnownHostsFile();
    platform::ensureDir(platform::configDir());
    // Writers of the file serialise through the lock; every replacement is
    // whole, so a reader never sees half a line.
    platform::FileUpdateLock lock;
    QByteArray content;
    // The content is read after the lock is taken. Read earlier, an entry added meanwhile by
    // another writer would be lost when the whole file is replaced.
    if (!lock.lock(file, true) || !lock.readAll(content)) {
        Error = file + QStringLiteral(": ") + QString::fromUtf8(Krutils::LastErrorText(true, 0));
        return false;
    }
    // A file edited by hand may lack the last line end; the new entry would then be glued to the
    // old one.
    if (!content.isEmpty() && !content.endsWith('\n')) content += '\n';
    if (!platform::writeFileDurably(file, content + line)) {
        Error = file + QStringLiteral(": ") + QString::fromUtf8(Krutils::LastErrorText(true, 0));
        return false;
    }
    return true;
}

} // namespace SshHostKeys
