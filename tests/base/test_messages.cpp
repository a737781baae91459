/*
 * Checks how questions, warnings, text input and error texts reach the user, with and without
 * windows. The message functions find their windows through global hooks; without a hook they
 * answer by themselves and write to standard error. The fakes here record what they were given in
 * one shared object and return a prepared answer. Because hooks and flags are global, the fixture
 * clears the record before each test and puts the hooks back afterwards.
 */
#include "base/Exceptions.h"
#include "base/KrutilsMessages.h"
#include "platform/ErrorCodes.h"
#include "platform/Locations.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace Krutils;

namespace {

// What the fake windows and hooks saw.
struct Seen {
    int beforeCalls = 0;
    // 1 stands for yes, 0 for no and -1 for cancel.
    int boxAnswer = 1;
    QString boxText, boxCaption;
    TBoxKind boxKind = TBoxKind::Warning;
    int askCalls = 0;
    QByteArray askQuestion;
    int askCountdown = -1;
    bool passwordDuringInput = false;
};
Seen seen;

void countBefore() {
    ++seen.beforeCalls;
}
int fakeBox(const QString& text, const QString& caption, TBoxKind kind) {
    seen.boxText = text;
    seen.boxCaption = caption;
    seen.boxKind = kind;
    return seen.boxAnswer;
}
// Returning the default makes the answer predictable, while the call count shows which questions
// came here and not to the plain box.
bool fakeCountdown(const QByteArray& q, bool defaultYes, bool, int countdown) {
    ++seen.askCalls;
    seen.askQuestion = q;
    seen.askCountdown = countdown;
    return defaultYes;
}
bool fakeInput(const QString& prompt, int, QString& value) {
    // The flag has to be read during the call, since AskForText has switched it off again by the
    // time it returns.
    seen.passwordDuringInput = PasswordInput;
    // A text is filled in even when the dialog is refused, so the test can tell that AskForText
    // discards it.
    value = prompt == "ok?" ? QStringLiteral("Geheim") : QStringLiteral("typed");
    return prompt == "ok?";
}

class Messages : public ::testing::Test {
protected:
    void SetUp() override { seen = Seen(); }
    void TearDown() override {
        OnBeforeMessageBox = nullptr;
        // The normal state is the plain question function, not null.
        OnAskQuestion = &AskYesNoBox;
        QuestionTimeoutLevel = 0;
        MessageBoxHook = nullptr;
        InputDialogHook = nullptr;
        LastAnswerWasCancel = false;
    }
};

} // namespace

TEST_F(Messages, HeadlessAnswersWithDefaultAndWritesOneLine) {
    LastAnswerWasCancel = true;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(AskQuestion("Q?", true, true));
    EXPECT_FALSE(AskQuestion("R?\r\nmore", false, false));
    EXPECT_TRUE(ShowWarning("W!"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(LastAnswerWasCancel);
    // The line break inside the second question becomes one space, so each message stays on a line
    // of its own. The answers are the defaults passed in.
    EXPECT_EQ(err, "Frage: Q? -> Ja\nFrage: R? more -> Nein\nHinweis: W!\n");
}

TEST_F(Messages, PlainBoxSetsCancelFlag) {
    MessageBoxHook = &fakeBox;
    seen.boxAnswer = -1;
    EXPECT_FALSE(AskYesNoBox("Weiter?", true, true, 0));
    EXPECT_TRUE(LastAnswerWasCancel);
    EXPECT_EQ(seen.boxCaption, "Frage");
    EXPECT_EQ(seen.boxKind, TBoxKind::YesNoCancel);
    seen.boxAnswer = 1;
    // An ordinary answer must clear the cancel flag that the question before it had set.
    EXPECT_TRUE(AskYesNoW(QString::fromUtf8("Löschen?"), false, false));
    EXPECT_FALSE(LastAnswerWasCancel);
    EXPECT_EQ(seen.boxText, QString::fromUtf8("Löschen?"));
    EXPECT_EQ(seen.boxKind, TBoxKind::YesNo);
    EXPECT_TRUE(ShowWarningW("x"));
    EXPECT_EQ(seen.boxCaption, "Hinweis");
    EXPECT_EQ(seen.boxKind, TBoxKind::Warning);
}

TEST_F(Messages, TimeoutLevelAndCountdownReachTheQuestionDialog) {
    MessageBoxHook = &fakeBox;
    // Before the question dialog is installed the level changes nothing.
    QuestionTimeoutLevel = 60;
    seen.boxAnswer = 0;
    EXPECT_FALSE(AskYesNoBox("a", true, false, 5));
    EXPECT_EQ(seen.boxText, "a");

    OnAskQuestion = &fakeCountdown;
    EXPECT_TRUE(AskYesNoBox("b", true, false, 5));
    // The level of 60 takes the place of the 5 seconds asked for. The next call passes 0 and still
    // goes to the dialog.
    EXPECT_EQ(seen.askCountdown, 60);
    EXPECT_TRUE(AskYesNoW(QString::fromUtf8("ü?"), true, false, 0));
    EXPECT_EQ(seen.askQuestion, QByteArray("\xC3\xBC?"));

    QuestionTimeoutLevel = 0;
    EXPECT_FALSE(AskYesNoBox("c", false, false, 60)); // plain box ignores the countdown
    EXPECT_EQ(seen.boxText, "c");
    EXPECT_TRUE(AskQuestion("d", true, false, 60));
    EXPECT_EQ(seen.askCountdown, 60);
    // The questions "b", "ü?" and "d" came here; "a" and "c" went to the plain box.
    EXPECT_EQ(seen.askCalls, 3);
}

TEST_F(Messages, BeforeMessageBoxHook) {
    OnBeforeMessageBox = &countBefore;
    MessageBoxHook = &fakeBox;
    AskQuestionW("x", true, false, 0, false);
    EXPECT_EQ(seen.beforeCalls, 1); // always at least once
    seen.beforeCalls = 0;
    ShowWarning("x");
    EXPECT_EQ(seen.beforeCalls, 1);
}

TEST_F(Messages, AskForText) {
    QByteArray value = "old";
    testing::internal::CaptureStderr();
    // With no dialog the input fails and the old value is cleared, so a caller cannot take it for
    // an answer.
    EXPECT_FALSE(AskForText("Passwort:", 200, true, value));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(value.isEmpty());

    InputDialogHook = &fakeInput;
    EXPECT_TRUE(AskForText("ok?", 200, true, value));
    EXPECT_EQ(value, "Geheim");
    EXPECT_TRUE(seen.passwordDuringInput);
    EXPECT_FALSE(PasswordInput);
    EXPECT_FALSE(AskForText("cancel", 200, false, value));
    EXPECT_TRUE(value.isEmpty());
}

TEST_F(Messages, ErrorTexts) {
    platform::setLastError(0);
    EXPECT_EQ(GetLastErrorText("P ", " S", false, 0), "");
    EXPECT_EQ(LastErrorTextWithPrefix("P ", 0), "");
    // The number passed last is used only while the last error is 0. Further down, error 32 is set
    // and wins over the 5.
    EXPECT_EQ(GetLastErrorText("P ", " S", false, 5), "P Zugriff verweigert. S");
    EXPECT_FALSE(LastErrorText(true, 0).isEmpty());
    platform::setLastError(platform::ERROR_SHARING_VIOLATION);
    EXPECT_EQ(LastErrorText(false, 5), platform::errorText(32).toUtf8());
    EXPECT_EQ(SysErrorText(5, "", "", false), "Zugriff verweigert.");

    // The search for known texts respects case, and the second argument is the result when none is
    // found. The "schreiben" with a small s therefore gives 7 and not 39.
    EXPECT_EQ(ErrorCodeFromMessage("Fehler beim Schreiben der Temp-Datei", 7), 39);
    EXPECT_EQ(ErrorCodeFromMessage("Fehler beim schreiben der Temp-Datei", 7), 7);
    // The system text is also found in the middle of a longer message.
    EXPECT_EQ(ErrorCodeFromMessage("Kopieren: " + SysErrorText(32, "", "", false) + " (x)", 7), 32);
    EXPECT_EQ(ErrorCodeFromMessage(SysErrorText(33, "[", "]", false), 7), 33);
}

TEST_F(Messages, ShowExceptionErrorWarnsAndLogs) {
    const QString log = platform::stateDir() + "/ERRORS.LOG";
    // Removing the old log makes sure that the entry read below was written by this call.
    QFile::remove(log);
    testing::internal::CaptureStderr();
    // The address is a made-up number that is only printed, padded to eight digits as 00001234.
    ShowExceptionError(EConvertError("kaputt"), reinterpret_cast<const void*>(0x1234));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Hinweis: Error  kaputt  EConvertError at 00001234\n");
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().endsWith(" Error\r\nkaputt\r\nEConvertError at 00001234\r\n"));
}
