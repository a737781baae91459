/*
 * Pins down helpers that carry the behaviour of 255-byte strings and a text console over to Qt.
 * The string tests work on UTF-8 bytes, so sizes and limits count bytes and not characters.
 * Several calls leave results in globals such as LastPos and Crt::TextAttr, which makes the order
 * of lines within a test matter. Behaviour that ends the process runs in a child, where the exit
 * code and standard error are the evidence.
 */
#include "base/Crt.h"
#include "base/Standard.h"
#include "base/SyncBasicTextConsts.h"
#include "platform/Locations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace Standard;

TEST(Legacy, ReplaceKeepCase) {
    struct {
        const char *s, *find, *repl, *result;
    } cases[] = {
        {"Datum und datum", "DATUM", "zeit", "Zeit und zeit"},
        {"a", "a", "aa", "aa"}, // the replacement holds the search text: one pass
        {"xAx", "a", "aa", "xAax"},
        {"Öl und öl", "ÖL", "fett", "fett und fett"}, // umlauts match, but keep the form as given
        {"Ärger ärger", "ärger", "Spaß", "Spaß Spaß"},
        {"$YEAR-$year", "$Year", "2024", "2024-2024"},
        {"nothing here", "xyz", "abc", "nothing here"},
        {"abcabc", "b", "", "acac"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceKeepCase(c.s, c.find, c.repl), QByteArray(c.result)) << c.s;

    QByteArray s = "a-a-a";
    // With the last argument true only the first match is replaced, although the search ignores
    // case. The next call shows that an empty search text returns false and leaves the string
    // alone.
    EXPECT_TRUE(ReplaceKeepCaseShort(s, 255, "A", "b", true));
    EXPECT_EQ(s, "b-a-a");
    EXPECT_FALSE(ReplaceKeepCaseShort(s, 255, "", "x", false));
    EXPECT_EQ(s, "b-a-a");
    // The length limit never leaves half a character behind.
    s = "xx";
    EXPECT_TRUE(ReplaceKeepCaseShort(s, 4, "x", "aä", true));
    EXPECT_EQ(s, "aäx"); // 4 bytes
    s = "x";
    // The replacement is 3 bytes and the limit 2. A plain cut would keep the first byte of "ä", so
    // the whole character goes and "a" remains.
    EXPECT_TRUE(ReplaceKeepCaseShort(s, 2, "x", "aä", true));
    EXPECT_EQ(s, "a");
    QByteArray longer(300, 'y');
    EXPECT_EQ(ReplaceKeepCase(longer, "y", "z").size(), 255);
}

TEST(Legacy, ShortStringHelpers) {
    EXPECT_EQ(UpCaseShort("straße äöü xyz é"), QByteArray("STRAßE ÄÖÜ XYZ é"));
    EXPECT_EQ(PosShort("cd", "abcd"), 3);
    // LastPos is a side result of the search just made: 3 after the hit, and back to 0 after the
    // failed search below.
    EXPECT_EQ(LastPos, 3);
    EXPECT_EQ(PosShort("", "abcd"), 1);
    EXPECT_EQ(PosChShort('z', "abcd"), 0);
    EXPECT_EQ(LastPos, 0);
    EXPECT_EQ(StringOfCharShort('-', 3), "---");
    EXPECT_EQ(StringOfCharShort('-', 999).size(), 255);
    EXPECT_EQ(StringOfCharShort('-', -1), "");
    EXPECT_EQ(SpacesToZerosShort(" 9: 5"), "09:05");
    EXPECT_EQ(TimeText(QTime(9, 5, 3)), "09:05:03");
    EXPECT_EQ(TimeText(QTime(23, 59, 59)), "23:59:59");
    EXPECT_EQ(TimeText().size(), 8);
}

TEST(Legacy, ParamSwitch) {
    const QStringList params{"/T", "-x", "/Tx"};
    EXPECT_TRUE(ParamSwitch("/T", false, params));
    EXPECT_FALSE(ParamSwitch("/t", false, params));
    EXPECT_TRUE(ParamSwitch("-x", false, {"/Tx", "-x"}));
    EXPECT_FALSE(ParamSwitch("/T", false, {"/Tx"}));
    EXPECT_TRUE(ParamSwitch("/T", true, {"/Tx"}));
    // The prefix form still has to match from the first character of the parameter.
    EXPECT_FALSE(ParamSwitch("/T", true, {"x/T"}));
    // The real command line of this test program holds no such switch.
    EXPECT_FALSE(ParamSwitch("/NO-SUCH-SWITCH", true));
}

TEST(Legacy, ConsoleLogIsTheNullDevice) {
    Crt::InitConsole();
    // A second call must leave the log open and writable.
    Crt::InitConsole();
    platform::NamedFile& log = Crt::ConsoleLog();
    EXPECT_EQ(log.fileName(), "/dev/null");
    ASSERT_TRUE(log.isOpen());
    EXPECT_TRUE(log.openMode() & QIODevice::WriteOnly);
    EXPECT_EQ(log.write("last-resort line\r\n"), 18);
    EXPECT_FALSE(Crt::KeyPressed()); // no application: nothing to pump
    Crt::StartTextAttr = 7;
    Crt::TextAttr = 1;
    Crt::NormVideo();
    EXPECT_EQ(Crt::TextAttr, 7);
    // Leaves both globals at 15 for whatever test runs next.
    Crt::StartTextAttr = 15;
    Crt::NormVideo();
}

namespace {

// Runs in the child of a death test: pumps events after a quit request.
[[noreturn]] void quitWhilePumping() {
    Crt::InitConsole();
    int argc = 1;
    char name[] = "test_base";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    EXPECT_FALSE(Crt::KeyPressed());
    // The event is on the heap because postEvent takes ownership of it. KeyPressed then has to end
    // the process with 255; if it returned, exit(0) below would fail the test.
    QCoreApplication::postEvent(&app, new QEvent(QEvent::Quit));
    Crt::KeyPressed();
    std::exit(0);
}

[[noreturn]] void writeToStandardOutput() {
    Crt::InitConsole();
    // EXPECT_EXIT matches standard error only, so the state of standard output is reported through
    // the exit code.
    std::fputs("visible", stderr);
    std::printf("still here\n");
    std::fflush(stdout);
    std::exit(std::ferror(stdout) ? 1 : 0);
}

} // namespace

TEST(LegacyDeathTest, QuitWhilePumpingEndsWith255AndLogsNothing) {
    // The threadsafe style starts the test program anew for the child instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quitWhilePumping(), ::testing::ExitedWithCode(255), "");
    EXPECT_FALSE(QFileInfo::exists(platform::stateDir() + "/ERRORS.LOG"));
    // Standard output is not swallowed: a command-line run keeps its output.
    EXPECT_EXIT(writeToStandardOutput(), ::testing::ExitedWithCode(0), "visible");
}

TEST(Legacy, TextConstants) {
    using namespace SyncBasicTextConsts;
    // These texts are raw single bytes, not UTF-8, and are therefore compared as bytes. The words
    // below are decoded first.
    EXPECT_EQ(QByteArray(ActionTextLeftToRight), QByteArray("\xE8"));
    EXPECT_EQ(QByteArray(ActionTextSpecialRightToLeft), QByteArray("\xEB\xE8"));
    EXPECT_EQ(QString::fromUtf8(ActionTextDelete), QString::fromUtf8("LÖSCHEN"));
    EXPECT_EQ(QString::fromUtf8(FileStateWords[4]), QString::fromUtf8("schreibgeschützt und zu löschen"));
    EXPECT_EQ(MoveConfirmationChoices().size(), 3);
    EXPECT_EQ(SameTimeDifferentSizeChoices().size(), 3);
    EXPECT_EQ(WriteRetryChoices().size(), 3);
    EXPECT_EQ(VerifyRetryChoices().size(), 4);
    EXPECT_EQ(VerifyRetryChoices().at(3), "Trotzdem versuchen, die Datei zu kopieren");
}
