/*
 * Turns a profile's name into a lock file's path and takes the platform lock on that file.
 */
#include "app/ProfileRunLock.h"

#include "platform/Locations.h"

#include <QCryptographicHash>

namespace ProfileRunLock {

const QByteArray AlreadyRunningText =
    QByteArrayLiteral("Das Profil wird bereits von einem anderen Prozess ausgeführt.");
const QByteArray NoLockText = QByteArrayLiteral("Die Sperrdatei des Profils kann nicht angelegt werden: ");

QString LockPath(const QByteArray& ProfileName) {
    // The hex digest is 64 ASCII characters for a name of any length, so no slash of the name
    // reaches the path.
    const QByteArray hash = QCryptographicHash::hash(ProfileName, QCryptographicHash::Sha256).toHex();
    return platform::dataDir() + QStringLiteral("/runs/") + QString::fromLatin1(hash);
}

bool TProfileRunLock::Acquire(const QByteArray& ProfileName, int WaitMs) {
    // The folder must exist before the lock file can be created in it.
    platform::ensureDir(platform::dataDir() + QStringLiteral("/runs"));
    // The data folder is ours: the companion stays for the next run.
    return lock_.acquire(LockPath(ProfileName), WaitMs, platform::Companion::Keep);
}

} // namespace ProfileRunLock
