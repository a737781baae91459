#pragma once
// Picking one of several answers where yes/no is not enough: a message and
// a list of choices; the answer is the 1-based number of the chosen one, 0
// when the user cancels. Without a display the answer is 0 at once, which
// every caller treats as cancel.
#include <QString>
#include <QStringList>
#include <cstdint>

class TFChoice {
public:
    // More than this many choices are shown as a list instead of radio buttons.
    static constexpr int MaxRadioChoices = 5;

    // The choices are in the list box rather than in the radio group.
    bool UseList = false;
    QString Message;
    QStringList Choices;
    // 0-based selected choice; -1 = none.
    int Selected = -1;

    // Fills the window (always true).
    bool Prepare(const QString& Message, const QStringList& Choices, std::int32_t Default);
    // Prepare, then the window modally: the selected choice's number after
    // OK (0 when nothing is selected), 0 otherwise.
    std::int32_t Choose(const QString& Message, const QStringList& Choices, std::int32_t Default);
    // Selects choice Index (0-based); anything out of range selects nothing.
    void Select(int Index);
};

namespace Choice {

// The shared window, created on first use and reused.
TFChoice* ChoiceForm();

} // namespace Choice
