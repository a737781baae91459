// Profile saves into a full or read-only file system: they fail at once
// with the error text and leave the stored profile as it was. They skip
// when not run as root or when a mount is refused.
#include "base/KrIniFiles.h"
#include "base/KrutilsSettings.h"
#include "platform/Registry.h"
#include "profile/SyncProfileBaseClass.h"

#include "tests/support/FsFixtures.h"
#include "tests/support/Privileges.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <sys/mount.h>

namespace {

using testsupport::Mount;
using testsupport::mountTmpfs;
using testsupport::readAll;

// The numeric value appears as a digit in the trace text, so reordering the names changes what a
// failure message shows.
enum class Store { ProfileApi, Memory, KeyStore };

// The key store lives in TALLOWMERE_HOME; it moves onto the mount meanwhile.
class HomeOn {
public:
    // The old value is read in the initializer, before the body overwrites the variable.
    explicit HomeOn(const QString& folder) : old_(qgetenv("TALLOWMERE_HOME")) {
        qputenv("TALLOWMERE_HOME", testsupport::enc(folder));
    }
    // Runs on early exits as well, since a failed ASSERT or a skip simply returns from the test
    // body.
    ~HomeOn() { qputenv("TALLOWMERE_HOME", old_); }

private:
    QByteArray old_;
};

} // namespace

TEST(SettingsPrivileged, FullOrReadOnlyStoreFailsAtOnceAndKeepsTheProfile) {
    REQUIRE_ROOT();
    SyncProfileBaseClass::RunsWithoutWindows = true;
    // This switch and the two settings above it are global and hold for all six cases; the last
    // line of the test turns this one on again.
    Krutils::ShowIniWriteErrors = false;
    Krutils::RegistryKeyPath = "Software\\Tallowmere";
    struct Case {
        bool full;
        Store store;
        const char* errorText;
    } cases[] = {
        {true, Store::ProfileApi, "Speicherplatz"}, {true, Store::Memory, "Speicherplatz"},
        {true, Store::KeyStore, "Speicherplatz"},   {false, Store::ProfileApi, "schreibgesch"},
        {false, Store::Memory, "schreibgesch"},     {false, Store::KeyStore, "schreibgesch"},
    };
    for (const Case& c : cases) {
        // The digit is the Store value, so the last case reads "read-only 2".
        SCOPED_TRACE(std::string(c.full ? "full " : "read-only ") + char('0' + int(c.store)));
        QTemporaryDir tmp;
        Mount m;
        if (!mountTmpfs(m, tmp.path(), "size=256k")) GTEST_SKIP() << "tmpfs mount refused";
        // Must come before the first save and before registryFile() is asked, so that both refer
        // to the mount. Being declared last of the three, it puts the variable back before the
        // mount and folder go.
        HomeOn home(tmp.path());
        const QString ini = tmp.path() + QStringLiteral("/Tallowmere.ini");
        // Selects the store through the global SettingsIniFile; without an ini object the profile
        // goes to the key store. Calling it again before a later save or load replaces the ini
        // object, so values held by the previous one cannot stand in for the file.
        const auto open = [&] {
            if (c.store == Store::ProfileApi) Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(ini);
            if (c.store == Store::Memory) Krutils::SettingsIniFile = std::make_unique<TKrMemIniFile>(ini);
            if (c.store == Store::KeyStore) Krutils::SettingsIniFile.reset();
        };
        open();
        tSyncProfileBase p("Voll");
        p.LeftPath = "/a";
        p.RightPath = "/b";
        ASSERT_TRUE(p.SaveToStorage()) << p.LastStoreError.toStdString();
        const QString file =
            c.store == Store::KeyStore ? platform::registryFile(platform::RegRoot::CurrentUser) : ini;
        const QByteArray before = readAll(file);
        // Without this, two empty reads would compare equal at the end and prove nothing.
        ASSERT_FALSE(before.isEmpty());

        if (c.full) {
            // Fill what is left; a last few bytes may still fit in a block.
            QByteArray block(4096, 'f');
            testsupport::writeAll(tmp.path() + QStringLiteral("/filler"), QByteArray());
            QFile filler(tmp.path() + QStringLiteral("/filler"));
            ASSERT_TRUE(filler.open(QIODevice::Append));
            // QFile buffers its writes, so the flush is needed to see the disk run full. At most
            // 64 blocks of 4096 bytes fit into 256k, which bounds the loop.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        } else {
            // A remount only changes the flags of the existing mount, so source and type can be
            // null and the saved profile stays in place.
            ASSERT_EQ(::mount(nullptr, testsupport::enc(tmp.path()).constData(), nullptr,
                              MS_REMOUNT | MS_RDONLY, nullptr),
                      0);
        }
        p.LeftPath = QStringLiteral("/neu");
        // 5000 characters are more than one 4096 byte block, so the new profile cannot slip into
        // space the filler left over.
        p.FileMasks = QString(5000, QLatin1Char('m'));
        open();
        // Fifty waits of 100 ms make 5 seconds for a single value, so the limit of 2 seconds
        // catches even one value being retried.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(p.SaveToStorage());
        // Before, every value waited through 50 attempts 100 ms apart.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_TRUE(p.LastStoreError.contains(QString::fromUtf8(c.errorText)))
            << p.LastStoreError.toUtf8().constData();
        EXPECT_EQ(readAll(file), before);
        // Same profile name as p but a separate object, so the old LeftPath can only come from the
        // store.
        tSyncProfileBase q("Voll");
        open();
        ASSERT_TRUE(q.LoadFromStorage());
        EXPECT_EQ(q.LeftPath, QStringLiteral("/a"));
        // The global object would otherwise outlive this pass and keep pointing at a file on a
        // mount that is about to go.
        Krutils::SettingsIniFile.reset();
    }
    Krutils::ShowIniWriteErrors = true;
}
