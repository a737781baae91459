#pragma once
// What the report e-mail and the after-run notification share: the run log
// of a finished run, reopened for appending after the engine closed it.
// The file is opened through the run log's own routine (append only, never
// through a link), so lines written here never mix with other runs' lines
// of a shared log.
#include <QByteArray>
#include <QString>

#include <memory>

class TdmScheduler;
class tProfile;

namespace SyncProfilePrep {
class TRunLogFile;
}

namespace SyncEmail {

class TReportRunLog {
public:
    // The run log of Profile's run (none when the run wrote no log).
    explicit TReportRunLog(const tProfile& Profile);
    ~TReportRunLog();
    TReportRunLog(const TReportRunLog&) = delete;
    TReportRunLog& operator=(const TReportRunLog&) = delete;

    // The run wrote a log and the file still exists.
    bool Exists() const;
    const QString& Path() const { return path_; }
    // Opens the file for appending unless it is open; false when it cannot.
    bool Open();
    void Close();
    bool IsOpen() const;
    // One line with CR LF (time-stamped when the run's log is); nothing
    // while closed.
    void Line(const QByteArray& Text);
    // Text as it stands.
    void Text(const QByteArray& Text);

private:
    QString path_;
    bool timeStamps_ = false;
    std::shared_ptr<SyncProfilePrep::TRunLogFile> file_;
};

// The timer status of a report from Scheduler (null: the timer is off).
QString ScheduledProfilesText(const TdmScheduler* Scheduler, bool& Important);

} // namespace SyncEmail
