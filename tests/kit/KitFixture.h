#pragma once
// Each test starts with a scripted display, a fresh shared progress window,
// the switches off and a counting message pump.
#include "kit/Decision.h"
#include "kit/Progress.h"
#include "kit/ScriptedBackend.h"

#include <gtest/gtest.h>

class KitTest : public ::testing::Test {
protected:
    static inline int pumps = 0;
    static void countingPump() { ++pumps; }

    tScriptedBackend backend;

    void SetUp() override {
        KitBackend::Install(&backend);
        Progress::NoProgressUI = false;
        Progress::Silent = false;
        Progress::AbortAll = false;
        Progress::CancelAction = nullptr;
        TFProgress::EndProgress(Progress::FProgress, true);
        Progress::PumpHook = &countingPump;
        pumps = 0;
    }
    void TearDown() override {
        TFProgress::EndProgress(Progress::FProgress, true);
        Progress::PumpHook = &Progress::ProcessMessagesDefault;
        Progress::NoProgressUI = false;
        Progress::Silent = false;
        Progress::AbortAll = false;
        KitBackend::Install(nullptr);
    }
};
