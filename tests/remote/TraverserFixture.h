/*
 * Gives each test a traverser whose back-end comes from a factory override, so its operations
 * reach a scripted object over one shared store. SetUp installs the override before Make builds
 * the traverser, and TearDown destroys the traverser before it takes the override away. Calling
 * Make again changes the protocol but keeps the store; Connect has to follow before a test lists
 * or transfers.
 */
#pragma once
// A remote traverser over the scripted back-end and an in-memory store,
// with a recording run: what it was told (progress, retries), a cancel
// switch, and waits that only count instead of sleeping.
#include "remote/BackEndFactory.h"
#include "remote/SyncFTP.h"
#include "remote/SyncFTPTraverser.h"
#include "tests/remote/FreshStore.h"
#include "tests/support/ScriptedBackEnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace testsupport {

class TRecordingRun : public SyncFTPTraverser::tRemoteRun {
public:
    tSyncProfileBase* Profile() override { return nullptr; }
    bool IsCancelled() override { return Cancel.load(); }
    bool IsUnattended() override { return Unattended; }
    bool IsScheduledRun() override { return Scheduled; }
    void BeginFileTransfer(bool, bool, std::int64_t TotalSize, std::int64_t StartPosition) override {
        Begins.push_back({TotalSize, StartPosition});
    }
    void ShowFileBytesProgress(std::int64_t Bytes, std::int64_t TotalSize) override {
        Shown.push_back({Bytes, TotalSize});
    }
    void CountTransferRetry() override { ++Retries; }

    // Atomic, so a test may set it from another thread while IsCancelled reads it.
    std::atomic<bool> Cancel{false};
    bool Unattended = true;
    bool Scheduled = false;
    int Retries = 0;
    // The pairs differ in order: Begins holds total size and start position, Shown holds bytes and
    // total size.
    std::vector<std::pair<std::int64_t, std::int64_t>> Begins, Shown;
};

class TraverserFixture : public ::testing::Test {
protected:
    void SetUp() override {
        UseFreshKeyStore();
        Store = std::make_shared<TMemoryStore>();
        BackEndFactory::SetOverride(
            [this](std::int32_t) { return std::make_unique<TScriptedBackEnd>(Store); });
        Make(TInternetProtocolSettings::FtpLibrary2);
    }
    void TearDown() override {
        T.reset();
        BackEndFactory::SetOverride({});
        // The retry count is static, so a value set by one test would otherwise carry over to the
        // next.
        SyncFTP::FTPRetries = SyncFTP::DefaultRetries;
    }

    // A new traverser of protocol code Kind over the same store.
    void Make(std::int32_t Kind) {
        T = std::make_unique<tKrFTPFolderTraverse>(Kind, &R);
        // B owns nothing; a copy of it must not be used after the next Make or TearDown.
        B = dynamic_cast<TScriptedBackEnd*>(T->BackEnd.get());
        // With CancelAfterSleeps at 2, the first wait lowers it to 1 and the second to 0, which
        // sets Cancel. Starting at 0 means that waits do not cancel.
        T->Sleep = [this](int Ms) {
            Slept += Ms;
            if (CancelAfterSleeps > 0 && --CancelAfterSleeps == 0) R.Cancel = true;
        };
    }
    void Connect(const QString& Url = QStringLiteral("ftp://host/")) {
        TInternetProtocolSettings s;
        s.AbsolutePath = true;
        s.Protocol = T->Kind;
        ASSERT_TRUE(T->Connect(Url, true, s, nullptr, nullptr, false, false, true));
        // Forgets the calls made while connecting, so Count covers what the test does afterwards.
        B->Calls.clear();
    }
    // Every name FindFirst/FindNext give for Path, and the last code.
    QStringList List(const QString& Path, int* LastCode = nullptr, std::int32_t Attr = 63) {
        QStringList names;
        SysUtilsW::TSearchRecW rec;
        int code = T->FindFirst(Path, Attr, 1, 2, true, false, rec);
        while (code == 0) {
            names << rec.Name;
            code = T->FindNext(rec);
        }
        if (LastCode) *LastCode = code;
        return names;
    }
    int Count(const QString& Operation) const { return int(B->CallsOf(Operation).size()); }

    std::shared_ptr<TMemoryStore> Store;
    TRecordingRun R;
    std::unique_ptr<tKrFTPFolderTraverse> T;
    TScriptedBackEnd* B = nullptr;
    int Slept = 0;
    int CancelAfterSleeps = 0;
};

} // namespace testsupport
