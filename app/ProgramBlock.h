#pragma once
// The interactive program's start and end: the "/uninstall" entry, the
// shell's unit initializations, the shared start-up, and then the main
// window (WindowProgram, on a display), the command-line runs without one,
// or the word that the window needs a display.
#include <QStringList>

#include <memory>

class QCoreApplication;

class TFSyncMainCommon;

namespace ProgramBlock {

// Makes the application object of a program that shows windows and installs
// the windows' backend; Argc must outlive the object.
using TWindowsStart = std::unique_ptr<QCoreApplication> (*)(int& Argc, char** Argv);

// A program's main: the console, the UI kit's hooks, the Qt application,
// the arguments after the program's path (no byte of a file name lost),
// Run with them, and the end through the exit procedure. With Windows, a
// process that may show windows (WindowsWanted) gets its application object
// and backend from it; any other gets a plain core application and stays
// headless. Wanted replaces WindowsWanted for a program whose windows
// follow another rule.
int Main(int argc, char** argv, int (*Run)(const QStringList& Arguments), TWindowsStart Windows = nullptr,
         bool (*Wanted)(const QStringList& Arguments) = nullptr);

// Windows can be shown: a display exists and the process does not run
// profiles in threads ("/T", the workers).
bool WindowsWanted(const QStringList& Arguments);

// Runs the program with the arguments after its path; the exit code: 0 after
// a normal end, 1 after "/uninstall" and for a start that was refused, 51
// when a command-line run failed.
int Run(const QStringList& Arguments);

// The shell's start: the message pump for every progress step, the version.
void InitializeUnits();
// The shell's end: the protocol log closed, the settings file let go.
void FinalizeUnits();

// Asks whether the stored profiles and settings go too (without a window
// the answer is No); 1, the exit code of "/uninstall".
int UninstallQuestion();
// Every value of the settings key, then the key itself; an INI file stays.
void DeleteStoredSettings();

// The first SIGTERM or SIGINT: every running step stops at its next check
// and the running profile of the quit target is cancelled; the line that
// says so goes to standard error.
void OnQuitSignal(int Signal);
// The main form whose running profile a quit signal cancels (none: null).
void SetQuitTarget(TFSyncMainCommon* Main);

// The program with its main window (installed by TallowmereDE): runs
// instead of the command-line path whenever windows can be shown, the runs
// of "/RUN=" and "/RUNX=" included; returns the exit code.
extern int (*WindowProgram)(const QStringList& Arguments);

// A display exists on which the window could be shown.
bool DisplayAvailable();

// The line that tells how to run a profile without the window.
QString NoWindowText(bool Display);

} // namespace ProgramBlock
