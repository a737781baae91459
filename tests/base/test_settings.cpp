/*
 * Exercises the settings store over its three back ends: an INI file, an INI held in memory and
 * the key store. SettingsIniFile decides which one WriteSetting, ReadSetting and DeleteSetting
 * use: with an INI object they go to it, apart from the registry section, and when it is null to
 * the key store. The fixture resets these globals before each test, so a test only states what it
 * changes. Values longer than 2047 bytes are cut into pieces whose names gain an underscore each,
 * and many checks turn on that border. The codec tests at the end need no store.
 */
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "platform/DurableFile.h"
#include "platform/ErrorCodes.h"
#include "platform/Fs.h"
#include "platform/Locations.h"
#include "platform/Registry.h"
#include "tests/support/Privileges.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <chrono>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Krutils;

namespace {

QString iniPath(const char* name) {
    const QString dir = testsupport::testHome() + QStringLiteral("/settings");
    platform::ensureDir(dir);
    return dir + QLatin1Char('/') + QLatin1String(name);
}

// The marker text keeps a missing file apart from an empty one.
QByteArray contentOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray errorLog() {
    return contentOf(platform::stateDir() + QStringLiteral("/ERRORS.LOG"));
}

// Starts from an empty value and drops the result of ReadSetting, so a missing setting and an
// empty one look alike to the checks.
QByteArray read(const QByteArray& key, const QByteArray& section) {
    QByteArray v;
    ReadSetting(key, section, v);
    return v;
}

// A fresh store for each test: the key store file removed, INI closed.
class Settings : public ::testing::Test {
protected:
    // Everything set here is global and outlives a test, so a test that changes one of these
    // switches need not put it back. With the store file removed the key store starts empty.
    void SetUp() override {
        SettingsIniFile.reset();
        RegistryKeyPath = "Software\\Tallowmere";
        RegistryRootKey = platform::RegRoot::CurrentUser;
        IniWritable = true;
        ShowIniWriteErrors = true;
        QFile::remove(platform::registryFile(platform::RegRoot::CurrentUser));
    }
    void TearDown() override { SettingsIniFile.reset(); }
    void useIni(const char* name) {
        QFile::remove(iniPath(name));
        SettingsIniFile = std::make_unique<TKrIniFile>(iniPath(name));
    }
};

// The INI object for the retry rules: every write fails with Code.
class FailingIni : public TKrMemIniFile {
public:
    explicit FailingIni(std::uint32_t code) : TKrMemIniFile(QString()), code_(code) {}
    void WriteString(const QByteArray&, const QByteArray&, const QByteArray&) override {
        ++attempts;
        // The code must be set before the throw: WriteSetting chooses between retrying and giving
        // up by it, not by the exception, which is the same for every code.
        platform::setLastError(code_);
        throw EKrIniFileException(QStringLiteral("Unable to write to nowhere"));
    }
    int attempts = 0;

private:
    std::uint32_t code_;
};

QString gLastBox;
int captureBox(const QString& text, const QString&, TBoxKind) {
    gLastBox = text;
    return 1;
}

} // namespace

TEST_F(Settings, ContinuationPiecesInBothStores) {
    for (bool ini : {true, false}) {
        SCOPED_TRACE(ini ? "INI" : "key store");
        if (ini) {
            useIni("cont.ini");
            // A leftover third piece. The value written below fills only K and K_, so the write
            // has to remove K__ itself.
            SettingsIniFile->WriteString("Main", "K__", "old");
        } else {
            SettingsIniFile.reset();
            WriteSetting("K__", "old", "Main");
        }
        const QByteArray value = QByteArray(2047, 'x') + 'y';
        ASSERT_TRUE(WriteSetting("K", value, "Main"));
        EXPECT_EQ(read("K", "Main"), value);
        EXPECT_EQ(read("K_", "Main"), QByteArray("y"));
        EXPECT_EQ(read("K__", "Main"), QByteArray()); // the older continuation is gone

        // Every piece is kept, however long the value.
        QByteArray huge;
        for (int i = 0; i < 150000; ++i)
            huge += char('a' + i % 26);
        ASSERT_TRUE(WriteSetting("H", huge, "Main"));
        EXPECT_EQ(read("H", "Main"), huge);
        // Reading can start at any piece and follows the names from there. 150000 is 73 * 2047 +
        // 569, so 73 underscores name the last piece, with 569 bytes.
        EXPECT_EQ(read(QByteArray("H") + QByteArray(73, '_'), "Main").size(), 150000 - 73 * 2047);

        // Exactly 2047 over a longer value: the old tail stays unless cleared.
        ASSERT_TRUE(WriteSetting("K", QByteArray(2047, 'z'), "Main", false));
        // The value fills one piece exactly, and reading goes on to K_, where the "y" of the
        // earlier value still stands: 2048 bytes come back. With true as the last argument the old
        // pieces are removed.
        EXPECT_EQ(read("K", "Main"), QByteArray(2047, 'z') + 'y');
        ASSERT_TRUE(WriteSetting("K", QByteArray(2047, 'z'), "Main", true));
        EXPECT_EQ(read("K", "Main"), QByteArray(2047, 'z'));

        DeleteSetting("H", "Main");
        EXPECT_EQ(read("H", "Main"), QByteArray());
        EXPECT_EQ(read("H_", "Main"), QByteArray());
    }
}

// The three stores as the settings store uses them; the in-memory INI is
// written out and loaded again before each read, as the next process would.
enum class Store { ProfileApi, Memory, KeyStore };
const Store kStores[] = {Store::ProfileApi, Store::Memory, Store::KeyStore};

const char* storeName(Store s) {
    return s == Store::ProfileApi ? "TKrIniFile" : s == Store::Memory ? "TKrMemIniFile" : "key store";
}

TEST_F(Settings, EveryValueReadsBackAsWritten) {
    // Blanks and a pair of quotes around a value are what the Windows profile functions strip when
    // reading, so such values need protection when they are written.
    const QByteArray values[] = {" lead",     "trail ",    "\ttab",   "tab\t", "\"quoted\"", "'single'",
                                 "\"",        "'",         "  ",      "\"\"",  "end\"",      "'start",
                                 "\" both '", "a \"b\" c", "\x01ctl", "",      "plain",      " /data/links"};
    for (Store store : kStores) {
        SCOPED_TRACE(storeName(store));
        const QString file = iniPath("values.ini");
        QFile::remove(file);
        if (store == Store::ProfileApi) SettingsIniFile = std::make_unique<TKrIniFile>(file);
        if (store == Store::Memory) SettingsIniFile = std::make_unique<TKrMemIniFile>(file);
        if (store == Store::KeyStore) SettingsIniFile.reset();
        for (int i = 0; i < int(std::size(values)); ++i)
            ASSERT_TRUE(WriteSetting("k" + QByteArray::number(i), values[i], "Main"));
        if (store == Store::Memory) {
            // The write has to come before the new object is made: make_unique loads the file
            // first, and only then does the assignment destroy the old object.
            SettingsIniFile->UpdateFile();
            SettingsIniFile = std::make_unique<TKrMemIniFile>(file);
        }
        for (int i = 0; i < int(std::size(values)); ++i)
            EXPECT_EQ(read("k" + QByteArray::number(i), "Main"), values[i]) << i;
        if (store == Store::KeyStore) continue;
        // Each INI class reads the file the other one wrote alike.
        std::unique_ptr<TKrCustomINIFile> other;
        if (store == Store::ProfileApi)
            other = std::make_unique<TKrMemIniFile>(file);
        else
            other = std::make_unique<TKrIniFile>(file);
        for (int i = 0; i < int(std::size(values)); ++i)
            EXPECT_EQ(other->ReadString("Main", "k" + QByteArray::number(i), "<none>"), values[i]) << i;
    }
}

TEST_F(Settings, LongValuesKeepBlanksAndQuotesAtEveryPieceBoundary) {
    const char specials[] = {' ', '\t', '"', '\''};
    for (Store store : kStores) {
        SCOPED_TRACE(storeName(store));
        const QString file = iniPath("long.ini");
        QFile::remove(file);
        for (qsizetype length : {2046, 2047, 2048, 2049, 2050, 4093, 4094, 4095, 4096}) {
            SCOPED_TRACE(length);
            if (store == Store::ProfileApi) SettingsIniFile = std::make_unique<TKrIniFile>(file);
            if (store == Store::Memory) SettingsIniFile = std::make_unique<TKrMemIniFile>(file);
            if (store == Store::KeyStore) SettingsIniFile.reset();
            // Every first and last character of a piece, and its neighbour.
            QByteArray value(length, 'x');
            int n = 0;
            // Pieces begin at 0, 2047 and 4094. For length 4096 the four characters go round in
            // turn, so the first piece ends in a single quote at 2046 and the second begins with a
            // blank at 2047. Positions past the end are skipped.
            for (qsizetype at : {0, 1, 2045, 2046, 2047, 2048, 4092, 4093, 4094, 4095, int(length) - 1})
                if (at < length) value[at] = specials[n++ % 4];
            ASSERT_TRUE(WriteSetting("Long", value, "Main"));
            if (store == Store::Memory) {
                SettingsIniFile->UpdateFile();
                SettingsIniFile = std::make_unique<TKrMemIniFile>(file);
            }
            EXPECT_EQ(read("Long", "Main"), value);
        }
    }
}

TEST_F(Settings, BatchIsAllOrNothing) {
    useIni("batch.ini");
    ASSERT_TRUE(WriteSetting("a", "old a", "S"));
    ASSERT_TRUE(WriteSetting("b", QByteArray(3000, 'o'), "S"));
    const QByteArray before = contentOf(iniPath("batch.ini"));
    ShowIniWriteErrors = false;
    {
        // A name the file cannot hold refuses the whole batch.
        SettingsBatch batch;
        batch.Write("a", "new a", "S");
        batch.Delete("b", "S");
        // An equals sign ends the name in an INI line, so this name cannot be stored. It comes
        // last, behind two valid steps, and the file must still be the same byte for byte.
        batch.Write("c=d", "x", "S");
        EXPECT_FALSE(batch.Commit());
        EXPECT_FALSE(batch.ErrorText().isEmpty());
    }
    EXPECT_EQ(contentOf(iniPath("batch.ini")), before);
    SettingsBatch batch;
    batch.Write("a", "new a", "S");
    batch.Delete("b", "S");
    batch.Write("c", QByteArray(2048, 'c'), "T");
    ASSERT_TRUE(batch.Commit());
    // Both pieces of b, 2047 and 953 bytes, are gone though only b was named, and c is cut into
    // 2047 + 1.
    EXPECT_EQ(contentOf(iniPath("batch.ini")),
              QByteArray("[S]\r\na=new a\r\n[T]\r\nc=" + QByteArray(2047, 'c') + "\r\nc_=c\r\n"));
}

TEST_F(Settings, SpecialFilesAtTheStoreFailAtOnce) {
    const QString ini = iniPath("special.ini");
    const QString keyStore = platform::registryFile(platform::RegRoot::CurrentUser);
    ASSERT_TRUE(platform::ensureDir(platform::configDir()));
    // Opening a FIFO for reading waits for a writer and /dev/zero never ends, so a store that
    // simply read them would hang.
    const QByteArray kinds[] = {"fifo", "link to /dev/zero"};
    for (const QByteArray& kind : kinds) {
        SCOPED_TRACE(kind.constData());
        for (const QString& path : {ini, keyStore}) {
            QFile::remove(path);
            if (kind == "fifo")
                ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            else
                ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
        }
        ShowIniWriteErrors = false;
        const int rc = testsupport::inChild([&] {
            SettingsIniFile = std::make_unique<TKrIniFile>(ini);
            try {
                QByteArray v;
                ReadSetting("k", "Main", v);
                return 1;
            } catch (const EKrIniFileException& e) {
                if (!e.message().endsWith(QStringLiteral("(not a regular file)"))) return 2;
            }
            if (WriteSetting("k", "v", "Main")) return 3;
            if (OpenIniFileWithRetry(ini, false)) return 4;
            // Without an INI object the same calls now reach the key store, which refuses without
            // throwing.
            SettingsIniFile.reset();
            if (WriteSetting("k", "v", "Main") || read("k", "Main") != QByteArray()) return 5;
            DeleteSetting("k", "Main");
            return 0;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(errorLog().contains("registry.dat is not a regular file"));
        for (const QString& path : {ini, keyStore}) {
            platform::FileInfo fi;
            // A store that writes a new file and renames it over the old one would leave a regular
            // file here.
            ASSERT_TRUE(platform::statPath(path, fi));
            EXPECT_TRUE(fi.isSpecial() || fi.isSymlink()) << "replaced: " << path.toStdString();
            QFile::remove(path);
        }
    }
}

TEST_F(Settings, LineBreaksEmptyKeysAndSections) {
    useIni("norm.ini");
    ASSERT_TRUE(WriteSetting("k\r\n", "a\r\nb", "Main"));
    EXPECT_EQ(read("k  ", "Main"), QByteArray("a  b"));
    EXPECT_FALSE(WriteSetting("", "v", "Main"));
    EXPECT_EQ(read("", "Main"), QByteArray());
    EXPECT_FALSE(WriteSetting("x", "v", ""));
    EXPECT_TRUE(errorLog().contains("WriteSetting: \"\" in section \"Main\" was not stored: empty key"));

    // The INI store keeps sections apart, the key store does not.
    ASSERT_TRUE(WriteSetting("Same", "main", "Main"));
    EXPECT_EQ(read("Same", "Profiles"), QByteArray());
    SettingsIniFile.reset();
    // The key store drops the section name, so a value stored under Main is also found under
    // Profiles.
    ASSERT_TRUE(WriteSetting("Same", "main", "Main"));
    EXPECT_EQ(read("Same", "Profiles"), QByteArray("main"));
}

TEST_F(Settings, RegistrySectionAlwaysReachesTheKeyStore) {
    useIni("reg.ini");
    ASSERT_TRUE(WriteSetting("PosMain", "1,2,3", RegistrySection));
    EXPECT_FALSE(contentOf(iniPath("reg.ini")).contains("PosMain"));
    EXPECT_EQ(read("PosMain", RegistrySection), QByteArray("1,2,3"));
    platform::RegistryKey k;
    ASSERT_TRUE(k.open(platform::RegRoot::CurrentUser, "Software\\Tallowmere", false));
    QByteArray v;
    ASSERT_TRUE(k.readString("posmain", v));
    EXPECT_EQ(v, QByteArray("1,2,3"));
    // This goes to the INI store, which has no such key; in the key store the section would not
    // matter and the value would be found.
    EXPECT_EQ(read("PosMain", "**registry**"), QByteArray()); // compared exactly
}

TEST_F(Settings, IniNotWritable) {
    useIni("ro.ini");
    ASSERT_TRUE(WriteSetting("k", "v", "Main"));
    IniWritable = false;
    EXPECT_FALSE(WriteSetting("k", "w", "Main"));
    DeleteSetting("k", "Main");
    EXPECT_EQ(read("k", "Main"), QByteArray("v"));
}

TEST_F(Settings, RetriesAndTheWarning) {
    MessageBoxHook = captureBox;
    // maxAttempts 0 stands for the built-in limit, 50 as the last case shows. Of these codes only
    // the lock and sharing violations are tried again; the others give up after one attempt.
    struct Case {
        std::uint32_t code;
        int maxAttempts;
        int attempts;
    } cases[] = {{platform::ERROR_ACCESS_DENIED, 0, 1},     {platform::ERROR_DISK_FULL, 0, 1},
                 {platform::ERROR_WRITE_PROTECT, 0, 1},     {platform::ERROR_INVALID_PARAMETER, 0, 1},
                 {platform::ERROR_LOCK_VIOLATION, 3, 3},    {platform::ERROR_SHARING_VIOLATION, 5, 5},
                 {platform::ERROR_SHARING_VIOLATION, 0, 50}};
    for (const auto& c : cases) {
        auto ini = std::make_unique<FailingIni>(c.code);
        // raw stays valid after the move, since only the ownership passes to SettingsIniFile,
        // until the next object replaces this one.
        FailingIni* raw = ini.get();
        SettingsIniFile = std::move(ini);
        gLastBox.clear();
        EXPECT_FALSE(WriteSetting("EmailSMTPPassword", "secret-value", "Main", true, false, c.maxAttempts));
        EXPECT_EQ(raw->attempts, c.attempts);
        EXPECT_TRUE(gLastBox.startsWith(QStringLiteral(
            "Error writing to INI file.\r\n\r\nException message: Unable to write to nowhere\r\n")));
        EXPECT_TRUE(gLastBox.contains(QStringLiteral("Tried to write to section \"Main\"\r\n")));
        EXPECT_TRUE(gLastBox.contains(QStringLiteral("INI object type code is M\r\n\r\n")));
        EXPECT_TRUE(gLastBox.endsWith(QStringLiteral("Option string was (12 characters, not shown)")));
        EXPECT_FALSE(gLastBox.contains(QStringLiteral("secret-value")));
    }
    EXPECT_FALSE(errorLog().contains("secret-value"));
    EXPECT_TRUE(errorLog().contains("\"EmailSMTPPassword\" in section \"Main\" was not stored"));

    // Without the box nothing is shown; with Reraise the error reaches the caller.
    SettingsIniFile = std::make_unique<FailingIni>(platform::ERROR_ACCESS_DENIED);
    ShowIniWriteErrors = false;
    gLastBox.clear();
    EXPECT_FALSE(WriteSetting("k", "v", "Main"));
    EXPECT_TRUE(gLastBox.isEmpty());
    EXPECT_THROW(WriteSetting("k", "v", "Main", true, true, 5), EKrIniFileException);
    MessageBoxHook = nullptr;
}

TEST_F(Settings, CorruptKeyStoreIsReportedAndKept) {
    const QString file = platform::registryFile(platform::RegRoot::CurrentUser);
    ASSERT_TRUE(platform::ensureDir(platform::configDir()));
    ASSERT_TRUE(platform::writeFileDurably(file, "TMXREG 1\nK Software\\Tallowmere\nS k v\n"));
    // A corrupt store reads as if it were empty, but it is not treated as empty when writing: a
    // fresh file would destroy what it holds.
    EXPECT_EQ(read("k", "Main"), QByteArray());
    EXPECT_FALSE(WriteSetting("k", "new", "Main"));
    DeleteSetting("k", "Main");
    EXPECT_EQ(contentOf(file), QByteArray("TMXREG 1\nK Software\\Tallowmere\nS k v\n"));
    EXPECT_TRUE(errorLog().contains("cannot be opened"));
}

TEST_F(Settings, FindCurrentUserHive) {
    EXPECT_EQ(FindCurrentUserHive(), platform::currentUserHive());
    platform::RegistryKey k;
    ASSERT_TRUE(k.open(platform::RegRoot::CurrentUser, RegistryKeyPath, false));
    QList<QByteArray> names;
    ASSERT_TRUE(k.valueNames(names));
    EXPECT_TRUE(names.isEmpty()); // the marker value is removed again
}

TEST_F(Settings, OpenHelpers) {
    auto user = OpenIniInUserFolder(QStringLiteral("Tallowmere"));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->FileName(), platform::configDir() + QStringLiteral("/Tallowmere.ini"));
    auto beside = OpenIniBesideProgram(
        QStringList{QStringLiteral("tmx-none-1"), QStringLiteral("tmx-none-2")}, 1, false);
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->FileName(), platform::programDir() + QStringLiteral("/tmx-none-1.ini"));

    const QString f = iniPath("open.ini");
    ASSERT_TRUE(platform::writeFileDurably(f, "[S]\r\nk=v\r\n"));
    auto mem = OpenIniFileWithRetry(f, false);
    ASSERT_TRUE(mem);
    EXPECT_EQ(mem->ReadString("S", "k", ""), QByteArray("v"));
    EXPECT_FALSE(OpenIniFileWithRetry(iniPath("no-dir/x.ini"), false));
}

TEST_F(Settings, UnreadableIniFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    char tmpl[] = "/tmp/tmxset.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Open to everyone, so that the other user can reach the file and a refusal comes from the
    // file itself.
    chmod(tmpl, 0777);
    const QString f = QString::fromLocal8Bit(tmpl) + QStringLiteral("/root.ini");
    ASSERT_TRUE(platform::writeFileDurably(f, "[Main]\r\nk=v\r\n"));
    const pid_t pid = fork();
    if (pid == 0) {
        // The groups go first and the user id last: once the process is no longer root it may not
        // change its groups. The child ends with _exit so that it does not run the test program's
        // own cleanup or further tests, and the exit code names the step that failed.
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0)
            _exit(100);
        const auto start = std::chrono::steady_clock::now();
        if (OpenIniFileWithRetry(f, false)) _exit(1);
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2))
            _exit(2); // a denied access does not pass by waiting: no retries
        SettingsIniFile = std::make_unique<TKrIniFile>(f);
        ShowIniWriteErrors = false;
        try {
            QByteArray v;
            ReadSetting("k", "Main", v);
            _exit(3);
        } catch (const EKrIniFileException&) {
        }
        if (WriteSetting("k", "w", "Main")) _exit(4); // access denied: gives up at once
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(contentOf(f), QByteArray("[Main]\r\nk=v\r\n"));
    QFile::remove(f);
    rmdir(tmpl);
}

TEST(SettingsCodecs, EscapingOfProfileNames) {
    // The equals sign becomes 0xFF 0xFE, and 0xFF itself is doubled, so that the two stay apart.
    // The literal is split because the b would otherwise be read as a digit of the hex escape.
    EXPECT_EQ(EscapeIniValue("a=b"), QByteArray("a\xFF\xFE"
                                                "b"));
    EXPECT_EQ(EscapeIniValue("x\xFF\xFFy"), QByteArray("x\xFF\xFF\xFF\xFFy"));
    for (const QByteArray& s :
         {QByteArray("a=b"), QByteArray("x\xFF\xFFy"), QByteArray("=\xFF="), QByteArray()})
        EXPECT_EQ(UnescapeIniValue(EscapeIniValue(s)), s);
    EXPECT_EQ(UnescapeIniValue("a\xFFz"), QByteArray("a=z"));  // 0xFF before anything else is "="
    EXPECT_EQ(UnescapeIniValue("a\xFF"), QByteArray("a\xFF")); // left alone at the end
}

TEST(SettingsCodecs, FieldCodecs) {
    struct {
        int value;
        QByteArray text;
    } ints[] = {
        {0, "   "}, {1, "!  "}, {224, QByteArray("\x20\x21\x20")}, {11239423, QByteArray("\xFF\xFF\xFF")}};
    // Three digits to base 224, lowest first, each stored as its value plus 32. So 224 is 0, 1, 0
    // and gives 0x20 0x21 0x20; the highest number is 224^3 - 1 = 11239423, three bytes of 0xFF.
    for (const auto& c : ints) {
        EXPECT_EQ(EncodeInt3(c.value), c.text) << c.value;
        EXPECT_EQ(DecodeInt3(c.text), c.value) << c.value;
    }
    EXPECT_EQ(DecodeInt3("!!"), 0);

    // 33 is stored as 33 + 64 = 97 and 65 as 65 + 96 = 161, so the offset changes between the two
    // and decoding has to tell them apart.
    EXPECT_EQ(EncodeSmallByte(33), QByteArray("a"));
    EXPECT_EQ(EncodeSmallByte(65), QByteArray("\xA1"));
    for (int b = 0; b < 128; ++b)
        EXPECT_EQ(DecodeSmallByte(EncodeSmallByte(std::uint8_t(b))), b) << b;
    EXPECT_EQ(DecodeSmallByte("ab"), 0);
    EXPECT_EQ(DecodeCharMinusOne("B"), 65);
    EXPECT_EQ(DecodeCharMinusOne("BB"), 0);

    // Tenths of a second as five digits, again lowest first: 45292.5 * 864000 = 39132720000, whose
    // digits to base 224 are 192, 26, 165, 121 and 15. Adding 32 gives 0xE0 0x3A 0xC5 0x99 0x2F.
    EXPECT_EQ(EncodeDateTime5(45292.5), QByteArray("\xE0\x3A\xC5\x99\x2F"));
    EXPECT_DOUBLE_EQ(DecodeDateTime5("\xE0\x3A\xC5\x99\x2F"), 45292.5);
    EXPECT_EQ(DecodeDateTime5("     "), 0.0);
    // This text of four bytes counts as 0 whole seconds, and the half second added to that form
    // remains; five blanks give exactly 0.
    EXPECT_DOUBLE_EQ(DecodeDateTime5("abcd"), 0.5 / 86400);
    // Whole seconds, the older form: below 5,000,000,000.
    EXPECT_DOUBLE_EQ(DecodeDateTime5(QByteArray("\x20\x20\x21\x20\x20")), (224.0 * 224 + 0.5) / 86400);
    for (double d : {20000.25, 45292.999988, 58000.1})
        EXPECT_NEAR(DecodeDateTime5(EncodeDateTime5(d)), d, 1.0 / 86400) << d;

    // Only the part of the day is kept, in units of 1/112 second: half a day is 43200 * 112 =
    // 4838400 = 0 + 96 * 224 + 96 * 224^2, and 96 + 32 = 0x80.
    EXPECT_EQ(EncodeTimeOfDay3(45292.5), QByteArray("\x20\x80\x80"));
    EXPECT_DOUBLE_EQ(DecodeTimeOfDay3("\x20\x80\x80"), 0.5);
    EXPECT_EQ(DecodeTimeOfDay3("\x20\x80"), 0.0);
}
