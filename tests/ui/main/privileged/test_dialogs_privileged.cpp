// The folders for deleted files where the user may not create them: the
// dialogs warn and stay open (as root every folder can be created, so the
// dialogs run as nobody).
#include "base/KrutilsMessages.h"
#include "kit/Decision.h"
#include "kit/Progress.h"
#include "kit/ScriptedBackend.h"
#include "tests/support/Privileges.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/main/FoldersForDeletedFiles.h"
#include "ui/main/SmartTracking.h"
#include "ui/widgets/RadioGroup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

QStringList warnings;

int recordBox(const QString& Text, const QString&, Krutils::TBoxKind Kind) {
    if (Kind == Krutils::TBoxKind::Warning) warnings << Text;
    return 1;
}

const QString CannotCreate = QStringLiteral("Der Ordner kann nicht erstellt werden.");

// Runs Op as nobody with a scripted display that answers every question
// with Yes.
int asNobodyWithScriptedDisplay(const std::function<int(tScriptedBackend&)>& Op) {
    return testsupport::asNobody([&] {
        tScriptedBackend backend;
        KitBackend::Install(&backend);
        Decision::Install();
        Krutils::MessageBoxHook = &recordBox;
        warnings.clear();
        const int result = Op(backend);
        TFProgress::EndProgress(Progress::FProgress, true);
        return result;
    });
}

class DeletedFilesFoldersAsNobody : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString locked, open;

    void SetUp() override {
        REQUIRE_ROOT();
        ASSERT_TRUE(tmp.isValid());
        // Only root may create folders in "locked"; everybody in "open".
        ASSERT_TRUE(QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                          QFile::ReadOther | QFile::ExeOther));
        locked = tmp.path() + QStringLiteral("/locked");
        open = tmp.path() + QStringLiteral("/open");
        ASSERT_TRUE(QDir().mkpath(locked));
        ASSERT_TRUE(QDir().mkpath(open));
        ASSERT_TRUE(QFile::setPermissions(open, QFile::Permissions(0x7777)));
    }
};

TEST_F(DeletedFilesFoldersAsNobody, AFolderThatCannotBeCreatedKeepsTheDialogOpen) {
    const QString lockedFolder = locked + QStringLiteral("/deleted");
    const QString openFolder = open + QStringLiteral("/deleted");
    const int result = asNobodyWithScriptedDisplay([&](tScriptedBackend& backend) {
        TFFoldersForDeletedFiles d(nullptr);
        d.show();
        d.edDeletedFilesFolderL->setText(lockedFolder);
        d.edDeletedFilesFolderR->setText(openFolder);
        d.btOK->click();
        if (!d.isVisible()) return 1;
        if (warnings != QStringList{CannotCreate}) return 2;
        // The right folder was still offered and created.
        if (backend.Boxes.size() != 3) return 3;
        if (!QFileInfo(openFolder).isDir()) return 4;
        // Typed anew into a place it can be made, OK goes through.
        d.edDeletedFilesFolderL->setText(open + QStringLiteral("/left"));
        d.btOK->click();
        if (d.isVisible() || d.result() != QDialog::Accepted) return 5;
        if (warnings.size() != 1) return 6;
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(QFileInfo::exists(lockedFolder));
}

TEST_F(DeletedFilesFoldersAsNobody, SmartTrackingShowsTheFolderThatCannotBeCreated) {
    const QString lockedFolder = locked + QStringLiteral("/deleted");
    const int result = asNobodyWithScriptedDisplay([&](tScriptedBackend&) {
        TFSmartTracking d(nullptr);
        d.show();
        d.rbDeletions->SetItemIndex(2);
        d.edDeletedFilesFolderL->setText(lockedFolder);
        d.edDeletedFilesFolderR->setText(open + QStringLiteral("/right"));
        d.btOK->click();
        if (!d.isVisible()) return 1;
        if (warnings != QStringList{CannotCreate}) return 2;
        if (d.PageControl1->currentWidget() != d.ElTabSheet2) return 3;
        if (d.focusWidget() != d.edDeletedFilesFolderL) return 4;
        if (Progress::FProgress) return 5;
        return 0;
    });
    EXPECT_EQ(result, 0);
}

} // namespace
