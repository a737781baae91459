#include "app/ServiceSettingsRoot.h"

#include "base/KrutilsSettings.h"
#include "platform/CaseFold.h"
#include "platform/Identity.h"
#include "platform/Registry.h"
#include "platform/TrustedPath.h"

namespace ServiceSettingsRoot {

namespace {

const QByteArray SettingsKey = QByteArrayLiteral("Software\\Tallowmere");

bool isIniPath(const QByteArray& PrefsPath) {
    // As the interactive program writes it: a file name holds ".ini".
    return PrefsPath.contains(".ini");
}

// The account whose settings the key path "NAME\Software\Tallowmere" names.
QByteArray hiveOf(const QByteArray& PrefsPath) {
    const qsizetype slash = PrefsPath.indexOf('\\');
    return slash < 0 ? PrefsPath : PrefsPath.left(slash);
}

} // namespace

TSettingsRoot ReadSettingsValues() {
    TSettingsRoot root;
    platform::RegistryKey key;
    // Read only: a reader must not create the machine's key.
    if (key.open(platform::RegRoot::LocalMachine, ServiceKey, false)) {
        Krutils::ReadRegistryValue(key, "Preferences", root.Preferences);
        Krutils::ReadRegistryValue(key, "PrefsPath", root.PrefsPath);
    }
    return root;
}

TSettingsRoot ReadSettingsRoot() {
    const TSettingsRoot root = ReadSettingsValues();
    if (root.PrefsPath.isEmpty()) {
        // Nobody told the service where the settings are: the current
        // user's, as the interactive program keeps them.
        Krutils::RegistryRootKey = platform::RegRoot::CurrentUser;
        Krutils::RegistryKeyPath = SettingsKey;
    } else if (isIniPath(root.PrefsPath)) {
        // The choice stays in the machine's key; the start-up sets its path.
        Krutils::RegistryRootKey = platform::RegRoot::LocalMachine;
        Krutils::RegistryKeyPath = root.PrefsPath;
    } else {
        Krutils::RegistryRootKey = platform::RegRoot::Users;
        Krutils::RegistryKeyPath = root.PrefsPath;
    }
    return root;
}

QString ForeignSettingsProblem(const TSettingsRoot& Root) {
    // The machine's key holds the choice and the path read above.
    const QString machineStore = platform::registryFile(platform::RegRoot::LocalMachine);
    if (const platform::PathTrust trust = platform::checkTrustedPath(machineStore); !trust.trusted)
        return platform::untrustedPathText(machineStore, trust);
    if (Root.PrefsPath.isEmpty()) return QString();
    if (!isIniPath(Root.PrefsPath)) {
        const QByteArray hive = hiveOf(Root.PrefsPath);
        if (platform::caseFoldName(hive) != platform::caseFoldName(platform::currentUserHive()))
            return QStringLiteral(
                       "Die Einstellungen in %1 gehören nicht dem Benutzer %2, der dieses Programm "
                       "ausführt: ihre Profile und Befehle liefen mit dessen Rechten, sie werden "
                       "nicht verwendet. Starten Sie das Programm als Eigentümer der Einstellungen "
                       "oder mit \"/INI=Einstellungsdatei\".")
                .arg(QString::fromUtf8(Root.PrefsPath), platform::effectiveUserName());
        return QString();
    }
    // A file that is not there yet is made by this process, as its own.
    const QString file = QString::fromUtf8(Root.PrefsPath);
    if (const platform::PathTrust trust = platform::checkTrustedPath(file); !trust.trusted)
        return platform::untrustedPathText(file, trust);
    return QString();
}

} // namespace ServiceSettingsRoot
