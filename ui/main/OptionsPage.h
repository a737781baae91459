#pragma once
// The options page of the main window (its handlers are members of
// TFSyncMain, in OptionsPage.cpp). Here: the texts of the windows that had
// named another operating system, reworded for this one, in one table.
#include <QString>

namespace OptionsTexts {

// The link under the log folder: opens it in the desktop's file manager.
inline const QString OpenInFileManager = QStringLiteral("Im Dateimanager öffnen");
// The copy through the system's own copy routine instead of the buffer.
inline const QString UseSystemCopy = QStringLiteral("Kopierfunktion des Systems verwenden (langsamer)");
// No folder dialog can be shown.
inline const QString FolderChoiceUnavailable =
    QStringLiteral("Die Ordnerauswahl steht auf diesem System nicht zur Verfügung\r\n"
                   "Bitte tippen Sie den vollständigen Pfad manuell ein!");
// The desktop's windows that a function needs cannot be shown.
inline const QString FunctionUnavailable =
    QStringLiteral("Diese Funktion steht auf diesem System noch nicht zur Verfügung");

} // namespace OptionsTexts
