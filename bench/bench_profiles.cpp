// Stored profiles: parse the option records of 1,000 profiles (what the
// scheduler does on every pass; goal well under 50 ms), then load 1,000
// profiles with their companion values from an INI store, once through the
// profile-API INI object and once through the in-memory one. The peer of
// the load is QSettings reading the same keys from the same file. Last, the
// save of one changed profile into that store, beside QSettings writing the
// same keys.
#include "base/KrIniFiles.h"
#include "base/KrutilsSettings.h"
#include "bench/BenchSupport.h"
#include "profile/SyncProfileBaseClass.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int Profiles = 1000;

QByteArray name(int i) {
    return "Profil " + QByteArray::number(i);
}

void fill(tSyncProfileBase& p, int i) {
    p.LeftPath = QStringLiteral("/data/quelle/%1").arg(i);
    p.RightPath = QStringLiteral("/backup/ziel/%1").arg(i);
    p.FileMasks = QStringLiteral("*.txt;*.doc;*.%1").arg(i);
    p.ExcludeMasks = QStringLiteral("~*;*.tmp");
    p.Scheduled = i % 2;
    p.RepeatDays = i % 7;
    p.NextRun = 45000 + i / 100.0;
    p.LeftToRight = true;
    p.SmartTracking = i % 3 == 0;
    p.ExecuteBefore = QStringLiteral("echo %1").arg(i);
    p.BaseFolderItems = QStringLiteral("\\data\\quelle\\%1\\A*/").arg(i);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("TALLOWMERE_HOME", dir.path().toUtf8());
    SyncProfileBaseClass::RunsWithoutWindows = true;
    Krutils::RegistryKeyPath = "Software\\Tallowmere";

    std::vector<QByteArray> records;
    for (int i = 0; i < Profiles; ++i) {
        tSyncProfileBase p(name(i));
        fill(p, i);
        records.push_back(p.BuildOptionRecord(true));
    }
    auto t = std::chrono::steady_clock::now();
    int read = 0;
    for (const QByteArray& r : records) {
        tSyncProfileBase p;
        read += p.ParseOptionRecord(r);
    }
    const double parseMs = bench::msSince(t);
    std::printf("parse %d option records: %.2f ms (goal 50 ms, %.1f%% of it), %d read\n", Profiles, parseMs,
                parseMs / 50.0 * 100, read);

    const QString file = dir.path() + QStringLiteral("/Tallowmere.ini");
    Krutils::SettingsIniFile = std::make_unique<TKrMemIniFile>(file);
    for (int i = 0; i < Profiles; ++i) {
        tSyncProfileBase p(name(i));
        fill(p, i);
        p.SaveToStorage();
    }
    Krutils::SettingsIniFile->UpdateFile();

    const auto loadAll = [&]() {
        int loaded = 0;
        for (int i = 0; i < Profiles; ++i) {
            tSyncProfileBase p(name(i));
            loaded += p.LoadFromStorage();
        }
        return loaded;
    };
    Krutils::SettingsIniFile = std::make_unique<TKrMemIniFile>(file);
    t = std::chrono::steady_clock::now();
    int loaded = loadAll();
    const double memMs = bench::msSince(t);
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(file);
    t = std::chrono::steady_clock::now();
    loaded += loadAll();
    const double iniMs = bench::msSince(t);
    Krutils::SettingsIniFile.reset();

    // The same values (the record and the 16 companion keys per profile)
    // through QSettings, which has no escaping rules of ours.
    t = std::chrono::steady_clock::now();
    QSettings settings(file, QSettings::IniFormat);
    qsizetype bytes = 0;
    const char* const keys[][2] = {{"Profiles", "opt_"},
                                   {"BaseFolderItems", "bfs_"},
                                   {"FileMasks", "msk_"},
                                   {"ExcludeMasks", "xcl_"},
                                   {"Reports", "rep_"},
                                   {"ExecuteBefore", "xbf_"},
                                   {"ExecuteAfter", "xaf_"},
                                   {"IntermediateRightPath", "irp_"},
                                   {"MoveDeletedFilesInto", "mvd_"},
                                   {"MoveDeletedFilesIntoR", "mvr_"},
                                   {"FolderMasks", "fms_"},
                                   {"RunAsUser", "rau_"},
                                   {"RunAsUser", "rad_"},
                                   {"RunAsUser", "rap_"},
                                   {"Restrictions", "rst_"},
                                   {"CustomSettings", "replaceleft_"}};
    for (int i = 0; i < Profiles; ++i)
        for (const auto& k : keys)
            bytes += settings
                         .value(QLatin1String(k[0]) + QLatin1Char('/') + QLatin1String(k[1]) +
                                QString::fromUtf8(name(i)))
                         .toByteArray()
                         .size();
    const double peerMs = bench::msSince(t);

    std::printf("load %d profiles with companion values: in-memory INI %.1f ms, profile-API INI %.1f ms "
                "(%d loaded)\n",
                Profiles, memMs, iniMs, loaded);
    std::printf("peer QSettings, same file, %d x 16 keys (%lld bytes): %.1f ms; ratio in-memory/peer %.2f, "
                "profile-API/peer %.2f\n",
                Profiles, qlonglong(bytes), peerMs, memMs / peerMs, iniMs / peerMs);

    // Saving one changed profile into that store, each save written to disk
    // (the profile-API INI object replaces the file durably). The peer sets
    // the same keys through QSettings and writes the file once per save.
    constexpr int Saves = 50;
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(file);
    t = std::chrono::steady_clock::now();
    int saved = 0;
    for (int n = 0; n < Saves; ++n) {
        tSyncProfileBase p(name(n));
        fill(p, n);
        p.FileMasks += QStringLiteral(";*.v%1").arg(n);
        saved += p.SaveToStorage();
    }
    const double saveMs = bench::msSince(t) / Saves;
    Krutils::SettingsIniFile.reset();
    t = std::chrono::steady_clock::now();
    for (int n = 0; n < Saves; ++n) {
        QSettings s(file, QSettings::IniFormat);
        for (const auto& k : keys)
            s.setValue(QLatin1String(k[0]) + QLatin1Char('/') + QLatin1String(k[1]) +
                           QString::fromUtf8(name(n)),
                       QStringLiteral("value %1").arg(n));
        s.sync();
    }
    const double peerSaveMs = bench::msSince(t) / Saves;
    std::printf(
        "save one changed profile into the store of %d (profile-API INI): %.2f ms per save (%d saved); "
        "peer QSettings, 16 keys and one sync: %.2f ms; ratio %.2f\n",
        Profiles, saveMs, saved, peerSaveMs, saveMs / peerSaveMs);
    return 0;
}
