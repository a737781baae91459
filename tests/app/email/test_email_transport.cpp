// The SMTP transport against real servers: TLS rules, certificates,
// time-outs, header hygiene and attachments.
#include "tests/app/email/SmtpServerSupport.h"

#include <gtest/gtest.h>

using smtptest::TMode;
using smtptest::TSmtpServer;

TEST(EmailTransport, FixtureStartsWithoutSessions) {
    for (const TMode mode : {TMode::StartTls, TMode::Plain, TMode::Silent}) {
        TSmtpServer server;
        QString error;
        ASSERT_TRUE(server.Start(mode, error)) << error.toStdString();
        EXPECT_EQ(server.Connections(), 0);
        EXPECT_TRUE(server.Messages().isEmpty());
    }
}
