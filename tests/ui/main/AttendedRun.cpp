/*
 * Lets window tests run a stored profile as the program does. The host registers itself in
 * RunWindows for its lifetime, and the fixture stores the profile, loads it into a fresh tProfile
 * and executes that.
 */
#include "tests/ui/main/AttendedRun.h"

#include "app/RunSeam.h"
#include "base/Exceptions.h"
#include "kit/KitBackend.h"
#include "profile/SyncProfileBaseClass.h"
#include "ui/main/CopyingStatus.h"

#include <gtest/gtest.h>

namespace attendedtest {

TestRunHost::TestRunHost() {
    RunWindows::Host = this;
}

TestRunHost::~TestRunHost() {
    // The status window is freed while this host is still registered.
    RunWindows::FreeCopyingStatus();
    RunWindows::Host = nullptr;
}

TCopyingStatusAccess* TestRunHost::CreateCopyingStatus() {
    return CopyingStatus::Create(nullptr);
}

void AttendedRunFixture::SetUp() {
    TwoSidedFixture::SetUp();
    KitBackend::Install(&Backend);
    Main.LogFolder = LogFolder();
    Unattended = false;
}

void AttendedRunFixture::TearDown() {
    ran_.reset();
    KitBackend::Install(nullptr);
    TwoSidedFixture::TearDown();
}

bool AttendedRunFixture::RunAttendedWith(bool AllowPreview) {
    ran_.reset();
    StoreProfile();
    ran_ = std::make_unique<tProfile>(&Main, Profile().ProfileName.toUtf8());
    EXPECT_TRUE(ran_->LoadFromStorage());
    ran_->StartTime = SyncProfileBaseClass::CurrentTime();
    try {
        return RunSeam::Execute(*ran_, false, false, AllowPreview);
    } catch (const Exception& e) {
        // An Exception becomes a test failure with its message and counts as an incomplete run;
        // other exception types pass through.
        ADD_FAILURE() << e.message().toStdString();
        return false;
    }
}

} // namespace attendedtest
