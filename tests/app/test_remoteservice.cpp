// The lines with which the service program of another computer answers its
// relay and control switches, as this side reads them.
#include "app/RemoteService.h"
#include "platform/ErrorCodes.h"

#include <gtest/gtest.h>

using namespace RemoteService;

// Each name is put through IsRelayChannelName by itself, and a failing case prints the name it
// failed on.
TEST(RemoteService, ChannelNamesTheRelayTakes) {
    for (const char* good : {"Tallowmere.InterProcessCommunicationFile", "a", "x.y"})
        EXPECT_TRUE(IsRelayChannelName(QString::fromLatin1(good))) << good;
    // Refused are empty names, both kinds of slash, two dots in a row even inside a name, a
    // leading dash and a line break. A single dot within a name stays allowed, as "x.y" above
    // shows.
    for (const char* bad : {"", "..", "../service", "a/b", "/run/x", "a\\b", "a..b", "-x", "a\nb"})
        EXPECT_FALSE(IsRelayChannelName(QString::fromLatin1(bad))) << bad;
    // Length alone is enough to refuse a name: 64 plain letters are too many.
    EXPECT_FALSE(IsRelayChannelName(QString(64, QLatin1Char('n'))));
}

TEST(RemoteService, RelayAndControlAnswers) {
    // The line break ends the answer, so what follows it does not change the result. Zero means
    // success.
    EXPECT_EQ(ParseRelayLine("RELAY OK\n\x05\0\0\0\x01"), 0u);
    // Without the line break the result is nullopt, which a caller must keep apart from 0, the
    // finished and successful answer.
    EXPECT_EQ(ParseRelayLine("RELAY OK"), std::nullopt) << "not whole yet";
    EXPECT_EQ(ParseRelayLine("RELAY ERROR 2\n"), 2u);
    // A whole line that is no relay answer becomes a general failure instead of a wait for more.
    EXPECT_EQ(ParseRelayLine("Welcome to the machine\n"), std::uint32_t(platform::ERROR_GEN_FAILURE));
    // An error numbered 0 would read as success, so it is turned into the general failure as well.
    EXPECT_EQ(ParseRelayLine("RELAY ERROR 0\n"), std::uint32_t(platform::ERROR_GEN_FAILURE));

    struct Case {
        QByteArray out;
        // parsed is the expected return value of ParseControlAnswer; ok is the expected Ok field,
        // so a reported error is parsed but not ok.
        bool parsed, ok;
        std::uint32_t state, error;
        QString text;
    } cases[] = {
        {"STATE 4\n", true, true, 4, 0, ""},
        {"OK\n", true, true, 0, 0, ""},
        {"a greeting of the login\nSTATE 1\n", true, true, 1, 0, ""},
        {"ERROR 1060 Der Dienst X ist nicht installiert.\n", true, false, 0, 1060,
         "Der Dienst X ist nicht installiert."},
        {"ERROR 5\n", true, false, 0, 5, ""},
        {"ERROR 0 nothing\n", false, false, 0, 0, ""},
        {"STATE four\n", false, false, 0, 0, ""},
        {"", false, false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        TControlAnswer a;
        ASSERT_EQ(ParseControlAnswer(c.out, a), c.parsed) << c.out.toStdString();
        // The fields of an answer that did not parse are not compared.
        if (!c.parsed) continue;
        EXPECT_EQ(a.Ok, c.ok) << c.out.toStdString();
        EXPECT_EQ(a.State, c.state) << c.out.toStdString();
        EXPECT_EQ(a.Error, c.error) << c.out.toStdString();
        EXPECT_EQ(a.Text, c.text) << c.out.toStdString();
    }
    // A reason of several lines stays one answer line.
    TControlAnswer failed;
    failed.Error = 1053;
    failed.Text = QStringLiteral("erste\nzweite");
    TControlAnswer back;
    // The answer is written and read back. The break inside the text has to become a space, since
    // a line break ends an answer and "zweite" would otherwise be cut off.
    ASSERT_TRUE(ParseControlAnswer(ControlAnswerLine(failed, false), back));
    EXPECT_EQ(back.Error, 1053u);
    EXPECT_EQ(back.Text, QStringLiteral("erste zweite"));
}
