/*
 * Checks how the two choice windows turn a user's answer into a number. Each test queues answers
 * in the scripted backend, and a call to Choose on the shared window takes the next one. Choices
 * are counted from 1 in the result, while 0 stands for cancelled or nothing selected. The windows
 * are reused between calls, so the tests also look for texts and ticks left from the call before.
 */
#include "tests/kit/KitFixture.h"

#include "kit/Choice.h"
#include "kit/InfoChoice.h"

namespace {

using ChoiceAnswer = tScriptedBackend::tChoiceAnswer;

class ChoiceTest : public KitTest {};

QStringList choices(int n) {
    QStringList l;
    for (int i = 1; i <= n; ++i)
        l << QStringLiteral("Wahl %1").arg(i);
    return l;
}

TEST_F(ChoiceTest, ChooseAnswersTheSelectedNumberOnOk) {
    TFChoice* w = Choice::ChoiceForm();
    EXPECT_EQ(w, Choice::ChoiceForm());
    struct Case {
        int count, def;
        ChoiceAnswer answer;
        int expected;
        bool list;
    };
    // The answer's index counts from 0, so 4 yields choice 5, and -1 leaves the default selected.
    // Five choices are still shown without a list, six with one.
    const Case cases[] = {
        {5, 2, {true, -1, false}, 2, false}, // default kept
        {6, 2, {true, 4, false}, 5, true},   // the user picked the fifth
        {5, 0, {true, -1, false}, 0, false}, // nothing selected
        {3, 7, {true, -1, false}, 0, false}, // a default beyond the list selects nothing
        {5, 3, {false, 1, false}, 0, false}, // cancelled
    };
    for (const Case& c : cases) {
        backend.ChoiceAnswers.push_back(c.answer);
        EXPECT_EQ(w->Choose("Was tun?", choices(c.count), c.def), c.expected) << c.count << "/" << c.def;
        EXPECT_EQ(backend.LastChoiceUsedList, c.list);
    }
}

TEST_F(ChoiceTest, InfoChooseSkipBoxAnswersTheLastChoice) {
    TFInfoChoice* w = InfoChoice::InfoChoiceForm();
    const QList<QByteArray> four = {"Überschreiben", "Überspringen", "Abbrechen", "Immer überschreiben"};
    // The ticked box outweighs the selected index 0: the answer is the last choice, 4.
    backend.ChoiceAnswers.push_back({true, 0, true});
    EXPECT_EQ(w->Choose("Datei existiert", four, "/a/x", "/b/x", "1 KB", "2 KB", "d1", "d2", 1), 4);
    EXPECT_EQ(w->SourceFileHeading, "Quelldatei");
    EXPECT_EQ(w->DestFileHeading, "Zieldatei");

    // Fewer choices than before: nothing stale; check box unticked again.
    backend.ChoiceAnswers.push_back({true, -1, false});
    EXPECT_EQ(w->Choose("Löschen?", {"Ja", "Nein"}, {}, "/b/x", {}, "2 KB", {}, "d2", 0), 0);
    EXPECT_EQ(w->Choices.size(), 2);
    EXPECT_FALSE(w->SkipFuture);
    EXPECT_EQ(w->SourceFileHeading, "");
    EXPECT_EQ(w->SourceSize, "");
    EXPECT_EQ(w->DestFileHeading, "Datei");

    // Selecting another choice unticks the box.
    w->SetSkipFuture(true);
    // Ticking selects the last choice, index 1 of two.
    EXPECT_EQ(w->Selected, 1);
    w->Select(0);
    EXPECT_FALSE(w->SkipFuture);

    backend.ChoiceAnswers.push_back({false, -1, true});
    // Cancelling wins even over a ticked box.
    EXPECT_EQ(w->Choose("x", four, {}, {}, {}, {}, {}, {}, 2), 0);
}

TEST_F(ChoiceTest, WithoutDisplayEveryChoiceIsCancel) {
    KitBackend::Install(nullptr);
    backend.ChoiceAnswers.push_back({true, 0, false});
    EXPECT_EQ(Choice::ChoiceForm()->Choose("x", choices(3), 1), 0);
    EXPECT_EQ(InfoChoice::InfoChoiceForm()->Choose("x", {"a"}, {}, {}, {}, {}, {}, {}, 1), 0);
    // The queued answer would have chosen 1, but the backend is never asked.
    EXPECT_EQ(backend.ChoicesShown, 0);
}

} // namespace
