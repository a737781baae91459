/*
 * Prepares the state of the overwrite or delete question, lets the current backend show it, and
 * turns the outcome into a 1-based answer. Choose refills the fields before it calls
 * RunInfoChoice, because InfoChoiceForm hands out the same object each time. Select and
 * SetSkipFuture keep the chosen index and the check box in step with each other.
 */
#include "kit/InfoChoice.h"

#include "kit/KitBackend.h"

#include <memory>

void TFInfoChoice::Select(int Index) {
    // An index outside the list becomes -1, no selection. With three choices, Select(1) unticks
    // the box and Select(2) leaves it as it is.
    Selected = Index >= 0 && Index < Choices.size() ? Index : -1;
    if (Selected != Choices.size() - 1) SkipFuture = false;
}

void TFInfoChoice::SetSkipFuture(bool Ticked) {
    // Unticking leaves the selection on the last choice.
    SkipFuture = Ticked;
    if (Ticked && !Choices.isEmpty()) Selected = int(Choices.size()) - 1;
}

std::int32_t TFInfoChoice::Choose(const QByteArray& Message_, const QList<QByteArray>& Choices_,
                                  const QString& SourceName, const QString& DestName,
                                  const QString& SourceSize_, const QString& DestSize_,
                                  const QString& SourceDate_, const QString& DestDate_,
                                  std::int32_t Default) {
    // Every call replaces the whole list: no choice of an earlier call stays.
    Choices.clear();
    for (const QByteArray& c : Choices_)
        Choices.append(QString::fromUtf8(c));
    Message = QString::fromUtf8(Message_);
    SkipFuture = false;
    // Default is 1-based: 2 of 3 choices selects index 1, while 0 or 4 selects nothing.
    Selected = Default - 1 >= 0 && Default - 1 < Choices.size() ? Default - 1 : -1;

    const bool hasSource = !SourceName.isEmpty();
    SourceFileHeading = hasSource ? QString::fromUtf8(InfoChoice::SourceFileHeading) : QString();
    SourceFilename = hasSource ? SourceName : QString();
    SourceSize = hasSource ? SourceSize_ : QString();
    SourceDate = hasSource ? SourceDate_ : QString();
    const bool hasDest = !DestName.isEmpty();
    // A destination without a source gets the neutral heading, as there is nothing to tell it
    // apart from.
    DestFileHeading = !hasDest    ? QString()
                      : hasSource ? QString::fromUtf8(InfoChoice::DestFileHeading)
                                  : QString::fromUtf8(InfoChoice::OnlyFileHeading);
    DestFilename = hasDest ? DestName : QString();
    DestSize = hasDest ? DestSize_ : QString();
    DestDate = hasDest ? DestDate_ : QString();

    KitBackend::tKitBackend& backend = KitBackend::Current();
    if (!backend.ShowsWindows()) return 0;
    if (!backend.RunInfoChoice(*this)) return 0;
    // The box wins over Selected: with three choices the answer is 3.
    if (SkipFuture) return std::int32_t(Choices.size());
    return Selected >= 0 && Selected < Choices.size() ? Selected + 1 : 0;
}

namespace InfoChoice {

TFInfoChoice* InfoChoiceForm() {
    static std::unique_ptr<TFInfoChoice> form = std::make_unique<TFInfoChoice>();
    return form.get();
}

} // namespace InfoChoice
