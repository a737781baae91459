#include "base/KrutilsDrives.h"
#include "base/KrutilsSettings.h"
#include "kit/FolderSelection.h"
#include "platform/DurableFile.h"
#include "platform/Locations.h"
#include "platform/Registry.h"
#include "profile/SyncMangling.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"
#include "tests/support/ProfileFields.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <random>
#include <signal.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace SyncProfileBaseClass;

namespace {

QByteArray read(const QByteArray& key, const QByteArray& section) {
    QByteArray v;
    Krutils::ReadSetting(key, section, v);
    return v;
}

QByteArray fileContent(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QByteArray Name = "Täglich = Backup";

// Every value a save stores and a delete removes: prefix and section.
const std::pair<const char*, const char*> kStoredValues[] = {{"opt_", "Profiles"},
                                                             {"bfs_", "BaseFolderItems"},
                                                             {"msk_", "FileMasks"},
                                                             {"xcl_", "ExcludeMasks"},
                                                             {"rep_", "Reports"},
                                                             {"mvd_", "MoveDeletedFilesInto"},
                                                             {"mvr_", "MoveDeletedFilesIntoR"},
                                                             {"fms_", "FolderMasks"},
                                                             {"rau_", "RunAsUser"},
                                                             {"rad_", "RunAsUser"},
                                                             {"rap_", "RunAsUser"},
                                                             {"rst_", "Restrictions"},
                                                             {"xbf_", "ExecuteBefore"},
                                                             {"xaf_", "ExecuteAfter"},
                                                             {"irp_", "IntermediateRightPath"}};

// One store per test: an INI file or the key store (the parameter).
class StoredProfile : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        Krutils::RegistryKeyPath = "Software\\Tallowmere";
        Krutils::IniWritable = true;
        RunsWithoutWindows = true;
        QFile::remove(platform::registryFile(platform::RegRoot::CurrentUser));
        iniFile = testsupport::testHome() + QStringLiteral("/profiles.ini");
        QFile::remove(iniFile);
        if (GetParam())
            Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(iniFile);
        else
            Krutils::SettingsIniFile.reset();
    }
    void TearDown() override {
        Krutils::SettingsIniFile.reset();
        Krutils::IniWritable = true;
    }

    void fill(tSyncProfileBase& p) {
        p.LeftPath = "/data/links";
        p.RightPath = "/data/rechts";
        p.LeftToRight = true;
        p.SmartTracking = true;
        p.FileMasks = "*.txt;*.döc";
        p.ExcludeMasks = "~*";
        p.LastResult = "0 kopiert";
        p.MoveDeletedFiles = true;
        p.DeletedFilesFolderLeft = "/data/gelöscht";
        p.DeletedFilesFolderRight = "/data/gelöscht-r";
        p.ExecuteBefore = "mount /data";
        p.ExecuteAfter = "umount /data";
        p.IntermediateRightPath = "/zwischen";
        p.FolderMasks = "src*";
        p.RunAsUser = "backup";
        p.RunAsDomain = "FIRMA";
        p.RunAsPassword = "geheim";
        p.Restrictions = "*.log";
        p.RestrictLeftToRight = true;
        p.SelectBaseFolderItems = true;
        p.BaseFolderItems = "\\data\\links\\A*/";
        p.RunAsOtherUser = true;
        // Values that an empty column would read differently.
        p.LeftDriveKind = 'L';
        p.RightDriveKind = 'R';
        p.SecurityOptions = 0x21;
        for (TInternetProtocolSettings* s : {&p.LeftProtocol, &p.RightProtocol}) {
            s->Port = s->ProxyPort = 21;
            s->AuthOptions = 4;
        }
        p.RightProtocol.ClientCertificate = "none";
    }

    QString iniFile;
};

TEST_P(StoredProfile, SaveLoadAndCompare) {
    tSyncProfileBase a(Name);
    fill(a);
    ASSERT_TRUE(a.SaveToStorage()) << a.LastStoreError.toStdString();
    const QByteArray key = "T\xC3\xA4glich \xFF\xFE Backup";
    EXPECT_EQ(a.ProfileKey(), key);
    EXPECT_EQ(read("opt_" + key, "Profiles").size(), 2046);
    EXPECT_TRUE(read("bfs_" + key, "BaseFolderItems").startsWith("B:"));
    EXPECT_EQ(read("rep_" + key, "Reports"), "0 kopiert");
    EXPECT_FALSE(read("rau_" + key, "RunAsUser").contains("backup"));
    if (GetParam()) {
        EXPECT_TRUE(fileContent(iniFile).contains("opt_" + key + "="));
        EXPECT_EQ(QFile::permissions(iniFile) & (QFile::ReadOther | QFile::ReadGroup), 0);
    }

    tSyncProfileBase b(Name);
    ASSERT_TRUE(b.LoadFromStorage());
    for (const testsupport::ProfileField& f : testsupport::profileFields()) {
        if (f.name == "PreviousStart" || f.name == "SystemVolumeSerial" || f.name == "ComputerName") continue;
        if (f.name == "SettingsChanged") {
            EXPECT_NEAR(f.get(a).toDouble(), f.get(b).toDouble(), 1e-6);
            continue;
        }
        EXPECT_EQ(f.get(a), f.get(b)) << f.name.toStdString();
    }
    EXPECT_EQ(b.LeftPathExpanded, "/data/links");
    EXPECT_EQ(b.ComputerName, Krutils::LocalComputerName.left(16));

    // A second save without a change keeps the stamp; a change renews it.
    const TDateTime stamp = b.SettingsChanged;
    EXPECT_NE(stamp, 0);
    b.LastStart = 45000; // changes at every run: not a settings change
    ASSERT_TRUE(b.SaveToStorage());
    EXPECT_EQ(b.SettingsChanged, stamp);
    b.SettingsChanged = 1;
    b.FileMasks = "*.pdf";
    ASSERT_TRUE(b.SaveToStorage());
    EXPECT_NEAR(b.SettingsChanged, nowLocal(), 2.0 / 86400);

    // Turning the move off keeps "mvd_" stored but unread.
    b.MoveDeletedFiles = false;
    ASSERT_TRUE(b.SaveToStorage());
    EXPECT_FALSE(read("mvd_" + key, "MoveDeletedFilesInto").isEmpty());
    tSyncProfileBase c(Name);
    ASSERT_TRUE(c.LoadFromStorage());
    EXPECT_TRUE(c.DeletedFilesFolderLeft.isEmpty());

    Krutils::WriteSetting("replaceleft_" + key, "/alt=/neu", "CustomSettings");
    tSyncProfileBase d(Name);
    ASSERT_TRUE(d.LoadFromStorage());
    EXPECT_EQ(d.ReplaceLeft, "/alt=/neu");

    DeleteStoredProfile(Name);
    for (const auto& [prefix, section] : kStoredValues)
        EXPECT_TRUE(read(QByteArray(prefix) + key, section).isEmpty()) << prefix;
    EXPECT_EQ(read("replaceleft_" + key, "CustomSettings"), "/alt=/neu");
    tSyncProfileBase e(Name);
    EXPECT_FALSE(e.LoadFromStorage());
}

TEST_P(StoredProfile, LoadingAndSavingAgainIsNoChange) {
    // Columns the reader completes, and URL credentials scrambled anew at
    // every build, are no change of the settings.
    tSyncProfileBase a("neu");
    a.LeftPath = QStringLiteral("ftp://user:secret") + QChar(0xFF) + QStringLiteral("host/dir");
    a.RightPath = "/b";
    a.FolderMasks = "src*";
    a.RunAsUser = "backup";
    ASSERT_TRUE(a.SaveToStorage());
    tSyncProfileBase b("neu");
    ASSERT_TRUE(b.LoadFromStorage());
    EXPECT_EQ(b.LeftPath, a.LeftPath);
    EXPECT_EQ(b.RightProtocol.ClientCertificate, "none");
    const TDateTime stamp = b.SettingsChanged;
    ASSERT_TRUE(b.SaveToStorage());
    EXPECT_EQ(b.SettingsChanged, stamp);
    // The stored stamp has a grid of 86.4 ms, so a change right after the
    // first save may land on the same value: mark the old one plainly.
    b.SettingsChanged = 1;
    b.FolderMasks.clear();
    ASSERT_TRUE(b.SaveToStorage());
    EXPECT_GE(b.SettingsChanged, stamp - 1e-6);
}

TEST_P(StoredProfile, OlderKeysAndShortRecords) {
    // Stored under the plain name by an older version; an INI file cannot
    // hold a key with "=", the key store can.
    if (!GetParam()) {
        const QByteArray plain = "alt=name";
        tSyncProfileBase src;
        src.LeftPath = "/a";
        src.RightPath = "/b";
        ASSERT_TRUE(Krutils::WriteSetting("opt_" + plain, src.BuildOptionRecord(true), "Profiles"));
        ASSERT_TRUE(
            Krutils::WriteSetting("msk_" + plain, SyncMangling::EncodeForStorage("*.x"), "FileMasks"));
        tSyncProfileBase p(plain);
        ASSERT_TRUE(p.LoadFromStorage());
        EXPECT_EQ(p.LeftPath, "/a");
        EXPECT_EQ(p.FileMasks, "*.x");
        DeleteStoredProfile(plain);
        EXPECT_TRUE(read("opt_" + plain, "Profiles").isEmpty());
        EXPECT_TRUE(read("msk_" + plain, "FileMasks").isEmpty());
    }

    // A name holding the byte 0xFF and "=" keeps both in its key.
    tSyncProfileBase odd(QByteArray("a\xFF=b"));
    odd.LeftPath = "/a";
    odd.RightPath = "/b";
    ASSERT_TRUE(odd.SaveToStorage());
    EXPECT_EQ(read("opt_a\xFF\xFF\xFF\xFE"
                   "b",
                   "Profiles")
                  .size(),
              2046);
    tSyncProfileBase odd2(QByteArray("a\xFF=b"));
    EXPECT_TRUE(odd2.LoadFromStorage());
    DeleteStoredProfile("a\xFF=b");
    EXPECT_FALSE(odd2.LoadFromStorage());

    // A record too short to read: false, the independent values still read.
    const QByteArray key = Krutils::EscapeIniValue("kurz");
    Krutils::WriteSetting("opt_" + key, QByteArray(1066, ' '), "Profiles");
    Krutils::WriteSetting("xbf_" + key, SyncMangling::EncodeForStorage("vorher"), "ExecuteBefore");
    Krutils::WriteSetting("rep_" + key, "Fehler", "Reports");
    tSyncProfileBase s("kurz");
    EXPECT_FALSE(s.LoadFromStorage());
    EXPECT_EQ(s.ExecuteBefore, "vorher");
    EXPECT_EQ(s.LastResult, "Fehler");
}

// Names starting with "." are user data here: a new profile takes them, a
// stored one keeps its choice, also one stored before the record had the
// two columns (they read as off, as they were).
TEST_P(StoredProfile, HiddenNamesAreOnForNewProfilesStoredOnesKeepTheirChoice) {
    const tSyncProfileBase fresh("neu");
    EXPECT_TRUE(fresh.ProcessHiddenFiles);
    EXPECT_TRUE(fresh.SearchHiddenFolders);

    struct Case {
        const char* name;
        bool files, folders;
        int length; // of the stored record; 0: as built
    } cases[] = {
        {"beide", true, true, 0},   {"keine", false, false, 0}, {"dateien", true, false, 0},
        {"ordner", false, true, 0}, {"alt", true, true, 1109},  {"kurz", true, true, 1067},
    };
    for (const Case& c : cases) {
        tSyncProfileBase src(c.name);
        src.LeftPath = "/a";
        src.RightPath = "/b";
        src.ProcessHiddenFiles = c.files;
        src.SearchHiddenFolders = c.folders;
        ASSERT_TRUE(src.SaveToStorage());
        if (c.length) {
            ASSERT_TRUE(Krutils::WriteSetting("opt_" + src.ProfileKey(),
                                              src.BuildOptionRecord(true).left(c.length), "Profiles"));
        }
        tSyncProfileBase loaded(c.name);
        ASSERT_TRUE(loaded.LoadFromStorage()) << c.name;
        EXPECT_EQ(loaded.ProcessHiddenFiles, c.files && !c.length) << c.name;
        EXPECT_EQ(loaded.SearchHiddenFolders, c.folders && !c.length) << c.name;
    }
}

TEST_P(StoredProfile, RefusedSavesStoreNothing) {
    tSyncProfileBase p("zu lang");
    p.LeftPath = "/" + QString(300, QLatin1Char('a'));
    p.RightPath = "/b";
    EXPECT_FALSE(p.SaveToStorage());
    EXPECT_TRUE(p.LastStoreError.contains("LeftPath"));
    p.LeftPath = "/a";
    p.EncryptionPassword = QString(64, QLatin1Char('k'));
    EXPECT_FALSE(p.SaveToStorage());
    EXPECT_TRUE(p.LastStoreError.contains("EncryptionPassword"));
    EXPECT_TRUE(read("opt_" + p.ProfileKey(), "Profiles").isEmpty());
    EXPECT_TRUE(read("bfs_" + p.ProfileKey(), "BaseFolderItems").isEmpty());

    tSyncProfileBase unnamed;
    EXPECT_FALSE(unnamed.SaveToStorage());
}

TEST_P(StoredProfile, MyDocumentsBecomesAMarker) {
    const QString docs = Krutils::GetMyDocumentsFolder();
    ASSERT_FALSE(docs.isEmpty());
    tSyncProfileBase p("docs");
    p.LeftPath = "/a";
    p.RightPath = "/b";
    const QString line = FolderSelection::PathToLineForm(docs + "/Briefe");
    p.BaseFolderItems = line + "*/";
    ASSERT_TRUE(p.SaveToStorage());
    const QString stored = SyncMangling::DecodeFromStorage(read("bfs_docs", "BaseFolderItems"));
    EXPECT_EQ(stored, "B:??MYDOCS??\\Briefe*/");
    tSyncProfileBase q("docs");
    ASSERT_TRUE(q.LoadFromStorage());
    EXPECT_EQ(q.BaseFolderItems, p.BaseFolderItems);
}

TEST_P(StoredProfile, LeadingBlanksAndQuotesSurviveTheStore) {
    // A left path starting with a blank used to lose it in an INI store and
    // shift every later column of the option record.
    tSyncProfileBase a(Name);
    fill(a);
    a.LeftPath = " /data/links";
    a.RightPath = "\"/data/rechts\"";
    a.FileMasks = " *.txt";
    a.ExecuteBefore = "'vorher'";
    a.LastResult = "0 kopiert ";
    ASSERT_TRUE(a.SaveToStorage()) << a.LastStoreError.toStdString();
    tSyncProfileBase b(Name);
    ASSERT_TRUE(b.LoadFromStorage());
    EXPECT_EQ(b.LeftPath, a.LeftPath);
    EXPECT_EQ(b.RightPath, a.RightPath);
    EXPECT_EQ(b.FileMasks, a.FileMasks);
    EXPECT_EQ(b.ExecuteBefore, a.ExecuteBefore);
    EXPECT_EQ(b.LastResult, a.LastResult);
    EXPECT_EQ(b.LeftDriveKind, a.LeftDriveKind); // a later column of the record
}

// What a load finds of the stored profile, without the stamp every save
// renews, and the stored values themselves: a load no longer sees values
// whose option record is gone.
QString storedState() {
    tSyncProfileBase p(Name);
    QString state = p.LoadFromStorage() ? QStringLiteral("loaded\n") : QStringLiteral("not loaded\n");
    for (const testsupport::ProfileField& f : testsupport::profileFields())
        if (f.name != "SettingsChanged") state += f.name + QLatin1Char('=') + f.get(p) + QLatin1Char('\n');
    const QByteArray key = p.ProfileKey();
    for (const auto& [prefix, section] : kStoredValues) {
        if (prefix == std::string_view("opt_")) continue; // the load above read it
        // Credentials are scrambled anew at every save: only whether they are there.
        const QByteArray value = read(QByteArray(prefix) + key, section);
        const bool scrambled = section == std::string_view("RunAsUser");
        state += QString::fromLatin1(prefix) + QLatin1Char('=') +
                 QString::fromLatin1(scrambled ? QByteArray(value.isEmpty() ? "" : "set") : value.toHex()) +
                 QLatin1Char('\n');
    }
    return state;
}

TEST_P(StoredProfile, KilledSaveOrDeleteLeavesTheOldOrTheNewProfile) {
    const QString storeFile = GetParam() ? iniFile : platform::registryFile(platform::RegRoot::CurrentUser);
    tSyncProfileBase a(Name);
    fill(a);
    // Every stored value of b differs from a's.
    tSyncProfileBase b(Name);
    fill(b);
    b.LeftPath = "/neu/links";
    b.RightPath = "/neu/rechts";
    b.FileMasks = "*.neu";
    b.ExcludeMasks = "~neu*";
    b.LastResult = "1 kopiert";
    b.DeletedFilesFolderLeft = "/neu/gelöscht";
    b.DeletedFilesFolderRight = "/neu/gelöscht-r";
    b.ExecuteBefore = "echo neu";
    b.ExecuteAfter = "echo neu danach";
    b.IntermediateRightPath = "/neu/zwischen";
    b.FolderMasks = "neu*";
    b.RunAsUser = "neu";
    b.RunAsDomain = "NEU";
    b.RunAsPassword = "neues geheim";
    b.Restrictions = "*.neu";
    b.BaseFolderItems = "\\neu\\links\\A*/";

    // Other settings in the same file make each replacement of it take a
    // while, as in a real store with many profiles.
    Krutils::SettingsBatch ballast;
    for (int i = 0; i < 300; ++i)
        ballast.Write("other" + QByteArray::number(i), QByteArray(60, 'o'), "Other");
    ASSERT_TRUE(ballast.Commit());
    ASSERT_TRUE(a.SaveToStorage());
    const QByteArray storedA = fileContent(storeFile);
    const QString stateA = storedState();
    const auto restoreA = [&] { ASSERT_TRUE(platform::writeFileDurably(storeFile, storedA)); };
    ASSERT_TRUE(b.SaveToStorage());
    const QString stateB = storedState();
    DeleteStoredProfile(Name);
    const QString stateGone = storedState();
    ASSERT_NE(stateA, stateB);
    ASSERT_NE(stateA, stateGone);

    std::mt19937 rng(16);
    for (bool deleting : {false, true}) {
        // A child that saves (or deletes) and is killed after a delay. The
        // first one runs to its end and tells how long a child takes; the
        // kills then spread over that time and a little beyond.
        // The child tells when its work is done: ending a process of this
        // size takes longer than the work itself.
        const auto runChild = [&](long delayUs) {
            int done[2];
            if (pipe(done) != 0) return 0L;
            const pid_t pid = fork();
            if (pid == 0) {
                if (deleting)
                    DeleteStoredProfile(Name);
                else
                    b.SaveToStorage();
                (void)!::write(done[1], "x", 1);
                _exit(0);
            }
            close(done[1]);
            const auto start = std::chrono::steady_clock::now();
            if (delayUs >= 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
                kill(pid, SIGKILL);
            }
            char c;
            (void)!::read(done[0], &c, 1);
            const auto took = std::chrono::steady_clock::now() - start;
            close(done[0]);
            waitpid(pid, nullptr, 0);
            return long(std::chrono::duration_cast<std::chrono::microseconds>(took).count());
        };
        restoreA();
        const long spread = runChild(-1) * 5 / 4 + 100;
        int old = 0, changed = 0;
        for (int trial = 0; trial < 60; ++trial) {
            restoreA();
            runChild(long(rng() % unsigned(spread)));
            const QString state = storedState();
            if (state == stateA)
                ++old;
            else if (state == (deleting ? stateGone : stateB))
                ++changed;
            else
                ADD_FAILURE() << (deleting ? "delete" : "save") << " trial " << trial << " left a mix:\n"
                              << state.toStdString();
        }
        std::printf("%s: %d old, %d new (%ld us)\n", deleting ? "delete" : "save", old, changed, spread);
    }
    // The killed writers' temporary files went with the next replacement.
    restoreA();
    const QFileInfo store(storeFile);
    EXPECT_EQ(QDir(store.path())
                  .entryList(QStringList{QLatin1Char('.') + store.fileName() + QStringLiteral(".tmp-*")},
                             QDir::Files | QDir::Hidden)
                  .size(),
              0);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoredProfile, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Ini" : "KeyStore"; });

TEST(StoredProfileIni, ReadOnlyStoreKeepsTheOldValues) {
    RunsWithoutWindows = true;
    const QString file = testsupport::testHome() + QStringLiteral("/readonly.ini");
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(file);
    tSyncProfileBase p("ro");
    p.LeftPath = "/a";
    p.RightPath = "/b";
    ASSERT_TRUE(p.SaveToStorage());
    const QByteArray before = fileContent(file);
    // The start-up write test failed: the INI store is read-only.
    Krutils::IniWritable = false;
    p.LeftPath = "/changed";
    EXPECT_FALSE(p.SaveToStorage());
    EXPECT_FALSE(p.LastStoreError.isEmpty());
    Krutils::IniWritable = true;
    EXPECT_EQ(fileContent(file), before);
    Krutils::SettingsIniFile.reset();
}

} // namespace
