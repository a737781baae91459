#pragma once
// The base of the main form that both programs share: the one message pump
// that long-running work calls, the two error reports, the activity
// reports, and the walk over the stored profiles of the settings store.
#include "base/BaseTypes.h"

#include "app/ServicePipeRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <functional>

namespace SyncMainFormBase {

// Lets the application handle its waiting events, unless the process runs
// in thread mode ("/T"), where it returns at once. The calling thread's last
// error is the same afterwards.
void ProcessMessagesUnlessThreadMode();

// The service program's reports write nothing at all, whatever their
// arguments (set through app/HostPolicy.h).
extern std::atomic<bool> SilentErrorReports;

// Where a report writes its lines (a run log); the text comes with its line
// ends.
using TLogWriter = std::function<void(const QByteArray& Text)>;

// With WriteLog a block of asterisks around the message and " @ " + the
// address in 8 hex digits; with ShowBox the warning "Error" with message,
// class name and address.
void ReportException(const std::exception& E, const void* Address, bool ShowBox, bool WriteLog,
                     const TLogWriter& LogFile);
// Text as one log line and (ShowBox) as a warning whose caption is the text.
void ReportError(const QByteArray& Text, bool ShowBox, bool WriteLog, const TLogWriter& LogFile);

} // namespace SyncMainFormBase

// What one refresh of the profile lists asks for.
struct TProfileCallbackParams {
    QByteArray SelectName;
    bool FillGrid = false;
    bool FillOverview = false;
    TDateTime EnumerationTime = 0;
    bool KeepSchedulerTimes = false;
    // Names of the grid rows that showed a next run before the refresh.
    QStringList TimedNames;
    // The new table of scheduled profiles.
    ServicePipeRecords::tSchedProfilesArray SchedProfiles;
    // Last grid row filled (row 0 is the header).
    std::int32_t RowCounter = 1;
};

class tSyncMainFormBase {
public:
    virtual ~tSyncMainFormBase() = default;

    // One stored profile: its name and its option record as stored.
    virtual void AddProfileToLists(const QByteArray& Name, const QByteArray& OptionRecord,
                                   TProfileCallbackParams& Params) = 0;
    // Calls AddProfileToLists for every stored profile, in the order of
    // their stored names without regard to case.
    void EnumerateStoredProfiles(TProfileCallbackParams& Params);

    // The stored profiles of the settings store: every value of section
    // "Profiles" (or of the key store's key) whose name begins with "opt_",
    // as (profile name, option record), ordered by stored name without
    // regard to case. An INI store is read through a fresh copy of the file;
    // AskOnFailure asks whether to try again when it cannot be opened.
    // False (nothing listed) when the store could not be read; Problem then
    // says why.
    using TStoredProfileVisitor = std::function<void(const QByteArray& Name, const QByteArray& OptionRecord)>;
    static bool ForEachStoredProfile(const TStoredProfileVisitor& Visit, bool AskOnFailure,
                                     QByteArray* Problem = nullptr);

    // The activity reports of the interactive program only note the time.
    virtual bool ReportActivityStep(const QByteArray& Text);
    virtual bool ReportMainActivity(const QByteArray& Text);
    virtual bool ReportActivityException(std::uintptr_t CodeAddress, const QByteArray& Text);

    TDateTime LastActivityReport = 0;
};
