// Security writes that need root or another user, ACLs on a file system
// without them, and encryption into a full file system. They skip when not
// run as root or when the system refuses the mount.
#include "base/KrFileSecurity.h"
#include "base/LbProc.h"
#include "base/RunLogHook.h"
#include "platform/Accounts.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

#include "tests/support/FsFixtures.h"
#include "tests/support/Privileges.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KrFileSecurity;

namespace {

using testsupport::asNobody;
using testsupport::enc;
using testsupport::Mount;
using testsupport::mountImage;
using testsupport::mountTmpfs;
using testsupport::run;

constexpr uid_t kNobody = testsupport::kNobodyId;

// Collects run log lines for a test. The order of the members matters: scope is built from writer,
// and writer appends to lines, so each needs the one before it, and they are destroyed in reverse.
// The writer holds this, so an instance must not be copied or moved.
struct LogCapture {
    QList<QByteArray> lines;
    RunLogHook::TRunLogWriter writer = [this](const QByteArray& l) { lines << l; };
    RunLogHook::TRunLogScope scope{writer};
};

// A failed ASSERT_TRUE returns from this function only: the failure is recorded, but the calling
// test goes on.
void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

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
    // The second half builds on this: the file now belongs to nobody, who may therefore change its
    // access list but not give it away.
    EXPECT_EQ(st.st_uid, kNobody);

    // Giving the file back to root needs a right that nobody lacks.
    EXPECT_EQ(asNobody([&] {
                  // Each way out has its own number: 1 the read failed, 2 the owner change wrongly
                  // succeeded, 3 the log lacks error 1314, 4 the write of the list alone failed.
                  // The last step hands back LastError, so the expected 0 also means that no error
                  // number is left from the refused change. value(0) yields an empty line when
                  // nothing was logged, which ends in 3.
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
    if (!mountImage(m, image, point)) GTEST_SKIP() << "loop mount refused";

    const QString file = point + "/f";
    touch(file);
    KrFileSecurityObject obj;
    ASSERT_TRUE(ReadSecurity(obj, file)) << "the mode stands for the list";
    EXPECT_EQ(obj.Dacl->size(), 3u);
    // The three entries read above match the owner, group and others of a mode. A fourth for one
    // named user cannot be expressed in mode bits, so this write needs a real list, which vfat
    // cannot store.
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
    if (!mountTmpfs(m, tmp.path(), "size=64k")) GTEST_SKIP() << "tmpfs mount refused";
    const QString plain = src.path() + "/plain";
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1024 * 1024, 'x'));
    }
    // Hides the helper enc() for the rest of this test.
    const QString enc = tmp.path() + "/enc";
    // A former output stays whole, and the new one's remains are gone.
    for (const bool former : {false, true}) {
        if (former) testsupport::writeAll(enc, "the former output");
        QString message;
        try {
            // 1 MiB of input cannot fit into the 64k mount, so this must throw. If it returned
            // normally, message would stay empty and the comparison below would fail.
            LbProc::CryptFileRijndaelCbc(plain, enc, QByteArray(32, 'k'), 32, true);
        } catch (const LbProc::ECipherException& e) {
            message = e.message();
        }
        EXPECT_EQ(message, "Fehler beim Schreiben der Temp-Datei");
        // The whole folder is compared, so a leftover under any other name is noticed too.
        EXPECT_EQ(testsupport::namesIn(tmp.path()), former ? QStringList{"enc"} : QStringList{});
        if (former) {
            EXPECT_EQ(testsupport::readAll(enc), "the former output");
        }
    }
}
