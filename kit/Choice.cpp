/*
 * Turns a message and a list of answers into a 1-based choice: Prepare fills the form, the backend
 * shows it, and Choose converts the 0-based Selected back, giving 0 without a window, on cancel or
 * with nothing selected.
 */
#include "kit/Choice.h"

#include "kit/KitBackend.h"

#include <memory>

void TFChoice::Select(int Index) {
    Selected = Index >= 0 && Index < Choices.size() ? Index : -1;
}

bool TFChoice::Prepare(const QString& Message_, const QStringList& Choices_, std::int32_t Default) {
    UseList = Choices_.size() > MaxRadioChoices;
    Choices = Choices_;
    Message = Message_;
    // Choices must be set before this, since Select checks the index against its size: Default 2
    // selects index 1, Default 0 selects nothing.
    Select(Default - 1);
    return true;
}

std::int32_t TFChoice::Choose(const QString& Message_, const QStringList& Choices_, std::int32_t Default) {
    Prepare(Message_, Choices_, Default);
    KitBackend::tKitBackend& backend = KitBackend::Current();
    if (!backend.ShowsWindows()) return 0;
    if (!backend.RunChoice(*this)) return 0;
    return Selected >= 0 && Selected < Choices.size() ? Selected + 1 : 0;
}

namespace Choice {

TFChoice* ChoiceForm() {
    static std::unique_ptr<TFChoice> form = std::make_unique<TFChoice>();
    return form.get();
}

} // namespace Choice
