#pragma once
// Profiles for the window tests that run several of them: each between two
// folders of its own, one small file on the left, copied left to right.
#include "profile/SyncProfileBaseClass.h"

#include <QString>

#include <functional>

namespace profiletest {

// "<Dir>/<Name>-left" or "<Dir>/<Name>-right".
QString Side(const QString& Dir, const QString& Name, const char* Which);
// Makes both folders and the file, and stores the profile with Change
// applied last. Fails the test when the store refuses it.
void StoreOneFileProfile(const QString& Dir, const QString& Name,
                         const std::function<void(tSyncProfileBase&)>& Change = {});

} // namespace profiletest
