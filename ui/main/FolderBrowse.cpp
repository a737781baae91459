/*
 * Asks the user for a folder, through a replaceable chooser if one is set and otherwise through
 * Qt's folder dialog.
 */
#include "ui/main/FolderBrowse.h"

#include <QFileDialog>

namespace FolderBrowse {

namespace {
TChooser& chooser() {
    static TChooser c;
    return c;
}
} // namespace

void SetChooser(TChooser Chooser) { chooser() = std::move(Chooser); }

bool ChooseFolder(QWidget* Parent, const QString& Title, const QString& Start, QString& Chosen) {
    if (chooser()) return chooser()(Parent, Title, Start, Chosen);
    const QString folder = QFileDialog::getExistingDirectory(Parent, Title, Start, QFileDialog::ShowDirsOnly);
    // An empty path means the dialog was cancelled; Chosen then keeps the caller's value.
    if (folder.isEmpty()) return false;
    Chosen = folder;
    return true;
}

} // namespace FolderBrowse
