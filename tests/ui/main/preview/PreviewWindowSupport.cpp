/*
 * Gives tests the real preview window during a run, and file lists without any run. The timer
 * finds the window through RunWindows::Preview, so it must be started before the run that shows
 * it.
 */
#include "tests/ui/main/preview/PreviewWindowSupport.h"

#include "ui/main/SyncStatus.h"

#include <QTimer>

namespace previewtest {

PreviewHost::~PreviewHost() {
    RunWindows::FreePreview();
}

TPreviewAccess* PreviewHost::CreatePreviewWindow() {
    ++PreviewsCreated;
    TFSyncStatus* w = SyncStatus::Create(nullptr);
    if (OnCreate) OnCreate(*w);
    return w;
}

void PreviewRunFixture::WhenPreviewShows(std::function<void(TFSyncStatus&)> Act) {
    auto* timer = new QTimer();
    timer->setInterval(20);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, Act, tries] {
        auto* w = dynamic_cast<TFSyncStatus*>(RunWindows::Preview);
        if (w && w->isVisible() && w->Result() == 0) {
            // Stopped before Act, which may run an event loop of its own; another tick there would
            // call Act again.
            timer->stop();
            timer->deleteLater();
            PreviewSeen = true;
            // After 500 ticks of 20 ms, about 10 s, the wait ends with PreviewSeen unchanged.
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
    // Preview rows count from 1, so slot 0 stays unused: three entries need four slots.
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
