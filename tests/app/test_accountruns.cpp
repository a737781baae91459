// What a worker of another account is given of root's settings, and how it
// is started: the profile's own values under its key (the run-as password
// never), the program settings a run reads, and nothing of other profiles
// or of the service's secrets.
#include "app/AccountRuns.h"
#include "app/TmxProfile.h"
#include "tests/app/AppFixture.h"

#include <QSet>

namespace {

class AccountRunsTest : public apptest::AppFixture {};

QSet<QByteArray> packetKeys(const QList<AccountRuns::TSetting>& Settings) {
    QSet<QByteArray> keys;
    for (const AccountRuns::TSetting& s : Settings)
        keys.insert(s.Section + '/' + s.Key);
    return keys;
}

} // namespace

TEST_F(AccountRunsTest, TheWorkerGetsItsProfileAndTheRunSettingsOnly) {
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(path(QStringLiteral("s.ini")));
    {
        tSyncProfileBase p(QByteArray("Mein=Profil"));
        p.LeftPath = QStringLiteral("/tmp/l");
        p.RightPath = QStringLiteral("/tmp/r");
        p.FileMasks = QStringLiteral("*.txt");
        p.ExecuteBefore = QStringLiteral("/bin/true vorher");
        p.RunAsOtherUser = true;
        p.RunAsUser = QStringLiteral("nobody");
        p.RunAsPassword = QStringLiteral("pw-secret");
        p.LastResult = "3 kopiert";
        ASSERT_TRUE(p.SaveToStorage()) << p.LastStoreError.toStdString();
    }
    storeProfile("Anderes");
    Krutils::WriteSetting("replaceleft_" + Krutils::EscapeIniValue("Mein=Profil"), "a=b", "CustomSettings");
    for (const auto& [key, value] : {std::pair{"MemSize", "300"},
                                     {"Logging", "3"},
                                     {"EmailSMTPPassword", "smtp-secret"},
                                     {"ServicePassword", "service-secret"},
                                     {"LogFolder", "/root/logs"}})
        Krutils::WriteSetting(key, value, "Main");

    const QByteArray key = Krutils::EscapeIniValue("Mein=Profil");
    tProfile loaded(nullptr, QByteArray("Mein=Profil"));
    ASSERT_TRUE(loaded.LoadFromStorage());
    const QByteArray packet = AccountRuns::SettingsPacket(loaded);
    QList<AccountRuns::TSetting> settings;
    ASSERT_TRUE(AccountRuns::ReadPacket(packet, settings));
    const QSet<QByteArray> keys = packetKeys(settings);
    for (const QByteArray& expected :
         {"Profiles/opt_" + key, "FileMasks/msk_" + key, "ExecuteBefore/xbf_" + key, "Reports/rep_" + key,
          "RunAsUser/rau_" + key, "CustomSettings/replaceleft_" + key, QByteArray("Main/MemSize"),
          QByteArray("Main/Logging")})
        EXPECT_TRUE(keys.contains(expected)) << expected.toStdString();
    for (const AccountRuns::TSetting& s : settings) {
        EXPECT_FALSE(s.Key.startsWith("rap_")) << "the run-as password";
        EXPECT_FALSE(s.Key.endsWith("Anderes")) << s.Key.toStdString();
        EXPECT_FALSE(s.Value.contains("secret")) << s.Key.toStdString();
        EXPECT_NE(s.Key, QByteArray("LogFolder"));
        // Each value whole, as a save stores it (a scrambled name is
        // scrambled anew at each save).
        if (s.Section == "Profiles") {
            // The record as the profile builds it now.
            tSyncProfileBase sent;
            ASSERT_TRUE(sent.ParseOptionRecord(s.Value));
            EXPECT_EQ(sent.LeftPath, QStringLiteral("/tmp/l"));
            EXPECT_TRUE(sent.RunAsOtherUser);
        } else if (s.Section != "RunAsUser") {
            EXPECT_EQ(s.Value, setting(s.Key, s.Section)) << s.Key.toStdString();
        }
    }

    // A packet cut short is no packet.
    EXPECT_FALSE(AccountRuns::ReadPacket(packet.left(packet.size() - 1), settings));
}

TEST_F(AccountRunsTest, WorkerArgumentsAreOneArgumentEach) {
    tProfile p(nullptr, QByteArray("Name mit \"Anführung\" /S"));
    const QStringList args = AccountRuns::WorkerArguments(p);
    EXPECT_EQ(args.mid(0, 2), (QStringList{QString::fromLatin1(AccountRuns::WorkerSwitch),
                                           QStringLiteral("/RUNX=Name mit \"Anführung\" /S")}));
    EXPECT_TRUE(args.contains(QStringLiteral("/U")));
    EXPECT_TRUE(args.contains(QStringLiteral("/I")));
    EXPECT_FALSE(args.contains(QStringLiteral("/S"))) << "no main form, no silent runs";
}

TEST(AccountRunsRecord, OnlyOneWholeRecordCounts) {
    const QByteArray whole = AccountRuns::ResultRecord({false, "3 kopiert"});
    const QByteArray problem = AccountRuns::ResultRecord({true, "kein Ordner"});
    AccountRuns::TWorkerResult r;
    ASSERT_TRUE(AccountRuns::ReadResultRecord(whole, r));
    EXPECT_FALSE(r.Problem);
    EXPECT_EQ(r.Text, QByteArray("3 kopiert"));
    ASSERT_TRUE(AccountRuns::ReadResultRecord(problem, r));
    EXPECT_TRUE(r.Problem);
    EXPECT_EQ(r.Text, QByteArray("kein Ordner"));

    QByteArray wrongKind = whole;
    wrongKind[wrongKind.lastIndexOf("result") + 5] = 'T';
    const QByteArray tooLong = AccountRuns::ResultRecord({false, QByteArray(70000, 'x')});
    const struct {
        const char* What;
        QByteArray Data;
    } broken[] = {{"nothing", {}},
                  {"a bare text", "20 kopiert"},
                  {"cut short", whole.left(whole.size() - 1)},
                  {"without its end", whole.left(whole.indexOf("end") - 4)},
                  {"something after it", whole + 'x'},
                  {"two records", whole + whole},
                  {"an unknown kind", wrongKind},
                  {"beyond the size", QByteArray(AccountRuns::MaxResultRecord + 1, 'x')}};
    for (const auto& b : broken) {
        r.Text = "vorher";
        EXPECT_FALSE(AccountRuns::ReadResultRecord(b.Data, r)) << b.What;
        EXPECT_TRUE(r.Text.isEmpty()) << b.What;
    }
    // A text longer than a result may be is cut where it is written.
    ASSERT_TRUE(AccountRuns::ReadResultRecord(tooLong, r));
    EXPECT_EQ(r.Text.size(), 65536);
}

TEST(AccountRunsLog, EachLineMarkedAndTheWholeBounded) {
    QByteArray out;
    AccountRuns::TWorkerLog log("[anna] ", 200, [&out](const QByteArray& T) { out += T; });
    // Lines arrive in pieces; a carriage return, escape or NUL inside one
    // cannot start a line that looks like root's.
    static const char piece[] = "le\r\nzweite\rLogbuch f\xc3\xbcr Profil X\x1b[2K\0!\r\n\r\n";
    log.Take("erste Zei");
    log.Take(QByteArray(piece, sizeof piece - 1));
    EXPECT_EQ(out, QByteArray("[anna] erste Zeile\r\n[anna] zweite Logbuch f\xc3\xbcr Profil X [2K !\r\n"
                              "[anna] \r\n"));
    // Past the limit one line of root's, and nothing more.
    out.clear();
    log.Take(QByteArray(150, 'y') + "\r\nnoch eine\r\n");
    log.Take("und noch eine\r\n");
    log.Finish();
    EXPECT_EQ(out, QByteArray("Der Rest des Logbuchs des Benutzerprozesses wurde ausgelassen (mehr als 200 "
                              "Bytes).\r\n"));
    EXPECT_TRUE(log.Cut());

    // A line without an end is taken in pieces of the longest line; the
    // last piece at the end.
    out.clear();
    AccountRuns::TWorkerLog endless("> ", 1 << 20, [&out](const QByteArray& T) { out += T; });
    endless.Take(QByteArray(AccountRuns::TWorkerLog::MaxLine + 10, 'z'));
    endless.Finish();
    EXPECT_EQ(out, "> " + QByteArray(AccountRuns::TWorkerLog::MaxLine, 'z') + "\r\n> " + QByteArray(10, 'z') +
                       "\r\n");
}
