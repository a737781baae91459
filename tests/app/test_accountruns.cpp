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
    const QByteArray packet = AccountRuns::SettingsPacket(key);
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
        // Each value whole, as the store reads it.
        EXPECT_EQ(s.Value, setting(s.Key, s.Section)) << s.Key.toStdString();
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
