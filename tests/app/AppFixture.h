#pragma once
// Tests of the application shell start from an empty settings store (the
// key store of the test's TALLOWMERE_HOME) with no INI file chosen, and get
// a folder of their own.
#include "app/ProgramBlock.h"
#include "app/TmxMainFormCommon.h"
#include "base/KrutilsSettings.h"
#include "profile/SyncProfileBaseClass.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace apptest {

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Krutils::SettingsIniFile.reset();
        Krutils::IniWritable = true;
        Krutils::RegistryRootKey = platform::RegRoot::CurrentUser;
        Krutils::RegistryKeyPath = QByteArrayLiteral("Software\\Tallowmere");
        ProgramBlock::DeleteStoredSettings();
        TmxMainFormCommon::SettingsReadOnly = false;
        TmxMainFormCommon::SettingsInIni = false;
        ASSERT_TRUE(dir_.isValid());
    }
    void TearDown() override {
        Krutils::SettingsIniFile.reset();
        Krutils::IniWritable = true;
    }

    QString path(const QString& Name) const { return dir_.path() + QLatin1Char('/') + Name; }

    // Stores a profile with the given paths in the current store.
    static void storeProfile(const QByteArray& Name, const QString& Left = QStringLiteral("/tmp/l"),
                             const QString& Right = QStringLiteral("/tmp/r")) {
        tSyncProfileBase p(Name);
        p.LeftPath = Left;
        p.RightPath = Right;
        ASSERT_TRUE(p.SaveToStorage()) << p.LastStoreError.toStdString();
    }

    static QByteArray setting(const QByteArray& Key, const QByteArray& Section) {
        QByteArray v;
        Krutils::ReadSetting(Key, Section, v);
        return v;
    }

    QTemporaryDir dir_;
};

} // namespace apptest
