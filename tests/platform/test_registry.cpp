/*
 * Exercises the file-backed registry through its key handles and, below them, through the raw
 * bytes and permission bits of its files. A test opens a key by root and path, writes or reads
 * through it, and compares the result together with lastError(). The fixture removes the
 * CurrentUser file and drops the cache before a test, so what a test finds there it wrote itself.
 * Handles to one key share its state: a value deleted through one is gone for the other. Tests
 * that replace the file directly expect a damaged one to be refused and left byte for byte as it
 * was.
 */
#include "platform/DurableFile.h"
#include "platform/ErrorCodes.h"
#include "platform/Locations.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <QFile>
#include <sys/stat.h>
#include <thread>

using namespace platform;

namespace {

// A file that cannot be opened gives a marker text instead of empty bytes, so a comparison can
// tell a missing file from an empty one.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        // File first, then cache: a cache kept over the removal could still answer with the
        // previous test's keys. The LocalMachine file is not touched here.
        QFile::remove(registryFile(RegRoot::CurrentUser));
        clearRegistryCache();
    }
};

} // namespace

TEST_F(Registry, TypedValuesWithCaseInsensitiveNames) {
    RegistryKey k;
    ASSERT_TRUE(k.open(RegRoot::CurrentUser, "Software\\Tallowmere", true));
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    ASSERT_TRUE(k.writeString("Name", "first"));
    ASSERT_TRUE(k.writeString("NAME", all)); // same value, other spelling
    ASSERT_TRUE(k.writeInteger("Count", -1234567890123LL));
    // The length is given because the data begins with a zero byte; taken as a C string it would
    // be empty.
    ASSERT_TRUE(k.writeBinary("Blob", QByteArray("\x00\x01\xFF", 3)));
    ASSERT_TRUE(k.writeString("empty", ""));
    ASSERT_TRUE(k.writeString("\xC3\x84nderung", "x"));
    ASSERT_TRUE(k.writeString("K\xE4y", "odd byte"));

    clearRegistryCache(); // read back from the file itself
    RegistryKey r;
    ASSERT_TRUE(r.open(RegRoot::CurrentUser, "SOFTWARE\\tallowmere\\", false));
    QByteArray s;
    ASSERT_TRUE(r.readString("name", s));
    EXPECT_EQ(s, all);
    std::int64_t n = 0;
    ASSERT_TRUE(r.readInteger("count", n));
    EXPECT_EQ(n, -1234567890123LL);
    ASSERT_TRUE(r.readBinary("BLOB", s));
    EXPECT_EQ(s, QByteArray("\x00\x01\xFF", 3));
    // s still holds the three bytes of the blob, so the comparison below also proves that reading
    // an empty value clears the output.
    ASSERT_TRUE(r.readString("EMPTY", s));
    EXPECT_EQ(s, QByteArray());
    EXPECT_TRUE(r.valueExists("\xC3\xA4nderung"));
    EXPECT_TRUE(r.valueExists("k\xE4y")); // the byte that is not UTF-8 compares exactly, the rest folds
    EXPECT_FALSE(r.valueExists("K\xE5y"));
    EXPECT_FALSE(r.readString("Count", s));
    EXPECT_EQ(lastError(), ERROR_INVALID_DATATYPE);
    EXPECT_FALSE(r.readString("none", s));
    EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);

    QList<QByteArray> names;
    ASSERT_TRUE(r.valueNames(names));
    // Order of first writing, with the first spelling: the later write to NAME changed the data of
    // Name, but neither its place nor its case.
    EXPECT_EQ(names, (QList<QByteArray>{"Name", "Count", "Blob", "empty", "\xC3\x84nderung", "K\xE4y"}));
    ASSERT_TRUE(k.deleteValue("COUNT"));
    EXPECT_FALSE(k.deleteValue("Count"));
    EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(r.valueExists("count"));
}

TEST_F(Registry, KeysAndSubkeys) {
    RegistryKey k;
    EXPECT_FALSE(k.open(RegRoot::CurrentUser, "Software\\X", false));
    EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);
    // Creating the deepest key makes the levels above it too, so X can be opened without create
    // two lines further down.
    ASSERT_TRUE(k.open(RegRoot::CurrentUser, "Software\\X\\A\\Deep", true));
    ASSERT_TRUE(k.open(RegRoot::CurrentUser, "Software\\X\\B", true));
    ASSERT_TRUE(k.open(RegRoot::CurrentUser, "Software\\X", false));
    QList<QByteArray> subs;
    ASSERT_TRUE(k.subKeyNames(subs));
    EXPECT_EQ(subs, (QList<QByteArray>{"A", "B"}));
    // Takes the whole branch, whatever the case of the name: Deep below A is gone too, as the last
    // open shows.
    ASSERT_TRUE(k.deleteSubKey("a"));
    ASSERT_TRUE(k.subKeyNames(subs));
    EXPECT_EQ(subs, (QList<QByteArray>{"B"}));
    RegistryKey gone;
    EXPECT_FALSE(gone.open(RegRoot::CurrentUser, "Software\\X\\A\\Deep", false));
}

TEST_F(Registry, FilesArePrivateAndRootsSeparate) {
    RegistryKey u, m;
    ASSERT_TRUE(u.open(RegRoot::CurrentUser, "Software\\Tallowmere", true));
    ASSERT_TRUE(u.writeString("Where", "user"));
    ASSERT_TRUE(m.open(RegRoot::LocalMachine, "Software\\Tallowmere", true));
    ASSERT_TRUE(m.writeString("Where", "machine"));
    QByteArray v;
    ASSERT_TRUE(u.readString("Where", v));
    EXPECT_EQ(v, QByteArray("user"));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(registryFile(RegRoot::CurrentUser)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(QFile::encodeName(configDir()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Registry, CurrentUserIsAHiveUnderUsers) {
    RegistryKey own;
    ASSERT_TRUE(own.open(RegRoot::CurrentUser, "Software\\Tallowmere", true));
    ASSERT_TRUE(own.writeString("Marker", "here"));
    RegistryKey users;
    ASSERT_TRUE(users.open(RegRoot::Users, QByteArray(), false));
    QList<QByteArray> hives;
    ASSERT_TRUE(users.subKeyNames(hives));
    ASSERT_FALSE(hives.isEmpty());
    EXPECT_EQ(hives.first(), currentUserHive());
    RegistryKey viaUsers;
    ASSERT_TRUE(viaUsers.open(RegRoot::Users, currentUserHive() + "\\Software\\Tallowmere", false));
    QByteArray v;
    ASSERT_TRUE(viaUsers.readString("marker", v));
    EXPECT_EQ(v, QByteArray("here"));
    EXPECT_FALSE(viaUsers.open(RegRoot::Users, "no-such-account-xyz\\Software", false));
}

TEST_F(Registry, CorruptFileIsReportedAndNeverOverwritten) {
    const QString file = registryFile(RegRoot::CurrentUser);
    ASSERT_TRUE(ensureDir(configDir()));
    const QByteArray cases[] = {
        QByteArray("garbage\n"),
        QByteArray("TMXREG 1\nK Software\nS a b\n"),        // cut: no END
        QByteArray("TMXREG 1\nS a b\nEND\n"),               // value outside a key
        QByteArray("TMXREG 1\nK Software\nS a%4 b\nEND\n"), // broken escape
        QByteArray("TMXREG 1\nK Software\nI a 12x\nEND\n"),
    };
    // The cache is not cleared between the cases, so open has to notice that the file was
    // replaced. With create set, a reader that took a damaged file for an empty one could write a
    // new one over it, which the byte comparison would show.
    for (const QByteArray& bad : cases) {
        ASSERT_TRUE(writeFileDurably(file, bad));
        RegistryKey k;
        EXPECT_FALSE(k.open(RegRoot::CurrentUser, "Software", true)) << bad.constData();
        EXPECT_EQ(lastError(), ERROR_REGISTRY_CORRUPT);
        EXPECT_FALSE(k.open(RegRoot::CurrentUser, "Other", true));
        EXPECT_EQ(fileBytes(file), bad);
    }
    // Names an older folding told apart and that compare equal now: the
    // first counts, the file stays readable.
    ASSERT_TRUE(writeFileDurably(file, "TMXREG 1\nK Software\nS K\xE4y first\nS k\xE4y second\n"
                                       "K software\nS other x\nEND\n"));
    {
        RegistryKey k;
        ASSERT_TRUE(k.open(RegRoot::CurrentUser, "Software", false));
        QByteArray v;
        ASSERT_TRUE(k.readString("k\xE4y", v));
        EXPECT_EQ(v, QByteArray("first"));
        EXPECT_TRUE(k.valueExists("OTHER"));
    }
    // A key opened before the file went bad cannot write into it either.
    ASSERT_TRUE(writeFileDurably(file, "TMXREG 1\nK Software\nEND\n"));
    RegistryKey k;
    ASSERT_TRUE(k.open(RegRoot::CurrentUser, "Software", false));
    ASSERT_TRUE(writeFileDurably(file, "TMXREG 1\nK Software\n"));
    // The handle was opened from a good file; the write has to look at the file again to find the
    // END gone.
    EXPECT_FALSE(k.writeString("a", "b"));
    EXPECT_EQ(lastError(), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(fileBytes(file), QByteArray("TMXREG 1\nK Software\n"));
}

TEST_F(Registry, ConcurrentWritersLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            RegistryKey k;
            // Nothing is asserted inside the threads. A thread that cannot open the key leaves its
            // 50 names out, so the count below would be 150 instead of 4 * 50 = 200.
            if (!k.open(RegRoot::CurrentUser, "Software\\Tallowmere", true)) return;
            for (int i = 0; i < 50; ++i)
                k.writeString("t" + QByteArray::number(t) + "_" + QByteArray::number(i), "v");
        });
    for (auto& th : threads)
        th.join();
    RegistryKey k;
    ASSERT_TRUE(k.open(RegRoot::CurrentUser, "Software\\Tallowmere", false));
    QList<QByteArray> names;
    ASSERT_TRUE(k.valueNames(names));
    EXPECT_EQ(names.size(), 200);
}
