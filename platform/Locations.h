#pragma once
// Where the system keeps its files. TALLOWMERE_HOME, when set, replaces all
// of them by sub-folders of it (tests always set it).
#include <QString>

namespace platform {

QString configDir();  // settings, INI files, the user's key store
QString stateDir();   // ERRORS.LOG, FTPLOG.TXT, default log folder
QString dataDir();    // kept between runs: the reference databases
QString runtimeDir(); // local sockets (the named pipes)
// The service's local sockets: /run/tallowmere, or runtime/service below
// TALLOWMERE_HOME.
QString serviceRuntimeDir();
QString machineDir(); // machine-wide settings
QString programDir(); // folder of the running executable
QString programPath(); // the running executable itself

// The private temporary folder $TMPDIR/tallowmere-<uid>: created 0700 when
// missing, refused when it is a symbolic link, belongs to someone else or is
// open to others. In its place (another account may have made it first) the
// folder tmp below the state folder, under the same rules and only when no
// other account can change a folder on the way to it. Empty when neither
// can be used, with the last error set and its text naming both folders and
// what is wrong with each.
QString privateTempDir();
// The private temporary folder directly below /tmp, /tmp/tallowmere-<uid>,
// under the same rules, for names that must stay short (a socket's address)
// when TMPDIR is deep. Empty when it cannot be used.
QString shortPrivateTempDir();

// Creates a folder and its parents with the given mode for new folders.
// True when the folder exists afterwards.
bool ensureDir(const QString& path, unsigned mode = 0700);

} // namespace platform
