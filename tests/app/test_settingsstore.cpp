// The choice and check of the settings store, the program settings and the
// removal of the stored settings.
#include "app/ProgramBlock.h"
#include "app/TmxMainFormCommon.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "platform/Locations.h"
#include "platform/Registry.h"
#include "tests/app/AppFixture.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/Privileges.h"

#include <QFile>

using namespace TmxMainFormCommon;

namespace {

// Some tests put INI files into the configuration folder. They are removed after each test,
// because the choice of the store depends on which of the two files exist there.
class StoreTest : public apptest::AppFixture {
protected:
    void TearDown() override {
        for (const char* name : {"TallowmerePRO.ini", "Tallowmere.ini"})
            QFile::remove(platform::configDir() + QLatin1Char('/') + QLatin1String(name));
        AppFixture::TearDown();
    }
    static QString configFile(const char* Name) {
        return platform::configDir() + QLatin1Char('/') + QLatin1String(Name);
    }
    static QByteArray preferences() { return setting("Preferences", Krutils::RegistrySection); }
};

// Runs Op as an account that file permissions hold back (root passes them).
int unprivileged(const std::function<int()>& Op) {
    return ::geteuid() == 0 ? testsupport::asNobody(Op) : Op();
}

} // namespace

TEST_F(StoreTest, PreferencesChooseTheStore) {
    struct Case {
        QByteArray preferences;
        QString file; // empty: the key store
        const char* what;
    };
    const QString own = path("own.ini");
    const std::vector<Case> cases = {
        {"", QString(), "nothing chosen yet: the key store, and the choice is kept"},
        {"0", QString(), "the key store"},
        {"1", configFile("TallowmerePRO.ini"), "one INI file, in the configuration folder"},
        {"2", configFile("Tallowmere.ini"), "the user's INI file"},
        {own.toUtf8(), own, "a path"},
    };
    for (const Case& c : cases) {
        // Clears the choice left by the case before, so that the first case and those after it
        // start without a stored Preferences value.
        ProgramBlock::DeleteStoredSettings();
        if (!c.preferences.isEmpty())
            Krutils::WriteSetting("Preferences", c.preferences, Krutils::RegistrySection);
        // A new object for each case, so no file name chosen earlier carries over.
        TFSyncMainCommon main;
        main.ChooseSettingsStore();
        EXPECT_FALSE(main.StartRefused) << c.what;
        EXPECT_EQ(main.SettingsFileName(), c.file) << c.what;
        EXPECT_EQ(SettingsInIni.load(), !c.file.isEmpty()) << c.what;
        if (c.preferences.isEmpty()) {
            // Only the case without a value checks what is stored afterwards: the missing choice
            // has become an explicit "0".
            EXPECT_EQ(preferences(), QByteArray("0")) << c.what;
        }
        if (!c.file.isEmpty()) {
            EXPECT_FALSE(SettingsReadOnly.load()) << c.what;
            // Choosing an INI file writes LastStartup into it, which proves that the file can be
            // written; the key store cases are not checked for this.
            EXPECT_FALSE(setting("LastStartup", "Main").isEmpty()) << c.what << ": the write test";
        }
        // The INI object is shared by the whole process, so it is dropped before the next case
        // chooses its own store.
        Krutils::SettingsIniFile.reset();
    }
}

TEST_F(StoreTest, TheOneIniFileTakesAnOlderNameWhenOnlyThatExists) {
    // The file has to be there before the store is chosen, so its folder is made first.
    ASSERT_TRUE(platform::ensureDir(platform::configDir()));
    testsupport::writeAll(configFile("Tallowmere.ini"), "[Main]\r\nBufSize=64\r\n");
    Krutils::WriteSetting("Preferences", "1", Krutils::RegistrySection);
    TFSyncMainCommon main;
    main.ChooseSettingsStore();
    // Preferences "1" normally leads to TallowmerePRO.ini, as in the cases above where neither
    // file exists. Here only the other name is present, and that file is used instead of a new one
    // being begun.
    EXPECT_EQ(main.SettingsFileName(), configFile("Tallowmere.ini"));
}

TEST_F(StoreTest, IniSwitchLeavesPreferencesAlone) {
    TFSyncMainCommon main;
    // A file name set beforehand takes the place of the stored choice, so no Preferences value is
    // needed here.
    main.IniFileName = path("cli.ini");
    main.ChooseSettingsStore();
    EXPECT_EQ(main.SettingsFileName(), path("cli.ini"));
    EXPECT_EQ(main.PrefsLocationIndex, 3);
    EXPECT_TRUE(preferences().isEmpty()) << "neither read nor written";
    // The object is gone before its file is read back, so the check does not depend on when it
    // writes to disk.
    Krutils::SettingsIniFile.reset();
    EXPECT_FALSE(testsupport::readAll(path("cli.ini")).isEmpty()) << "LastStartup was written";
}

TEST_F(StoreTest, AStoreThatCanNeitherBeReadNorWrittenRefusesTheStart) {
    for (bool quiet : {false, true}) {
        TFSyncMainCommon main;
        // The folders above the file do not exist, so the file can be neither opened nor created.
        main.IniFileName = path("missing/folder/s.ini");
        // The outcome has to be the same with and without the quiet check: the start is refused
        // and no INI object is left behind.
        main.QuietSettingsCheck = quiet;
        main.ChooseSettingsStore();
        EXPECT_TRUE(main.StartRefused) << "quiet " << quiet;
        EXPECT_FALSE(Krutils::SettingsIniFile) << "nothing is read from or written to it";
        EXPECT_TRUE(preferences().isEmpty()) << "headless, nobody agreed to another file";
    }
}

TEST_F(StoreTest, ReadOnlyFileWithProfilesWorksReadOnlyWithoutProfilesIsRefused) {
    // The other account needs read and search rights on the folder to reach the files in it. It
    // gets no write right, so it cannot create a file there either.
    ASSERT_TRUE(QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadOther | QFile::ExeOther));
    const QString withProfiles = path("profiles.ini"), empty = path("empty.ini");
    testsupport::writeAll(withProfiles, "[Profiles]\r\nopt_Docs=x\r\n");
    testsupport::writeAll(empty, "[Main]\r\nBufSize=64\r\n");
    for (const QString& f : {withProfiles, empty})
        ASSERT_TRUE(QFile::setPermissions(f, QFile::ReadOwner | QFile::ReadOther));

    // Encoded: 1 refused, 2 read-only, 4 INI object kept.
    const auto check = [](const QString& File) {
        return unprivileged([&] {
            TFSyncMainCommon main;
            main.IniFileName = File;
            main.QuietSettingsCheck = true;
            main.ChooseSettingsStore();
            // The callback hands back a single int, so the three results are packed into bits.
            return (main.StartRefused ? 1 : 0) | (SettingsReadOnly.load() ? 2 : 0) |
                   (Krutils::SettingsIniFile ? 4 : 0);
        });
    };
    // 2 | 4 is 6: the start goes on, the store is marked read-only and the INI object stays for
    // reading the profiles.
    EXPECT_EQ(check(withProfiles), 2 | 4) << "read-only work, no question";
    // Only the refusal bit is compared; the other two are left open.
    EXPECT_EQ(check(empty) & 1, 1) << "neither writable nor holding profiles";
    EXPECT_EQ(testsupport::readAll(empty), QByteArray("[Main]\r\nBufSize=64\r\n")) << "the file is unchanged";
}

TEST_F(StoreTest, ProgramSettingsAreReadAndLimited) {
    struct Case {
        QByteArray buf, mem;
        std::int32_t bufKB;
        std::int64_t memBytes;
    };
    // BufSize is held to 1 to 10240 KB, so "0" gives 1 and "99999" gives 10240. MemSize is in MB
    // and not below 20, so "5" gives 20 * 1048576 = 20971520 bytes. Text that is no number, or
    // none at all, gives the defaults, 1024 KB and 150 MB.
    const std::vector<Case> cases = {
        {"0", "5", 1, 20971520},   {"99999", "150", 10240, 157286400}, {"abc", "abc", 1024, 157286400},
        {"", "", 1024, 157286400}, {"-5", "-5", 1, 20971520},          {"64", "4096", 64, 4096LL * 1048576},
    };
    // With the INI object set, the settings written below go into this file and are read back from
    // it.
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(path("s.ini"));
    for (const Case& c : cases) {
        Krutils::WriteSetting("BufSize", c.buf, "Main");
        Krutils::WriteSetting("MemSize", c.mem, "Main");
        TFSyncMainCommon main;
        main.ReadProgramSettings();
        EXPECT_EQ(main.BufSizeKB, c.bufKB) << c.buf.constData();
        EXPECT_EQ(main.MemSizeBytes, c.memBytes) << c.mem.constData();
    }

    TFSyncMainCommon main;
    // Apart from the two sizes of the last case the file holds none of these settings, so the
    // values that follow are the defaults.
    main.ReadProgramSettings();
    EXPECT_EQ(main.LogFolder, platform::stateDir() + QStringLiteral("/Logs")) << "the state folder's Logs";
    EXPECT_EQ(main.KeepMaxLogs, -1);
    EXPECT_EQ(main.LoggingMode, 0);
    EXPECT_EQ(main.EmailOptions, 2);
    EXPECT_TRUE(main.EmailOnFlags[1] && !main.EmailOnFlags[0]);

    Krutils::WriteSetting("LogFolder", "/var/tmx", "Main");
    Krutils::WriteSetting("Logging", "17", "Main");
    Krutils::WriteSetting("UseWindowsAPI", "1", "Main");
    main.LogFolderOverride = QStringLiteral("/cli/logs");
    // The same object is read a second time, so the values of the first reading must be replaced
    // and not kept.
    main.ReadProgramSettings();
    EXPECT_EQ(main.LogFolder, QLatin1String("/cli/logs")) << "/LOGPATH= wins and is not written back";
    EXPECT_EQ(setting("LogFolder", "Main"), QByteArray("/var/tmx"));
    EXPECT_EQ(main.LoggingMode, 17);
    EXPECT_TRUE(SyncProfilePrep::GlobalUseWindowsAPI.load());
    // The flag belongs to the whole process and would otherwise stay set for later tests.
    SyncProfilePrep::GlobalUseWindowsAPI = false;
}

// The cap is the larger of a quarter of the total and half the available memory. With 2048 and
// 1600 MB that is max(512, 800) = 800 MB. The wish is cut to the cap, and the result is then
// raised to 20 MB if it is smaller.
TEST(MemoryLimit, CappedByPhysicalMemory) {
    const std::int64_t MB = 1048576;
    EXPECT_EQ(MemoryLimitFor(2000 * MB, {2048 * MB, 512 * MB}), 512 * MB) << "a quarter of the total";
    EXPECT_EQ(MemoryLimitFor(2000 * MB, {2048 * MB, 1600 * MB}), 800 * MB) << "half the available";
    EXPECT_EQ(MemoryLimitFor(150 * MB, {2048 * MB, 512 * MB}), 150 * MB);
    EXPECT_EQ(MemoryLimitFor(5 * MB, {2048 * MB, 512 * MB}), 20 * MB);
    // Here the cap is max(10, 5) = 10 MB, so the lower limit wins over it.
    EXPECT_EQ(MemoryLimitFor(150 * MB, {40 * MB, 10 * MB}), 20 * MB) << "never below 20 MB";
    EXPECT_EQ(MemoryLimitFor(3000 * MB, {}), 3000 * MB) << "unknown memory: as set";

    platform::PhysicalMemory m;
    // The figures are in kB: 2097152 * 1024 bytes are 2048 MB. MemFree is passed over; the
    // available memory comes from MemAvailable.
    ASSERT_TRUE(platform::parseMemInfo(
        "MemTotal:        2097152 kB\nMemFree: 1 kB\nMemAvailable:     524288 kB\n", m));
    EXPECT_EQ(m.Total, 2048 * MB);
    EXPECT_EQ(m.Available, 512 * MB);
    // Without a MemAvailable line the text is refused.
    EXPECT_FALSE(platform::parseMemInfo("MemTotal: 5 kB\n", m));
}

TEST_F(StoreTest, UninstallRemovesTheKeyAndLeavesIniFilesAlone) {
    storeProfile("Docs");
    Krutils::WriteSetting("BufSize", "64", "Main");
    // The profile and BufSize above went to the key, as no INI object was set. From here on the
    // same calls go to the file, so both stores hold something when the removal runs.
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(path("s.ini"));
    storeProfile("Docs");
    Krutils::SettingsIniFile.reset();

    ProgramBlock::DeleteStoredSettings();
    platform::RegistryKey key;
    EXPECT_FALSE(key.open(platform::RegRoot::CurrentUser, "Software\\Tallowmere", false))
        << "the key is gone";
    EXPECT_TRUE(testsupport::readAll(path("s.ini")).contains("opt_Docs"));
    ProgramBlock::DeleteStoredSettings(); // a missing key is passed over
}
