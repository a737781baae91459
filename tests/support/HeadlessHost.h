#pragma once
// The host of the engine in tests and in runs without any window: it
// answers the engine's host operations as a run with no display must.
// Questions take their defaults at once, and HasPreviewWindow answers true,
// because the preview rows stop early without a preview window outside
// thread mode and the run would then copy nothing.
//
// The host is a layer over any class of the engine's chain, so that the
// layers of the later classes can stack on it:
//   THeadlessPrepHost<tSyncProfilePrep>            preparation only (now)
//   THeadlessRunHost<THeadlessPrepHost<tSyncProfileRun>>   with the run
// HeadlessHost names the deepest one that exists.
#include "engine/prepare/SyncProfilePrep.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

namespace testsupport {

template <class Base> class THeadlessPrepHost : public Base {
public:
    using Base::Base;

    // The program settings a host would read: logging level (mode 1 to 3,
    // +16 abbreviated, +32 times), log folder, logging on.
    bool Logging = true;
    QByteArray LogFolder;
    std::int32_t LoggingLevel = 2;

    // What the engine showed.
    std::vector<std::array<QString, 7>> PreviewRows;
    std::int32_t InaccessibleShown = 0;
    std::vector<QString> StatusTexts;

    void AddPreviewRow(std::int32_t Row, const std::array<QString, 7>& Columns, TFileListEntry& Entry, bool,
                       bool) override {
        (void)Entry;
        if (Row < 0) return;
        if (std::size_t(Row) >= PreviewRows.size()) PreviewRows.resize(std::size_t(Row) + 1);
        PreviewRows[std::size_t(Row)] = Columns;
    }
    void ShowInaccessiblePaths() override { ++InaccessibleShown; }
    void ShowStatus(std::int32_t, std::int32_t, std::int32_t, const QString& Text, std::int32_t,
                    std::int32_t) override {
        StatusTexts.push_back(Text);
    }
    void WriteLogHeader() override {
        this->WriteLog("Tallowmere v3.77, build 720");
        this->WriteLog(QByteArray());
        this->WriteLog(QByteArray());
    }
    bool LoggingEnabled() override { return Logging && LoggingLevel > 0; }
    QByteArray GetLogFolder() override { return LogFolder; }
    std::int32_t GetLoggingLevel() override { return LoggingLevel; }
    bool HasPreviewWindow() override { return true; }
    bool MatchSelectionRelativeToBase() override { return true; }
};

using HeadlessHost = THeadlessPrepHost<tSyncProfilePrep>;

} // namespace testsupport
