#include "tests/ui/main/preview/PreviewWindowSupport.h"

#include "app/RunSeam.h"
#include "base/Exceptions.h"
#include "profile/SyncProfileBaseClass.h"
#include "ui/kit/KitBackend.h"
#include "ui/main/CopyingStatus.h"
#include "ui/main/SyncStatus.h"

#include <QTimer>

namespace previewtest {

PreviewHost::PreviewHost() {
    RunWindows::Host = this;
}

PreviewHost::~PreviewHost() {
    RunWindows::FreePreview();
    RunWindows::FreeCopyingStatus();
    RunWindows::Host = nullptr;
}

TCopyingStatusAccess* PreviewHost::CreateCopyingStatus() {
    return CopyingStatus::Create(nullptr);
}

TPreviewAccess* PreviewHost::CreatePreviewWindow() {
    ++PreviewsCreated;
    TFSyncStatus* w = SyncStatus::Create(nullptr);
    if (OnCreate) OnCreate(*w);
    return w;
}

void PreviewRunFixture::SetUp() {
    TwoSidedFixture::SetUp();
    KitBackend::Install(&Backend);
    Main.LogFolder = LogFolder();
    Unattended = false;
}

void PreviewRunFixture::TearDown() {
    ran_.reset();
    KitBackend::Install(nullptr);
    TwoSidedFixture::TearDown();
}

bool PreviewRunFixture::RunAttended() {
    ran_.reset();
    StoreProfile();
    ran_ = std::make_unique<tProfile>(&Main, Profile().ProfileName.toUtf8());
    EXPECT_TRUE(ran_->LoadFromStorage());
    ran_->StartTime = SyncProfileBaseClass::CurrentTime();
    try {
        return RunSeam::Execute(*ran_, false, false, true);
    } catch (const Exception& e) {
        ADD_FAILURE() << e.message().toStdString();
        return false;
    }
}

void PreviewRunFixture::WhenPreviewShows(std::function<void(TFSyncStatus&)> Act) {
    auto* timer = new QTimer();
    timer->setInterval(20);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, Act, tries] {
        auto* w = dynamic_cast<TFSyncStatus*>(RunWindows::Preview);
        if (w && w->isVisible() && w->Result() == 0) {
            timer->stop();
            timer->deleteLater();
            PreviewSeen = true;
            Act(*w);
        } else if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

void SetFileList(tProfile& Profile, const std::vector<HandEntry>& Entries) {
    Profile.FileList.clear();
    Profile.PreviewRows.assign(Entries.size() + 1, 0);
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        const HandEntry& h = Entries[i];
        auto e = std::make_unique<TFileListEntry>();
        e->Lexists = e->Rexists = true;
        e->IsFolderLeft = e->IsFolderRight = h.Folder;
        e->Action = e->FirstAction = h.Action;
        e->EntryOrdinal = h.Ordinal;
        e->SizeLeft = h.SizeLeft;
        e->SizeRight = h.SizeRight;
        e->TimeLeft = h.TimeLeft;
        e->TimeRight = h.TimeRight;
        e->Flags = h.Flags;
        Profile.FileList.push_back(std::move(e));
        Profile.PreviewRows[i + 1] = std::int32_t(i);
    }
    Profile.PreviewRowCount = std::int32_t(Entries.size());
}

} // namespace previewtest
