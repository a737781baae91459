#include "bench/StoredRunProfile.h"

#include "base/KrutilsSettings.h"
#include "profile/SyncProfileBaseClass.h"

#include <cstdio>
#include <functional>
#include <memory>

namespace bench {

namespace {

// Stores the profile Name into Ini: an unattended run over whole trees,
// hidden items included, that may delete; Fill sets the rest.
bool storeProfile(const QString& Ini, const QByteArray& Name, const std::function<void(tSyncProfileBase&)>& Fill) {
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(Ini);
    tSyncProfileBase p(Name);
    p.IncludeSubfolders = true;
    p.Unattended = true;
    p.MayDeleteFiles = true;
    p.UnattendedSpecialWarnings = false;
    p.ProcessHiddenFiles = p.SearchHiddenFolders = true;
    Fill(p);
    const bool ok = p.SaveToStorage();
    if (!ok) std::fprintf(stderr, "profile %s: %s\n", Name.constData(), qPrintable(p.LastStoreError));
    Krutils::SettingsIniFile.reset();
    return ok;
}

} // namespace

bool storeRunProfile(const QString& Ini, const QByteArray& Name, const QString& Left, const QString& Right,
                     bool TwoWay, const QString& DeletedFiles) {
    return storeProfile(Ini, Name, [&](tSyncProfileBase& p) {
        p.LeftPath = Left;
        p.RightPath = Right;
        p.LeftToRight = true;
        p.RightToLeft = TwoWay;
        p.SmartTracking = TwoWay;
        p.ExactMirror = !TwoWay;
        if (TwoWay) {
            // SmartTracking ignores a deletion on one side unless its deletion
            // mode says to carry it over, and a mode that deletes runs only with
            // a folder for the deleted files: one per side, outside both
            // replicas so that they stay equal to the merged state.
            p.DeletionMode = 1;
            p.MoveDeletedFiles = true;
            p.DeletedFilesFolderLeft = DeletedFiles + QStringLiteral("/L");
            p.DeletedFilesFolderRight = DeletedFiles + QStringLiteral("/R");
        }
    });
}

bool storeRemoteProfile(const QString& Ini, const QByteArray& Name, const QString& Local, const QString& Url,
                        const TInternetProtocolSettings& Settings, bool Down) {
    return storeProfile(Ini, Name, [&](tSyncProfileBase& p) {
        p.LeftPath = Local;
        p.RightPath = Url;
        p.RightProtocol = Settings;
        p.LeftToRight = !Down;
        p.RightToLeft = Down;
        p.ExactMirror = true;
    });
}

bool storeProgramSetting(const QString& Ini, const QByteArray& Key, const QByteArray& Value) {
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(Ini);
    const bool ok = Krutils::WriteSetting(Key, Value, "Main");
    if (!ok) std::fprintf(stderr, "setting %s: not stored\n", Key.constData());
    Krutils::SettingsIniFile.reset();
    return ok;
}

} // namespace bench
