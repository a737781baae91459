#pragma once
// Texts that had named another operating system, reworded for this one, in
// one table: the windows, the run log, the report e-mail and the service
// use them from here.
#include <QString>

namespace SystemTexts {

// The link under the log folder: opens it in the desktop's file manager.
inline const QString OpenInFileManager = QStringLiteral("Im Dateimanager öffnen");
// The copy through the system's own copy routine instead of the buffer:
// the program option and the profile's own check box.
inline const QString UseSystemCopy = QStringLiteral("Kopierfunktion des Systems verwenden (langsamer)");
inline const QString UseSystemCopyProfile = QStringLiteral("Kopierfunktion des Systems verwenden");
// No folder dialog can be shown.
inline const QString FolderChoiceUnavailable =
    QStringLiteral("Die Ordnerauswahl steht auf diesem System nicht zur Verfügung\r\n"
                   "Bitte tippen Sie den vollständigen Pfad manuell ein!");
// The desktop's windows that a function needs cannot be shown.
inline const QString FunctionUnavailable =
    QStringLiteral("Diese Funktion steht auf diesem System noch nicht zur Verfügung");

// The system's text of an error code, behind a log line or a message.
inline const QString SystemErrorPrefix = QStringLiteral("Fehlermeldung des Systems: ");
inline const QString LastSystemErrorPrefix = QStringLiteral("Letzte Fehlermeldung des Systems: ");
// Folders that could not go because they were in use.
inline const QString FoldersInUse = QStringLiteral(
    "Einige Ordner konnten nicht entfernt werden, da das System sie als belegt gemeldet hat "
    "(\"Sharing Violation\"), was vermutlich eine irreführende Fehlermeldung ist. Es genügt in "
    "der Regel, das Programm zu beenden und danach dieses Profil neu zu starten, um die noch zu "
    "entfernenden Ordner zu löschen.");
// The free space of a side, as the system reports it (%1 side, %2 path,
// %3 free, %4 needed).
inline const QString NotEnoughSpace =
    QStringLiteral("Der freie Speicherplatz auf dem %1 Pfad %2 scheint nicht auszureichen.\r\n\r\nDas System "
                   "meldet %3 freien Platz, aber wir brauchen %4.\r\n\r\nTrotzdem fortfahren?");
// Where the settings are kept when no INI file holds them: a key of the
// program's own registration store ("Registrierung" on the options page).
inline const QString KeyStoreKey = QStringLiteral("Registrierungsschlüssel: ");
// A profile that runs when the user logs off or the computer shuts down.
inline const QString RunUponShutdown = QStringLiteral("Profil beim Abmelden/Herunterfahren ausführen");
// Owners and access rights of files, as the file systems here keep them.
inline const QString SecurityExplained =
    QStringLiteral("  SICHERHEIT:\n"
                   "  Auf den meisten Dateisystemen haben Ordner und Dateien\n"
                   "  einen Besitzer und Zugriffsrechte.\n"
                   "  Normalerweise werden kopierte Dateien dem Benutzer\n"
                   "  zugewiesen, der das Programm ausführt. Hier können\n"
                   "  Sie bestimmen, ob Besitzer und Rechte des Originals\n"
                   "  auch auf die Kopien übertragen werden sollen.");
// What helps an account that may not run as a service.
inline const QString LogonRefused = QStringLiteral(
    "Dieser Benutzer kann sich nicht als Dienst anmelden. Es gibt drei Lösungen für dieses Problem:\r\n"
    "\r\n"
    "1. versuchen Sie, ob die Profile auch ohne Angabe eines Benutzerkontos laufen.\r\n"
    "\r\n"
    "2. verwenden Sie ein anderes Benutzerkonto, welches schon einmal für einen Dienst verwendet wurde.\r\n"
    "\r\n"
    "3. installieren Sie den Brindlewick Service mit diesem Benutzerkonto neu (\"Dienst installieren...\"\r\n"
    "    oder als root \"BrindlewickService /INSTALL /USER=Benutzerkonto\"). Dabei wird dem Benutzerkonto\r\n"
    "    die Fähigkeit erteilt, sich als Dienst anzumelden, und Sie können es danach auch hier verwenden.");

} // namespace SystemTexts
