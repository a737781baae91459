#include "kit/ListProgress.h"

// Stands between the shared window's rules and the backend's view, so that
// the list window's own show handler runs after the shared one's placement
// and before the window paints.
class TFListProgress::tShowHook : public KitBackend::tProgressView {
public:
    TFListProgress* Owner = nullptr;
    std::unique_ptr<KitBackend::tProgressView> View;

    void Show() override {
        if (Owner) Owner->FormShow();
        if (View) View->Show();
    }
    void Hide() override {
        if (View) View->Hide();
    }
    void Refresh() override {
        if (View) View->Refresh();
    }
    void FitToLabel() override {
        if (View) View->FitToLabel();
    }
    void FreeControls() override {
        if (View) View->FreeControls();
    }
    bool IsActiveForm() const override { return View && View->IsActiveForm(); }
};

TFListProgress::TFListProgress() : TFListProgress(new tShowHook) {}

TFListProgress::TFListProgress(tShowHook* Hook)
    : TFProgress(std::unique_ptr<KitBackend::tProgressView>(Hook)), hook_(Hook) {
    Controls.Caption = QString::fromUtf8(ListProgress::Caption);
    // The buttons sit at the bottom right of the larger window.
    Controls.SkipLeft = 360;
    Controls.CancelLeft = 374;
    Controls.CancelAnchoredRight = true;
    Controls.ClientHeight = DesignClientHeight;
    // Only now is the object whole enough for a window to look at.
    hook_->Owner = this;
    hook_->View = KitBackend::Current().CreateListProgressView(*this);
}

TFListProgress::~TFListProgress() {
    // The view goes before the rest of this object.
    hook_->View.reset();
    hook_->Owner = nullptr;
}

void TFListProgress::AttachWalk(tListWalk* Walk) {
    walk_ = Walk;
    Refresh();
}

void TFListProgress::SetPath(const QString& Path) {
    Panel.Path = Path;
    Refresh();
}

void TFListProgress::SetListCounters(std::int64_t Found, std::int64_t Filtered, std::int64_t Added) {
    Panel.EntriesFound = QString::number(Found);
    Panel.Filtered = QString::number(Filtered);
    Panel.EntriesAdded = QString::number(Added);
    Refresh();
}

void TFListProgress::CancelButtonClick() {
    TFProgress::CancelButtonClick();
    if (walk_) walk_->CancelPressed();
}

void TFListProgress::SetParseHTML(bool On) {
    if (walk_) walk_->SetParseHTML(On);
}

void TFListProgress::SetParseIndexPages(bool On) {
    if (walk_) walk_->SetParseIndexPages(On);
}

void TFListProgress::FormShow() {
    Panel.EntriesFound.clear();
    Panel.Filtered.clear();
    Panel.EntriesAdded.clear();
}

namespace ListProgress {

TFListProgress* Current() {
    return dynamic_cast<TFListProgress*>(Progress::FProgress);
}

} // namespace ListProgress
