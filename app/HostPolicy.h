#pragma once
// How the runs of a program meet the people around them, chosen once at
// start-up: the interactive program, or the service program, where nobody
// watches the screen. The profile object (app/TmxProfile.h) answers the
// engine from its main form's policy; Apply sets the program-wide switches
// of the lower layers that the same choice makes.
#include <QByteArray>

#include <functional>

struct THostPolicy {
    // The service builds of the base library, the preparation and the
    // remote traverser: shadow-copy errors name the service, a two-way
    // profile without a database asks nothing before its first run, and a
    // remote side never asks for credentials.
    bool ServiceBuild = false;
    // Boxes show nothing and questions take their default at once.
    bool SilentBoxes = false;
    // The main form's error reports (SyncMainFormBase) write nothing.
    bool SilentErrorReports = false;
    // A profile must have been stored under a name before options that
    // need one may run.
    bool RequiresStoredName = true;
    // The special safety conditions cancel the run's deletions and say so
    // in the run log, instead of asking.
    bool SpecialSafetyCancelsDeletions = false;
    // The next part of a split job is asked for where the shared run asks.
    bool AsksForNextPart = true;
    // The run-log line that tells how a profile runs (a "/P" worker keeps
    // the shared one); empty: the shared line.
    QByteArray RunSituationLine;
    // The program's own log-on as a run log tells it after that line: its
    // status text and its problem (either may be empty). Read for each run
    // log, since the log-on comes after the policy; none: no such lines.
    std::function<void(QByteArray& Status, QByteArray& Problem)> ServiceLogon;
};

namespace HostPolicy {

// The run-log text of a run whose deletions the special safety conditions
// cancelled without asking (the service program).
inline constexpr const char SpecialSafetyCancelText[] =
    "Das Profile wurde ohne Löschen von Dateien und Ordnern ausgeführt wegen der\r\n"
    "Speziellen Sicherheitsabfragen (siehe Registerblätter Beaufsichtigt und Unbeaufsichtigt";

// Sets the program-wide switches of Policy: the silent boxes, the answers
// at once of the question dialog, the silent error reports and the service
// builds of the lower layers.
void Apply(const THostPolicy& Policy);

} // namespace HostPolicy
