#pragma once
// What the tests of runs from the main window share: two folders with a
// stored profile over them in a private INI store, the main window with its
// status texts and boxes recorded, and the real program started on the
// same store.
#include "base/KrutilsMessages.h"
#include "ui/main/SyncMain.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

class tSyncProfileBase;

namespace windowruns {

// One status text as the window showed it.
struct TStatusCall {
    QString Text;
    bool Busy = false;
    int Level = 0;
    bool operator==(const TStatusCall&) const = default;
};

// The main window with its status calls recorded.
class TRecordingWindow : public TFSyncMain {
public:
    using TFSyncMain::TFSyncMain;
    std::vector<TStatusCall> StatusCalls;
    void ShowStatus(const QString& Text, bool Busy, int Level) override {
        StatusCalls.push_back({Text, Busy, Level});
        TFSyncMain::ShowStatus(Text, Busy, Level);
    }
};

// The boxes shown meanwhile (texts of warnings and questions).
extern QStringList Boxes;

// A folder tree as "path=content@mtime" lines, sorted (folders end in "/").
QString DescribeTree(const QString& Root);
// Writes File under Root (folders made) with Content and a modification
// time SecondsAgo before now.
void WriteFile(const QString& Root, const QString& File, const QByteArray& Content, int SecondsAgo = 3600);

class TWindowRunsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString Root() const { return root_.path(); }
    QString Side(const QString& Name) const { return Root() + QLatin1Char('/') + Name; }
    QString Ini() const { return Root() + QStringLiteral("/s.ini"); }
    // Stores the profile Name from Left to Right with subfolders; Change
    // sets more.
    void StoreProfile(const QString& Name, const QString& Left, const QString& Right,
                      const std::function<void(tSyncProfileBase&)>& Change = {});
    // The window over the store, shown with the profile Name on show.
    std::unique_ptr<TRecordingWindow> OpenWindow(const QString& Name, QStringList More = {});
    // The stored result text of the profile Name.
    QByteArray StoredResult(const QString& Name);

    // The program on the store with Arguments (and "/INI="), offscreen,
    // TMX_TEST_CLICKS set to Clicks; exit code, or -1 when it did not end
    // within Seconds (it is killed).
    int RunProgram(QStringList Arguments, const QString& Clicks = {}, int Seconds = 60);
    // The same without any display (no Qt platform plugin named either).
    int RunProgramWithoutDisplay(QStringList Arguments, int Seconds = 60);
    // Sets the program option Key of "Main" in the store.
    void StoreOption(const QByteArray& Key, const QByteArray& Value);
    QString ProgramOutput;

private:
    QTemporaryDir root_;
    // Process-wide; a test may install the question dialog's hook.
    Krutils::TAskQuestionHook askBefore_ = nullptr;
};

} // namespace windowruns
