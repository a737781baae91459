#pragma once
// The two switches with which the interactive program of another computer
// reaches this computer's service over ssh (app/RemoteService.h tells the
// lines they answer): "/RELAY=<channel>" joins standard input and output to
// the service's channel of that name, "/CONTROL=<verb> [/NAME=<service>]"
// does one service manager operation. Neither needs the program's settings:
// they run before (and instead of) everything else the program does.
#include <QString>
#include <QStringList>

namespace RemoteSwitches {

// True when the first argument is one of the two switches.
bool Requested(const QStringList& Arguments);

// Runs what the arguments ask for; the exit code.
int Run(const QStringList& Arguments);

// The relay between the descriptors In and Out and the channel in Folder
// (empty: the service's runtime folder). 0 after a relay that ended, 1 when
// the name was refused or nobody serves it.
int RunRelay(const QString& Channel, const QString& Folder, int In, int Out);

// One operation on the named service; the answer line goes to Out.
int RunControl(const QString& Verb, const QString& ServiceName, int Out);

} // namespace RemoteSwitches
