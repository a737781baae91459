// What a folder tree shows of folders its user may not read (CI runs as
// root, which reads everything, so the listing runs as nobody).
#include "kit/CheckFolder.h"
#include "tests/support/Privileges.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(CheckFolderPermissions, AFolderThatCannotBeReadHasNoChildren) {
    REQUIRE_ROOT();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path();
    for (const char* d : {"locked/sub", "unsearchable/sub", "open/sub"})
        ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(d)));
    const auto rx = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(root, rx));
    ASSERT_TRUE(
        QFile::setPermissions(root + "/locked", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Names may be read, but not the status of the entries.
    ASSERT_TRUE(QFile::setPermissions(root + "/unsearchable", QFile::ReadOwner | QFile::WriteOwner |
                                                                  QFile::ExeOwner | QFile::ReadOther));

    const int result = testsupport::asNobody([&] {
        TJxCheckFolderBase t;
        t.RootDir = root;
        t.FillTree();
        if (!t.Root() || t.Root()->ChildCount() != 3) return 1;
        for (const char* name : {"locked", "unsearchable"}) {
            TjxcTreeNodeW* n = t.FindNode(root + "/" + name, true);
            if (!n) return 2;
            if (n->HasExpandMark) return 3;
            t.ExpandNode(n);
            if (n->ChildCount() != 0) return 4;
        }
        TjxcTreeNodeW* open = t.FindNode(root + "/open", true);
        t.ExpandNode(open);
        if (open->ChildCount() != 1) return 5;
        // A tree rooted in either folder shows the root alone.
        for (const char* name : {"locked", "unsearchable"}) {
            TJxCheckFolderBase t2;
            t2.RootDir = root + "/" + name;
            t2.FillTree();
            if (!t2.Root()) return 6;
            if (t2.Root()->ChildCount() != 0) return 7;
        }
        return 0;
    });
    EXPECT_EQ(result, 0);
}

} // namespace
