/*
 * Drives the INI profile functions against real files in the test home and checks the returned
 * values, the last error and the exact bytes on disk. Most tests lay down a file with put, change
 * it through set or writePrivateProfileString, then look at it through get, keysOf or contentOf.
 * Each test uses a file name of its own, so no test depends on what another left behind. Later
 * tests cover what lies beyond one call: the cache, several threads writing, many changes in one
 * edit, and a file the caller may not read.
 */
#include "platform/CaseFold.h"
#include "platform/DurableFile.h"
#include "platform/ErrorCodes.h"
#include "platform/IniProfile.h"
#include "platform/Locations.h"
#include "tests/support/TestHome.h"

#include "tests/support/Privileges.h"

#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <grp.h>
#include <map>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform;

namespace {

QString iniPath(const char* name) {
    const QString dir = testsupport::testHome() + QStringLiteral("/ini");
    ensureDir(dir);
    return dir + QLatin1Char('/') + QLatin1String(name);
}

// ASSERT_TRUE in a helper returns from the helper alone: after a failed write the calling test is
// marked as failed but runs on.
void put(const QString& path, const QByteArray& content) {
    ASSERT_TRUE(writeFileDurably(path, content));
}

// A file that cannot be opened reads as empty, so comparing with an empty array would not tell a
// missing file from an empty one.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The default "<default>" sets an absent key apart from one with an empty value. The function's
// own result, a length or -1, is dropped here; tests that need it call getPrivateProfileString
// themselves.
QByteArray get(const QString& file, const QByteArray& section, const QByteArray& key,
               const QByteArray& def = "<default>", qsizetype size = 4096) {
    QByteArray out;
    getPrivateProfileString(&section, &key, def, out, size, file);
    return out;
}

bool set(const QString& file, const QByteArray& section, const QByteArray& key, const QByteArray& value) {
    return writePrivateProfileString(&section, &key, &value, file);
}

// A null section lists the section names, otherwise the keys of that section. Names come back with
// a NUL after each, so "A\0B\0" splits into "A", "B" and an empty piece, which is removed. An
// empty answer also splits into one empty piece and so gives an empty list.
QList<QByteArray> keysOf(const QString& file, const QByteArray* section) {
    QByteArray out;
    getPrivateProfileString(section, nullptr, QByteArray(), out, 1 << 20, file);
    QList<QByteArray> r = out.split('\0');
    if (!r.isEmpty() && r.last().isEmpty()) r.removeLast();
    return r;
}

} // namespace

TEST(IniProfile, ReadingRules) {
    const QString f = iniPath("rules.ini");
    // The file starts with a UTF-8 byte order mark and mixes both kinds of line end. "[abc" lacks
    // its bracket and opens no section, so the Dup lines after it still belong to Main. "[ main ]"
    // is Main again after trimming and folding.
    put(f, QByteArray("\xEF\xBB\xBF"
                      "early=before any section\n"
                      "[Main]\r\n"
                      "  Plain = some value  \t\r\n"
                      "Quoted=\"  kept blanks  \"\n"
                      "Single='x'\n"
                      "Half=\"open\n"
                      "Inner=a\"b\"c\n"
                      "Eq=a=b\n"
                      ";Comment=no\n"
                      "[abc\n"
                      "Dup=first\n"
                      "DUP=second\n"
                      "\xC3\x84rger=umlaut\n"
                      "[ main ]\n"
                      "Plain=second section\n"
                      "Other=only here\n"));
    struct Case {
        QByteArray section, key, want;
    } cases[] = {
        {"Main", "Plain", "some value"},
        {"MAIN", " plain ", "some value"},     // names trimmed, case ignored
        {"Main", "Quoted", "  kept blanks  "}, // one pair of quotes removed after trimming
        {"Main", "Single", "x"},
        {"Main", "Half", "\"open"}, // no pair, nothing removed
        {"Main", "Inner", "a\"b\"c"},
        {"Main", "Eq", "a=b"},              // split at the first "="
        {"Main", ";Comment", "<default>"},  // comments are no keys
        {"Main", "Dup", "first"},           // first occurrence wins
        {"Main", "\xC3\xA4rger", "umlaut"}, // case folding beyond ASCII
        {"Main", "Other", "<default>"},     // the first of two sections counts
        {"Main", "early", "<default>"},     // lines before any section are no keys
        {"Missing", "Plain", "<default>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get(f, c.section, c.key), c.want) << c.section.constData() << "/" << c.key.constData();

    EXPECT_EQ(keysOf(f, nullptr), (QList<QByteArray>{"Main"}));
    const QByteArray main("Main");
    // Keys are listed in file order and in the file's spelling, Dup once. The comment, the "[abc"
    // line without "=" and the keys of the repeated section do not appear.
    EXPECT_EQ(keysOf(f, &main),
              (QList<QByteArray>{"Plain", "Quoted", "Single", "Half", "Inner", "Eq", "Dup", "\xC3\x84rger"}));
    // The default loses trailing blanks; a value is cut to the buffer.
    EXPECT_EQ(get(f, "Main", "none", "def  "), QByteArray("def"));
    // The size counts the terminating NUL: 5 leaves room for the four bytes "some".
    EXPECT_EQ(get(f, "Main", "Plain", "", 5), QByteArray("some"));
}

TEST(IniProfile, NamesWithBytesThatAreNotUtf8FoldTheRest) {
    struct Case {
        QByteArray a, b;
        bool same;
    } cases[] = {
        {"K\xE4y", "k\xE4y", true},                     // the stray byte compares exactly, the rest folds
        {"K\xE4y", "K\xE5y", false},                    // different stray bytes stay different
        {"\xC3\x84rger\xFF", "\xC3\xA4RGER\xFF", true}, // valid UTF-8 letters fold beside a stray byte
        {"\xFF\xFE", "\xFF\xFF", false},
        {"ABC", "abc", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(caseFoldName(c.a) == caseFoldName(c.b), c.same) << c.a.toHex().constData();
    const QString f = iniPath("fold.ini");
    // The same folding must hold when a key is looked up in a file: \xE4 finds the entry whatever
    // the case of the letters around it, \xE5 does not.
    ASSERT_TRUE(set(f, "Profiles", "opt_K\xE4y", "found"));
    EXPECT_EQ(get(f, "profiles", "opt_k\xE4y"), QByteArray("found"));
    EXPECT_EQ(get(f, "Profiles", "opt_K\xE5y"), QByteArray("<default>"));
}

TEST(IniProfile, WritePlacementAndLineEnds) {
    const QString f = iniPath("write.ini");
    put(f, QByteArray("; head\n[A]\nx=1\n; note\n\n[B]\ny=2\n"));
    // The line takes the spelling of the key passed in, "X", while the header keeps its "[A]"
    // although "a" was given.
    ASSERT_TRUE(set(f, "a", "X", "10"));       // replaced in its line, case ignored
    // The comment "; note" counts as a non-empty line, so z goes below it and above the blank line
    // that separates A from B.
    ASSERT_TRUE(set(f, "A", "z", "3"));        // after the last non-empty line of A
    ASSERT_TRUE(set(f, "C", "w", "4"));        // new section at the end
    ASSERT_TRUE(set(f, "B", "y", " padded ")); // quoted, so that the blanks read back
    // One write turns all line ends of the file into CRLF, also those of lines it did not touch.
    EXPECT_EQ(contentOf(f),
              QByteArray("; head\r\n[A]\r\nX=10\r\n; note\r\nz=3\r\n\r\n[B]\r\ny=\" padded \"\r\n"
                         "[C]\r\nw=4\r\n"));
    EXPECT_EQ(get(f, "B", "y"), QByteArray(" padded "));

    const QByteArray a("A"), missing("Nope");
    ASSERT_TRUE(writePrivateProfileString(&a, &missing, nullptr, f)); // deleting a missing key is fine
    const QByteArray x("x");
    // A null value deletes the key. Section A keeps its header and its comment line.
    ASSERT_TRUE(writePrivateProfileString(&a, &x, nullptr, f));
    // A null key deletes the whole section; as with a key, a missing one counts as success.
    ASSERT_TRUE(writePrivateProfileString(&missing, nullptr, nullptr, f));
    const QByteArray c("c");
    ASSERT_TRUE(writePrivateProfileString(&c, nullptr, nullptr, f));
    EXPECT_EQ(contentOf(f), QByteArray("; head\r\n[A]\r\n; note\r\nz=3\r\n\r\n[B]\r\ny=\" padded \"\r\n"));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(f).constData(), &st), 0);
    // The file is readable and writable for its owner alone, also after being rewritten.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(IniProfile, ValuesAreByteTransparent) {
    const QString f = iniPath("bytes.ini");
    QByteArray value;
    // The value runs through 1 to 255 and starts again at 1, so it holds CR, LF, quotes, brackets
    // and "=" many times over. NUL is left out here and has its own check below.
    while (value.size() < 2046)
        value += char(value.size() % 255 + 1); // every byte 0x01..0xFF
    ASSERT_TRUE(set(f, "Profiles",
                    "opt_\xFF\xFE"
                    "x",
                    value));
    ASSERT_TRUE(set(f, "Profiles", "next", "after"));
    EXPECT_EQ(get(f, "Profiles",
                  "opt_\xFF\xFE"
                  "x",
                  "", 4096),
              value);
    EXPECT_EQ(get(f, "Profiles", "next"), QByteArray("after")); // the line breaks did not split the file
    // The length is given because the text holds a NUL: a, NUL, b, CR, LF, c make 6 bytes.
    const QByteArray withNul("a\0b\r\nc", 6);
    ASSERT_TRUE(set(f, "Profiles", "nul", withNul));
    EXPECT_EQ(get(f, "Profiles", "nul"), withNul);
    EXPECT_EQ(keysOf(f, nullptr), (QList<QByteArray>{"Profiles"}));
}

TEST(IniProfile, RefusedNamesLeaveTheFileAlone) {
    const QString f = iniPath("refused.ini");
    put(f, "[S]\r\nk=v\r\n");
    // Written as they are, these names would not read back: "a=b" would become key "a", ";c" a
    // comment, and a line break would split the line.
    const QByteArray bad[][2] = {{"S]x", "k"}, {"S", "a=b"},  {"S", ";c"}, {"S", "[x"},
                                 {"S", ""},    {"S", "a\nb"}, {"S\r", "k"}};
    for (const auto& b : bad) {
        EXPECT_FALSE(set(f, b[0], b[1], "v")) << b[0].constData() << "/" << b[1].constData();
        EXPECT_EQ(lastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(contentOf(f), QByteArray("[S]\r\nk=v\r\n"));
}

TEST(IniProfile, ListingThatDoesNotFitIsCut) {
    const QString f = iniPath("list.ini");
    QByteArray content;
    for (int i = 0; i < 100; ++i)
        content += "[Section" + QByteArray::number(i) + "]\n";
    put(f, content);
    QByteArray out;
    // A list that is cut returns the size less two, 20 - 2 = 18: "Section0", NUL, "Section1", NUL.
    // One more NUL closes the list, so out holds 19 bytes.
    EXPECT_EQ(getPrivateProfileString(nullptr, nullptr, "", out, 20, f), 18);
    EXPECT_EQ(out, QByteArray("Section0\0Section1\0\0", 19));
    // All 100 names take 890 bytes and their NULs 100, well below 1998, the result that would mean
    // a cut list.
    EXPECT_LT(getPrivateProfileString(nullptr, nullptr, "", out, 2000, f), 1998);
    EXPECT_EQ(out.count('\0'), 100);
}

TEST(IniProfile, BadInputReadsAsDefined) {
    const QString f = iniPath("bad.ini");
    QByteArray big(1 << 20, 'x');
    // The length 16 covers the literal up to "big=", with its NUL as one byte; without it the text
    // would end at "raw=a".
    put(f, QByteArray("[S]\nraw=a\0z\nbig=", 16) + big + "\n[broken\nutf=\xC3\x28\xFF\n");
    EXPECT_EQ(get(f, "S", "raw"), QByteArray("a\0z", 3)); // a lone NUL is an ordinary byte
    EXPECT_EQ(get(f, "S", "big", "", 2048), big.left(2047));
    EXPECT_EQ(get(f, "S", "utf"), QByteArray("\xC3\x28\xFF")); // "[broken" is a line of S
    ASSERT_TRUE(set(f, "S", "new", "1"));
    // Rewriting the file must carry the 1 MiB value over whole. The buffer is twice that size, so
    // nothing is cut on reading.
    EXPECT_EQ(get(f, "S", "big", "", 1 << 21), big);
}

TEST(IniProfile, SeesChangesOfOtherWriters) {
    const QString f = iniPath("cache.ini");
    put(f, "[S]\nk=1\n");
    EXPECT_EQ(get(f, "S", "k"), QByteArray("1"));
    // The earlier read may have left a parsed copy in the cache, and the size gives no hint that
    // it is out of date.
    put(f, "[S]\nk=2\n"); // same size, new inode
    EXPECT_EQ(get(f, "S", "k"), QByteArray("2"));
}

TEST(IniProfile, ConcurrentWritersLoseNothing) {
    const QString f = iniPath("threads.ini");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each write has to read, change and replace the file as one step. If two threads
            // started from the same content, the later one would drop the other's key and fewer
            // than 4 * 50 = 200 would remain.
            for (int i = 0; i < 50; ++i)
                set(f, "S", "t" + QByteArray::number(t) + "k" + QByteArray::number(i), QByteArray::number(i));
        });
    for (auto& th : threads)
        th.join();
    const QByteArray s("S");
    EXPECT_EQ(keysOf(f, &s).size(), 200);
}

TEST(IniProfile, ManyChangesInOneEditReadBackAsAModel) {
    // Random writes and deletes over a few sections in one edit; the result
    // (kept in the cache) and the file parsed afresh both agree with a model.
    const QString f = iniPath("edit.ini");
    // S0 occurs twice, and the model holds only the k0 of the first. Sections 2 and 3 do not exist
    // yet, so the edit also has to create sections.
    put(f, "; head\n[S0]\nk0=first\n\n; tail of S0\n[s1]\nK1=x\n[S0]\nk0=repeated section\n");
    std::map<std::pair<int, int>, QByteArray> model{{{0, 0}, "first"}, {{1, 1}, "x"}};
    std::mt19937 rng(17);
    const auto name = [](const char* prefix, int i) { return QByteArray(prefix) + QByteArray::number(i); };
    // The callback reports a mismatch by returning false, as a gtest ASSERT cannot be used in a
    // function that returns a value.
    ASSERT_TRUE(editPrivateProfile(f, [&](PrivateProfileEditor& e) {
        for (int step = 0; step < 600; ++step) {
            const int sec = int(rng() % 4), key = int(rng() % 12);
            // Names in another case find the same section and key.
            const QByteArray secName = name(step % 2 ? "S" : "s", sec),
                             keyName = name(step % 3 ? "k" : "K", key);
            if (rng() % 3 == 0) {
                if (!e.remove(secName, keyName)) return false;
                model.erase({sec, key});
            } else {
                // A leading blank would be trimmed on reading unless the value is quoted, and a
                // single leading quote must not be taken for half of a pair.
                const QByteArray value = name(rng() % 2 ? " v" : "\"v", step);
                if (!e.write(secName, keyName, value)) return false;
                model[{sec, key}] = value;
            }
            QByteArray got;
            // Reads within the edit must already see the writes and deletes of earlier steps.
            const bool there = e.read(secName, keyName, got);
            if (there != model.count({sec, key}) || (there && got != model[{sec, key}])) return false;
        }
        return true;
    }));
    for (bool fresh : {false, true}) {
        if (fresh) clearProfileCache();
        for (int sec = 0; sec < 4; ++sec)
            for (int key = 0; key < 12; ++key) {
                const auto it = model.find({sec, key});
                // If k0 was deleted from the first S0, the default has to come back and not
                // "repeated section" from the second.
                EXPECT_EQ(get(f, name("S", sec), name("k", key)),
                          it == model.end() ? "<default>" : it->second)
                    << fresh << " S" << sec << " k" << key;
            }
    }
    EXPECT_EQ(get(f, "S0", "k0", "", 4096).isEmpty(), !model.count({0, 0}));
    EXPECT_TRUE(contentOf(f).contains("k0=repeated section")); // the second S0 is left alone
}

TEST(IniProfile, UnreadableFileIsReportedAndNeverWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    char tmpl[] = "/tmp/tmxini.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // mkdtemp makes the folder 0700. Opening it to everyone lets the other user reach the file, so
    // that the refusal comes from the file's own mode.
    chmod(tmpl, 0777);
    const QString f = QString::fromLocal8Bit(tmpl) + QStringLiteral("/root.ini");
    put(f, "[S]\r\nk=secret\r\n"); // 0600, owned by root
    // The result tells which call misbehaved: 1 for the read, 2 for the write, 0 for neither.
    const int rc = testsupport::asNobody([&] {
        QByteArray out;
        const QByteArray s("S"), k("k"), v("v");
        // An unreadable file gives -1 and an error, and not the default, which would look like a
        // missing key.
        if (getPrivateProfileString(&s, &k, "d", out, 100, f) != -1 || lastError() != ERROR_ACCESS_DENIED)
            return 1;
        if (writePrivateProfileString(&s, &k, &v, f) || lastError() != ERROR_ACCESS_DENIED) return 2;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(contentOf(f), QByteArray("[S]\r\nk=secret\r\n"));
    QFile::remove(f);
    rmdir(tmpl);
}
