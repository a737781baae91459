#pragma once
// The service program's start: where its settings are (the values that the
// interactive program leaves in the machine's key store), which of its two
// modes the command line asks for, the quit flags, and the program block.
//
// The ordinary application mode runs the profiles named on the command line
// (the profile runner, service/ServiceMainForm.h), with its small window
// only on a display. The
// system-service mode needs the service manager's side of the program, which
// this build does not have: it ends with a clear message.
#include "app/ServiceSettingsRoot.h"
#include "app/TmxMainFormCommon.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>

namespace ServiceMainForm {
class TFSyncMain;
}

namespace TmxServiceUnit {

// Exit code of a start that could not go on (a refused settings store, a
// mode this build does not have).
inline constexpr int StartFailedExitCode = 1;

// Set once the program runs as the system service; never cleared.
extern std::atomic<bool> ServiceMode;

enum class TProgramMode {
    // The profile runner or the scheduler in an ordinary process.
    Application,
    // The system service.
    Service,
};

// Application when an argument equals "/TIMERASAPP" or "/P", or begins with
// "/RUN" (compared with case: "/run=Docs" asks for the service).
TProgramMode ChooseMode(const QStringList& Arguments);

// The switches only this program reads, besides the table it shares with the
// interactive program: "/TIMERASAPP", "/RUN", "/INSTALL", "/UNINSTALL",
// "/NOSTART", the service manager's start switch (all whole and with case),
// "/USER=" and "/PASS=" (prefixes, with case) and "/SILENT" (any case).
TmxMainFormCommon::TOwnSwitches OwnSwitches();

// Where the service's settings are (the interactive program writes it).
using ServiceSettingsRoot::ForeignSettingsProblem;
using ServiceSettingsRoot::ReadSettingsRoot;
using ServiceSettingsRoot::TSettingsRoot;

// A line on standard error, after the program's name: the service's boxes
// are silent, so what a caller must learn at the start goes there.
void ErrorLine(const QString& Text);

// The text of a start in the system-service mode without a service manager.
QString NoServiceManagerText();

// Every running step stops at its next check: the program-wide abort, the
// cancel value of the running profile and of the progress, and the main
// form may close. Safe to call from any thread (the quit signals' thread).
void SetQuitFlags(int Signal);
// The main form that SetQuitFlags reaches (none: null).
void SetQuitTarget(ServiceMainForm::TFSyncMain* Main);

// The program block: runs the program with the arguments after its path and
// returns its exit code: 0 when every named profile ran completely, 51 when
// one failed, was incomplete or could not be loaded, StartFailedExitCode
// when the start could not go on.
int Run(const QStringList& Arguments);

} // namespace TmxServiceUnit
