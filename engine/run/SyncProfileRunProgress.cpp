// The one progress routine every copied byte passes: the job's position and
// time line for the host, the estimate of the remaining time, and the speed
// limit, which sleeps in steps of about 100 ms so that cancelling and
// switching the limit off act at once, pumping the windows' messages every
// few hundredths of a second meanwhile. The host is shown the progress a few
// times a second, never per block: with small files the display would cost
// more than the copy.
#include "base/KrutilsDates.h"
#include "base/SysUtilsW.h"
#include "engine/run/SyncProfileRun.h"
#include "kit/Progress.h"
#include "profile/SyncProfileBaseClass.h"

#include <algorithm>
#include <cmath>

thread_local tSyncProfileRun::TCipherProgress tSyncProfileRun::CipherProgress;

namespace {

constexpr double SecondsPerDay = 86400.0;
const QByteArray Calculating = "(berechnen...)";
// The longest sleep between two pumps of a wait. A screen reader asks its
// questions one after the other, each after the answer to the one before:
// pumped only every 100 ms, the few dozen questions of one look at a window
// took seconds, while a click, a single event, went through at once.
constexpr std::int32_t WaitSliceMs = 20;

} // namespace

void tSyncProfileRun::StartCopyProgress() {
    TCopyProgressState& p = CopyProgressState;
    p.CopyStart = p.LastProgressTime = Now();
    p.LastProgressBytes = 0;
    p.SpeedLimitActive = false;
    p.LastRemainingText = p.RemainingTextBefore = Calculating;
    p.LastDisplayTime = p.LastFileBarTime = -1;
    Results->BytesStarted = 0;
}

bool tSyncProfileRun::displayDue(double& Last, double NowSeconds) const {
    if (Last >= 0 && NowSeconds >= Last && NowSeconds - Last < ProgressDisplayInterval) return false;
    Last = NowSeconds;
    return true;
}

void tSyncProfileRun::ShowFileBytes(std::int64_t Done, std::int64_t FileSize, bool Force) {
    if (Force || displayDue(CopyProgressState.LastFileBarTime, Now())) ShowFileBytesProgress(Done, FileSize);
}

void tSyncProfileRun::OnCopyProgress(std::int64_t Transferred, std::int64_t Size, std::int64_t StartOffset) {
    TCopyProgressState& p = CopyProgressState;
    std::int64_t done = Results->BytesAddedRight + Results->BytesAddedLeft;
    const std::int64_t source = p.CurrentSourceSize;
    // A compressed or encrypted destination is smaller or larger than its
    // source: its bytes count in source bytes.
    if (source > 0 && Size > 0 && source != Size)
        done += std::int64_t(std::trunc(double(source) / double(Size) * double(Transferred)));
    else
        done += Transferred;
    if (Results->TotalBytes > 0 && done > Results->TotalBytes) done = Results->TotalBytes;

    const double now = Now();
    p.SpeedLimitActive = SpeedLimitEnabled();
    double paced = now;
    if (p.SpeedLimitActive && Transferred > 0 && p.LastProgressBytes < done) {
        applySpeedLimit(done, StartOffset, now);
        // The next piece counts from the end of this wait: counted from
        // before it, every other piece would pass unpaced and the copy would
        // run at twice the limit.
        paced = Now();
    }
    // The bytes count as done once their wait is over: measured before it,
    // a paced copy would seem as fast as the disk, and its remaining time
    // would stand far below the true one for most of the run.
    if (displayDue(p.LastDisplayTime, paced)) showCopyProgress(done, paced);
    p.LastProgressTime = paced;
    p.LastProgressBytes = done;
}

void tSyncProfileRun::EndCopyProgress() {
    // The display is refreshed only a few times a second: without this the
    // window would keep the count of some moment before the last file.
    CopyProgressState.LastDisplayTime = -1;
    OnCopyProgress(0, 0, 0);
}

void tSyncProfileRun::showCopyProgress(std::int64_t Done, double NowSeconds) {
    TCopyProgressState& p = CopyProgressState;
    ShowTotalBytesProgress(*Results, Done);
    const double elapsed = (NowSeconds - p.CopyStart) / SecondsPerDay;
    const QByteArray timeText = Krutils::FormatDuration(elapsed).toUtf8();
    QByteArray remaining;
    const double margin = 0.99 / SecondsPerDay;
    if (Results->TotalBytes <= 0) {
        const std::int64_t added = std::int64_t(Results->FilesAddedRight) + Results->FilesAddedLeft;
        const std::int64_t planned =
            std::int64_t(PreviewStatistics.LeftToRightCount) + PreviewStatistics.RightToLeftCount;
        if (added > 0)
            remaining =
                Krutils::FormatDurationRounded(elapsed / double(added) * double(planned) - elapsed + margin)
                    .toUtf8();
    } else if (Done - Results->BytesStarted > 0 && Results->TotalBytes - Results->BytesStarted > 0) {
        remaining = Krutils::FormatDurationRounded(elapsed / double(Done - Results->BytesStarted) *
                                                       double(Results->TotalBytes - Results->BytesStarted) -
                                                   elapsed + margin)
                        .toUtf8();
    }
    QByteArray line = "Zeit: " + timeText;
    if (!remaining.isEmpty()) {
        if (timeText.size() + remaining.size() > 20)
            line += " Rest: ";
        else
            line += "      Restdauer: ";
        // Two equal estimates in a row stand until two others agree:
        // the line does not jump with every block.
        line += p.LastRemainingText == p.RemainingTextBefore ? p.LastRemainingText : remaining;
        p.RemainingTextBefore = p.LastRemainingText;
        p.LastRemainingText = remaining;
    }
    ShowTimeText(line);
}

void tSyncProfileRun::applySpeedLimit(std::int64_t Done, std::int64_t StartOffset, double NowSeconds) {
    TCopyProgressState& p = CopyProgressState;
    if (SpeedLimit > 10000) SpeedLimit = 10000;
    if (SpeedLimit < 0.001) SpeedLimit = 0.001;
    if (p.LastProgressBytes < StartOffset) p.LastProgressBytes = StartOffset;
    const double needed = double(Done - p.LastProgressBytes) / 1024.0 / 1024.0 / SpeedLimit;
    const double passed = NowSeconds - p.LastProgressTime;
    if (passed >= needed) return;
    const double x = (needed - passed) * 10.0;
    std::int32_t steps, step;
    if (x > 1) {
        steps = std::int32_t(std::trunc(x));
        step = std::int32_t(std::trunc(100.0 * x / steps));
    } else {
        steps = 1;
        step = std::int32_t(std::trunc(100.0 * x));
    }
    for (std::int32_t i = 0; i < steps; ++i) {
        sleepPumping(step);
        if (IsAborted() || !SpeedLimitEnabled()) break;
    }
}

void tSyncProfileRun::sleepPumping(std::int32_t Milliseconds) {
    LastPumpTime = -1;
    PumpMessages();
    while (Milliseconds > 0) {
        const std::int32_t slice = std::min(Milliseconds, WaitSliceMs);
        SleepMilliseconds(slice);
        Milliseconds -= slice;
        LastPumpTime = -1;
        PumpMessages();
    }
}

bool tSyncProfileRun::OnTransferProgress(std::int64_t Total, std::int64_t Transferred, bool Started) {
    PumpMessages();
    const bool goOn = !IsAborted();
    if (Started) {
        BeginFileTransfer(Total > 32768, true, Total, 0);
    } else {
        if (Transferred > Total) Transferred = Total;
        ShowFileBytes(Transferred, Total, false);
        OnCopyProgress(Transferred, Total, 0);
    }
    PumpMessages();
    return goOn;
}

void tSyncProfileRun::BeginFileTransfer(bool ShowBar, bool Pump, std::int64_t FileSize,
                                        std::int64_t Started) {
    StartFileProgress(ShowBar, Pump, FileSize, Started);
    Results->BytesStarted += Started;
}

bool tSyncProfileRun::FormatPercent(std::int64_t Done, std::int64_t Total) {
    const TCipherProgress& c = CipherProgress;
    if (c.Label && Total > 0)
        c.Label->SetCaption(
            QString::fromUtf8(SysUtilsW::FloatToStrLocal(double(Done) * 100.0 / Total, 0, 1).trimmed()) +
            QStringLiteral("% ") + c.StatusText);
    if (c.Run)
        c.Run->PumpMessages();
    else if (!SyncProfileBaseClass::ThreadMode)
        Progress::CallPumpHook();
    return c.Run ? !c.Run->IsAborted() : true;
}
