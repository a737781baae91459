// Security records over owner, group, mode and POSIX ACLs: reading,
// comparing with run-log lines, the inheritance check, translation and
// writing. Cases that need root or another user are in test_privileged.
#include "base/KrFileSecurity.h"
#include "base/KrSecurityUtils.h"
#include "base/RunLogHook.h"
#include "base/WinFile64.h"
#include "platform/Accounts.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace KrFileSecurity;

namespace {

// Collects the run log of the calling thread while it lives.
struct LogCapture {
    QList<QByteArray> lines;
    // The writer captures this, so a LogCapture must stay where it was built. The order of the
    // members counts too: scope is built from writer and, being last, is destroyed first, while
    // lines still exists.
    RunLogHook::TRunLogWriter writer = [this](const QByteArray& l) { lines << l; };
    RunLogHook::TRunLogScope scope{writer};
    QByteArray text() const { return lines.join("\n"); }
};

// The mode is set with chmod because the umask would trim one given at creation. A failed
// assertion here leaves only this helper, not the test that called it.
void touch(const QString& path, mode_t mode) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

TAce allow(const TSid& sid, std::uint32_t mask, std::uint8_t flags = 0) {
    return TAce{ACCESS_ALLOWED_ACE_TYPE, flags, mask, sid};
}

// Adds a named user entry (and the mask) to a file's access ACL.
bool addNamedUser(const QString& path, uid_t uid, std::uint32_t perms) {
    platform::SecurityDescriptor d;
    if (!platform::readSecurity(path, d)) return false;
    // The entry goes behind the owner's, the place of named users in a POSIX ACL, so the list must
    // not be empty. The mask is not inserted here: it comes with the write, and a file treated
    // this way reads back with five entries.
    d.access.insert(d.access.begin() + 1, {platform::AclTag::User, std::uint32_t(uid), perms});
    return platform::writeSecurity(path, d, platform::SECURITY_ACL);
}

// Tries a real write, since support depends on the file system under the directory. A false answer
// makes the ACL tests skip, or leave out their ACL part.
bool aclsSupported(const QString& dir) {
    const QString probe = dir + "/acl-probe";
    touch(probe, 0644);
    const bool ok = addNamedUser(probe, 65534, 4);
    QFile::remove(probe);
    return ok;
}

class Security : public ::testing::Test {
protected:
    void SetUp() override { base = dir.path(); }
    // The temporary folder is a member, so each test gets its own and it is deleted with the
    // fixture.
    QTemporaryDir dir;
    QString base;
};

} // namespace

TEST_F(Security, ReadsOwnerGroupAndModeEntries) {
    const QString file = base + "/f";
    touch(file, 0640);
    KrFileSecurityObject obj;
    ASSERT_TRUE(ReadSecurity(obj, file));
    // 7 is 1 for the owner, 2 for the group and 4 for the DACL; a SACL would add 8.
    EXPECT_EQ(obj.InfoRead, 7u) << "owner, group and DACL; there is no SACL";
    EXPECT_FALSE(HasNoSecurity(obj));
    EXPECT_EQ(obj.Parts(), 7u);
    EXPECT_EQ(*obj.Owner, platform::userSid(::getuid()));
    EXPECT_EQ(*obj.Group, platform::groupSid(::getgid()));
    // Each octal digit of mode 0640 becomes the mask of one entry, in the order owner, group,
    // others: 6, 4 and 0.
    const TAcl want = {allow(CreatorOwnerSid(), 6), allow(CreatorGroupSid(), 4), allow(EveryoneSid(), 0)};
    ASSERT_EQ(obj.Dacl->size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ((*obj.Dacl)[i].Sid, want[i].Sid);
        EXPECT_EQ((*obj.Dacl)[i].Mask, want[i].Mask) << "an entry without rights stays";
    }
    EXPECT_EQ(AceText((*obj.Dacl)[0]),
              "ALLOW \\CREATOR OWNER  (valid=1, length=12) Access Mask: 00000006 ACE Flags: 00000000");
    EXPECT_EQ(obj.ItemPath, file);
    EXPECT_FALSE(obj.Computer.isEmpty());

    // A missing path leaves an empty record and logs only on the second try.
    LogCapture log;
    KrFileSecurityObject none;
    EXPECT_FALSE(ReadSecurity(none, base + "/missing"));
    EXPECT_TRUE(HasNoSecurity(none));
    EXPECT_EQ(none.LastError, 2u);
    ASSERT_EQ(log.lines.size(), 2);
    EXPECT_EQ(log.lines[0], "Unable to read security information for item " + (base + "/missing").toUtf8());
    EXPECT_TRUE(log.lines[1].startsWith("Error Code = 2 Message = ")) << log.lines[1].toStdString();
}

TEST_F(Security, CompareAclsLogsTheDifferences) {
    const TAcl three = {allow(CreatorOwnerSid(), 6), allow(CreatorGroupSid(), 4), allow(EveryoneSid(), 4)};
    TAcl four = three;
    four.insert(four.begin() + 1, allow(platform::userSid(65534), 4));
    {
        // Without a run log nothing is written and the answer is the same.
        EXPECT_FALSE(CompareAclsLogged(&three, &four, "/p", true));
        EXPECT_TRUE(CompareAclsLogged(&three, &three, "/p", true));
        EXPECT_TRUE(CompareAclsLogged(nullptr, &four, "/p", true));
    }
    {
        LogCapture log;
        EXPECT_FALSE(CompareAclsLogged(&three, &four, "/p", true));
        EXPECT_EQ(log.lines[0], "Access Control List Different for /p: 3<>4 ACL entries.\r\n");
        EXPECT_TRUE(log.lines.contains("ACL Listing: ACL A, /p"));
        EXPECT_TRUE(log.lines.contains("ACL Listing: ACL B, /p"));
        EXPECT_TRUE(log.lines.contains("ACL is nil.") == false);
        EXPECT_TRUE(log.lines.contains(QByteArray(65, '-')));
    }
    {
        LogCapture log;
        TAcl other = three;
        // The log counts entries from 1, so index 1 shows up as Entry 2 and index 2 as Entry 3.
        other[1].Mask = 6;
        other[2].Flags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE;
        EXPECT_FALSE(CompareAclsLogged(&three, &other, "/p", true));
        ASSERT_GE(log.lines.size(), 6);
        EXPECT_EQ(log.lines[0], "Access Control List Different for /p:");
        EXPECT_EQ(log.lines[1], "Entry 2 A: 4/1/0 for \\CREATOR GROUP  (valid=1, length=12)");
        EXPECT_EQ(log.lines[2], "        B: 6/1/0 for \\CREATOR GROUP  (valid=1, length=12)");
        EXPECT_EQ(log.lines[3], "Entry 3 A: 4/1/0 for \\Everyone  (valid=1, length=12)");
        // The last number is the flags in decimal: 1 for objects, 2 for containers and 8 for
        // inherit-only make 11.
        EXPECT_EQ(log.lines[4], "        B: 4/1/11 for \\Everyone  (valid=1, length=12)");
        EXPECT_EQ(log.lines[5], "");
        log.lines.clear();
        // With the mask back at 4 only the flags of the third entry still differ, and the last
        // argument false leaves them out.
        other[1].Mask = 4;
        EXPECT_TRUE(CompareAclsLogged(&three, &other, "/p", false))
            << "flags only count with CompareInheritance";
        EXPECT_TRUE(log.lines.isEmpty());
    }
}

TEST_F(Security, SameOwnerGroupAndAclsOfTwoFiles) {
    const QString a = base + "/a", b = base + "/b";
    touch(a, 0640);
    // The modes differ only in the group digit, so owner and group are equal while the ACLs are
    // not.
    touch(b, 0600);
    KrFileSecurityObject x, y;
    ASSERT_TRUE(ReadSecurity(x, a));
    ASSERT_TRUE(ReadSecurity(y, b));
    EXPECT_TRUE(SameOwner(x, y));
    EXPECT_TRUE(SameGroup(x, y));
    LogCapture log;
    EXPECT_FALSE(SameAcls(x, y, true));
    EXPECT_TRUE(log.text().contains("Access Control List Different for " + a.toUtf8() + ":"));

    // A different owner, as a translation to another machine would leave it.
    y.Owner = platform::userSid(65534);
    log.lines.clear();
    EXPECT_FALSE(SameOwner(x, y));
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith("Owner different for " + a.toUtf8() + ":\r\n"))
        << log.lines[0].toStdString();
    EXPECT_TRUE(log.lines[0].contains("<>"));
    // Parts not read on both sides count as equal.
    y.InfoRead &= ~OWNER_SECURITY_INFORMATION;
    EXPECT_TRUE(SameOwner(x, y));

    // The protected bit alone makes the lists differ.
    KrFileSecurityObject z;
    // z comes from the same file as x, so the lists are equal and the one difference is the
    // control bit, 0x1000, shown as 00001000.
    ASSERT_TRUE(ReadSecurity(z, a));
    z.Control |= SE_DACL_PROTECTED;
    log.lines.clear();
    EXPECT_FALSE(SameAcls(x, z, true));
    EXPECT_EQ(log.lines.value(0), "Inheritance different for " + a.toUtf8() + ":\r\n00000000<>00001000\r\n");

    // With LogSecurity the verdict and both listings follow.
    KrSecurityUtils::LogSecurity = true;
    log.lines.clear();
    EXPECT_TRUE(SameAcls(x, x, true));
    KrSecurityUtils::LogSecurity = false;
    EXPECT_TRUE(log.lines.contains("ACLs identical for " + a.toUtf8()));
    EXPECT_TRUE(log.lines.contains("ACL Listing: ACL A"));
}

TEST_F(Security, WritesAccessAndDefaultAcls) {
    if (!aclsSupported(base)) GTEST_SKIP() << "no POSIX ACLs here";
    const QString src = base + "/src", dst = base + "/dst";
    ASSERT_TRUE(QDir().mkdir(src));
    ASSERT_TRUE(QDir().mkdir(dst));
    platform::SecurityDescriptor d;
    ASSERT_TRUE(platform::readSecurity(src, d));
    // In a POSIX ACL named users stand behind the owner and named groups behind the owning group.
    // That gives index 1 here and index 2 in the default list, where no named user precedes.
    d.access.insert(d.access.begin() + 1, {platform::AclTag::User, 65534, 5});
    d.defaults = platform::aclFromMode(0750);
    d.defaults.insert(d.defaults.begin() + 2, {platform::AclTag::Group, 65534, 1});
    ASSERT_TRUE(platform::writeSecurity(src, d, platform::SECURITY_ACL));

    KrFileSecurityObject s, t;
    ASSERT_TRUE(ReadSecurity(s, src));
    // Each half holds the three entries of the mode, the named one and the mask that it requires:
    // 3 + 1 + 1 = 5.
    EXPECT_EQ(s.Dacl->size(), 5u + 5u) << "access with mask, default with mask";
    LogCapture log;
    KrSecurityUtils::LogSecurity = true;
    EXPECT_TRUE(WriteSecurity(s, dst, DACL_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION));
    KrSecurityUtils::LogSecurity = false;
    EXPECT_TRUE(
        log.lines.contains("Wrote security to " + dst.toUtf8() + ": 0 " + platform::errorText(0).toUtf8()))
        << log.text().toStdString();
    EXPECT_TRUE(log.lines.contains("ACL Listing: Wrote security settings to " + dst.toUtf8()));
    ASSERT_TRUE(ReadSecurity(t, dst));
    // SameAcls names the first record's path in its messages, so a difference would now be
    // reported for dst.
    s.ItemPath = dst;
    EXPECT_TRUE(SameAcls(s, t, true)) << log.text().toStdString();

    // Writing nothing succeeds; without a descriptor it fails and says so.
    EXPECT_TRUE(WriteSecurity(s, dst, 0));
    KrFileSecurityObject empty;
    log.lines.clear();
    EXPECT_FALSE(WriteSecurity(empty, dst, 7));
    EXPECT_EQ(log.lines.value(0),
              "ERROR writing security to " + dst.toUtf8() + "\r\nNo security descriptor loaded.");

    // An entry of no account of this machine cannot be written.
    s.Dacl->push_back(allow(QByteArray::fromHex("010100000000000500000000"), 1));
    log.lines.clear();
    EXPECT_FALSE(WriteSecurity(s, dst, DACL_SECURITY_INFORMATION));
    EXPECT_EQ(s.LastError, 87u);
    EXPECT_TRUE(log.lines.value(0).startsWith("FEHLER beim Schreiben der Sicherheitseinstellungen auf " +
                                              dst.toUtf8() + "\r\nFehlernummer 87 Meldung = "));
}

TEST_F(Security, TryToInheritComparesWithWhatTheParentGives) {
    if (!aclsSupported(base)) GTEST_SKIP() << "no POSIX ACLs here";
    const QString parent = base + "/parent";
    ASSERT_TRUE(QDir().mkdir(parent));
    platform::SecurityDescriptor d;
    ASSERT_TRUE(platform::readSecurity(parent, d));
    d.defaults = platform::aclFromMode(0775);
    d.defaults.insert(d.defaults.begin() + 1, {platform::AclTag::User, 65534, 6});
    ASSERT_TRUE(platform::writeSecurity(parent, d, platform::SECURITY_ACL));

    // Files and folders made inside take the default ACL.
    const QString file = parent + "/file", sub = parent + "/sub";
    {
        // With a default ACL in the parent, Linux limits the inherited entries by the mode asked
        // for at creation instead of applying the umask. QFile asks for 0666, so in the file the
        // owner's 7 becomes 6 and the 5 of others becomes 4; a folder, made with 0777, keeps them
        // whole.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkdir(sub));
    KrFileSecurityObject p, f, s;
    ASSERT_TRUE(ReadSecurity(p, parent));
    ASSERT_TRUE(ReadSecurity(f, file));
    ASSERT_TRUE(ReadSecurity(s, sub));
    f.Control = SE_DACL_PROTECTED;
    const TAcl before = *f.Dacl;
    LogCapture log;
    // The third argument says whether the child is a folder. For a file the lists must match
    // although the parent's default entries have 7 and 5 where the file has 6 and 4.
    EXPECT_TRUE(TryToInherit(f, p, false, 0)) << log.text().toStdString();
    EXPECT_EQ(f.Control & SE_DACL_PROTECTED, 0);
    EXPECT_EQ(f.Dacl->size(), before.size()) << "the list itself is not changed";
    EXPECT_TRUE(log.lines.contains("ACL Listing: TryToInherit SUCCESSFUL RESULT for " + file.toUtf8()));
    EXPECT_TRUE(log.text().contains("Found inherited, can remove: "));
    EXPECT_TRUE(log.text().contains("Found non-inherited in parent, ignoring: "));
    EXPECT_TRUE(TryToInherit(s, p, true, 0));

    // A child with one more right, or one less entry, keeps its own list.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0606), 0);
    // On a file with a mask, the chmod above puts the group digit into the mask and not into the
    // owning group's entry. So the mask falls to 0, and others rise from 4 to 6.
    KrFileSecurityObject g;
    ASSERT_TRUE(ReadSecurity(g, file));
    log.lines.clear();
    EXPECT_FALSE(TryToInherit(g, p, false, 7));
    EXPECT_NE(g.Control & SE_DACL_PROTECTED, 0);
    EXPECT_TRUE(log.lines.contains("ACL Listing: TryToInherit not possible, RESULT for " + file.toUtf8()));
    EXPECT_TRUE(log.text().contains("Found in parent, missing in child: "));
    s.Dacl->pop_back();
    EXPECT_FALSE(TryToInherit(s, p, true, 0));
    // A parent without inheritable entries passes nothing on.
    KrFileSecurityObject plain;
    ASSERT_TRUE(ReadSecurity(plain, base));
    EXPECT_FALSE(TryToInherit(f, plain, false, 0));
}

TEST_F(Security, TranslationKeepsKnownAccountsAndDropsForeignOnes) {
    const QString file = base + "/f";
    touch(file, 0644);
    KrFileSecurityObject obj;
    ASSERT_TRUE(ReadSecurity(obj, file));
    const KrFileSecurityObject original = obj;
    LogCapture log;
    EXPECT_TRUE(TranslateSids(obj, base + "/other", ""));
    EXPECT_EQ(*obj.Owner, *original.Owner) << "same computer, no domain: nothing to do";
    EXPECT_TRUE(log.lines.isEmpty());

    // Through this machine's own domain every known account maps to itself;
    // ids without an account on this machine are dropped, never written.
    const uid_t unknown = 54321;
    // The three entries of the mode plus these two make five; the unknown one is dropped, which
    // leaves four with the own user last. The test relies on id 54321 having no account.
    obj.Dacl->push_back(allow(platform::userSid(unknown), 4));
    obj.Dacl->push_back(allow(platform::userSid(::getuid()), 6));
    obj.Group = platform::groupSid(unknown);
    KrSecurityUtils::LogSecurity = true;
    EXPECT_TRUE(TranslateSids(obj, base + "/other", platform::localAccountDomain()));
    KrSecurityUtils::LogSecurity = false;
    EXPECT_EQ(*obj.Owner, *original.Owner);
    EXPECT_FALSE(obj.Group.has_value());
    EXPECT_EQ(obj.InfoRead & GROUP_SECURITY_INFORMATION, 0u);
    ASSERT_EQ(obj.Dacl->size(), 4u);
    EXPECT_EQ(obj.Dacl->back().Sid, platform::userSid(::getuid()));
    EXPECT_TRUE(log.text().contains("Translated SID ")) << log.text().toStdString();
    EXPECT_TRUE(log.text().contains(", equal=TRUE"));
    // Two lines: one for the group and one for the ACL entry of the unknown id. Domain and name
    // are empty around the backslash, and the length is 8 + 2 * 4 = 16.
    EXPECT_EQ(log.text().count("Not translated SID \\  (valid=1, length=16) for PC "), 2)
        << log.text().toStdString();
    // 1332 is the Windows code for a SID or name without a matching account.
    EXPECT_EQ(KrSecurityUtils::LastLookupError, 1332u);
}

TEST_F(Security, FileObjectsUseTheInstalledProvider) {
    const QString a = base + "/a", b = base + "/b";
    touch(a, 0640);
    touch(b, 0604);
    // The provider is installed for the whole process, and with nullptr it is taken out again
    // after the write that needs it.
    InstallFileSecurityProvider();
    auto fa = WinFile64::NewWinFile();
    fa->FileName = a;
    auto stat = fa->GetStat(true);
    auto& s = dynamic_cast<WinFile64::tWinFile64Stat&>(*stat);
    ASSERT_NE(s.Security, nullptr);
    EXPECT_NE(dynamic_cast<KrFileSecurityObject*>(s.Security.get()), nullptr);
    auto fb = WinFile64::NewWinFile();
    fb->FileName = b;
    EXPECT_TRUE(fb->WriteSecurity(*stat, false, false, true));
    WinFile64::SetFileSecurityProvider(nullptr);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(b).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(Security, AnOpenFileIsReadFromItsDescriptorWhateverItsNameLeadsToNow) {
    // The file that was opened, then another put in its place under its
    // name: the record, and the stat of the open file object, are those of
    // the file that is open.
    const QString file = base + "/f", other = base + "/other";
    touch(file, 0640);
    const bool acls = aclsSupported(base);
    if (acls) {
        ASSERT_TRUE(addNamedUser(file, 65534, 4));
    }
    auto f = WinFile64::NewWinFile();
    f->FileName = file;
    ASSERT_TRUE(f->OpenRead(false));
    // The second file gets another mode, 0606 against 0640, so that the results show which of the
    // two was read.
    touch(other, 0606);
    // rename only moves the name; the open handle still holds the first file, which has no name
    // any more.
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()), 0);

    KrFileSecurityObject obj;
    // The path goes into the record as a label; the rights come from the handle.
    ASSERT_TRUE(ReadSecurityOpen(obj, f->Handle, file));
    EXPECT_EQ(obj.InfoRead, 7u);
    EXPECT_EQ(obj.ItemPath, file);
    EXPECT_FALSE(obj.Computer.isEmpty());
    ASSERT_TRUE(obj.Descriptor);
    EXPECT_EQ(obj.Descriptor->mode & 0777, 0640u);
    if (acls) {
        EXPECT_EQ(obj.Dacl->size(), 5u) << "the named entry and the mask of the open file";
    }

    InstallFileSecurityProvider();
    const auto stat = f->GetStat(true);
    WinFile64::SetFileSecurityProvider(nullptr);
    auto& s = dynamic_cast<WinFile64::tWinFile64Stat&>(*stat);
    ASSERT_NE(s.Security, nullptr);
    auto* sec = dynamic_cast<KrFileSecurityObject*>(s.Security.get());
    ASSERT_NE(sec, nullptr);
    EXPECT_EQ(sec->Descriptor->mode & 0777, 0640u) << "never the mode of the file now under the name";

    // A folder's default ACL comes with it.
    const QString folder = base + "/d";
    ASSERT_TRUE(QDir().mkdir(folder));
    if (acls) {
        platform::SecurityDescriptor d;
        ASSERT_TRUE(platform::readSecurity(folder, d));
        d.defaults = d.access;
        ASSERT_TRUE(platform::writeSecurity(folder, d, platform::SECURITY_ACL));
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        platform::SecurityDescriptor read;
        EXPECT_TRUE(platform::readSecurityFd(fd, read));
        EXPECT_TRUE(read.isDirectory);
        EXPECT_EQ(read.defaults.size(), d.defaults.size());
        ::close(fd);
    }
}
