// Which paths another account may change, by owner and mode of the file and
// of every folder and link on the way. Needs root to give files to nobody.
#include "platform/TrustedPath.h"

#include "tests/support/FsFixtures.h"
#include "tests/support/Privileges.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::enc;
constexpr uid_t kNobody = testsupport::kNobodyId;

// The mode is set by chmod because the one a new file gets depends on the umask. The owner's
// number also serves as the group.
void makeFile(const QString& path, mode_t mode, uid_t owner = 0) {
    testsupport::writeAll(path, "[Main]\r\n");
    ASSERT_EQ(::chmod(enc(path).constData(), mode), 0);
    ASSERT_EQ(::lchown(enc(path).constData(), owner, owner), 0);
}

// The umask cuts the mode given to mkdir, so 0777 or 01777 would not arrive in full; chmod sets
// the exact bits afterwards.
void makeFolder(const QString& path, mode_t mode, uid_t owner = 0) {
    ASSERT_EQ(::mkdir(enc(path).constData(), 0700), 0);
    ASSERT_EQ(::chmod(enc(path).constData(), mode), 0);
    ASSERT_EQ(::chown(enc(path).constData(), owner, owner), 0);
}

// lchown changes the link itself. chown would follow it and give the target away, turning an own
// file into a foreign one for the later cases.
void makeLink(const QString& target, const QString& path, uid_t owner = 0) {
    ASSERT_EQ(::symlink(enc(target).constData(), enc(path).constData()), 0);
    ASSERT_EQ(::lchown(enc(path).constData(), owner, owner), 0);
}

} // namespace

TEST(PathTrust, OwnerAndModeOfTheFileTheFoldersAndTheLinksOnTheWay) {
    REQUIRE_ROOT();
    QTemporaryDir tmp;
    const QString d = tmp.path();
    // Each value stands for a set of flags in the result: ForeignOpen expects foreignOwner and
    // openToOthers together, None expects only that the path is trusted.
    enum Fault { None, Open, Foreign, ForeignOpen, Missing, Links };
    struct Case {
        const char* what;
        std::function<void()> make;
        QString path, culprit;
        Fault fault;
    };
    // The cases run in this order in one folder and build on each other: "below a file" needs own
    // from the first case, the relative link needs g, and several need the folders t, w and nf.
    // Moving or removing a case can break later ones.
    const std::vector<Case> cases = {
        {"own file", [&] { makeFile(d + "/own", 0600); }, d + "/own", {}, None},
        {"readable by all", [&] { makeFile(d + "/r", 0644); }, d + "/r", {}, None},
        {"group-writable", [&] { makeFile(d + "/g", 0620); }, d + "/g", d + "/g", Open},
        {"another account's", [&] { makeFile(d + "/n", 0600, kNobody); }, d + "/n", d + "/n", Foreign},
        {"another account's, open", [&] { makeFile(d + "/n6", 0666, kNobody); }, d + "/n6", d + "/n6",
         ForeignOpen},
        {"missing in an own folder", [] {}, d + "/later.ini", {}, None},
        {"below a file", [] {}, d + "/own/s.ini", {}, None},
        {"folder of another account above",
         [&] {
             // The file itself is fine, but the owner of its folder could replace it, so the
             // folder is the culprit. The later link to nf/../own needs this folder too:
             // shortening that path as text would lose nf, so it has to be walked step by step.
             makeFolder(d + "/nf", 0755, kNobody);
             makeFile(d + "/nf/s", 0600);
         },
         d + "/nf/s", d + "/nf", Foreign},
        {"world-writable folder above, not sticky",
         [&] {
             makeFolder(d + "/w", 0777);
             makeFile(d + "/w/s", 0600);
         },
         d + "/w/s", d + "/w", Open},
        {"own file in a sticky open folder",
         [&] {
             // The sticky bit keeps others from replacing a file that exists, so root's own file
             // passes here. It does not keep them from creating one, which is why the missing
             // later.ini in the same folder is a fault.
             makeFolder(d + "/t", 01777);
             makeFile(d + "/t/own", 0600);
         },
         d + "/t/own",
         {},
         None},
        {"open file in a sticky open folder", [&] { makeFile(d + "/t/open", 0666); }, d + "/t/open",
         d + "/t/open", Open},
        {"missing in a sticky open folder", [] {}, d + "/t/later.ini", d + "/t/later.ini", Missing},
        {"another account's link in a sticky open folder",
         [&] { makeLink(d + "/own", d + "/t/nl", kNobody); }, d + "/t/nl", d + "/t/nl", Foreign},
        {"sticky open folder of another account",
         [&] {
             // The sticky bit does not bind the folder's owner, who can still delete or rename
             // root's file.
             makeFolder(d + "/nt", 01777, kNobody);
             makeFile(d + "/nt/own", 0600);
         },
         d + "/nt/own", d + "/nt", ForeignOpen},
        {"link to an own file", [&] { makeLink(d + "/own", d + "/l"); }, d + "/l", {}, None},
        {"relative link to an open file", [&] { makeLink("g", d + "/lg"); }, d + "/lg", d + "/g", Open},
        {"link into an open folder", [&] { makeLink(d + "/w", d + "/lw"); }, d + "/lw/s", d + "/w", Open},
        {"link through a foreign folder back up", [&] { makeLink("nf/../own", d + "/up"); }, d + "/up",
         d + "/nf", Foreign},
        {"links in a circle",
         [&] {
             makeLink(d + "/c2", d + "/c1");
             makeLink(d + "/c1", d + "/c2");
         },
         d + "/c1", d + "/c1", Links},
    };
    for (const Case& c : cases) {
        c.make();
        const platform::PathTrust t = platform::checkTrustedPath(c.path);
        EXPECT_EQ(t.trusted, c.fault == None) << c.what;
        // For a trusted path the culprit and the flags are not compared. For the others all four
        // flags are, so an extra one fails as well.
        if (c.fault == None) continue;
        EXPECT_EQ(t.culprit, c.culprit) << c.what;
        EXPECT_EQ(t.foreignOwner, c.fault == Foreign || c.fault == ForeignOpen) << c.what;
        EXPECT_EQ(t.openToOthers, c.fault == Open || c.fault == ForeignOpen) << c.what;
        EXPECT_EQ(t.missingInSharedFolder, c.fault == Missing) << c.what;
        EXPECT_EQ(t.tooManyLinks, c.fault == Links) << c.what;
    }
    // Uses the link left by the loop. The remedy needs -h, as a plain chown would change the file
    // the link points to.
    EXPECT_TRUE(platform::untrustedPathText(d + "/s.ini", platform::checkTrustedPath(d + "/t/nl"))
                    .endsWith("Abhilfe: chown -h root '" + d + "/t/nl'"))
        << "a link's own owner";

    // n6 has both faults, so the text must name both and join the two remedies with &&. s.ini is
    // never created; only its name appears in the text.
    const QString text = platform::untrustedPathText(d + "/s.ini", platform::checkTrustedPath(d + "/n6"));
    EXPECT_TRUE(text.startsWith("Die Einstellungen in " + d + "/s.ini werden nicht verwendet: " + d + "/n6 " +
                                "gehört dem Konto nobody und ist für andere beschreibbar"))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("Abhilfe: chown root '" + d + "/n6' && chmod go-w '" + d + "/n6'"))
        << text.toStdString();
}
