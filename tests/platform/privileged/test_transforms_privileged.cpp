// Security writes that need root or another user, ACLs on a file system
// without them, and encryption into a full file system. They skip when not
// run as root or when the system refuses the mount.
#include "base/KrFileSecurity.h"
#include "base/LbProc.h"
#include "base/RunLogHook.h"
#include "platform/Accounts.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

#include "tests/support/Privileges.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KrFileSecurity;

namespace {

using testsupport::asNobody;

constexpr uid_t kNobody = 65534;

QByteArray enc(const QString& p) {
    return platform::encodeFileName(p);
}

struct Mount {
    QString point;
    bool ok = false;
    ~Mount() {
        if (ok) ::umount2(enc(point).constData(), MNT_DETACH);
    }
};

bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}


struct LogCapture {
    QList<QByteArray> lines;
    RunLogHook::TRunLogWriter writer = [this](const QByteArray& l) { lines << l; };
    RunLogHook::TRunLogScope scope{writer};
};

void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

#define REQUIRE_ROOT()                                                                                       \
    if (::geteuid() != 0) GTEST_SKIP() << "needs root"

} // namespace

TEST(PrivilegedSecurity, OwnerIsWrittenWithTheRightOnly) {
    REQUIRE_ROOT();
    QTemporaryDir tmp;
    ::chmod(enc(tmp.path()).constData(), 0777);
    const QString file = tmp.path() + "/f";
    touch(file);
    KrFileSecurityObject obj;
    ASSERT_TRUE(ReadSecurity(obj, file));
    obj.Owner = platform::userSid(kNobody);
    ASSERT_TRUE(WriteSecurity(obj, file, OWNER_SECURITY_INFORMATION));
    struct stat st;
    ASSERT_EQ(::stat(enc(file).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);

    // Giving the file back to root needs a right that nobody lacks.
    EXPECT_EQ(asNobody([&] {
                  LogCapture log;
                  KrFileSecurityObject o;
                  if (!ReadSecurity(o, file)) return 1;
                  o.Owner = platform::userSid(0);
                  if (WriteSecurity(o, file, OWNER_SECURITY_INFORMATION)) return 2;
                  if (!log.lines.value(0).contains("Fehlernummer 1314 Meldung = ")) return 3;
                  // Without the owner part nothing is changed, and that is allowed.
                  return WriteSecurity(o, file, DACL_SECURITY_INFORMATION) ? int(o.LastError) : 4;
              }),
              0);
}

TEST(PrivilegedSecurity, AclsOnVfatAre50) {
    REQUIRE_ROOT();
    QTemporaryDir tmp;
    const QString image = tmp.path() + "/fat.img", point = tmp.path() + "/mnt";
    QFile img(image);
    ASSERT_TRUE(img.open(QIODevice::WriteOnly));
    img.resize(4 * 1024 * 1024);
    img.close();
    ASSERT_TRUE(QDir().mkdir(point));
    if (!run("mkfs.vfat", {image})) GTEST_SKIP() << "no mkfs.vfat";
    Mount m;
    m.point = point;
    m.ok = run("mount", {"-o", "loop", image, point});
    if (!m.ok) GTEST_SKIP() << "loop mount refused";

    const QString file = point + "/f";
    touch(file);
    KrFileSecurityObject obj;
    ASSERT_TRUE(ReadSecurity(obj, file)) << "the mode stands for the list";
    EXPECT_EQ(obj.Dacl->size(), 3u);
    obj.Dacl->insert(obj.Dacl->begin() + 1, TAce{ACCESS_ALLOWED_ACE_TYPE, 0, 4, platform::userSid(kNobody)});
    LogCapture log;
    EXPECT_FALSE(WriteSecurity(obj, file, DACL_SECURITY_INFORMATION));
    EXPECT_EQ(obj.LastError, 50u);
    EXPECT_TRUE(log.lines.value(0).contains("Fehlernummer 50 Meldung = "))
        << log.lines.value(0).toStdString();
}

TEST(PrivilegedEncryption, FullDestinationIsAWriteError) {
    REQUIRE_ROOT();
    QTemporaryDir tmp, src;
    Mount m;
    m.point = tmp.path();
    m.ok = ::mount("tmpfs", enc(tmp.path()).constData(), "tmpfs", 0, "size=64k") == 0;
    if (!m.ok) GTEST_SKIP() << "tmpfs mount refused";
    const QString plain = src.path() + "/plain";
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1024 * 1024, 'x'));
    }
    QString message;
    try {
        LbProc::CryptFileRijndaelCbc(plain, tmp.path() + "/enc", QByteArray(32, 'k'), 32, true);
    } catch (const LbProc::ECipherException& e) {
        message = e.message();
    }
    EXPECT_EQ(message, "Fehler beim Schreiben der Temp-Datei");
}
