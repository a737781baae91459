/*
 * Asks yes/no questions through Decision and checks the answer, the windows shown, what is
 * remembered and what reaches the run log. A test queues the user's replies in the scripted
 * backend before it asks, then looks at the backend's Decisions (question windows) and Boxes
 * (plain boxes). Answers come back as 1 for Yes, 0 for No and -1 for Cancel. Remembered answers
 * live in two parallel strings of an ini file, which the fixture renews for each test along with
 * the global switches and hooks.
 */
#include "tests/kit/KitFixture.h"

#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "base/QuestionHooks.h"
#include "base/RunLogHook.h"
#include "platform/Locations.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <thread>

namespace {

using Answer = tScriptedBackend::tDecisionAnswer;
using Action = Answer::TAction;

// Shared by all tests through the writer below, so SetUp has to empty it.
QByteArrayList runLog;
// A named object at file level, because CurrentRunLog holds its address while a test runs.
const RunLogHook::TRunLogWriter collectRunLog = [](const QByteArray& line) { runLog << line; };

class DecisionTest : public KitTest {
protected:
    QString ini;

    void SetUp() override {
        KitTest::SetUp();
        // The counter gives each test its own ini file, so answers stored by one test are not
        // found by the next.
        static int n = 0;
        ini = testsupport::testHome() + QStringLiteral("/questions%1.ini").arg(++n);
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(ini);
        // Comes after the new store is in place, so that answers held from the previous store are
        // dropped.
        Decision::ReloadRememberedAnswers();
        Krutils::AnswerQuestionsWithDefault = false;
        runLog.clear();
        RunLogHook::CurrentRunLog = &collectRunLog;
    }
    void TearDown() override {
        RunLogHook::CurrentRunLog = nullptr;
        Krutils::AnswerQuestionsWithDefault = false;
        Krutils::SettingsIniFile.reset();
        KitTest::TearDown();
    }
    // Character n - 1 of both strings belongs to question n. A 'Y' in the first marks it as
    // remembered and the second holds the answer: "NNY" with "**N" means question 3 is answered
    // No. Tests call this before their first question, with no reload afterwards.
    void store(const QByteArray& skipped, const QByteArray& answers) {
        Krutils::WriteSetting("SkippedQuestions", skipped, "Main");
        Krutils::WriteSetting("SkippedQuestionsAnswers", answers, "Main");
    }
    // Reads the settings instead of asking Decision, so a test sees what was really written. The
    // section comes second here, but last in WriteSetting.
    QByteArray stored(const QByteArray& key) {
        QByteArray v;
        Krutils::ReadSetting(key, "Main", v);
        return v;
    }
};

TEST_F(DecisionTest, RememberedQuestionsAnswerByKindWithoutAWindow) {
    store("NNY", "**N");
    struct Case {
        int kind;
        bool defaultYes;
        int answer;
    };
    // The kind decides what a remembered question returns. Kind 2 gives the stored answer (N, so
    // 0), kind 3 gives Yes and kind 4 gives No, both against the default passed here, and kind 0
    // gives the default itself.
    for (const Case& c :
         {Case{2, true, 0}, Case{3, false, 1}, Case{4, true, 0}, Case{0, true, 1}, Case{0, false, 0}}) {
        EXPECT_EQ(Decision::AskDecision("Q3", c.defaultYes, true, {}, 0, 3, std::uint8_t(c.kind)), c.answer)
            << "kind " << c.kind;
        // Even with a countdown nothing is shown.
        EXPECT_EQ(Decision::AskDecision("Q3", c.defaultYes, true, {}, 10, 3, std::uint8_t(c.kind)), c.answer);
    }
    EXPECT_TRUE(backend.Decisions.empty());

    // Question 5 lies beyond the three stored characters, so both strings are padded first, with
    // 'N' and '*' for question 4. The second value in the scripted answer ticks the check box.
    backend.DecisionAnswers.push_back({Action::Yes, true});
    EXPECT_EQ(Decision::AskDecision("Q5", false, false, {}, 0, 5, 2), 1);
    ASSERT_EQ(backend.Decisions.size(), 1u);
    EXPECT_TRUE(backend.Decisions[0].SkipBoxVisible);
    EXPECT_EQ(stored("SkippedQuestions"), "NNYNY");
    EXPECT_EQ(stored("SkippedQuestionsAnswers"), "**N*Y");
    // Now question 5 is answered from memory.
    EXPECT_EQ(Decision::AskDecision("Q5", false, false, {}, 0, 5, 2), 1);
    // Still one window: no second reply was queued, and none was needed.
    EXPECT_EQ(backend.Decisions.size(), 1u);
}

// The box is ticked in every case, but a reply is kept only if the kind could give it back later:
// kind 3 keeps Yes, kind 4 keeps No, kind 0 keeps the default, and kind 2 keeps the No given here.
// Cancel is not kept.
TEST_F(DecisionTest, OnlyTheAnswerTheUserGaveIsRemembered) {
    struct Case {
        int kind;
        bool defaultYes;
        Action action;
        bool remembered;
    };
    const Case cases[] = {
        {3, false, Action::No, false},    {3, false, Action::Yes, true}, {4, true, Action::Yes, false},
        {4, true, Action::No, true},      {0, true, Action::No, false},  {0, true, Action::Yes, true},
        {3, true, Action::Cancel, false}, {2, true, Action::No, true},
    };
    // Every case gets its own question number, so an answer kept for one cannot suppress the
    // window of the next.
    int q = 1;
    for (const Case& c : cases) {
        backend.DecisionAnswers.push_back({c.action, true});
        Decision::AskDecision("Q", c.defaultYes, true, {}, 0, q, std::uint8_t(c.kind));
        EXPECT_EQ(Decision::SkippedQuestions().at(q - 1) == 'Y', c.remembered) << "case " << q;
        ++q;
    }
    // Index 7 is question 8, the kind 2 case, where the stored answer must be the user's No and
    // not the default Yes.
    EXPECT_EQ(Decision::SkippedQuestionsAnswers().at(7), 'N');
}

TEST_F(DecisionTest, CountdownTextsAndWindowContents) {
    EXPECT_EQ(TFDecision::CountdownText(5, false),
              "HINWEIS: in 5 Sekunden wird automatisch Nein als Antwort angenommen.");
    // No reply is queued, so the five seconds run out and the default No is returned.
    EXPECT_EQ(Decision::AskDecision("Löschen?", false, true, {}, 5, 0, 0), 0);
    ASSERT_EQ(backend.Decisions.size(), 1u);
    const auto& shown = backend.Decisions[0];
    EXPECT_EQ(shown.Caption, "Frage");
    EXPECT_EQ(shown.CountDownLabel, TFDecision::CountdownText(5, false));
    // The opening text counts as second 5; the later ones run from 4 to 1, with no text for 0.
    EXPECT_EQ(shown.LaterLabels,
              QStringList({TFDecision::CountdownText(4, false), TFDecision::CountdownText(3, false),
                           TFDecision::CountdownText(2, false), TFDecision::CountdownText(1, false)}));
    EXPECT_FALSE(shown.SkipBoxVisible);
    EXPECT_FALSE(shown.YesIsDefault);
    EXPECT_EQ(shown.YesCaption, "&Ja");
    EXPECT_EQ(shown.NoCaption, "&Nein");
    EXPECT_EQ(shown.CancelCaption, "&Abbrechen");

    // The "(Esc=Ende)" in the question supplies the caption of the Cancel button. A countdown of
    // one second has no later text.
    EXPECT_EQ(Decision::AskDecision("Weiter? (Esc=Ende)", true, true, "Titel", 1, 0, 0), 1);
    EXPECT_EQ(backend.Decisions[1].CancelCaption, "Ende");
    EXPECT_EQ(backend.Decisions[1].Caption, "Titel");
    EXPECT_TRUE(backend.Decisions[1].LaterLabels.isEmpty());

    backend.DecisionAnswers.push_back({Action::Cancel, false});
    EXPECT_EQ(Decision::AskDecision("Q", true, true, {}, 30, 0, 0), -1);
    EXPECT_TRUE(Krutils::LastAnswerWasCancel);
}

// With neither countdown nor question number the plain box is used. AskYesNo adds the missing
// question mark, while a text that already ends in one stays as it is.
TEST_F(DecisionTest, PlainBoxWithoutCountdown) {
    backend.BoxAnswers = {1, -1};
    EXPECT_TRUE(Decision::AskYesNo("Weiter", false, true, 0));
    ASSERT_EQ(backend.Boxes.size(), 1u);
    EXPECT_EQ(backend.Boxes[0].Text, "Weiter?");
    EXPECT_EQ(backend.Boxes[0].Caption, "Frage");
    EXPECT_TRUE(backend.Boxes[0].QuestionIcon);
    EXPECT_FALSE(backend.Boxes[0].DefaultYes); // Enter never means Yes here
    EXPECT_EQ(Decision::AskDecision("Weiter?", true, true), -1);
    EXPECT_TRUE(Krutils::LastAnswerWasCancel);
    EXPECT_EQ(backend.Boxes[1].Text, "Weiter?");

    // Through the base library's hook.
    Decision::Install();
    backend.BoxAnswers = {0};
    EXPECT_FALSE(Krutils::AskQuestion("Über den Hook", true, false));
    EXPECT_EQ(backend.Boxes.back().Text, "Über den Hook?");
    // The hook is global, so it is set back to the plain box for whatever runs next.
    Krutils::OnAskQuestion = &Krutils::AskYesNoBox;

    // While the program ends: the plain box, no icon, caption "Frage".
    backend.Terminating = true;
    backend.BoxAnswers = {1};
    // The caller's caption and its five seconds are both dropped here.
    EXPECT_EQ(Decision::AskDecision("Ende", false, false, "Eigen", 5, 0, 0), 1);
    EXPECT_EQ(backend.Boxes.back().Caption, "Frage");
    EXPECT_FALSE(backend.Boxes.back().QuestionIcon);
    EXPECT_TRUE(backend.Decisions.empty());
}

TEST_F(DecisionTest, AnswerQuestionsWithDefaultAsksNobody) {
    Krutils::AnswerQuestionsWithDefault = true;
    EXPECT_EQ(Decision::AskDecision("Q", true, true, {}, 0, 0, 0), 1);
    // The default No wins even for kind 3, whose remembered answer would be Yes, and the 30
    // seconds are not waited for.
    EXPECT_EQ(Decision::AskDecision("Q", false, true, {}, 30, 2, 3), 0);
    EXPECT_FALSE(Decision::AskYesNo("Q", false, false, 0));
    EXPECT_TRUE(backend.Decisions.empty());
    EXPECT_TRUE(backend.Boxes.empty());
    // Nobody was asked, yet each of the three answers left a line.
    EXPECT_EQ(runLog.size(), 3);
}

TEST_F(DecisionTest, WithoutDisplayOrOffTheGuiThreadTheDefaultComesAtOnce) {
    const auto timed = [](auto fn) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool r = fn();
        // Never waits for the countdown (60 s); the margin only absorbs a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        return r;
    };
    bool fromThread = false;
    std::thread([&] {
        // The worker opens the run log for itself, on the same writer; its line is the first of
        // the three counted below. The join() comes before any result is read, so no lock is
        // needed.
        RunLogHook::TRunLogScope scope(collectRunLog);
        fromThread = timed([] { return Decision::AskYesNo("Weiter", true, false, 60); });
    }).join();
    EXPECT_TRUE(fromThread);
    EXPECT_TRUE(backend.Decisions.empty());

    KitBackend::Install(nullptr);
    EXPECT_TRUE(timed([] { return Decision::AskYesNo("Weiter", true, false, 60); }));
    EXPECT_FALSE(timed([] { return Decision::AskYesNo("Weiter", false, true, 0); }));
    // A No that came from the default does not count as a cancel.
    EXPECT_FALSE(Krutils::LastAnswerWasCancel);
    ASSERT_EQ(runLog.size(), 3);
    EXPECT_EQ(runLog[0], "Frage: Weiter? -> Ja");
    EXPECT_EQ(runLog[2], "Frage: Weiter? -> Nein");
    // No run log open: nothing written, still answered.
    RunLogHook::CurrentRunLog = nullptr;
    EXPECT_TRUE(Decision::AskYesNo("Weiter", true, false, 5));
}

TEST_F(DecisionTest, OddRememberedStringsAndQuestionNumbers) {
    store("yNY", "y*N");
    // "y" is not "Y": question 1 is asked; the string is written back as it was.
    backend.DecisionAnswers.push_back({Action::No, true});
    // The number passed is 2, whatever the text says. Only the second character of each string
    // changes, "yNY" to "yYY" and "y*N" to "yNN", and the odd 'y' in front stays.
    EXPECT_EQ(Decision::AskDecision("Q1", true, false, {}, 0, 2, 2), 0);
    EXPECT_EQ(backend.Decisions.size(), 1u);
    EXPECT_EQ(stored("SkippedQuestions"), "yYY");
    EXPECT_EQ(stored("SkippedQuestionsAnswers"), "yNN");
    backend.DecisionAnswers.push_back({Action::Yes, false});
    EXPECT_EQ(Decision::AskDecision("Q1", false, false, {}, 0, 1, 2), 1);

    // Number 0 or below: not numbered, no check box, nothing stored.
    for (int no : {0, -4}) {
        backend.DecisionAnswers.push_back({Action::Yes, true});
        EXPECT_EQ(Decision::AskDecision("Q", false, false, {}, 5, no, 3), 1);
        EXPECT_FALSE(backend.Decisions.back().SkipBoxVisible);
    }
    // Unchanged since question 2: question 1 was answered with the box unticked, and the
    // unnumbered questions store nothing even with it ticked.
    EXPECT_EQ(stored("SkippedQuestions"), "yYY");
}

TEST_F(DecisionTest, UnwritableStoreStillAnswersAndLogsOnce) {
    QDir().mkpath(ini + ".dir");
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(ini + ".dir"); // a folder: every write fails
    // The store was swapped after SetUp had reloaded, so this has to be done again.
    Decision::ReloadRememberedAnswers();
    const QString errors = platform::stateDir() + "/ERRORS.LOG";
    // An older log would spoil the count at the end.
    QFile::remove(errors);
    backend.DecisionAnswers.push_back({Action::Yes, true});
    EXPECT_EQ(Decision::AskDecision("Q", false, false, {}, 0, 2, 3), 1);
    // The answer is still remembered in memory, padded for question 1, although it could not be
    // written.
    EXPECT_EQ(Decision::SkippedQuestions(), "NY");
    QFile f(errors);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray log = f.readAll();
    // "SkippedQuestions" is also the start of "SkippedQuestionsAnswers", so a count of 1 means
    // that the two strings together caused a single message.
    EXPECT_EQ(log.count("SkippedQuestions"), 1) << log.constData();
}

} // namespace
