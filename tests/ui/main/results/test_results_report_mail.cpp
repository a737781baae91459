// The report e-mail of an attended run sent from the results window, at an
// SMTP test server: it goes out once, not again at the end of the run.
#include "app/SyncEmail.h"
#include "app/TmxProfile.h"
#include "tests/app/email/SmtpServerSupport.h"
#include "tests/ui/main/results/ResultsWindowSupport.h"
#include "ui/main/CopyingResult.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace resultstest;

namespace {

class ResultsReport : public ResultsRunFixture {
protected:
    void TearDown() override {
        SyncEmail::FreeForm();
        ResultsRunFixture::TearDown();
    }
};

} // namespace

TEST_F(ResultsReport, ReportSentFromTheWindowIsNotSentAgain) {
    smtptest::TSmtpServer server;
    QString error;
    ASSERT_TRUE(server.Start(smtptest::TMode::Plain, error)) << error.toStdString();
    server.Configure(SyncEmail::Form(), false);
    Main.EmailOptions = 1 | 4; // on, after manual runs
    Build(sdLeft, QStringLiteral("a, b"));
    Build(sdRight, QString());
    bool shown = false, heldOk = false, sentBeforeOk = false;
    WhenResultsShow(
        [&](TFCopyingResult& w) {
            // OK waits while the report goes out.
            heldOk = !w.btOK->isEnabled();
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.btOK->isEnabled(); }, 20000));
            sentBeforeOk = w.Profile && w.Profile->ReportEmailSent;
            w.btOK->click();
        },
        &shown);
    EXPECT_TRUE(RunAttended());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(heldOk);
    EXPECT_TRUE(sentBeforeOk);
    ASSERT_EQ(server.Messages(1).size(), 1);
    QTest::qWait(300);
    EXPECT_EQ(server.Messages().size(), 1);
    EXPECT_EQ(server.Sessions(true).size(), 1);
    EXPECT_TRUE(server.Messages().front().DecodedHeader("Subject").startsWith(Profile().ProfileName +
                                                                              QStringLiteral(": ")))
        << server.Messages().front().DecodedHeader("Subject").toStdString();
}
