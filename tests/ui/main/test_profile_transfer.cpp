// The profile shown in the option pages and dialogs and taken back: a
// stored profile survives the round trip, and the single rules of the two
// transfers and of the last-run labels hold.
#include "tests/support/TestHome.h"
#include "tests/ui/widgets/WindowsTestSupport.h"
#include "tests/ui/main/PagesForm.h"

#include "app/AccountRuns.h"
#include "app/TmxMainFormCommon.h"
#include "app/TmxProfile.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsSettings.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/ProfilePages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace {

using Fill = std::function<void(tSyncProfileBase&)>;

using pagesform::at;

// SetUp installs this as the profile clock, so dates derived from "now" can be checked against
// fixed values. A case that needs a past or future run must be chosen relative to 10 March 2026,
// 12:00.
const TDateTime Now = at(2026, 3, 10, 12, 0);
// A TDateTime counts days, so a second is 1/86400 of one. Used both to build times close to Now
// and as the tolerance for dates that have passed through storage.
constexpr double OneSecond = 1.0 / 86400.0;

// The columns the window's change test ignores (1-based start, length), in
// the order it deletes them: database volume, settings stamp, database
// placement and computer, last success, last start, next run.
QByteArray withoutVolatileColumns(QByteArray R) {
    // The starts must descend: each removal shifts what lies behind it, so cutting at 1757 first
    // leaves column 1737 where the table says it is. In ascending order, taking out 5 columns at
    // 1026 would already move the next block from 1088 to 1083. The -1 turns the 1-based column
    // into a byte index.
    for (const auto& [start, length] :
         {std::pair{1757, 10}, {1737, 16}, {1702, 34}, {1249, 5}, {1088, 20}, {1026, 5}})
        R.remove(start - 1, length);
    return R;
}

// The first column (1-based) outside those where two records differ, for
// the message; 0 when none.
int firstDifference(const QByteArray& A, const QByteArray& B) {
    // Repeats the table of withoutVolatileColumns and must stay in step with it; otherwise the
    // message could name a column that the comparison does not look at. The ranges are half open:
    // start 1026 with length 5 covers columns 1026 to 1030.
    const auto ignored = [](int Column) {
        for (const auto& [start, length] :
             {std::pair{1757, 10}, {1737, 16}, {1702, 34}, {1249, 5}, {1088, 20}, {1026, 5}})
            if (Column >= start && Column < start + length) return true;
        return false;
    };
    // Runs to the end of the longer record. Past the end of the shorter one mid() gives an empty
    // array, so a missing column counts as a difference too. Here the columns keep their original
    // positions, which is why the result can be looked up in the record layout directly.
    for (int i = 0; i < std::max(A.size(), B.size()); ++i)
        if (!ignored(i + 1) && A.mid(i, 1) != B.mid(i, 1)) return i + 1;
    return 0;
}

// Gives each test its own settings file, a fixed clock and a main form with its pages. The usual
// path is store, load into a tProfile bound to the form, ShowInMainForm, edit controls through
// pages, then take into a second object. Settings store, clock and locale are process-wide, so
// whatever a test changes there has to be undone in TearDown.
class ProfileTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        iniPath = QDir(testsupport::testHome()).filePath(QStringLiteral("transfer.ini"));
        // Profiles left by an earlier test would otherwise be found under the same name. The file
        // has to go before the TKrIniFile below is created on it.
        QFile::remove(iniPath);
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(iniPath);
        SyncProfileBaseClass::SetClock([] { return Now; });
        // Has to come before makeWindow, which asks the main form to create the option dialogs.
        OptionDialogs::InstallFactory();
        makeWindow(true);
    }
    void TearDown() override {
        // The pages were built on a reference to the main form, so the window that owns them goes
        // first and the form after it.
        window.reset();
        main.reset();
        SyncProfileBaseClass::SetClock({});
        Krutils::SettingsIniFile.reset();
        // Needed for the speed limit test, which switches the default locale to German; the
        // decimal comma would otherwise carry over into later tests.
        QLocale::setDefault(QLocale::c());
    }

    // Can be called again within a test to replace the window. The old window is dropped before
    // main is assigned, because that assignment destroys the form its pages refer to. Without
    // dialogs, the controls addressed with a "TF..." prefix have no form behind them.
    void makeWindow(bool WithDialogs) {
        window.reset();
        main = std::make_unique<TFSyncMainCommon>();
        if (WithDialogs) main->CreateOptionDialogs();
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        // The window owns the pages as their Qt parent, so the raw pointer is valid only as long
        // as that window lives.
        pages = new TProfilePages(*main, window.get());
        layout->addWidget(pages);
    }

    // Starts from the common profile that PagesForm sets up, lets Change alter it and saves it. A
    // null Change stores the common profile as it is.
    void store(const QString& Name, const Fill& Change) {
        tSyncProfileBase p(Name.toUtf8());
        pagesform::PagesForm(p);
        if (Change) Change(p);
        // A failed ASSERT leaves store() but not its caller; the test goes on and the load that
        // follows reports its own result.
        ASSERT_TRUE(p.SaveToStorage()) << p.LastStoreError.toStdString();
    }

    // Uses EXPECT because the ASSERT macros need a function that returns void. The object is
    // returned even after a failed load. It is tied to the current main form, so it must not be
    // used for a transfer once makeWindow has replaced that form.
    std::unique_ptr<tProfile> load(const QString& Name) {
        auto p = std::make_unique<tProfile>(main.get(), Name.toUtf8());
        EXPECT_TRUE(p->LoadFromStorage());
        return p;
    }

    // Stores a profile and shows it; the shown object is returned.
    std::unique_ptr<tProfile> show(const Fill& Change, const QString& Name = QStringLiteral("P")) {
        // The filled object is not shown directly: the detour through storage makes sure that the
        // pages get the values in the form a real load delivers.
        store(Name, Change);
        auto p = load(Name);
        p->ShowInMainForm();
        return p;
    }

    // What a save takes from the pages: a fresh profile object.
    std::unique_ptr<tProfile> take() {
        // The object starts with its own defaults, so a value that the take forgets shows up as a
        // default and not as the stored one. Tests about values that a take must leave alone fill
        // an object themselves instead.
        auto p = std::make_unique<tProfile>(main.get());
        p->TakeSettingsFromMainForm();
        return p;
    }

    // State the window keeps beside its controls, such as credentials, protocol settings, last-run
    // times and the Updating flag. A take reads from it as well as from the controls.
    TProfileFormHeld& held() { return pages->Held(); }

    // Sets controls as a transfer does: without the handlers, so that a box
    // that opens its dialog when checked opens none.
    void quietly(const std::function<void()>& Edit) {
        // The flag ends at false whatever it was before, so this is not to be called from inside
        // another transfer.
        held().Updating = true;
        Edit();
        held().Updating = false;
    }

    QString iniPath;
    std::unique_ptr<TFSyncMainCommon> main;
    std::unique_ptr<QWidget> window;
    TProfilePages* pages = nullptr;
};

// ---- Round trip ----

struct RoundTripCase {
    // Becomes the last part of the test name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    Fill change;
};

// Settings that exclude each other are spread over several profiles: encryption method 2 in one
// and 3 in another, simplified daily schedule here and a six-hour interval there. A new option
// belongs in a case with a value other than its default, because a lost default would go
// unnoticed.
const RoundTripCase RoundTripCases[] = {
    {"PlainBackup", nullptr},
    {"DailySimplifiedWithFilters",
     [](tSyncProfileBase& P) {
         P.FileMasks = QStringLiteral("*.doc;*.txt");
         P.ExcludeMasks = QStringLiteral("*.tmp");
         P.Scheduled = P.RepeatSchedule = P.SimplifiedScheduling = true;
         P.RepeatDays = 1;
         P.NextRun = P.ScheduleStart = at(2026, 3, 10, 22, 0);
         P.HandleMissedJobs = false;
         P.Weekdays = 0x1F;
         P.UseTimeWindow = true;
         // 30 December 1899 is day zero of a TDateTime, so the value is a bare time of day: 7:30
         // is 7.5 / 24 = 0.3125.
         P.TimeWindowStart = at(1899, 12, 30, 7, 30);
         P.TimeWindowEnd = at(1899, 12, 30, 23, 15);
         P.StopRunningProfiles = true;
         P.CacheRightFileList = true;
         P.RandomDelayMinutes = 12;
         P.FilterSizes = true;
         P.MinSize = 2048;
         P.MaxSize = 3 * 1048576LL;
         P.FilterDates = true;
         P.TimeFilterFolders = true;
         P.ProcessHiddenFiles = P.SearchHiddenFolders = true;
         P.ExactMirror = P.AdjustCase = P.AdjustFolderTimes = true;
         P.CopyOnlyCount = 20;
         P.ObeySpeedLimit = true;
         P.SpeedLimit = 2.5;
         P.KeepMultipleVersions = true;
         P.MaxVersions = 3;
         P.UseVersionsFolder = P.VersionsInOlderSubfolder = true;
         P.VersionsFolder = QStringLiteral("Alte Versionen");
         P.RightVolumeLabel = QStringLiteral("BACKUP1");
         // The sign carries the check box: -25 is a warning switched off whose number 25 is kept,
         // while the 60 below is one switched on. Both signs have to survive the trip.
         P.WarnDeletingFilesLimit = -25;
         P.WarnDeletingFolderPercent = 60;
         P.Unattended = true;
         P.MayDeleteFiles = true;
         P.MaxDeletePercent = 50;
         P.LeftDriveKind = 'F';
         P.RightDriveKind = 'R';
         P.LastStart = at(2026, 3, 9, 22, 0);
         P.LastSuccess = at(2026, 3, 8, 22, 0);
         P.LastResult = "Erfolgreich";
     }},
    {"TwoWaySmartTracking",
     [](tSyncProfileBase& P) {
         P.RightToLeft = true;
         P.DetectMoved = true;
         P.SmartTracking = P.SmartTrackingCopy1 = P.SmartTrackingCopy2 = true;
         P.MovedFileMode = 2;
         P.BothChangedMode = 3;
         P.DeletionMode = 2;
         P.DatabaseNotOnRight = true;
         P.BothNewConflict = true;
         P.BothNewCheckArchiveAndTime = false;
         P.MaxBothNewPercent = 30;
         P.DetectUnchangedLeft = true;
         P.MoveDeletedFiles = true;
         P.DeletedFilesFolderLeft = QStringLiteral("/data/deleted");
         P.DeletedFilesFolderRight = QStringLiteral("/backup/deleted");
         P.FolderMasks = QStringLiteral("Projekt*");
         P.FolderMasksWholeTree = true;
         P.Restrictions = QStringLiteral("*.pdf");
         P.RestrictRightToLeft = true;
         P.ExecuteBefore = QStringLiteral("!/usr/local/bin/before");
         P.ExecuteAfter = QStringLiteral("/usr/local/bin/after");
         P.RunAsUser = QStringLiteral("backup");
         P.RunAsDomain = QStringLiteral("WORK");
         P.RunAsPassword = QStringLiteral("geheim");
         P.RunAsOtherUser = true;
         P.LeftNetworkConnection = {true,
                                    QStringLiteral("//server/share"),
                                    QStringLiteral("anna"),
                                    QStringLiteral("pw1"),
                                    true,
                                    false,
                                    {}};
         // The flags add up to 211. In the options below, 3 << 2 is the position of the DENY
         // up-down control, stored times four next to single bits: 1 + 2 + 12 + 32 = 47.
         P.SecurityFlags = 1 | 2 | 16 | 64 | 128;
         P.SecurityOptions = 1 | 2 | (3 << 2) | 32;
         P.ShareFlags = 1 | 2 | 8;
         P.TargetDomain = QStringLiteral("ZIEL");
         P.EncryptionMethod = 2;
         P.EncryptionPassword = QStringLiteral("Passwortsatz");
         P.UseZipPackages = P.ZipNameWithProfile = true;
         P.ZipWithoutTimestamp = P.ReplaceZipPackages = true;
         P.FilesPerPackage = 500;
         P.MaxSizeForPackage = 1048576;
         P.MaxPackageSize = 100 * 1048576LL;
         P.NeedArchiveFlags = P.ClearArchiveFlags = true;
         P.EmailRecipients = "anna@example.de,bert@example.de";
         P.EmailOnlyOnError = true;
         P.SplitResourceForks = true;
         P.PartialUpdating = P.UseRemoteMd5Service = P.PartialFastMode = true;
         P.FilterDates = true;
         P.AgeLessThanDays = 7;
         P.AgeHours = -2.5;
         P.Scheduled = P.RepeatSchedule = true;
         P.RepeatHours = 6;
         P.NextRun = P.ScheduleStart = at(2026, 3, 10, 18, 0);
         P.CheckNetwork = true;
         P.PauseHours = 1;
         P.PauseMinutes = 30;
     }},
    {"RemoteMoveWithCache",
     [](tSyncProfileBase& P) {
         // The character U+00FF separates the credentials from the host in a stored path. The
         // pages show the path without the credentials, so this case fails if the take does not
         // put them back.
         P.RightPath = QStringLiteral("ftp://user:pass\u00FFhost.example/backup");
         P.RightProtocol.Protocol = 1;
         P.RightProtocol.Port = 2121;
         P.RightProtocol.Passive = true;
         P.RightProtocol.ProxyType = 1;
         P.RightProtocol.ProxyHost = "proxy";
         P.MoveFilesMode = 3;
         P.CacheDestination = P.DoubleCheckCacheHoles = true;
         P.RefreshCacheEvery = 5;
         // Must lie between 0 and RefreshCacheEvery - 1 to come back unchanged. Shown, it becomes
         // 5 - 1 - 2 = 2 runs left, and the take computes 5 - 1 - 2 = 2 again.
         P.RefreshCountdown = 2;
         P.DontScanDestination = true;
         P.StoreTimestampsInNameRight = P.UseUtc = true;
         P.AutoResume = true;
         P.IntermediateRightPath = QStringLiteral("/tmp/zwischen");
         P.RunOptionFlag1736 = true;
         P.HtmlParseAll = false;
         P.HtmlParseLimit = 50;
         P.HtmlOtherDomains = 2;
         P.BinaryComparison = 1;
         P.MaxHourDifference = 2;
         P.MaxSecondsDifference = 5;
         P.IgnoreSmallTimeDifferences = false;
         P.VolumeShadowing = 2;
         P.WaitForFileAccess = true;
         P.WaitMinutes = 15;
         P.RetryBuildingFileList = P.RetryUntilSuccess = true;
         P.RetryAfterSeconds = 45;
         P.EncryptionMethod = 3;
         P.EncryptionPassword = QStringLiteral("zip");
         P.NoEmail = P.NoLogFiles = P.NoDriveMissingEmail = true;
         P.RunUponShutdown = true;
         // Zero is a warning switched on with limit 0; it has no negative form, so it cannot stand
         // for a box that is off.
         P.WarnDeletingFilesLimit = 0;
         P.WarnDeletingFolderPercent = -40;
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RoundTripCase. Without it a failing case would be described by the raw bytes of the struct.
void PrintTo(const RoundTripCase& Case, std::ostream* Out) {
    *Out << Case.name;
}

// ProfileTransfer already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RoundTrip : public ProfileTransfer, public ::testing::WithParamInterface<RoundTripCase> {};

// The expected values come from a second load and not from the shown object, because showing may
// change that object, for instance by moving a due NextRun or cleaning the versions folder.
TEST_P(RoundTrip, ShownAndTakenBackTheProfileIsStoredUnchanged) {
    auto shown = show(GetParam().change);
    // Runs between the two transfers so that the comparison also covers what this pass does to the
    // controls. A setting it altered would appear as a difference in the record.
    pages->UpdateOptionControls();
    auto taken = take();

    auto stored = load(QStringLiteral("P"));
    // Comparing the built records checks the options they hold in one go. Values compared one by
    // one further down are those whose loss should be reported by name.
    const QByteArray want = stored->BuildOptionRecord(false);
    const QByteArray got = taken->BuildOptionRecord(false);
    EXPECT_EQ(withoutVolatileColumns(got), withoutVolatileColumns(want))
        << "first difference at column " << firstDifference(got, want);

    // The companion values.
    EXPECT_EQ(taken->FileMasks, stored->FileMasks);
    EXPECT_EQ(taken->ExcludeMasks, stored->ExcludeMasks);
    EXPECT_EQ(taken->DeletedFilesFolderLeft, stored->DeletedFilesFolderLeft);
    EXPECT_EQ(taken->DeletedFilesFolderRight, stored->DeletedFilesFolderRight);
    EXPECT_EQ(taken->ExecuteBefore, stored->ExecuteBefore);
    EXPECT_EQ(taken->ExecuteAfter, stored->ExecuteAfter);
    EXPECT_EQ(taken->IntermediateRightPath, stored->IntermediateRightPath);
    EXPECT_EQ(taken->FolderMasks, stored->FolderMasks);
    EXPECT_EQ(taken->RunAsUser, stored->RunAsUser);
    EXPECT_EQ(taken->RunAsDomain, stored->RunAsDomain);
    EXPECT_EQ(taken->RunAsPassword, stored->RunAsPassword);
    EXPECT_EQ(taken->Restrictions, stored->Restrictions);
    EXPECT_EQ(taken->BaseFolderItems, stored->BaseFolderItems);
    // The taken object is new, so the result text and the profile name can only have come from
    // what the window holds.
    EXPECT_EQ(taken->LastResult, stored->LastResult);
    EXPECT_EQ(taken->ProfileName, stored->ProfileName);

    // The window keeps the record of what it shows for its change test.
    EXPECT_FALSE(held().ShownOptionRecord.isEmpty());
    // If Updating stayed set, the handlers would remain silent for the user. If Modified were set,
    // merely showing a profile would count as an edit.
    EXPECT_FALSE(held().Updating);
    EXPECT_FALSE(held().Modified);
    EXPECT_TRUE(held().ProfileShown);
}

// The generator appends the case name, which gives names such as
// StoredProfiles/RoundTrip.ShownAndTakenBackTheProfileIsStoredUnchanged/PlainBackup and lets a
// single profile be picked with a filter.
INSTANTIATE_TEST_SUITE_P(StoredProfiles, RoundTrip, ::testing::ValuesIn(RoundTripCases),
                         [](const auto& Info) { return std::string(Info.param.name); });

// ---- Single rules of the take ----

TEST_F(ProfileTransfer, GreySubfolderBoxIsTakenAsOnAndShownChecked) {
    show(nullptr);
    // The numbers differ from Qt::CheckState: here 2 is the grey state and 1 the plain check mark,
    // while Qt uses 1 for partially checked and 2 for checked.
    pages->SetCheckState("cbSubfolders", 2);
    EXPECT_TRUE(take()->IncludeSubfolders);
    show([](tSyncProfileBase& P) { P.IncludeSubfolders = true; });
    EXPECT_EQ(pages->CheckState("cbSubfolders"), 1);
}

TEST_F(ProfileTransfer, UncheckedDeletionWarningsAreStoredNegated) {
    // A box that is off stores the number negated. Since zero has no sign, an unchecked "0" is
    // replaced by the default first, giving -10 files and -40 percent. A checked "0" stays 0, and
    // the unreadable "x" becomes the default 40.
    struct Case {
        bool checked;
        const char* files;
        const char* percent;
        int wantFiles, wantPercent;
    } cases[] = {
        {false, "0", "0", -10, -40},
        {false, "25", "60", -25, -60},
        {true, "0", "0", 0, 0},
        {true, "7", "x", 7, 40},
    };
    show(nullptr);
    for (const Case& c : cases) {
        pages->SetChecked("cbWarnDeleting", c.checked);
        pages->SetChecked("cbWarnDeletingFolderPerc", c.checked);
        pages->SetText("edWarnDeleting", QString::fromLatin1(c.files));
        pages->SetText("edWarnDeletingFolderPerc", QString::fromLatin1(c.percent));
        auto p = take();
        EXPECT_EQ(p->WarnDeletingFilesLimit, c.wantFiles) << c.files;
        EXPECT_EQ(p->WarnDeletingFolderPercent, c.wantPercent) << c.percent;
    }
    // The way back: a negative value clears the box, and the field shows the number without its
    // sign.
    show([](tSyncProfileBase& P) {
        P.WarnDeletingFilesLimit = -25;
        P.WarnDeletingFolderPercent = -40;
    });
    EXPECT_EQ(pages->Text("edWarnDeleting"), QStringLiteral("25"));
    EXPECT_FALSE(pages->Checked("cbWarnDeleting"));
    EXPECT_EQ(pages->Text("edWarnDeletingFolderPerc"), QStringLiteral("40"));
    EXPECT_FALSE(pages->Checked("cbWarnDeletingFolderPerc"));
}

TEST_F(ProfileTransfer, SpeedLimitReadsEitherSeparatorAndShowsThreeDecimals) {
    show(nullptr);
    // Blanks around the number are dropped, and text that gives no number, the empty field
    // included, yields 1.0. Only the first pair spells out its type; the others take theirs from
    // it.
    for (const auto& [text, want] :
         {std::pair{"2,5", 2.5}, {"2.5", 2.5}, {" 2.5 ", 2.5}, {"x", 1.0}, {"", 1.0}}) {
        pages->SetText("edSpeedLimit", QString::fromLatin1(text));
        EXPECT_DOUBLE_EQ(take()->SpeedLimit, want) << text;
    }
    show([](tSyncProfileBase& P) { P.SpeedLimit = 2.5; });
    EXPECT_EQ(pages->Text("edSpeedLimit"), QStringLiteral("2.500"));
    // The show formats with the default locale of the moment, so the existing window now shows a
    // decimal comma. The take that follows must read "2,500" as 2.5 and not as two thousand five
    // hundred.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    show([](tSyncProfileBase& P) { P.SpeedLimit = 2.5; });
    EXPECT_EQ(pages->Text("edSpeedLimit"), QStringLiteral("2,500"));
    EXPECT_DOUBLE_EQ(take()->SpeedLimit, 2.5);
}

TEST_F(ProfileTransfer, SizesFallBackToTheirDefaultsAndLimits) {
    show(nullptr);
    // An empty or unreadable maximum size becomes 68719476736, which is 64 GiB, and "2 M" is 2 *
    // 1048576 = 2097152. The package fields also have a lower limit: 1000 and 99 are refused and
    // replaced by 5242880 (5 MiB), while 4096 and 100 are accepted as typed.
    struct Case {
        const char *maxSize, *packageSize, *sizeForPackage;
        std::int64_t wantMaxSize, wantPackageSize, wantSizeForPackage;
    } cases[] = {
        {"", "1000", "99", 68719476736LL, 5242880, 5242880},
        {"2 M", "4096", "100", 2097152, 4096, 100},
        {"abc", "", "", 68719476736LL, 5242880, 5242880},
    };
    for (const Case& c : cases) {
        pages->SetText("edMaxSize", QString::fromLatin1(c.maxSize));
        pages->SetText("TFZIPPackageConfig.edMaxPackageSize", QString::fromLatin1(c.packageSize));
        pages->SetText("TFZIPPackageConfig.edMaxSizeForPackage", QString::fromLatin1(c.sizeForPackage));
        auto p = take();
        EXPECT_EQ(p->MaxSize, c.wantMaxSize) << c.maxSize;
        EXPECT_EQ(p->MaxPackageSize, c.wantPackageSize) << c.packageSize;
        EXPECT_EQ(p->MaxSizeForPackage, c.wantSizeForPackage) << c.sizeForPackage;
    }
}

TEST_F(ProfileTransfer, VersionsFolderStaysOneFolderName) {
    show(nullptr);
    // On the take a colon becomes a dot, double quotes become single ones, and the separators and
    // the other characters tried here are dropped, so the result cannot lead into a subfolder or
    // another drive. An empty or blank name becomes "Older".
    for (const auto& [typed, want] : {std::pair{"Back:up\\Old", "Back.upOld"},
                                      {"", "Older"},
                                      {"  ", "Older"},
                                      {"a/b", "ab"},
                                      {"x<y>*?|\"z\"", "xy'z'"}}) {
        pages->SetText("TFKeepMultipleBackupVersions.edVersionsFolder", QString::fromUtf8(typed));
        EXPECT_EQ(take()->VersionsFolder, QString::fromUtf8(want)) << typed;
    }
    // Shown, the colons and separators are dropped from the profile itself.
    auto p = show([](tSyncProfileBase& P) { P.VersionsFolder = QStringLiteral("A:b\\c/d"); });
    // Showing treats the colon differently from the take: it is dropped, not turned into a dot, so
    // "A:b\c/d" becomes "Abcd". The shown object itself is changed, not just the text in the
    // control.
    EXPECT_EQ(p->VersionsFolder, QStringLiteral("Abcd"));
    EXPECT_EQ(pages->Text("TFKeepMultipleBackupVersions.edVersionsFolder"), QStringLiteral("Abcd"));
}

TEST_F(ProfileTransfer, SecurityAndSharesBoxDecidesTheFlags) {
    show(nullptr);
    quietly([&] { pages->SetChecked("cbSecurityAndShares", false); });
    // An object filled beforehand is needed here, since a new one could not tell "left alone" from
    // "set to the default". With the box off the take clears both flag fields, 65 and 3 to 0, but
    // keeps the options (36) and the domain.
    auto kept = std::make_unique<tProfile>(main.get());
    kept->SecurityFlags = 64 | 1;
    kept->ShareFlags = 3;
    kept->SecurityOptions = 32 | 4;
    kept->TargetDomain = QStringLiteral("DOM");
    kept->TakeSettingsFromMainForm();
    EXPECT_EQ(kept->SecurityFlags, 0);
    EXPECT_EQ(kept->ShareFlags, 0);
    EXPECT_EQ(kept->SecurityOptions, 32 | 4);
    EXPECT_EQ(kept->TargetDomain, QStringLiteral("DOM"));

    quietly([&] { pages->SetChecked("cbSecurityAndShares", true); });
    // With these boxes off and the main box on, the flags are still not empty: 64 remains in the
    // security flags, 32 in the options and 1 in the share flags. The DENY position 3 adds 4 * 3,
    // so the options come to 44.
    for (const char* box : {"cbCopyOwner", "cbCompareOwner", "cbCopyGroup", "cbCompareGroup",
                            "cbCopyPermissions", "cbComparePermissions", "cbProcessBaseFolder",
                            "cbTranslateSIDs", "cbFullProcessing", "cbShares", "cbShareSelectedFoldersOnly",
                            "cbShareUpdatePaths", "cbShareUpdatePermissions", "cbShareTranslatePaths"})
        pages->SetChecked((std::string("TFSecurityAndShares.") + box).c_str(), false);
    pages->SetPosition("TFSecurityAndShares.udDENY", 3);
    auto none = take();
    EXPECT_EQ(none->SecurityFlags, 64);
    EXPECT_EQ(none->SecurityOptions, 32 + 4 * 3);
    EXPECT_EQ(none->ShareFlags, 1);

    // Each of the two boxes adds a bit of value 4, but in different fields: the first in
    // SecurityFlags, the second in ShareFlags. A mix-up of the two fields would pass if just the
    // sums were compared, so both are checked.
    pages->SetChecked("TFSecurityAndShares.cbCopyGroup", true);
    pages->SetChecked("TFSecurityAndShares.cbShareUpdatePaths", true);
    auto some = take();
    EXPECT_EQ(some->SecurityFlags, 64 | 4);
    EXPECT_EQ(some->ShareFlags, 1 | 4);
}

TEST_F(ProfileTransfer, VolumeShadowingWithoutChoiceStoresOne) {
    show(nullptr);
    // Index -1 is a radio group with nothing selected and is stored as 1. Index 0 is a real choice
    // and must stay 0, so the fallback may not treat the two alike.
    for (const auto& [index, want] : {std::pair{-1, 1}, {0, 0}, {3, 3}}) {
        pages->SetItemIndex("rgVolumeShadowing", index);
        EXPECT_EQ(take()->VolumeShadowing, want) << index;
    }
}

TEST_F(ProfileTransfer, EncryptionMethodShownAndTakenBack) {
    for (const auto& [method, button] : {std::pair{1, "rbDES"}, {2, "rbAES"}, {3, "rbZIPPassword"}}) {
        // The init capture makes a copy because C++17 does not allow a structured binding to be
        // captured by its name alone.
        show([method = method](tSyncProfileBase& P) {
            P.EncryptionMethod = method;
            P.EncryptionPassword = QStringLiteral(" satz ");
        });
        EXPECT_TRUE(pages->Checked("cbEncryption"));
        EXPECT_TRUE(pages->Checked(button)) << button;
        // The stored password has a blank on either side; the confirmation field gets it trimmed.
        EXPECT_EQ(pages->Text("edConfirm"), QStringLiteral("satz"));
        EXPECT_EQ(take()->EncryptionMethod, method);
    }
    // Without encryption one method button is still preselected, so the take has to look at the
    // check box first: rbAES is checked, yet the method stored is 0.
    show(nullptr);
    EXPECT_FALSE(pages->Checked("cbEncryption"));
    EXPECT_TRUE(pages->Checked("rbAES"));
    EXPECT_EQ(take()->EncryptionMethod, 0);
}

TEST_F(ProfileTransfer, VolumeLabelIsKeptInTheCaption) {
    show([](tSyncProfileBase& P) { P.RightVolumeLabel = QStringLiteral("BACKUP1"); });
    EXPECT_TRUE(pages->Checked("cbVolumeLabel"));
    EXPECT_EQ(pages->Text("cbVolumeLabel"), QStringLiteral("Datenträger rechts: BACKUP1"));
    EXPECT_EQ(take()->RightVolumeLabel, QStringLiteral("BACKUP1"));

    // Showing a profile without a label must put the general caption back. If the caption of the
    // profile shown before stayed, its label would be taken over into this one.
    show(nullptr);
    EXPECT_EQ(pages->Text("cbVolumeLabel"), QStringLiteral("Datenträgerbezeichnung rechts überprüfen"));
    EXPECT_EQ(take()->RightVolumeLabel, QString());
}

TEST_F(ProfileTransfer, HttpPathSelectsTheHttpBackEndUnlessWebDav) {
    show(nullptr);
    pages->SetText("edRightPath", QStringLiteral("hTTp://www.example.de/files"));
    // The mixed case in the path shows that the scheme is compared without regard to case. Codes 0
    // and 1 are replaced by 7, while 4 and 5 are kept, as they also work over an http address.
    struct Case {
        int before, after;
    } cases[] = {{0, 7}, {1, 7}, {4, 4}, {5, 5}, {7, 7}};
    for (const Case& c : cases) {
        // The protocol code lives in the held state and not in a control, so the test sets it
        // there. The left side gets the same code to show that the rule goes by each side's own
        // path.
        held().RightProtocol.Protocol = c.before;
        held().LeftProtocol.Protocol = c.before;
        auto p = take();
        EXPECT_EQ(p->RightProtocol.Protocol, c.after) << c.before;
        EXPECT_EQ(p->LeftProtocol.Protocol, c.before) << "a local left path keeps its code";
    }
}

TEST_F(ProfileTransfer, CredentialsAreHeldApartFromThePathField) {
    // The blanks around the stored path disappear and the part up to U+00FF moves into the held
    // credentials, so the field does not reveal the password.
    show([](tSyncProfileBase& P) { P.RightPath = QStringLiteral("  ftp://user:pw\u00FFhost/dir "); });
    EXPECT_EQ(pages->Text("edRightPath"), QStringLiteral("ftp://host/dir"));
    EXPECT_EQ(held().RightCredentials, QByteArray("user:pw"));
    pages->SetText("edRightPath", QStringLiteral("\t ftp://other/dir  "));
    // The user typed a different host; the held credentials are put in again behind the scheme,
    // and the tab and blanks are trimmed. A take that used the field alone would lose the login.
    EXPECT_EQ(take()->RightPath, QStringLiteral("ftp://user:pw\u00FFother/dir"));
}

TEST_F(ProfileTransfer, DueNextRunMovesOnWhenShownWithoutMissedJobs) {
    // Ten seconds ahead is still in the future, but within the 15 seconds that the shown next run
    // must at least be away. It therefore counts as due and moves on by the 30-minute schedule.
    const TDateTime soon = Now + 10 * OneSecond;
    auto p = show([soon](tSyncProfileBase& P) {
        P.Scheduled = P.RepeatSchedule = true;
        P.HandleMissedJobs = false;
        P.RepeatMinutes = 30;
        P.NextRun = P.ScheduleStart = soon;
    });
    EXPECT_GT(p->NextRun, soon);
    EXPECT_GE(p->NextRun, Now + 15 * OneSecond);
    // The control holds just a time of day, so the whole days are cut off NextRun before
    // comparing.
    EXPECT_NEAR(pages->DateTime("pickTime"), p->NextRun - std::floor(p->NextRun), OneSecond);

    // Missed jobs to start: the next run stays as stored.
    auto kept = show([soon](tSyncProfileBase& P) {
        P.Scheduled = P.RepeatSchedule = true;
        P.RepeatMinutes = 30;
        P.NextRun = P.ScheduleStart = soon;
    });
    EXPECT_NEAR(kept->NextRun, soon, OneSecond);
}

TEST_F(ProfileTransfer, ScheduleShowsTheBasicPageOnlyForIntervalsItCanShow) {
    // The simplified page can show an interval of exactly one day or one of minutes; two hours or
    // two days lead to the advanced page with the simplified box cleared. An unscheduled profile
    // opens the basic page but leaves the box off. With the network check on, its page wins, and
    // the box keeps its state.
    struct Case {
        const char* name;
        int days, hours, minutes, seconds;
        bool simplified, scheduled, checkNetwork;
        const char *button, *page;
        bool wantSimplified;
    } cases[] = {
        {"hours ignored", 0, 2, 0, 0, true, true, false, "rbRunEveryDay", "tsAdvanced", false},
        {"every day", 1, 0, 0, 0, true, true, false, "rbRunEveryDay", "tsBasic", true},
        {"every 10 minutes", 0, 0, 10, 0, true, true, false, "rbRunEvery", "tsBasic", true},
        {"every 2 days", 2, 0, 0, 0, true, true, false, "rbRunEveryDay", "tsAdvanced", false},
        {"not scheduled", 1, 0, 0, 0, true, false, false, "rbRunEveryDay", "tsBasic", false},
        {"network", 0, 0, 5, 0, true, true, true, "rbRunEvery", "tsNet", true},
    };
    for (const Case& c : cases) {
        show([&c](tSyncProfileBase& P) {
            P.Scheduled = c.scheduled;
            P.RepeatSchedule = true;
            P.SimplifiedScheduling = c.simplified;
            P.RepeatDays = c.days;
            P.RepeatHours = c.hours;
            P.RepeatMinutes = c.minutes;
            P.RepeatSeconds = c.seconds;
            P.CheckNetwork = c.checkNetwork;
        });
        EXPECT_TRUE(pages->Checked(c.button)) << c.name;
        EXPECT_EQ(pages->Checked("cbUseSimplified"), c.wantSimplified) << c.name;
        EXPECT_EQ(pages->ActivePage("PageControl3"), QString::fromLatin1(c.page)) << c.name;
        EXPECT_EQ(pages->Text("edMins2"), QString::number(c.minutes)) << c.name;
        EXPECT_EQ(pages->Text("edMins3"), QString::number(c.minutes)) << c.name;
    }
    // The "Mehr" sub-page stays chosen.
    pages->SetActivePage("PageControl3", "tsSchedMore");
    show(nullptr);
    EXPECT_EQ(pages->ActivePage("PageControl3"), QStringLiteral("tsSchedMore"));
}

TEST_F(ProfileTransfer, SmartTrackingChoicesMapBothWays) {
    // The list positions are not the stored codes. For date conflicts 5, 0, 1 and 3 sit at index
    // 0, 1, 2 and 4; for deletions 3, 0 and 2 at 0, 1 and 2; for moved files 4, 2, 1 and 0 at 0 to
    // 3. Reordering a list in the dialog therefore breaks stored profiles unless both transfers
    // follow. A null button means that none is checked by the test.
    struct Case {
        int dateConflicts, deletions, newMoved;
        int wantConflictIndex, wantDeletionIndex, wantMovedIndex;
        const char* button;
    } cases[] = {
        {5, 3, 4, 0, 0, 0, nullptr},
        {0, 0, 0, 1, 1, 3, "cbAdjustOnRight"},
        {1, 2, 1, 2, 2, 2, "cbAdjustOnLeft"},
        {3, 2, 2, 4, 2, 1, "rbAdjustAuto"},
    };
    for (const Case& c : cases) {
        show([&c](tSyncProfileBase& P) {
            P.DetectMoved = true;
            P.SmartTracking = P.SmartTrackingCopy1 = P.SmartTrackingCopy2 = true;
            P.BothChangedMode = std::uint8_t(c.dateConflicts);
            P.DeletionMode = std::uint8_t(c.deletions);
            P.MovedFileMode = std::uint8_t(c.newMoved);
        });
        EXPECT_EQ(pages->ItemIndex("TFSmartTracking.rgDateConflicts"), c.wantConflictIndex);
        EXPECT_EQ(pages->ItemIndex("TFSmartTracking.rbDeletions"), c.wantDeletionIndex);
        EXPECT_EQ(pages->ItemIndex("TFSmartTracking.rbNewMovedFiles"), c.wantMovedIndex);
        if (c.button) {
            EXPECT_TRUE(pages->Checked(c.button)) << c.button;
        }
        // With SmartTracking on, the held side is 3 whatever the moved-file setting is; the
        // setting itself is carried by the dialog's list.
        EXPECT_EQ(held().MovedFilesSide, 3);
        auto p = take();
        EXPECT_EQ(p->BothChangedMode, c.dateConflicts);
        EXPECT_EQ(p->DeletionMode, c.deletions);
        EXPECT_EQ(p->MovedFileMode, c.newMoved);
        EXPECT_TRUE(p->SmartTracking && p->SmartTrackingCopy1 && p->SmartTrackingCopy2);
        EXPECT_FALSE(p->DatabaseNotInProgramFolder);
    }
    // Without SmartTracking the setting is the side moved files are
    // adjusted on.
    for (const auto& [stored, side] : {std::pair{1, 1}, {0, 2}}) {
        // The side is not the stored number: 1 stands for side 1, but 0 for side 2. The take has
        // to turn this back, or an unchanged profile would switch sides.
        show([stored = stored](tSyncProfileBase& P) {
            P.DetectMoved = true;
            P.MovedFileMode = std::uint8_t(stored);
        });
        EXPECT_EQ(held().MovedFilesSide, side);
        EXPECT_EQ(take()->MovedFileMode, stored);
    }
}

TEST_F(ProfileTransfer, CacheCountersFollowTheCheckBoxAndClamp) {
    show(nullptr);
    // The dialog shows runs left, the profile counts the runs done: countdown = every - 1 - left.
    // So 5 with 0 left gives 4, and 5 with 9 left would be negative and becomes 0. An interval of
    // 150 is cut to 100 first, which gives 100 - 1 - 1 = 98. With the box off, or an interval of
    // 0, both values are 0.
    struct Case {
        bool on;
        const char *every, *left;
        int wantEvery, wantCountdown;
    } cases[] = {
        {true, "5", "4", 5, 0},      {true, "5", "0", 5, 4},  {true, "5", "9", 5, 0}, {true, "5", "x", 5, 0},
        {true, "150", "1", 100, 98}, {false, "5", "4", 0, 0}, {true, "0", "4", 0, 0},
    };
    for (const Case& c : cases) {
        pages->SetChecked("TFCacheDestination.cbRefreshCache", c.on);
        pages->SetText("TFCacheDestination.edRefreshCacheEvery", QString::fromLatin1(c.every));
        pages->SetText("TFCacheDestination.edRefreshCountdown", QString::fromLatin1(c.left));
        auto p = take();
        EXPECT_EQ(p->RefreshCacheEvery, c.wantEvery) << c.every << "/" << c.left;
        EXPECT_EQ(p->RefreshCountdown, c.wantCountdown) << c.every << "/" << c.left;
    }
}

TEST_F(ProfileTransfer, RecipientsOneALineInTheDialogCommasInTheProfile) {
    show([](tSyncProfileBase& P) { P.EmailRecipients = " a@x.de,b@y.de "; });
    EXPECT_EQ(pages->Text("TFOverrideEmailSettings.edRecipients"), QStringLiteral("a@x.de\nb@y.de"));
    EXPECT_TRUE(pages->Checked("cbOverrideEmail"));
    // Covers what a user may leave in the memo: blank lines at either end and mixed line endings.
    // Neither may produce an empty recipient or a stray carriage return between the commas.
    pages->SetText("TFOverrideEmailSettings.edRecipients", QStringLiteral("\na@x.de\r\nb@y.de\nc@z.de\n"));
    EXPECT_EQ(take()->EmailRecipients, QByteArray("a@x.de,b@y.de,c@z.de"));
}

// ---- Last-run labels ----

TEST_F(ProfileTransfer, LastRunLabels) {
    // Day 37000 falls in April 2001 and is treated like no run at all, which also hides the result
    // text "alt". The success line appears only when it tells more than the start line, so it
    // stays empty if both times are equal. A null wantRun means that the expected text is built
    // from the start time.
    struct Case {
        const char* name;
        TDateTime start, success;
        QByteArray result;
        const char *wantRun, *wantResult;
        bool wantSuccess;
    } cases[] = {
        {"never run", 0, 0, "alt", "Letzter Start: nie", "", false},
        {"date before 2003", 37000, 37000, "alt", "Letzter Start: nie", "", false},
        {"success at the start", at(2026, 3, 9, 22, 0), at(2026, 3, 9, 22, 0), "OK", nullptr, "OK", false},
        {"earlier success", at(2026, 3, 9, 22, 0), at(2026, 3, 1, 22, 0), "Fehler", nullptr, "Fehler", true},
    };
    for (const Case& c : cases) {
        show([&c](tSyncProfileBase& P) {
            P.LastStart = c.start;
            P.LastSuccess = c.success;
            P.LastResult = c.result;
        });
        const QString run =
            c.wantRun ? QString::fromUtf8(c.wantRun)
                      : QStringLiteral("Letzter Start: ") + SyncProfileBaseClass::dateTimeText(c.start);
        EXPECT_EQ(pages->Text("lbLastRun"), run) << c.name;
        EXPECT_EQ(pages->Text("lbLastRunResult"), QString::fromUtf8(c.wantResult)) << c.name;
        const QString success =
            c.wantSuccess ? QStringLiteral("Letzter Erfolg: ") + SyncProfileBaseClass::dateTimeText(c.success)
                          : QString();
        EXPECT_EQ(pages->Text("lbLastSuccess"), success) << c.name;
        // A start that counts as "never" is held as 0 and not as the stored date, whereas the
        // success time is held as stored, even for day 37000.
        EXPECT_NEAR(held().LastRunTime, c.wantRun ? 0.0 : c.start, 1e-6) << c.name;
        EXPECT_NEAR(held().LastSuccessTime, c.success, 1e-4) << c.name;
    }
}

TEST_F(ProfileTransfer, CacheCountersShowTheRunsLeft) {
    // The reverse of the take rule: left = every - 1 - countdown, so 5 and 2 show 2. A countdown
    // of 7 does not fit into 5 runs; it is reset to 0 in the shown profile, and 4 are left. With
    // interval 0 the fields show 10 and 9 as a proposal, while the profile keeps its 3.
    struct Case {
        int every, countdown;
        const char *wantEvery, *wantLeft;
        int wantCountdown;
    } cases[] = {{5, 7, "5", "4", 0}, {5, 2, "5", "2", 2}, {0, 3, "10", "9", 3}};
    for (const Case& c : cases) {
        auto p = show([&c](tSyncProfileBase& P) {
            P.RefreshCacheEvery = c.every;
            P.RefreshCountdown = c.countdown;
        });
        EXPECT_EQ(pages->Text("TFCacheDestination.edRefreshCacheEvery"), QString::fromLatin1(c.wantEvery));
        EXPECT_EQ(pages->Text("TFCacheDestination.edRefreshCountdown"), QString::fromLatin1(c.wantLeft));
        EXPECT_EQ(p->RefreshCountdown, c.wantCountdown);
    }
}

// ---- Stages, flags and the timer log ----

TEST_F(ProfileTransfer, WithoutOptionDialogsOnlyTheFirstStageTravels) {
    // Replaces the window from SetUp by one without option dialogs. File masks belong to the stage
    // that works without them; the speed limit does not, even though its box is on the pages
    // themselves.
    makeWindow(false);
    auto shown = show([](tSyncProfileBase& P) {
        P.FileMasks = QStringLiteral("*.txt");
        P.ObeySpeedLimit = true;
        P.SpeedLimit = 7;
    });
    EXPECT_EQ(pages->Text("cbFileMasks"), QStringLiteral("*.txt"));
    EXPECT_FALSE(pages->Checked("cbSpeedLimit"));
    EXPECT_FALSE(held().Updating) << "the controls must answer the user again";
    // No option record is kept, since the pages show just part of the profile and a record built
    // from them could not serve the change test.
    EXPECT_TRUE(held().ShownOptionRecord.isEmpty());

    pages->SetChecked("cbSpeedLimit", true);
    auto p = std::make_unique<tProfile>(main.get());
    // The 3 differs from the stored 7, so the checks below can tell that the object kept its own
    // value and that neither the stored limit nor the box just checked reached it.
    p->SpeedLimit = 3;
    p->TakeSettingsFromMainForm();
    EXPECT_EQ(p->FileMasks, QStringLiteral("*.txt"));
    EXPECT_FALSE(p->ObeySpeedLimit);
    EXPECT_EQ(p->SpeedLimit, 3.0);
}

TEST_F(ProfileTransfer, ARunOnAnotherThreadLeavesThePagesAlone) {
    show([](tSyncProfileBase& P) { P.FileMasks = QStringLiteral("*.shown"); });
    store(QStringLiteral("Run"), [](tSyncProfileBase& P) { P.FileMasks = QStringLiteral("*.run"); });
    auto run = load(QStringLiteral("Run"));
    // Both objects are bound to the same main form, so the thread is the one thing that sets this
    // transfer apart. Qt widgets may be used from the GUI thread only, hence both calls have to
    // leave them alone. The join comes before the checks, so nothing is read while the thread
    // still runs.
    std::thread([&] {
        run->ShowInMainForm();
        run->TakeSettingsFromMainForm();
    }).join();
    EXPECT_EQ(pages->Text("cbFileMasks"), QStringLiteral("*.shown"));
    EXPECT_EQ(run->FileMasks, QStringLiteral("*.run"));
}

// A run as another account hands its worker the profile as the window
// shows it, a mask changed without saving included, in its stored form.
TEST_F(ProfileTransfer, ARunAsAnotherAccountGetsTheProfileAsShown) {
    auto shown = show([](tSyncProfileBase& P) {
        P.FileMasks = QStringLiteral("*.txt");
        P.RunAsOtherUser = true;
        P.RunAsUser = QStringLiteral("nobody");
        P.RunAsPassword = QStringLiteral("pw-geheim");
    });
    // Changes the control but saves nothing, so the stored mask and the shown one differ from here
    // on and the later checks can tell which of them was sent.
    pages->SetText("cbFileMasks", QStringLiteral("*.dat"));
    auto run = take();
    ASSERT_EQ(run->RunAsUser, QStringLiteral("nobody"));
    QList<AccountRuns::TSetting> sent;
    ASSERT_TRUE(AccountRuns::ReadPacket(AccountRuns::SettingsPacket(*run), sent));
    EXPECT_EQ(load(QStringLiteral("P"))->FileMasks, QStringLiteral("*.txt")) << "nothing was saved";

    // The worker's store holds what was sent: it reads the new mask.
    Krutils::SettingsIniFile =
        std::make_unique<TKrIniFile>(QDir(testsupport::testHome()).filePath(QStringLiteral("worker.ini")));
    // The global settings file has just been exchanged, so this batch and the load after it work
    // on the worker's file and no longer on the one the window saved to.
    Krutils::SettingsBatch batch;
    for (const AccountRuns::TSetting& s : std::as_const(sent)) {
        // Keys with this prefix carry the run-as password, which must not be part of the packet.
        // The worker's empty RunAsPassword below confirms it from the reading side.
        EXPECT_FALSE(s.Key.startsWith("rap_")) << "the run-as password";
        batch.Write(s.Key, s.Value, s.Section);
    }
    ASSERT_TRUE(batch.Commit());
    // Built without a main form, as in a process that has no window; loading must not depend on
    // one.
    tProfile worker(nullptr, QByteArray("P"));
    ASSERT_TRUE(worker.LoadFromStorage());
    EXPECT_EQ(worker.FileMasks, QStringLiteral("*.dat"));
    EXPECT_EQ(worker.RunAsUser, QStringLiteral("nobody"));
    EXPECT_TRUE(worker.RunAsPassword.isEmpty());
    EXPECT_EQ(worker.LeftPath, run->LeftPath);
}

// Adds an open timer log to the fixture. The base SetUp has to run first, because the log's path
// is written to the settings store created there; closing goes in the opposite order.
class TimerLog : public ProfileTransfer {
protected:
    void SetUp() override {
        ProfileTransfer::SetUp();
        logPath = QDir(testsupport::testHome()).filePath(QStringLiteral("transfer-timer.log"));
        QFile::remove(logPath);
        // The path must be in the settings before OpenGlobalLogs is called, otherwise the log
        // would not be opened on this test's file.
        Krutils::WriteSetting("TimerLogFile", logPath.toUtf8(), "Main");
        SyncProfileBaseClass::OpenGlobalLogs();
    }
    void TearDown() override {
        SyncProfileBaseClass::CloseGlobalLogs();
        ProfileTransfer::TearDown();
    }
    // A file that cannot be opened reads as an empty string, so a missing log and an empty one
    // look the same to the tests.
    std::string log() const {
        QFile f(logPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    QString logPath;
};

TEST_F(TimerLog, ShowingWritesTwoLinesWithTheNextRun) {
    // The next run lies two days ahead, so showing does not move it and both log entries carry the
    // same date. With a due one, the second entry could differ from the first.
    show([](tSyncProfileBase& P) { P.NextRun = P.ScheduleStart = at(2026, 3, 12, 8, 0); },
         QStringLiteral("Docs"));
    const QString now = SyncProfileBaseClass::dateTimeText(Now);
    const QString next = SyncProfileBaseClass::dateTimeText(at(2026, 3, 12, 8, 0));
    EXPECT_EQ(
        log(),
        QStringLiteral("\r\n%1 Showing profile Docs, NextRun:%2\r\n\r\n%1 Shown profile Docs, NextRun:%2\r\n")
            .arg(now, next)
            .toStdString());
}

TEST_F(TimerLog, ServiceProgramOnlyLogsAndAlignsTheNextRun) {
    // Goes before the form it refers to. From here on pages points to nothing valid, so this test
    // must not use it or held().
    window.reset();
    main = std::make_unique<TFSyncMainCommon>();
    main->ServiceProgram = true;
    store(QStringLiteral("Docs"), [](tSyncProfileBase& P) {
        P.Scheduled = P.RepeatSchedule = true;
        P.RepeatDays = 1;
        P.ScheduleStart = at(2026, 3, 1, 22, 0);
        P.NextRun = at(2026, 3, 11, 9, 0);
    });
    auto p = load(QStringLiteral("Docs"));
    p->ShowInMainForm();
    // The stored 9:00 does not fit a daily schedule that starts at 22:00, so the run is moved to
    // 22:00 on the same day. The log entry checked next still has 9:00, because it is written
    // before the alignment, and the closing "Shown" entry is absent.
    EXPECT_NEAR(p->NextRun, at(2026, 3, 11, 22, 0), OneSecond / 10);
    EXPECT_EQ(log(), QStringLiteral("\r\n%1 Showing profile Docs, NextRun:%2\r\n")
                         .arg(SyncProfileBaseClass::dateTimeText(Now),
                              SyncProfileBaseClass::dateTimeText(at(2026, 3, 11, 9, 0)))
                         .toStdString());

    // A run without windows of the other program shows nothing.
    main->ServiceProgram = false;
    // Takes away the entry of the first half, so an empty log() afterwards means that the second
    // call wrote nothing.
    QFile::remove(logPath);
    auto q = load(QStringLiteral("Docs"));
    q->ShowInMainForm();
    // Reloaded from storage, the run is at 9:00 again, as the alignment above changed just the
    // object p. Without the service flag and without pages it also stays there.
    EXPECT_NEAR(q->NextRun, at(2026, 3, 11, 9, 0), OneSecond / 10);
    EXPECT_EQ(log(), "");
}

} // namespace
