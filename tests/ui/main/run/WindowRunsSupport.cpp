/*
 * Gives tests a private temporary folder with two side folders and an INI store, and points both
 * the in-process window and the started program at that store through an /INI= argument. The store
 * is reached in process through Krutils::SettingsIniFile, which is process-wide: the writing
 * helpers use the object already open, or open one for the call and drop it again. A test stores
 * its profile first, then opens the window or runs the program, then reads back the result or
 * compares folder trees. SetUp and TearDown bracket this by installing and undoing the
 * process-wide hooks.
 */
#include "tests/ui/main/run/WindowRunsSupport.h"

#include "app/TmxMainFormCommon.h"
#include "base/KrIniFiles.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "kit/Decision.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/support/HeadlessProgram.h"
#include "ui/main/OptionDialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace windowruns {

QStringList Boxes;

namespace {

// Returns at once with 1, so a box neither blocks the test nor answers no.
int recordBox(const QString& Text, const QString&, Krutils::TBoxKind) {
    Boxes << Text;
    return 1;
}

} // namespace

// Two snapshots can be compared as plain strings: a subfolder gives "sub/", a file in it
// "sub/a.txt=hi@1700000000". Folders carry no time, so a changed folder time alone makes no
// difference.
QString DescribeTree(const QString& Root) {
    QStringList lines;
    QDirIterator it(Root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString rel = QDir(Root).relativeFilePath(info.filePath());
        if (info.isDir()) {
            lines << rel + QLatin1Char('/');
            continue;
        }
        QFile file(info.filePath());
        // An unreadable file still gets its line, with "?" as the content.
        const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?");
        lines << rel + QLatin1Char('=') + QString::fromUtf8(content) + QLatin1Char('@') +
                     QString::number(info.lastModified().toSecsSinceEpoch());
    }
    // QDirIterator promises no order, so equal trees could differ without sorting.
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

// A failed open is a fatal failure, but it returns only from this helper; the calling test goes
// on.
void WriteFile(const QString& Root, const QString& File, const QByteArray& Content, int SecondsAgo) {
    const QString path = Root + QLatin1Char('/') + File;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(Content);
    // setFileTime needs an open file, so it has to come before close.
    file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-SecondsAgo).addMSecs(0),
                     QFileDevice::FileModificationTime);
    file.close();
}

void TWindowRunsTest::SetUp() {
    // Taken before the first assertion: googletest calls TearDown even when SetUp fails, and that
    // writes askBefore_ into the process-wide hook.
    askBefore_ = Krutils::OnAskQuestion;
    ASSERT_TRUE(root_.isValid());
    Boxes.clear();
    Krutils::MessageBoxHook = &recordBox;
    Decision::ReloadRememberedAnswers();
    OptionDialogs::InstallFactory();
    QDir().mkpath(Side(QStringLiteral("left")));
    QDir().mkpath(Side(QStringLiteral("right")));
}

void TWindowRunsTest::TearDown() {
    Krutils::MessageBoxHook = nullptr;
    Krutils::OnAskQuestion = askBefore_;
    TmxMainFormCommon::SettingsReadOnly = false;
    // Drops the store object before the fixture's members go, and with root_ the folder that holds
    // its file.
    Krutils::SettingsIniFile.reset();
}

void TWindowRunsTest::StoreProfile(const QString& Name, const QString& Left, const QString& Right,
                                   const std::function<void(tSyncProfileBase&)>& Change) {
    const bool open = bool(Krutils::SettingsIniFile);
    if (!open) Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(Ini());
    tSyncProfileBase p(Name.toUtf8());
    p.LeftPath = Left;
    p.RightPath = Right;
    p.IncludeSubfolders = true;
    p.LeftToRight = true;
    p.RightToLeft = false;
    p.Unattended = true;
    // Runs after the defaults, so a test can override any of them, such as the direction.
    if (Change) Change(p);
    ASSERT_TRUE(p.SaveToStorage()) << p.LastStoreError.toStdString();
    // Each call also makes its profile the current one, so the last one stored wins.
    Krutils::WriteSetting("CurrentProfileName", Name.toUtf8(), "Main");
    Krutils::SettingsIniFile->UpdateFile();
    if (!open) Krutils::SettingsIniFile.reset();
}

std::unique_ptr<TRecordingWindow> TWindowRunsTest::OpenWindow(const QString& Name, QStringList More) {
    More.prepend(QStringLiteral("/INI=") + Ini());
    auto window = std::make_unique<TRecordingWindow>(More);
    window->show();
    QApplication::processEvents();
    // A first start shows the wizard; runs from the window are the advanced
    // mode's.
    window->acAdvancedMode->trigger();
    // The window may already have come up with this profile, since StoreProfile records it as the
    // current one.
    if (window->CurrentProfile != Name.toUtf8()) {
        window->RefreshAllLists(Name.toUtf8());
        window->LoadSelectedProfile(Name.toUtf8());
    }
    // Drops what starting and loading reported, so a test sees the statuses of its own actions.
    window->StatusCalls.clear();
    return window;
}

// Docs is read from the key rep_Docs. Any store object open before is replaced and none is left
// afterwards, so later in-process users must open their own.
QByteArray TWindowRunsTest::StoredResult(const QString& Name) {
    // Another process may have written the file: it is read again.
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(Ini());
    QByteArray value;
    Krutils::ReadSetting("rep_" + Name.toUtf8(), "Reports", value);
    Krutils::SettingsIniFile.reset();
    return value;
}

int TWindowRunsTest::RunProgram(QStringList Arguments, const QString& Clicks, int Seconds) {
    Arguments << QStringLiteral("/INI=") + Ini();
    return testsupport::runHeadless(QStringLiteral(TMX_TALLOWMERE_DE), Arguments, ProgramOutput, Seconds,
                                    Clicks);
}

int TWindowRunsTest::RunProgramWithoutDisplay(QStringList Arguments, int Seconds) {
    Arguments << QStringLiteral("/INI=") + Ini();
    return testsupport::runWithoutDisplay(QStringLiteral(TMX_TALLOWMERE_DE), Arguments, ProgramOutput, Seconds);
}

// While a store object is open the option goes through it, so its holder and the file do not drift
// apart.
void TWindowRunsTest::StoreOption(const QByteArray& Key, const QByteArray& Value) {
    const bool open = bool(Krutils::SettingsIniFile);
    if (!open) Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(Ini());
    Krutils::WriteSetting(Key, Value, "Main");
    Krutils::SettingsIniFile->UpdateFile();
    if (!open) Krutils::SettingsIniFile.reset();
}

} // namespace windowruns
