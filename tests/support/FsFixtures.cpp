/*
 * Gives tests file contents, folder listings, child processes and temporary mounts, with a Mount
 * object undoing its own mount when it goes out of scope.
 */
#include "tests/support/FsFixtures.h"

#include "platform/FileNames.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/mount.h>

namespace testsupport {

QByteArray enc(const QString& path) {
    return platform::encodeFileName(path);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    // ASSERT_TRUE returns from this function only, so the caller runs on after a failed open.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QStringList namesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

Mount::~Mount() {
    // MNT_DETACH takes the mount out of the tree even while files on it are still open.
    if (ok) ::umount2(enc(point).constData(), MNT_DETACH);
}

bool mountTmpfs(Mount& m, const QString& point, const char* options, unsigned long flags) {
    m.point = point;
    // ok records success, so the destructor leaves point alone after a failed mount.
    m.ok = ::mount("tmpfs", enc(point).constData(), "tmpfs", flags, options) == 0;
    return m.ok;
}

bool mountImage(Mount& m, const QString& image, const QString& point) {
    m.point = point;
    m.ok = run("mount", {"-o", "loop", image, point});
    return m.ok;
}

} // namespace testsupport
