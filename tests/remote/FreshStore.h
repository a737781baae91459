#pragma once
// Every remote test that touches settings starts from an empty key store.
#include "base/KrutilsSettings.h"
#include "platform/Registry.h"

#include <QFile>

namespace testsupport {

inline void UseFreshKeyStore() {
    Krutils::SettingsIniFile.reset();
    Krutils::RegistryKeyPath = "Software\\Tallowmere";
    Krutils::RegistryRootKey = platform::RegRoot::CurrentUser;
    Krutils::IniWritable = true;
    QFile::remove(platform::registryFile(platform::RegRoot::CurrentUser));
}

} // namespace testsupport
