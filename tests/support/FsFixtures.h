#pragma once
// Files and mounts for tests that need a real file system state.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testsupport {

// A path in the file system's own bytes.
QByteArray enc(const QString& path);

// The whole file, or empty when it cannot be read.
QByteArray readAll(const QString& path);

// Replaces the file with data; a file that cannot be opened fails the test.
void writeAll(const QString& path, const QByteArray& data);

// The names in a folder besides "." and "..", hidden ones included, sorted:
// what a failed write must not leave behind shows here.
QStringList namesIn(const QString& folder);

// Runs a program and waits up to a minute; true when it ended normally with code 0.
bool run(const QString& program, const QStringList& args);

// A mount that is detached again when the test ends.
struct Mount {
    QString point;
    bool ok = false;
    Mount() = default;
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    ~Mount();
};

bool mountTmpfs(Mount& m, const QString& point, const char* options, unsigned long flags = 0);
// A file system image through a loop device.
bool mountImage(Mount& m, const QString& image, const QString& point);

} // namespace testsupport
