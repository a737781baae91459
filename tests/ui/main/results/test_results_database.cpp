// An attended run whose reference database cannot be saved ends in the
// results window as an incomplete run that says why, not as a success.
#include "base/QuestionHooks.h"
#include "platform/ErrorCodes.h"
#include "tests/ui/main/results/ResultsWindowSupport.h"
#include "ui/main/CopyingResult.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace resultstest;

namespace {

class DatabaseResults : public ResultsRunFixture {
protected:
    void TearDown() override {
        Krutils::AnswerQuestionsWithDefault = false;
        ResultsRunFixture::TearDown();
    }
};

} // namespace

// A profile stored under a name too long for its database's file (from a
// program that did not cut names yet): the user goes on with a new
// database, and its save fails.
TEST_F(DatabaseResults, AFailedSaveShowsInTheWindowWithItsReason) {
    Profile().SmartTracking = true;
    Profile().DatabaseNotOnLeft = Profile().DatabaseNotOnRight = true;
    Profile().ProfileName = QString(300, u'a');
    Build(sdLeft, QStringLiteral("a"));
    Build(sdRight, QString());
    Krutils::AnswerQuestionsWithDefault = false;
    BoxRecorder boxes; // goes on with a new database
    QStringList memo;
    bool memoShown = false, shown = false;
    WhenResultsShow(
        [&](TFCopyingResult& w) {
            memo = w.UnprocessedLines();
            memoShown = w.RichEdit1->isVisible();
            w.btOK->click();
        },
        &shown);
    EXPECT_FALSE(RunAttended());
    ASSERT_TRUE(shown);
    const QString reason = platform::errorText(platform::ERROR_FILENAME_EXCED_RANGE);
    const QString line = QStringLiteral("FEHLER beim Speichern der Referenzdatenbank: ") + reason;
    EXPECT_EQ(memo, QStringList{line});
    EXPECT_TRUE(memoShown);
    EXPECT_EQ(Ran().LastResult, "UNVOLLSTÄNDIG: 1 kopiert, " + line.toUtf8());
    EXPECT_TRUE(Ran().RunIncomplete());
    QStringList texts;
    for (const ShownBox& b : boxes.Boxes)
        texts << b.Text;
    EXPECT_FALSE(texts.join(u'\n').contains(platform::errorText(platform::ERROR_ACCESS_DENIED)))
        << texts.join(u'\n').toStdString();
}
