// The message pump, the error reports and the quit signals.
#include "app/ProgramBlock.h"
#include "app/SyncMainFormBase.h"
#include "app/TmxMainFormCommon.h"
#include "app/TmxProfile.h"
#include "base/Exceptions.h"
#include "kit/Progress.h"
#include "platform/ErrorCodes.h"
#include "platform/QuitSignals.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/app/EventLoop.h"
#include "tests/support/Privileges.h"

#include <QMetaObject>
#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

TEST(MessagePump, ThreadModeDispatchesNothingAndTheLastErrorSurvives) {
    // The binary's one application object: a second one of the test's own
    // would take the main thread's event dispatcher with it when it ends.
    apptest::ensureApp();
    // The queued call dies with this context should it not have run.
    QObject context;
    bool ran = false;
    QMetaObject::invokeMethod(
        &context, [&] { ran = true; }, Qt::QueuedConnection);

    SyncProfileBaseClass::ThreadMode = true;
    platform::setLastError(123);
    SyncMainFormBase::ProcessMessagesUnlessThreadMode();
    EXPECT_FALSE(ran);
    SyncProfileBaseClass::ThreadMode = false;

    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SyncMainFormBase::ProcessMessagesUnlessThreadMode();
    EXPECT_TRUE(ran);
    EXPECT_EQ(platform::lastError(), 123u);
}

TEST(ErrorReports, LogFormats) {
    QByteArray log;
    const SyncMainFormBase::TLogWriter writer = [&](const QByteArray& T) { log += T; };
    const QByteArray stars(72, '*');
    SyncMainFormBase::ReportException(Exception(QStringLiteral("Kaputt")),
                                      reinterpret_cast<void*>(0x1234ABCD), false, true, writer);
    EXPECT_EQ(log, "\r\n" + stars + "\r\nKaputt @ 1234ABCD\r\n" + stars + "\r\n\r\n");
    log.clear();
    SyncMainFormBase::ReportError("Zugriffsproblem", false, false, writer);
    EXPECT_TRUE(log.isEmpty());
    SyncMainFormBase::ReportError("Zugriffsproblem", false, true, writer);
    EXPECT_EQ(log, QByteArray("Zugriffsproblem\r\n"));
}

TEST(QuitSignals, FirstCancelsTheRunSecondEndsAtOnce) {
    const int rc = testsupport::inChild([] {
        TFSyncMainCommon main;
        tProfile profile(&main, "Docs");
        main.SetRunningProfile(&profile);
        ProgramBlock::SetQuitTarget(&main);
        if (!platform::installQuitSignals(ProgramBlock::OnQuitSignal)) return 1;
        std::raise(SIGTERM);
        for (int i = 0; i < 200 && profile.CancelRequest.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (profile.CancelRequest.load() != -1) return 2;
        if (!Progress::AbortAll.load()) return 3;
        if (platform::quitSignalCount() != 1) return 4;
        std::raise(SIGINT);
        return 5; // not reached: the second signal ends the process
    });
    EXPECT_EQ(rc, 128 + SIGINT);
}
