// The private temporary folder when another account made its shared name
// first (su or cron leave XDG_RUNTIME_DIR unset, so the sockets live there
// too). Needs root to give the planted folder to another account. TMPDIR is
// a folder of the test, so nothing is planted in the real /tmp.
#include "base/Exceptions.h"
#include "base/KrutilsFiles.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/LocalSocket.h"
#include "platform/Locations.h"

#include "tests/support/Privileges.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = testsupport::kNobodyId;

QByteArray enc(const QString& path) {
    return platform::encodeFileName(path);
}

struct stat statOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(enc(path).constData(), &st), 0) << path.toStdString();
    return st;
}

void plant(const QString& path) {
    ASSERT_EQ(::mkdir(enc(path).constData(), 0700), 0);
    ASSERT_EQ(::chown(enc(path).constData(), kNobody, kNobody), 0);
}

QString nobodyName() {
    const passwd* pw = ::getpwuid(kNobody);
    return pw ? QString::fromUtf8(pw->pw_name) : QString::number(kNobody);
}

// TMPDIR and the state folder in a private folder of the test, without
// TALLOWMERE_HOME and XDG_RUNTIME_DIR, as a program started by su or cron
// sees them; everything is put back at the end.
class NoRuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        for (const char* name : kVars)
            saved.append(qgetenv(name));
        qunsetenv("TALLOWMERE_HOME");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", enc(root.path()));
        qputenv("XDG_STATE_HOME", enc(root.path() + "/state"));
        shared = root.path() + "/tallowmere-" + QString::number(::getuid());
        stateFolder = root.path() + "/state/tallowmere";
        own = stateFolder + "/tmp";
    }
    void TearDown() override {
        for (int i = 0; i < int(std::size(kVars)); ++i) {
            if (saved[i].isNull())
                qunsetenv(kVars[i]);
            else
                qputenv(kVars[i], saved[i]);
        }
    }

    static constexpr const char* kVars[] = {"TALLOWMERE_HOME", "XDG_RUNTIME_DIR", "TMPDIR", "XDG_STATE_HOME"};
    QList<QByteArray> saved;
    QTemporaryDir root;
    QString shared, stateFolder, own;
};

} // namespace

TEST_F(NoRuntimeFolder, AnotherAccountsFolderAtTheSharedNameIsLeftForOurOwn) {
    REQUIRE_ROOT();
    plant(shared);

    const QString temp = platform::privateTempDir();
    ASSERT_EQ(temp, own) << platform::errorText(platform::lastError()).toStdString();
    const struct stat st = statOf(own);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The planted folder is neither used nor taken over.
    EXPECT_EQ(statOf(shared).st_uid, kNobody);
    EXPECT_TRUE(QDir(shared).isEmpty());

    // A temporary file, as server transfers make them.
    const QString file = Krutils::GetTempFileName();
    EXPECT_EQ(file, own + "/KrTEMP1.$$$");
    EXPECT_EQ(statOf(file).st_mode & 07777, 0600u);

    // The coordination socket: served and reached below our own folder.
    const QString runtime = platform::runtimeDir();
    ASSERT_EQ(runtime, own + "/runtime");
    int argc = 1;
    char name[] = "test_privileged";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
    {
        platform::LocalListener listener;
        ASSERT_TRUE(listener.open(runtime, QStringLiteral("TallowmereMultiComPipe")))
            << platform::errorText(platform::lastError()).toStdString();
        EXPECT_EQ(listener.socketPath(), runtime + "/TallowmereMultiComPipe");
        QLocalSocket client;
        client.connectToServer(listener.socketPath());
        EXPECT_TRUE(client.waitForConnected(2000)) << client.errorString().toStdString();
        EXPECT_EQ(statOf(runtime).st_mode & 07777, 0700u);
    }
    EXPECT_TRUE(QDir(shared).isEmpty());
}

TEST_F(NoRuntimeFolder, WhenOurOwnFolderIsTakenTooTheTextNamesBothFolders) {
    REQUIRE_ROOT();
    plant(shared);
    ASSERT_TRUE(QDir().mkpath(root.path() + "/state"));
    plant(stateFolder);

    EXPECT_TRUE(platform::privateTempDir().isEmpty());
    EXPECT_EQ(platform::lastError(), platform::ERROR_ACCESS_DENIED);
    const QString why =
        QString::fromUtf8("Zugriff verweigert. Kein privater Ordner für temporäre Dateien: ") + shared +
        " gehört dem Konto " + nobodyName() + "; " + own + " liegt in " + stateFolder +
        QString::fromUtf8(", das dem Konto ") + nobodyName() + QString::fromUtf8(" gehört.");
    EXPECT_EQ(platform::errorText(platform::lastError()).toStdString(), why.toStdString());
    // Nothing was made in the other account's folder.
    EXPECT_TRUE(QDir(stateFolder).isEmpty());

    // What the callers pass on: the exception of a server transfer's
    // temporary file, and the runtime folder of the sockets.
    try {
        Krutils::GetTempFileName();
        ADD_FAILURE() << "a temporary file without a folder";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message().toStdString(), why.toStdString());
    }
    EXPECT_TRUE(platform::runtimeDir().isEmpty());
    EXPECT_EQ(platform::errorText(platform::lastError()).toStdString(), why.toStdString());
}
