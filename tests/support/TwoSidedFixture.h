#pragma once
// The two-sided fixture of the engine's end-to-end tests: a left and a right
// tree built from a short table, a profile stored in a private INI store,
// the real engine run through the headless host, and both trees and the
// result text compared with what the test expects.
//
// A tree table lists items separated by commas or line ends:
//   "A/a1, A/a2=hello, B/, C/c1=x @2024-01-02T03:04:05Z, D/d1 @+60"
// A name ending in "/" is a folder; "=" gives the content (default: the
// item's path); "@" gives the modification time in UTC, or "+N"/"-N"
// seconds from the default time (2024-01-01T10:00:00Z). Parent folders are
// implied. Names that a table cannot hold (with "," or "@") are written
// with Write().
//
// Run() carries out what the engine can do so far: the preparation up to
// the built file list (run log, base paths, case rules, the scan of both
// sides and the decision of every entry) and, when CopyPhase is set, the
// carrying out of the list as the run driver's Action does it once its
// checks passed (the copy phase, or "nothing to do" with the database
// saved), with the result stored as the profile's "rep_". Later issues
// extend RunEngine() to the whole run; the tests keep calling Run().
#include "engine/prepare/SyncProfilePrep.h"
#include "tests/support/HeadlessHost.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

// 2024-01-01T10:00:00Z as a FILETIME.
FileTime64 DefaultFixtureTime();

struct TreeItem {
    QString Path; // relative, "/"-separated, no trailing "/"
    bool Folder = false;
    QByteArray Content;
    FileTime64 Time = 0;
};

// The items of a table, implied parent folders included, sorted by path.
std::vector<TreeItem> ParseTree(const QString& Table);
// "A/, A/a1=content@2024-01-01T10:00:00Z, ..." one item per line, sorted.
QString DescribeItems(const std::vector<TreeItem>& Items);

class TwoSidedFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString Root() const { return root_.path(); }
    QString Left() const { return Root() + QStringLiteral("/left"); }
    QString Right() const { return Root() + QStringLiteral("/right"); }
    QString Base(TSide Side) const { return Side == sdLeft ? Left() : Right(); }
    // The folder of the run logs: Root()/logs unless LogFolderPath is set.
    QString LogFolder() const {
        return LogFolderPath.isEmpty() ? Root() + QStringLiteral("/logs") : LogFolderPath;
    }

    // Empties the side's base folder and builds the table in it.
    void Build(TSide Side, const QString& Table);
    // Changes of one side.
    void Write(TSide Side, const QString& Path, const QByteArray& Content, FileTime64 Time = 0);
    void Append(TSide Side, const QString& Path, const QByteArray& Bytes);
    void Remove(TSide Side, const QString& Path);
    void Rename(TSide Side, const QString& From, const QString& To);
    void Touch(TSide Side, const QString& Path, FileTime64 Time);

    // The side's tree in the form of DescribeItems (read from disk, names
    // byte-exact).
    QString Describe(TSide Side) const;
    // The side's tree equals the table.
    void ExpectTree(TSide Side, const QString& Table) const;

    // The profile the next Run() stores and runs: name "Docs", left to
    // right with subfolders between Left() and Right().
    tSyncProfileBase& Profile() { return *profile_; }
    // Stores Profile() in the INI store (fails the test when it cannot).
    void StoreProfile();
    // A host loaded from the store by the profile's name.
    std::unique_ptr<HeadlessHost> LoadHost();
    // Stores the profile, loads it into a new host and runs the engine on
    // the calling thread with the run's context installed. Returns the host,
    // which lives until the next Run() or the end of the test.
    HeadlessHost& Run();
    HeadlessHost& Host() { return *host_; }
    // Run() as the unprivileged user 65534 in a child process (the test's
    // folders are opened to it first). Check runs in the child on the host
    // after the run; its answer (0 to 255) comes back, -1 when the child
    // failed. Files the run wrote (the log, the store) are read afterwards.
    int RunAsNobody(const std::function<int(HeadlessHost&)>& Check);

    // The run's result text and the text of its run log.
    QByteArray ResultText() const;
    // The result text stored for the profile ("rep_" in section Reports).
    QByteArray StoredResultText() const;
    QByteArray RunLogText() const;

    // The file list the last Run() built (tests/support/FileListText.h),
    // whether building succeeded, and the entry of one relative path ("A/b";
    // nullptr when there is none).
    QString FileListText() const;
    bool Built() const { return built_; }
    const TFileListEntry* Entry(const QString& Path) const;
    // The action code of a path's entry; -1 without an entry. A file that
    // an unattended SmartTracking run left out of its list as settled (its
    // record id kept instead) has nothing to do: cmNot.
    int ActionOf(const QString& Path) const;

    // Settings of the host for the next Run().
    bool Unattended = true;
    std::int32_t LoggingLevel = 2;
    // Called on the loaded host right before the file list is built (after
    // the case rules were decided), to set what a test needs.
    std::function<void(HeadlessHost&)> BeforeBuild;
    // Called right after a successful build, before the post passes (a
    // test may change a side behind the scan's back here).
    std::function<void(HeadlessHost&)> AfterBuild;

    // The state a completed two-way run leaves in the reference database:
    // runs the preparation on the current trees, which must be equal on
    // both sides (every entry present on both with nothing to do), and
    // records every entry as it stands into the profile's database. The
    // profile must have SmartTracking on.
    void RecordSyncedState();
    // The home copy of the profile's reference database.
    QString DatabasePath() const;

    // After the preparation, carry the list out.
    bool CopyPhase = false;
    // Called on the host after the preparation, right before the list is
    // carried out.
    std::function<void(HeadlessHost&)> BeforeCopyPhase;
    QString LogFolderPath;

    // Makes the listed file at From and the one at To ("/A/x", relative to
    // the bases) a move between the two folders on the destination side,
    // as the preview does when the user asks for one.
    static void MarkMove(HeadlessHost& Host, const QString& From, const QString& To);

    // What the engine does with the loaded host; see the header comment.
    virtual void RunEngine(HeadlessHost& Host);
    // The carrying out after the preparation (see CopyPhase).
    static void CarryOutPreparedList(HeadlessHost& Host);

private:
    QTemporaryDir root_;
    std::unique_ptr<tSyncProfileBase> profile_;
    std::unique_ptr<HeadlessHost> host_;
    bool built_ = false;
};

} // namespace testsupport
