#pragma once
// The folder chooser of the base-path buttons and the option dialogs.
// Tests put their own chooser in place of the window.
#include <QString>

#include <functional>

class QWidget;

namespace FolderBrowse {

// True with Chosen set when the user chose a folder; false when cancelled.
using TChooser = std::function<bool(QWidget* Parent, const QString& Title, const QString& Start, QString& Chosen)>;
// An empty chooser restores the folder dialog.
void SetChooser(TChooser Chooser);
bool ChooseFolder(QWidget* Parent, const QString& Title, const QString& Start, QString& Chosen);

} // namespace FolderBrowse
