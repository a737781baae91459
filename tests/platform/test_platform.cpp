/*
 * Checks the conversion of file names between bytes and text, the error codes with their German
 * texts, the choice of the program's folders, and what the process reads about itself. The folder
 * tests work on the real file system below TALLOWMERE_HOME, which must be set before the program
 * starts. They steer the choice through environment variables, which belong to the whole process
 * and are therefore put back for the tests that follow. Failures are read from the last error,
 * which each thread has for itself.
 */
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Locations.h"
#include "platform/ThisProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace platform;

// Takes UTF-16 units, because the expected texts hold lone surrogates, which a valid UTF-8 literal
// cannot express.
static QString w(const char16_t* s) { return QString::fromUtf16(s); }

TEST(FileNames, ValidUtf8DecodesAsText) {
    EXPECT_EQ(decodeFileName(QByteArray("Z\xC3\xBCrich")), QString::fromUtf8("Zürich"));
    EXPECT_EQ(decodeFileName(QByteArray("\xF0\x9F\x98\x80")), QString::fromUtf8("😀"));
    EXPECT_EQ(encodeFileName(QString::fromUtf8("Zürich/😀")), QByteArray("Z\xC3\xBCrich/\xF0\x9F\x98\x80"));
}

// A byte that is no part of valid UTF-8 becomes U+DC00 plus its value, so 0xFF becomes U+DCFF. An
// encoded surrogate has to be taken apart too: ED B2 80 would decode to U+DC80, the text for a
// stray byte 80, and the way back could not tell the two apart.
TEST(FileNames, InvalidBytesMapToLowSurrogatesAndBack) {
    // The "b" stands in a literal of its own, as it is a hex digit and would otherwise be read as
    // part of the escape before it.
    struct Case {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {QByteArray("a\xFF" "b"), w(u"a\xDCFF" u"b")},
        {QByteArray("\xC3"), w(u"\xDCC3")},                              // truncated sequence
        {QByteArray("\xC0\xAF"), w(u"\xDCC0\xDCAF")},                    // overlong "/"
        {QByteArray("\xED\xB2\x80"), w(u"\xDCED\xDCB2\xDC80")},          // encoded surrogate
        {QByteArray("\xF4\x90\x80\x80"), w(u"\xDCF4\xDC90\xDC80\xDC80")}, // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeFileName(c.bytes), c.text) << c.bytes.toHex().constData();
        EXPECT_EQ(encodeFileName(c.text), c.bytes) << c.bytes.toHex().constData();
    }
}

TEST(FileNames, EveryByteStringSurvivesTheRoundTrip) {
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        QByteArray b(int(rng() % 40), '\0');
        // One byte in four is forced into the upper half, so that broken and cut sequences are
        // frequent. The fixed seed gives the same strings on each run.
        for (auto& ch : b) ch = char(rng() % 4 == 0 ? 0x80 + rng() % 0x80 : rng() % 256);
        ASSERT_EQ(encodeFileName(decodeFileName(b)), b) << b.toHex().constData();
    }
}

TEST(ErrorCodes, ErrnoTableAndLastErrorPerThread) {
    EXPECT_EQ(errorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(errorFromErrno(EACCES), ERROR_ACCESS_DENIED);
    EXPECT_EQ(errorFromErrno(ENOSPC), ERROR_DISK_FULL);
    EXPECT_EQ(errorFromErrno(EXDEV), ERROR_NOT_SAME_DEVICE);
    EXPECT_EQ(errorFromErrno(ENOTEMPTY), ERROR_DIR_NOT_EMPTY);
    EXPECT_EQ(errorFromErrno(ELOOP), ERROR_CANT_RESOLVE_FILENAME);

    setLastErrorFromErrno(ENOENT);
    // 99 shows that the thread did store its answer: a new thread starts with error 0 and does not
    // see the one set here.
    std::uint32_t other = 99;
    std::thread([&] { other = lastError(); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(lastError(), ERROR_FILE_NOT_FOUND);
    // The German text, with the system's own text appended for an errno.
    EXPECT_TRUE(errorText(ERROR_FILE_NOT_FOUND).startsWith(QString::fromUtf8("Die Datei wurde nicht gefunden.")));
    // The bracket holds the system's text for the errno set above, so this check has to come
    // before setLastError replaces that error.
    EXPECT_TRUE(errorText(ERROR_FILE_NOT_FOUND).contains(QLatin1Char('(')));
    setLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(errorText(ERROR_ACCESS_DENIED), QString::fromUtf8("Zugriff verweigert."));
    // A code without a text of its own is shown by its number.
    EXPECT_EQ(errorText(424242), QStringLiteral("Fehler 424242"));
}

TEST(Locations, HomeReplacesAllFolders) {
    const QString home = QString::fromLocal8Bit(qgetenv("TALLOWMERE_HOME"));
    ASSERT_FALSE(home.isEmpty());
    EXPECT_EQ(configDir(), home + "/config");
    EXPECT_EQ(stateDir(), home + "/state");
    EXPECT_EQ(dataDir(), home + "/data");
    EXPECT_EQ(runtimeDir(), home + "/runtime");
    EXPECT_EQ(machineDir(), home + "/machine");
    EXPECT_TRUE(programPath().endsWith("/test_platform"));
    EXPECT_TRUE(ensureDir(stateDir() + "/a/b"));
    EXPECT_TRUE(QDir(stateDir() + "/a/b").exists());
}

namespace {

// TMPDIR pointed at a folder of the test home for the life of the object.
struct TempBase {
    QString path = QString::fromLocal8Bit(qgetenv("TALLOWMERE_HOME")) + "/tmp";
    // Read before the constructor's body changes TMPDIR, so that the destructor can restore it.
    QByteArray old = qgetenv("TMPDIR");
    TempBase() {
        // Clears what an aborted run may have left, as the tests expect to start from an empty
        // folder.
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        qputenv("TMPDIR", path.toLocal8Bit());
    }
    ~TempBase() {
        if (old.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", old);
        QDir(path).removeRecursively();
    }
};

// Uses lstat, so a link reports itself and not its target. A missing path gives 0, which matches
// no expected mode.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return lstat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_mode : 0;
}

} // namespace

// The shared folder is used only while it is a real folder with mode 0700. Each case spoils it in
// one way and expects the folder below stateDir instead, then spoils that one as well and expects
// an empty path with an explanation.
TEST(Locations, PrivateTempFolderFallsBackWhenTheSharedOneIsNotPrivate) {
    TempBase tmp;
    const QString shared = tmp.path + "/tallowmere-" + QString::number(getuid());
    const QString own = stateDir() + "/tmp";
    const QByteArray s = shared.toLocal8Bit();
    EXPECT_EQ(privateTempDir(), shared);
    EXPECT_EQ(modeOf(shared) & 07777, 0700u);

    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* why;
    };
    const Case cases[] = {
        {"open to others", [&] { chmod(s.constData(), 0755); },
         "ist für andere Konten zugänglich (Modus 755)"},
        {"a link", [&] { rmdir(s.constData()), symlink("/tmp", s.constData()); },
         "ist eine symbolische Verknüpfung"},
        {"a file", [&] { rmdir(s.constData()), close(creat(s.constData(), 0600)); }, "ist kein Ordner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(own).removeRecursively();
        // Either call may fail: rmdir removes a folder, unlink the link or file that the previous
        // case left.
        rmdir(s.constData());
        unlink(s.constData());
        ASSERT_EQ(mkdir(s.constData(), 0700), 0);
        c.spoil();
        // The shared name is left as it is; our own folder takes its place.
        EXPECT_EQ(privateTempDir(), own);
        EXPECT_EQ(modeOf(own) & 07777, 0700u);
        EXPECT_TRUE(S_ISDIR(modeOf(own)));
        EXPECT_EQ(privateTempDir(), own) << "and once more, when it exists";

        // Neither usable: the text names both folders and what is wrong.
        QDir(own).removeRecursively();
        ASSERT_EQ(symlink("/tmp", own.toLocal8Bit().constData()), 0);
        EXPECT_TRUE(privateTempDir().isEmpty());
        EXPECT_EQ(lastError(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(errorText(lastError()).toStdString(),
                  ("Zugriff verweigert. Kein privater Ordner für temporäre Dateien: " + shared + " " +
                   QString::fromUtf8(c.why) + "; " + own + " ist eine symbolische Verknüpfung.")
                      .toStdString());
        // Removes the link itself and not /tmp behind it. It has to be gone before the next round
        // calls removeRecursively on this path.
        unlink(own.toLocal8Bit().constData());
    }
    // The explanation belongs to that failure only.
    setLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(errorText(ERROR_ACCESS_DENIED), QString::fromUtf8("Zugriff verweigert."));
    unlink(s.constData());
}

TEST(Locations, SocketsWithoutARuntimeFolderGoBelowThePrivateTempFolder) {
    TempBase tmp;
    const QByteArray home = qgetenv("TALLOWMERE_HOME");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    // TALLOWMERE_HOME and XDG_RUNTIME_DIR would both settle the folder before the fallback is
    // reached. XDG_STATE_HOME points into the test home to keep the user's real state folder out
    // of the test.
    qunsetenv("TALLOWMERE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_STATE_HOME", home + "/xdg-state");
    const QString shared = tmp.path + "/tallowmere-" + QString::number(getuid());
    EXPECT_EQ(runtimeDir(), shared + "/runtime");
    // A folder that is not ours at the shared name moves the sockets along.
    ASSERT_EQ(chmod(shared.toLocal8Bit().constData(), 0777), 0);
    EXPECT_EQ(runtimeDir(), QString::fromLocal8Bit(home) + "/xdg-state/tallowmere/tmp/runtime");
    // Later tests read this variable, so it must be back before the test ends.
    qputenv("TALLOWMERE_HOME", home);
    if (runtime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtime);
    if (state.isEmpty())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", state);
    // With TALLOWMERE_HOME set again, it decides once more.
    EXPECT_EQ(runtimeDir(), QString::fromLocal8Bit(home) + "/runtime");
}

TEST(ThisProcess, ArgumentsAndStatusComeFromTheSystem) {
    const QList<QByteArray> args = commandLine();
    ASSERT_FALSE(args.isEmpty());
    EXPECT_TRUE(args.first().endsWith("test_platform")) << args.first().toStdString();
    EXPECT_FALSE(args.last().isEmpty()) << "no empty piece after the last argument";
    EXPECT_EQ(statusField("Pid"), QByteArray::number(::getpid()));
    EXPECT_EQ(statusField("NoSuchField"), QByteArray());
}
