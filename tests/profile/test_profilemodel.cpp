/*
 * Checks what a synchronisation profile works out from its own fields: the date window, security
 * and share switches, folder selection, name masks and display texts, along with the helpers for
 * credentials in URLs. The tests set public fields directly and then ask the profile, often
 * through a table of cases. Two queries need a preparing call first: BuildBaseFolderLists turns
 * the item text into the lists that FolderSelectionState reads, and PrepareMasks turns the mask
 * texts into the form that MatchesFileMasks uses. After a change to those texts the preparing call
 * has to be repeated.
 */
#include "base/Exceptions.h"
#include "kit/FolderSelection.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"

#include <gtest/gtest.h>

using namespace SyncProfileBaseClass;

namespace {

TEST(ProfileModel, NewProfileHasTheDefaults) {
    tSyncProfileBase p("Täglich");
    EXPECT_EQ(p.ProfileName, QStringLiteral("Täglich"));
    EXPECT_EQ(p.AgeLessThanDays, 365000);
    EXPECT_EQ(p.Weekdays, 0x7F);
    EXPECT_EQ(p.BothChangedMode, 5);
    EXPECT_EQ(p.MovedFileMode, 2);
    EXPECT_EQ(p.ResourceForkPrefix, "._");
    EXPECT_EQ(p.MaxPackageSize, 524288000);
    EXPECT_EQ(p.MaxSizeForPackage, 5242880);
    EXPECT_EQ(p.WarnDeletingFilesLimit, 10);
    EXPECT_EQ(p.WarnDeletingFolderPercent, 40);
    EXPECT_EQ(p.MaxDeletePercent, 90);
    EXPECT_EQ(p.FilesPerPackage, 250);
    EXPECT_EQ(p.VolumeShadowing, 1);
    EXPECT_EQ(p.RightFolderNaming, 2);
    EXPECT_EQ(p.HtmlParseLimit, 1000);
    EXPECT_TRUE(p.HtmlParseAll && p.HtmlAvoidDynamic && !p.HtmlPreferLocalCopy);
    // Names starting with "." hold ordinary user data on this platform.
    EXPECT_TRUE(p.ProcessHiddenFiles && p.SearchHiddenFolders);
    EXPECT_TRUE(p.SelectionListA && p.SelectionListB && p.SelectionListA->isEmpty());
    p.FreeAll();
    // The second call finds the lists already freed and has to cope with that.
    p.FreeAll();
    EXPECT_FALSE(p.SelectionListA);
}

TEST(ProfileModel, RelativeDateFilter) {
    tSyncProfileBase p;
    p.MinDate = 1;
    p.MaxDate = 2;
    // At the default ages the filter leaves a date range set by hand as it is.
    p.ApplyRelativeDateFilter();
    EXPECT_EQ(p.MinDate, 1);
    EXPECT_EQ(p.MaxDate, 2);

    const TDateTime now = 45000.5;
    // Ages count back from now, and the hours are added to the days. Negative hours mean "younger
    // than": they move the lower limit and leave the upper one at FarFutureDate. Positive hours
    // mean "older than" and move the upper limit. With 10 days and -6 hours the lower limit is
    // 45000.5 - 10 - 0.25 = 44990.25.
    struct Case {
        int lessThan, over;
        double hours, minDate, maxDate;
    } cases[] = {
        {365000, 0, -2, now - 2.0 / 24, FarFutureDate},
        {365000, 0, 3, 0, now - 3.0 / 24},
        {10, 0, 0, now - 10, now},
        {365000, 5, 0, 0, now - 5},
        {10, 0, -6, now - 10 - 0.25, FarFutureDate},
        {365000, 5, 6, 0, now - 5 - 0.25},
        {50000, 0, 0, 0, now}, // before day 0: open
    };
    for (const Case& c : cases) {
        tSyncProfileBase q;
        q.AgeLessThanDays = c.lessThan;
        q.AgeOverDays = c.over;
        q.AgeHours = c.hours;
        q.ApplyRelativeDateFilterAt(now);
        EXPECT_DOUBLE_EQ(q.MinDate, c.minDate) << c.lessThan << " " << c.over << " " << c.hours;
        EXPECT_DOUBLE_EQ(q.MaxDate, c.maxDate) << c.lessThan << " " << c.over << " " << c.hours;
    }
    tSyncProfileBase r;
    r.AgeHours = -2;
    const TDateTime before = nowLocal();
    r.ApplyRelativeDateFilter();
    // The tolerance of one second (1/86400 day) covers the time between the two readings of the
    // clock.
    EXPECT_NEAR(r.MinDate, before - 2.0 / 24, 1.0 / 86400);
}

TEST(ProfileModel, SecurityAndShareQueries) {
    tSyncProfileBase p;
    // The number sits in bits 2 to 4: 0x1C >> 2 = 7.
    p.SecurityOptions = 0x1C;
    EXPECT_EQ(p.MaxDenyEntries(), 7);
    p.SecurityFlags = 0x3F;
    // Comparing needs exactly one direction, so the flags stay fully set while only the directions
    // vary.
    p.LeftToRight = p.RightToLeft = true;
    EXPECT_TRUE(p.CopiesSecurity());
    EXPECT_FALSE(p.ComparesSecurity()); // both directions
    p.LeftToRight = p.RightToLeft = false;
    EXPECT_FALSE(p.ComparesSecurity()); // none
    p.LeftToRight = true;
    EXPECT_TRUE(p.ComparesSecurity());
    EXPECT_TRUE(p.CompareAndCopyOwner() && p.CompareAndCopyGroup() && p.CompareAndCopyPermissions());
    p.SecurityFlags = 0x10;
    EXPECT_TRUE(p.CopiesPermissions());
    EXPECT_FALSE(p.CopiesOwner() || p.CopiesGroup() || p.ComparesSecurity());
    p.SecurityOptions = 3;
    EXPECT_TRUE(p.FullSecurityProcessing() && p.TranslatesSids());
    // 0x3C and 0x3E differ only in bit 1, which acts as the main switch: without it the bit for
    // updating paths has no effect.
    p.ShareFlags = 0x3C;
    EXPECT_FALSE(p.ProcessesShares() || p.SharesUpdatePaths());
    p.ShareFlags = 0x3E;
    EXPECT_TRUE(p.SharesUpdatePaths() && p.SharesUpdatePermissions() && p.SharesSelectedFoldersOnly() &&
                p.SharesTranslatePaths());
}

TEST(ProfileModel, WarningsAndModes) {
    tSyncProfileBase p;
    EXPECT_FALSE(p.SpecialWarningsLevel());
    p.SmartTracking = true;
    p.DeletionMode = 2;
    EXPECT_TRUE(p.SpecialWarningsLevel());
    p.ExactMirror = true;
    p.MayDeleteFiles = true;
    EXPECT_FALSE(p.IsRiskyExactMirror(false));
    EXPECT_TRUE(p.IsRiskyExactMirror(true));
    p.MoveDeletedFiles = true;
    EXPECT_FALSE(p.IsRiskyExactMirror(true));
    for (auto [in, out] : {std::pair{2, 1}, {4, 3}, {3, 0}, {1, 0}}) {
        int m = in;
        tSyncProfileBase::MapMoveMode(m);
        EXPECT_EQ(m, out) << in;
    }
    // This is -1.5 seconds, which becomes -2 and is not cut to -1. The 1e9 hours below are 3.6e12
    // seconds, too many for a 32-bit integer, and must throw instead of wrapping.
    p.AgeHours = -1.5 / 3600;
    EXPECT_EQ(p.AgeHoursAsSeconds(), -2);
    p.AgeHours = 1e9;
    EXPECT_THROW(p.AgeHoursAsSeconds(), ERangeError);
}

// Makes the lists hold paths relative to the base, "/A" for /data/A; the plain profile q in the
// test below keeps "/data/A".
class RelativeProfile : public tSyncProfileBase {
public:
    bool MatchSelectionRelativeToBase() override { return true; }
};

TEST(ProfileSelection, ListsAndTests) {
    RelativeProfile p;
    p.LeftPathExpanded = "/data";
    p.RightPathExpanded = "/backup";
    // Backslashes separate folders here, because "/" divides the left items from the right ones. A
    // "*" at the end includes subfolders, a "?" marks an obsolete-files folder with its file names
    // in angle brackets, and quotes enclose an item with a blank. So \data\A* becomes "/A" with
    // subfolders, and \backup\C is the only right item.
    p.BaseFolderItems =
        QStringLiteral("\\data\\A*,\\data\\B?<x.txt|y.txt>,\"\\data\\x y\\deep\"/\\backup\\C");
    p.BuildBaseFolderLists(true);
    ASSERT_EQ(*p.SelectionListA, QStringList({"/A", "/B", "/x y/deep"}));
    ASSERT_EQ(*p.SelectionListB, QStringList({"/C"}));
    EXPECT_EQ(p.SelectionSubfoldersA, std::vector<bool>({true, false, false}));
    EXPECT_EQ(p.SelectionObsoleteA, std::vector<bool>({false, true, false}));
    // The lists run in parallel, so index 1 is "/B". Bars on both sides of each name let a whole
    // name be searched for without hitting part of a longer one.
    EXPECT_EQ(p.SelectionFilesA.at(1), "|x.txt|y.txt|");

    // State 0 is not selected, 1 is selected, and 2 is a listed file of an obsolete-files folder.
    // With withName the name counts as part of the folder path, so "/data" and "A" ask about
    // /data/A itself; without it the name is a file inside the folder.
    struct Case {
        const char *folder, *name;
        bool withName;
        int state;
    } cases[] = {
        {"/data", "A", true, 1},             // the item itself
        {"/data", "x y", true, 1},           // on the way to a selected item
        {"/data/A/sub/deep", "f", false, 1}, // any depth below an item with subfolders
        {"/data/B", "x.txt", false, 2},      // listed file of the obsolete-files folder
        {"/data/B", "z.txt", false, 0},      // file not in the list
        {"/data/B", "X.TXT", false, 0},      // local names compare exactly
        {"/data/B/sub", "x.txt", false, 0},  // no subfolders
        {"/data", "other", true, 0},
        {"/data/x y/deep", "f.txt", false, 1}, // directly in an item without subfolders
        {"/data/x y/deep/sub", "f", false, 0},
        {"/backup/C", "f", false, 1}, // the right part
        {"/data", "", true, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.FolderSelectionState(c.folder, c.name, c.withName, false), c.state)
            << c.folder << " " << c.name;

    // The obsolete-files folder /data/B is left out of the text, and the subfolder flag picks
    // between the two wordings.
    const QString text = p.DescribeSelection("/data", *p.SelectionListA, p.SelectionSubfoldersA,
                                             p.SelectionObsoleteA, p.SelectionFilesA);
    EXPECT_EQ(text, QStringLiteral("/data/A (alle Dateien und Ordner)\r\n/data/x y/deep (alle Dateien)\r\n"));

    // Absolute items and the paths of the pass.
    tSyncProfileBase q;
    // PassLeftPath lets a path relative to the pass be found too: "/A/s" is taken as /data/A/s.
    q.LeftPathExpanded = q.PassLeftPath = "/data";
    q.BaseFolderItems = QStringLiteral("\\data\\A*/");
    q.SelectBaseFolderItems = true;
    q.BuildBaseFolderLists(true);
    EXPECT_EQ(*q.SelectionListA, QStringList({"/data/A"}));
    EXPECT_EQ(q.FolderSelectionState("/data/A/s", "f", false, false), 1);
    EXPECT_EQ(q.FolderSelectionState("/A/s", "f", false, false), 1); // relative to the pass
    EXPECT_TRUE(q.IsPathWithinProfile("/data/A/s/f.txt"));
    EXPECT_FALSE(q.IsPathWithinProfile("/data/B/f.txt"));
    EXPECT_FALSE(q.IsPathWithinProfile("/elsewhere/A/f.txt"));
}

TEST(ProfileSelection, LineFormKeepsEveryName) {
    // The names contain characters that have a meaning in the item list, such as the backslash,
    // "*", "?" and angle brackets, so they must be escaped to survive the round trip.
    for (const QString& path :
         {QStringLiteral("/a/b"), QStringLiteral("/x\\y/100%/*?<>|"), QStringLiteral("/ä b")}) {
        const QString line = FolderSelection::PathToLineForm(path);
        EXPECT_FALSE(line.contains(QLatin1Char('/')));
        EXPECT_EQ(FolderSelection::LineFormToPath(line), path);
    }
}

TEST(ProfileMasks, FileFolderAndExcludeMasks) {
    tSyncProfileBase p;
    p.LeftPathExpanded = "/data/left";
    p.FileMasks = "*.txt; *.doc\r\n/data/left/sub/*.csv";
    p.ExcludeMasks = "~*";
    p.FolderMasks = "src*";
    p.PrepareMasks();
    EXPECT_EQ(p.PreparedFileMasks, "*.txt;*.doc;/sub/*.csv;");
    // A mask without a slash is tested against the name, one with a slash against the path, so
    // x.csv matches in /sub but not in /other. Case is ignored here, unlike in the folder
    // selection. An exclude mask beats a file mask and is reported separately from a plain
    // mismatch.
    struct Case {
        const char *name, *path;
        bool folder, result, excluded;
    } cases[] = {
        {"a.txt", "/a.txt", false, true, false},     {"~a.txt", "/~a.txt", false, false, true},
        {"a.pdf", "/a.pdf", false, false, false},    {"B.DOC", "/B.DOC", false, true, false},
        {"x.csv", "/sub/x.csv", false, true, false}, {"x.csv", "/other/x.csv", false, false, false},
        {"src1", "/src1", true, true, false},        {"lib", "/lib", true, false, false},
        {"~src", "/~src", true, false, true},        {"lib", "/lib", true, false, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so the test fails if the call does not set
        // it.
        bool excluded = !c.excluded;
        EXPECT_EQ(p.MatchesFileMasks(c.name, c.path, &excluded, c.folder), c.result) << c.name;
        EXPECT_EQ(excluded, c.excluded) << c.name;
    }
    // Restrictions; without folder masks every folder matches.
    p.Restrictions = "*.log";
    p.FolderMasks.clear();
    // The new texts take effect only once they are prepared again.
    p.PrepareMasks();
    EXPECT_TRUE(p.MatchesFileMasks("a.log", "/a.log", nullptr, false, true));
    EXPECT_FALSE(p.MatchesFileMasks("a.txt", "/a.txt", nullptr, false, true));
    bool excluded = false;
    // The last argument turns on Restrictions, but the exclude mask still applies and is still
    // reported.
    EXPECT_FALSE(p.MatchesFileMasks("~a.txt", "/~a.txt", &excluded, false, true));
    EXPECT_TRUE(excluded);
    EXPECT_TRUE(p.MatchesFileMasks("any", "/any", nullptr, true));
}

TEST(ProfileUrls, Credentials) {
    const QChar sep(0xFF);
    QByteArray cred = "unchanged";
    QString path;
    // A local path leaves cred untouched, while a URL without credentials, further down, empties
    // it.
    SplitUrlCredentials("/local/p@th", cred, path);
    EXPECT_EQ(path, "/local/p@th");
    EXPECT_EQ(cred, "unchanged");
    // The separator character ends the credentials, so the password may contain "@"; a cut at the
    // first "@" would give only "us:p".
    SplitUrlCredentials(QStringLiteral("ftp://us:p@ss") + sep + "host/x", cred, path);
    EXPECT_EQ(cred, "us:p@ss");
    EXPECT_EQ(path, "ftp://host/x");
    SplitUrlCredentials("ftp://us:pw@host/x", cred, path);
    EXPECT_EQ(cred, "us:pw");
    EXPECT_EQ(path, "ftp://host/x");
    // An "@" in a folder name is no credential separator.
    SplitUrlCredentials("ftp://host/dir@x", cred, path);
    EXPECT_EQ(cred, "");
    EXPECT_EQ(path, "ftp://host/dir@x");
    EXPECT_EQ(WrapUrlCredentials("ftp://host/dir@x", true), "ftp://host/dir@x");

    EXPECT_EQ(JoinUrlCredentials("ftp://host/x", "u:p"), QStringLiteral("ftp://u:p") + sep + "host/x");
    EXPECT_EQ(JoinUrlCredentials("/local", "u:p"), "/local");
    EXPECT_EQ(StripUrlCredentials(QStringLiteral("ftp://u:p") + sep + "h/x"), "ftp://h/x");
    EXPECT_EQ(BuildRemoteUrl("ftp://host/dir", "u", "p"), QStringLiteral("ftp://u:p") + sep + "host/dir");

    const QString url = QStringLiteral("ftp://user:secret") + sep + "host/dir";
    const QString wrapped = WrapUrlCredentials(url, true);
    EXPECT_TRUE(wrapped.startsWith("ftp://{CRDB}"));
    EXPECT_FALSE(wrapped.contains("secret"));
    EXPECT_EQ(UnwrapUrlCredentials(wrapped), url);
    EXPECT_EQ(WrapUrlCredentials(url, false), url);
    EXPECT_EQ(WrapUrlCredentials("ftp://host/dir", true), "ftp://host/dir");
    // Text after the marker that cannot be unwrapped comes back unchanged.
    EXPECT_EQ(UnwrapUrlCredentials("ftp://{CRDB}abc" + QString(sep) + "host"),
              "ftp://{CRDB}abc" + QString(sep) + "host");
}

TEST(ProfileTexts, ArrowsStartsAndListing) {
    tSyncProfileBase p;
    EXPECT_EQ(p.DirectionArrow(), " & ");
    p.LeftToRight = true;
    EXPECT_EQ(p.DirectionArrow(), "-->");
    p.RightToLeft = true;
    EXPECT_EQ(p.DirectionArrow(), "<->");
    EXPECT_EQ(p.LastStartText(), "Letzter Start: nie");
    p.LastStart = 45000.5;
    // This text means that the run is still going, so no result is added in brackets; any finished
    // result such as "0 kopiert" is.
    p.LastResult = "läuft";
    EXPECT_TRUE(p.LastStartText().startsWith("Letzter Start: "));
    EXPECT_FALSE(p.LastStartText().contains("("));
    p.LastResult = "0 kopiert";
    EXPECT_TRUE(p.LastStartText().endsWith(" (0 kopiert)"));
    EXPECT_TRUE(p.LastSuccessText().isEmpty());
    p.LastSuccess = 44990.0;
    EXPECT_TRUE(p.LastSuccessText().startsWith("Letzter Erfolg: "));

    p.ProfileName = "Job";
    // The description must show neither the user name nor the password.
    p.LeftPath = p.LeftPathExpanded = QStringLiteral("ftp://u:pw") + QChar(0xFF) + "host/x";
    p.RightPathExpanded = "/backup";
    const QString text = p.DescribeProfile(false, false);
    EXPECT_EQ(text, "Name: Job\r\nL <> R\r\nLINKE SEITE: ftp://host/x\r\nRECHTE SEITE: /backup");

    // FtpListCommand sets recursive to fit the command it returns, so it starts out true here to
    // show that "LS -al" clears it.
    bool recursive = true;
    tSyncProfileBase run;
    EXPECT_EQ(FtpListCommand(4, &run, recursive), "LS -al");
    EXPECT_FALSE(recursive);
    EXPECT_EQ(FtpListCommand(2, nullptr, recursive), "LIST -alR");
    EXPECT_TRUE(recursive);
    EXPECT_EQ(FtpListCommand(5, nullptr, recursive), "LIST");
    run.CustomListCommand = "nlst -r";
    EXPECT_EQ(FtpListCommand(5, &run, recursive), "nlst -r");
    EXPECT_TRUE(recursive);
    // An unknown number falls back to plain LIST, even though the profile has a custom command.
    EXPECT_EQ(FtpListCommand(9, &run, recursive), "LIST");
}

} // namespace
