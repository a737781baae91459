#pragma once
// Where the service finds its settings: the values "Preferences" and
// "PrefsPath" of the machine's key "Software\Brindlewick", which the
// interactive program writes and the service program reads at its start.
#include <QByteArray>
#include <QString>

namespace ServiceSettingsRoot {

inline const QByteArray ServiceKey = QByteArrayLiteral("Software\\Brindlewick");

// The store choice and where the settings are (an INI file, or an account's
// key "NAME\Software\Tallowmere").
struct TSettingsRoot {
    QByteArray Preferences;
    QByteArray PrefsPath;
};

// Reads both values and nothing else (missing ones stay empty); the key is
// never created here.
TSettingsRoot ReadSettingsValues();

// Reads both values and points the key store at the settings they name: an
// INI path keeps the machine's key store for the choice, an account's key
// switches to that account's store. Without "PrefsPath" (the interactive
// program never told the service) the settings are the current user's, as
// the interactive program's own are.
TSettingsRoot ReadSettingsRoot();

// Settings named by "PrefsPath" that belong to another account than the one
// this process runs as, or that others may change (the file, a folder on the
// way to it, or the machine's key store that holds these values), would run
// that account's profiles and commands with this process's rights: the
// reason they are not used, or empty when they may be.
QString ForeignSettingsProblem(const TSettingsRoot& Root);

} // namespace ServiceSettingsRoot
