#pragma once
// Opening a log file for appending so that no other file can be hurt: the
// folder and the file are opened without following a symbolic link at their
// last name, the file is created private (0600) and never truncated, and a
// line written with one call lands whole after whatever other writers
// appended.
#include <QByteArray>
#include <QString>

namespace platform {

// A descriptor of Folder/Name open for appending (created when missing), or
// -1 with the last error set: 3 when the folder is missing, 5 when it cannot
// be written, 1921 when the folder or the file is a symbolic link, 267 when
// the folder is no folder.
int openAppendNoFollow(const QString& Folder, const QString& Name);
// Writes Data with one write() call where the system allows it; false with
// the last error set when not everything was written.
bool appendData(int Fd, const QByteArray& Data);

} // namespace platform
