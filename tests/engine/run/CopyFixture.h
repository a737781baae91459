#pragma once
// The two-sided fixture with the run log kept open while a test carries out
// entries through the run's file copy. Entries are made straight from the
// trees (the file list is not built here).
#include "engine/run/SyncProfileRun.h"
#include "tests/support/EntryFixture.h"
#include "tests/support/TwoSidedFixture.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace testsupport {

class CopyFixture : public TwoSidedFixture {
protected:
    // Stores and loads the profile, prepares the bases, opens the run log,
    // runs Body on the host and closes the log.
    HeadlessHost& RunWith(const std::function<void(HeadlessHost&)>& Body) {
        body_ = Body;
        HeadlessHost& h = Run();
        body_ = nullptr;
        return h;
    }

    // Copies RelPath in the direction of Action; Tweak may change the job
    // first. The result code.
    std::int32_t CopyEntry(tSyncProfileRun& H, const QString& RelPath, TEntryAction Action = cmLeftToRight,
                           const std::function<void(TFileCopyJob&)>& Tweak = {}) {
        const auto entry = MakeEntry(H.LeftPathExpanded, H.RightPathExpanded, RelPath, Action);
        TFileCopyJob job;
        const bool l2r =
            Action != cmRightToLeft && Action != cmRightToLeftAfterRename && Action != cmRenameRightCopyBoth;
        EXPECT_TRUE(H.PrepareFileCopy(*entry, l2r, job));
        if (Tweak) Tweak(job);
        LastJob = job;
        const std::int32_t r = H.FileCopy(job);
        LastJob = job;
        return r;
    }

    // The job of the last CopyEntry after the copy.
    TFileCopyJob LastJob;

    void RunEngine(HeadlessHost& H) override {
        PrepareHost(H);
        if (body_) body_(H);
        H.CloseRunLogFile();
    }

    // What RunEngine does before the body, for hosts a test makes itself.
    static void PrepareHost(tSyncProfileRun& H) {
        H.ResolveBasePaths(true);
        H.OpenRunLog();
        H.DecideCaseRules();
        H.ResetCounters();
        H.CheckDriveProperties();
        // What an unattended run permits, as the copy phase decides it.
        TDeletionPermissions& p = H.DeletionPermissions;
        for (bool& a : p.AnsweredForAll)
            a = true;
        p.Allowed[0] = H.OverwriteReadOnly;
        p.Allowed[1] = H.OverwriteLarger;
        p.Allowed[2] = H.OverwriteNewer;
        p.Allowed[3] = H.MayDeleteFiles || H.MoveDeletedFiles;
        H.StartCopyProgress();
    }

private:
    std::function<void(HeadlessHost&)> body_;
};

} // namespace testsupport
