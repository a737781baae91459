#pragma once
// Small machine-wide files that every account must be able to read but only
// the administrator may change (the program password). They sit in the
// machine folder beside the machine's key store, which is private to root:
// such a record is 0644 in a folder of at least 0755, so that a user's
// program sees it and cannot replace it.
#include "platform/DurableFile.h"

#include <QByteArray>
#include <QString>

namespace platform {

// machineDir() + "/" + name.
QString machineRecordPath(const QString& name);

// Reads a record of at most 64 KiB. Missing leaves the last error alone;
// Failed sets it (ERROR_ACCESS_DENIED for a record this account may not
// read, ERROR_FILE_TOO_LARGE for a larger one).
ReadResult readMachineRecord(const QString& name, QByteArray& content);

// Replaces a record as one step (DurableFile; a symbolic link at its place is
// replaced, never followed). The record ends up 0644 whatever mode an older
// one had. The machine folder is created 0755 when missing; a folder of this
// account that others cannot enter is opened to reading and entering (never
// to writing), since the record would otherwise vanish for them. False with
// the last error set (ERROR_ACCESS_DENIED for an account that may not write
// there); the old record then stays as it was.
bool writeMachineRecord(const QString& name, const QByteArray& content);

} // namespace platform
