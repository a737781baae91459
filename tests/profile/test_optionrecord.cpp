/*
 * Checks the fixed-column text record that a profile writes with BuildOptionRecord and reads back
 * with ParseOptionRecord. The tests build a record, compare single columns or alter them, parse
 * the result into a fresh profile and compare fields. Column numbers are 1-based in the two
 * slicing helpers and in the comments, but 0-based wherever a test writes into the byte array.
 * Building is not a read-only step: it also normalises the profile, so comparisons use the profile
 * as it stands after the build. The round trip relies on the field table from the test support
 * code, which gets and sets profile fields by name as text.
 */
#include "base/KrLocalizations.h"
#include "base/KrutilsSettings.h"
#include "profile/SyncMangling.h"
#include "profile/SyncProfileBaseClass.h"
#include "profile/SyncProfileBaseClassTime.h"
#include "tests/support/ProfileFields.h"

#include <gtest/gtest.h>

#include <QSet>
#include <cmath>

namespace {

// 1-based columns of a record.
QByteArray cols(const QByteArray& r, int from, int to) {
    // Both ends are inclusive, so columns 256 to 266 become mid(255, 11). A range that runs past
    // the end gives a shorter slice, which then fails the comparison instead of reading outside
    // the record.
    return r.mid(from - 1, to - from + 1);
}
unsigned col(const QByteArray& r, int c) {
    // The cast keeps bytes above 0x7F positive; with a signed char, a marker such as 0x8E would
    // compare as a negative number. The column must exist, because at() does not check the range
    // in release builds.
    return static_cast<unsigned char>(r.at(c - 1));
}

// Only the two paths are set, so every other column shows how a default field value is written.
QByteArray newRecord() {
    tSyncProfileBase p;
    p.LeftPath = QStringLiteral("/data/left");
    p.RightPath = QStringLiteral("/data/right");
    return p.BuildOptionRecord(true);
}

// Pins the stored layout byte by byte. A changed default or a shifted column shows up here even if
// writer and reader still agree with each other, which the round trip alone would not notice.
TEST(OptionRecord, NewProfileHasTheSpecifiedColumns) {
    const QByteArray r = newRecord();
    // The length has to be right before the column checks mean anything, so a mismatch ends the
    // test here.
    ASSERT_EQ(r.size(), 2046);
    EXPECT_FALSE(r.contains('\0'));
    EXPECT_EQ(cols(r, 1, 10), "/data/left");
    // A path field is 255 columns wide and filled with blanks: 10 characters of path leave 245
    // blanks, and the right path starts at column 256.
    EXPECT_EQ(cols(r, 11, 255), QByteArray(245, ' '));
    EXPECT_EQ(cols(r, 256, 266), "/data/right");
    struct Col {
        int from, to;
        QByteArray bytes;
    };
    // Each text must be exactly to - from + 1 bytes long, padding included. Numbers occur in both
    // alignments: "  365000" fills its 8 columns from the right, while "524288000" is followed by
    // 4 blanks to fill 13.
    const Col expected[] = {
        {985, 985, "\x8E"},
        {986, 986, "J"},
        {987, 987, "\xAC"},
        {988, 992, "    2"},
        {1033, 1045, "524288000    "},
        {1081, 1081, "!"},
        {1168, 1168, "5"},
        {1179, 1179, "\xB8"},
        {1180, 1182, "\x88\x24\x20"},
        {1259, 1259, "\xBB"},
        {1334, 1337, "JJJJ"},
        {1342, 1349, "  365000"},
        {1363, 1363, "C"},
        {1374, 1374, "E"},
        {1663, 1663, "\xFF"},
        {1664, 1664, "2"},
        {1699, 1701, "JJJ"},
        {1753, 1753, "J"},
        {1767, 1767, "N"},
        {1768, 1772, "  250"},
        {1773, 1785, "5242880      "},
        {1786, 1789, "   1"},
        {1858, 1858, "J"},
        {1083, 1084, "  "}, // drive kinds 0 become blanks
        {948, 964, QByteArray(17, ' ')},
        {1185, 1212, QByteArray(28, ' ')},
        {1993, 2017, QByteArray(25, ' ')},
    };
    // EXPECT rather than ASSERT lets one run report every column that differs, each with its
    // range.
    for (const Col& c : expected)
        EXPECT_EQ(cols(r, c.from, c.to), c.bytes) << "columns " << c.from << "-" << c.to;
}

// Every scalar field set to a value off its default, within its column.
const QList<QPair<QString, QString>>& nonDefaults() {
    // Built once and then shared by reference. Names with a dot reach into the connection and
    // protocol members. Several values sit on the edge of what a column can hold, for example 63
    // characters for EncryptionPassword or 4294967295 for a 32-bit serial, so raising them can
    // break the round trip.
    static const QList<QPair<QString, QString>> v = {
        {"LeftPath", "/srv/links"},
        {"RightPath", "ftp://host.example/backup"},
        {"IgnoreSmallTimeDifferences", "0"},
        {"IgnoreExactHourDifferences", "0"},
        {"IgnoreTimestamp", "1"},
        {"IgnoreSeconds", "1"},
        {"Scheduled", "1"},
        {"RepeatSchedule", "1"},
        {"NextRun", "45123.5"},
        {"ScheduleStart", "45100.25"},
        {"LastStart", "45120.75"},
        {"LastSuccess", "45119.125"},
        {"SettingsChanged", "45118.5"},
        {"RepeatDays", "3"},
        {"RepeatHours", "7"},
        {"RepeatMinutes", "13"},
        {"RepeatSeconds", "42"},
        {"RandomDelayMinutes", "99999"},
        {"HandleMissedJobs", "0"},
        {"RepeatMonthly", "1"},
        {"DatabaseSafe", "1"},
        {"WaitForFileAccess", "1"},
        {"TolerateDisconnections", "1"},
        {"WaitMinutes", "9999"},
        {"IncludeSubfolders", "1"},
        {"Unattended", "1"},
        {"RightToLeft", "1"},
        {"LeftToRight", "1"},
        {"SelectBaseFolderItems", "1"},
        {"DetectMoved", "1"},
        {"CreateEmptyFolders", "1"},
        {"ExactMirror", "1"},
        {"OverwriteReadOnly", "0"},
        {"OverwriteLarger", "0"},
        {"OverwriteNewer", "1"},
        {"MayDeleteFiles", "1"},
        {"RecycleOverwritten", "1"},
        {"RecycleDeleted", "1"},
        {"ProcessHiddenFiles", "1"},
        {"SearchHiddenFolders", "1"},
        {"RemoveEmptiedFolders", "0"},
        {"KeepMultipleVersions", "1"},
        {"UseWindowsCopyFunction", "1"},
        {"WarnReadOnly", "0"},
        {"WarnLarger", "0"},
        {"WarnNewer", "0"},
        {"WarnDeletions", "0"},
        {"WarnMoving", "0"},
        {"MaxVersions", "9999"},
        {"LeftDriveKind", "82"},
        {"RightDriveKind", "78"},
        {"WarnDeletingFilesLimit", "-131"},
        {"WarnDeletingFolder", "0"},
        {"WarnDeletingFolderPercent", "123"},
        {"UnattendedSpecialWarnings", "0"},
        {"RetryBuildingFileList", "1"},
        {"RetryRunningProfile", "1"},
        {"RetryUntilSuccess", "1"},
        {"RetryAfterSeconds", "600"},
        {"ObeySpeedLimit", "1"},
        {"SpeedLimit", "2.5"},
        {"FilterSizes", "1"},
        {"FilterDates", "1"},
        {"MinSize", "1024"},
        {"MaxSize", "9999999999999"},
        {"MinDate", "40000.5"},
        {"MaxDate", "46000.25"},
        {"UseVersionsFolder", "1"},
        {"VersionsInOlderSubfolder", "1"},
        {"VersionsOlderTree", "1"},
        {"VersionsFolder", "Ältere"},
        {"RightVolumeLabel", "BACKUP"},
        {"CacheRightFileList", "1"},
        {"SimplifiedScheduling", "1"},
        {"LegacyDigit1370", "7"},
        {"LegacyNumber1340", "99"},
        {"MoveFilesMode", "4"},
        {"LegacyFlag1359", "1"},
        {"RunUponShutdown", "1"},
        {"UseFavoritesFolder", "1"},
        {"LegacyFlag1362", "1"},
        {"RightFolderNaming", "3"},
        {"AttributeFilter", "1"},
        {"AttributeFilterNone", "1"},
        {"AttributeFilterHidden", "1"},
        {"AttributeFilterArchive", "1"},
        {"AttributeFilterSystem", "1"},
        {"AttributeFilterReadOnly", "1"},
        {"LegacyFlag1371", "1"},
        {"SmartTracking", "1"},
        {"CacheDestination", "1"},
        {"DoubleCheckCacheHoles", "1"},
        {"DatabaseNotOnLeft", "1"},
        {"DatabaseNotOnRight", "1"},
        {"DatabaseNotInProgramFolder", "1"},
        {"SmartTrackingCopy1", "1"},
        {"BothChangedMode", "3"},
        {"SmartTrackingCopy2", "1"},
        {"DeletionMode", "3"},
        {"MovedFileMode", "4"},
        {"DetectUnchangedLeft", "1"},
        {"DetectUnchangedRight", "1"},
        {"BothNewConflict", "1"},
        {"BothNewCheckArchiveAndTime", "0"},
        {"MaxBothNewPercent", "77"},
        {"RefreshCacheEvery", "100"},
        {"RefreshCountdown", "55"},
        {"LegacyFlag1665", "1"},
        {"LegacyFlag1666", "1"},
        {"LegacyFlag1667", "1"},
        {"LegacyFlag1377", "1"},
        {"LegacyText1378", "carried text"},
        {"LegacyFlag1633", "1"},
        {"LegacySecret1634", "geheim15zeichen"},
        {"LegacyFlag1654", "1"},
        {"LegacyNumber1655", "99999999"},
        {"Weekdays", "21"},
        {"ZipWithoutTimestamp", "1"},
        {"ReplaceZipPackages", "1"},
        {"UseZipPackages", "1"},
        {"ZipNameWithProfile", "1"},
        {"FilesPerPackage", "10000"},
        {"MaxSizeForPackage", "1000000"},
        {"MaxPackageSize", "4096"},
        {"MaxHourDifference", "9999"},
        {"MaxSecondsDifference", "99999"},
        {"LegacyFlag1701", "0"},
        {"ComputerName", "rechner-7"},
        {"SystemVolumeSerial", "4294967295"},
        {"LegacyFlag1735", "1"},
        {"RunOptionFlag1736", "1"},
        {"DatabasePlacement", "3"},
        {"DatabaseVolumeId", "3735928559"},
        {"StoreTimestampsInNameRight", "1"},
        {"CompressIndividually", "1"},
        {"EncryptionMethod", "2"},
        {"EncryptionPassword", QString(63, QLatin1Char('p'))},
        {"UnzipAll", "1"},
        {"ZipDirectlyToDestination", "1"},
        {"DecryptRightToLeft", "0"},
        {"MoveDeletedFiles", "1"},
        {"HasFolderMasks", "1"},
        {"FolderMasks", "src*"},
        {"NeedArchiveFlags", "1"},
        {"ClearArchiveFlags", "1"},
        {"ZipViaRemoteService", "1"},
        {"NewFolderEachDay", "1"},
        {"FlatRightSide", "1"},
        {"BinaryComparison", "1"},
        {"AttributeComparison", "1"},
        {"AdjustCase", "1"},
        {"AdjustFolderTimes", "1"},
        {"DontAddFiles", "1"},
        {"DontReplaceFiles", "1"},
        {"DontScanDestination", "1"},
        {"AlwaysCopy", "1"},
        {"VerifyResults", "1"},
        {"RestrictLeftToRight", "1"},
        {"RestrictRightToLeft", "1"},
        {"FolderMasksWholeTree", "1"},
        {"FolderMasksWithSubfolders", "1"},
        {"CopyBackupFiles", "1"},
        {"CheckDestinationWriteable", "1"},
        {"TimeFilterFolders", "1"},
        {"TimeInCreatedFolderNames", "0"},
        {"DontMirrorTimestamps", "1"},
        {"MaxDeletePercent", "100"},
        {"SecurityFlags", "127"},
        {"SecurityOptions", "63"},
        {"ShareFlags", "63"},
        {"CheckNetwork", "1"},
        {"PauseHours", "223"},
        {"PauseMinutes", "59"},
        {"AlwaysAppend", "1"},
        {"LargerMeansNewer", "1"},
        {"AutoResume", "1"},
        {"UseUtc", "1"},
        {"DoNotDemangle", "1"},
        {"UseTimeWindow", "1"},
        {"StopRunningProfiles", "1"},
        {"IgnoreTimeWindowOnWeekends", "1"},
        {"TimeWindowStart", "0.25"},
        {"TimeWindowEnd", "0.75"},
        {"NoEmail", "1"},
        {"NoLogFiles", "1"},
        {"EmailOnlyOnError", "1"},
        {"NoDriveMissingEmail", "1"},
        {"EmailRecipients", "a@example.org;b@example.org"},
        {"CheckExistenceDuringCopying", "1"},
        {"RetryOptionBit3", "1"},
        {"PartialUpdating", "1"},
        {"UseRemoteMd5Service", "1"},
        {"PartialFastMode", "1"},
        {"CopyOnlyCount", "11000000"},
        {"HtmlParseAll", "0"},
        {"HtmlParseLimit", "50000"},
        {"HtmlHeadRequests", "0"},
        {"HtmlPreciseData", "0"},
        {"HtmlAssumeLocalFilesExist", "0"},
        {"HtmlDownloadIndexPages", "0"},
        {"HtmlAvoidDynamic", "0"},
        {"HtmlPreferLocalCopy", "1"},
        {"HtmlAboveBaseFolder", "3"},
        {"HtmlOtherDomains", "2"},
        {"SplitResourceForks", "1"},
        {"FollowJunctionPoints", "1"},
        {"DatabaseOnLeft", "1"},
        {"DatabaseOnRight", "1"},
        {"RunAsOtherUser", "1"},
        {"RunAsUser", "backup"},
        {"VolumeShadowing", "3"},
        {"TargetDomain", "FIRMA"},
        // The right side's connection is active, so the left side's proxy
        // credentials are stored in the shared columns.
        {"LeftNetworkConnection.Reconnect", "1"},
        {"LeftNetworkConnection.Disconnect", "1"},
        {"RightNetworkConnection.Active", "1"},
        {"RightNetworkConnection.NetworkPath", "//nas/share"},
        {"RightNetworkConnection.UserName", "Jörg"},
        {"RightNetworkConnection.Password", "pa55wört"},
        {"RightNetworkConnection.Reconnect", "1"},
        {"RightNetworkConnection.Disconnect", "1"},
        {"LeftNetworkConnection.NetworkPath", "//nas/left"},
        {"LeftProtocol.Passive", "1"},
        {"LeftProtocol.ASCII", "1"},
        {"LeftProtocol.AbsolutePath", "1"},
        {"LeftProtocol.TimeStampMode", "4"},
        {"LeftProtocol.Protocol", "3"},
        {"LeftProtocol.ListCommand", "5"},
        {"LeftProtocol.AuthOptions", "16"},
        {"LeftProtocol.Options", "7"},
        {"LeftProtocol.Port", "2121"},
        {"LeftProtocol.ProxyType", "2"},
        {"LeftProtocol.ProxyPort", "8080"},
        {"LeftProtocol.ProxyHost", "proxy.example"},
        {"LeftProtocol.ProxyUser", "puser"},
        {"LeftProtocol.ProxyPassword", "ppass"},
        {"LeftProtocol.Security", "2"},
        {"LeftProtocol.SslVersion", "12"},
        {"LeftProtocol.AuthCommand", "4"},
        {"LeftProtocol.TimeZoneHours", "-24"},
        {"RightProtocol.Passive", "1"},
        {"RightProtocol.ASCII", "1"},
        {"RightProtocol.AbsolutePath", "1"},
        {"RightProtocol.TimeStampMode", "1"},
        {"RightProtocol.Protocol", "7"},
        {"RightProtocol.ListCommand", "15"},
        {"RightProtocol.AuthOptions", "1"},
        {"RightProtocol.Options", "2"},
        {"RightProtocol.Port", "990"},
        {"RightProtocol.ProxyType", "9"},
        {"RightProtocol.ProxyPort", "3128"},
        {"RightProtocol.ProxyHost", "rproxy"},
        {"RightProtocol.Security", "1"},
        {"RightProtocol.SslVersion", "3"},
        {"RightProtocol.AuthCommand", "2"},
        {"RightProtocol.TimeZoneHours", "24"},
        {"RightProtocol.ClientCertificate", "mein-zertifikat"},
        {"RightProtocol.CertificatePassword", "zertpass"},
    };
    return v;
}

// Sets the fields in list order. ASSERT needs a function returning void and leaves only this
// function, so after a failure the calling test goes on with the remaining values unset.
void apply(tSyncProfileBase& p, const QList<QPair<QString, QString>>& values) {
    for (const auto& [name, value] : values) {
        // A renamed or removed field gives null here; the check stops before the pointer is used
        // and prints the name. The second check catches a text that the field does not accept.
        const testsupport::ProfileField* f = testsupport::findProfileField(name);
        ASSERT_NE(f, nullptr) << name.toStdString();
        ASSERT_TRUE(f->set(p, value)) << name.toStdString();
    }
}

// Writes profile a, parses the record into b and compares the two through the field table. A field
// added to that table is compared automatically, at its default if the value list does not mention
// it, so it must either survive the record or be entered in the exception set.
TEST(OptionRecord, RoundTripGivesBackEveryField) {
    tSyncProfileBase a;
    apply(a, nonDefaults());
    // The right side is a URL without a proxy, so its connection stays.
    a.RightProtocol.ProxyType = 0;
    // The build may change a itself, so the loop below compares b with the normalised profile and
    // not with the raw values from the list.
    const QByteArray record = a.BuildOptionRecord(true);
    // The exact length matters to the reader too: ports and authentication bits are taken only
    // from records of 1857 to 2046 characters.
    ASSERT_EQ(record.size(), 2046);
    tSyncProfileBase b;
    ASSERT_TRUE(b.ParseOptionRecord(record));

    // Not in the record: companion values, fields that the parse derives.
    static const QSet<QString> notInRecord = {"ProfileName",
                                              "BaseFolderItems",
                                              "FileMasks",
                                              "ExcludeMasks",
                                              "LastResult",
                                              "DeletedFilesFolderLeft",
                                              "DeletedFilesFolderRight",
                                              "ExecuteBefore",
                                              "ExecuteAfter",
                                              "IntermediateRightPath",
                                              "FolderMasks",
                                              "RunAsUser",
                                              "RunAsDomain",
                                              "RunAsPassword",
                                              "Restrictions",
                                              "ReplaceLeft",
                                              "ReplaceRight",
                                              "PreviousStart",
                                              "MinDate",
                                              "MaxDate",
                                              "LeftNetworkConnection.UserName",
                                              "LeftNetworkConnection.Password",
                                              "RightProtocol.ProxyUser",
                                              "RightProtocol.ProxyPassword"};
    // D5 and T3 columns keep whole seconds.
    static const QSet<QString> times = {"NextRun", "ScheduleStart", "LastSuccess", "TimeWindowStart",
                                        "TimeWindowEnd"};
    for (const testsupport::ProfileField& f : testsupport::profileFields()) {
        if (notInRecord.contains(f.name)) continue;
        // Dates are counted in days, so 1.0 / 86400 allows a difference of one second, as much as
        // storing whole seconds can lose.
        if (times.contains(f.name)) {
            EXPECT_NEAR(f.get(a).toDouble(), f.get(b).toDouble(), 1.0 / 86400) << f.name.toStdString();
            continue;
        }
        // These values are compared as numbers because their text may differ in the last digits.
        // For the two dates, 1e-6 of a day is roughly 0.09 seconds.
        if (f.name == "LastStart" || f.name == "SettingsChanged" || f.name == "SpeedLimit") {
            EXPECT_NEAR(f.get(a).toDouble(), f.get(b).toDouble(), 1e-6) << f.name.toStdString();
            continue;
        }
        EXPECT_EQ(f.get(a), f.get(b)) << f.name.toStdString();
    }
    // PreviousStart has no column of its own and is filled from LastStart while parsing, which is
    // why the loop skips it.
    EXPECT_EQ(b.PreviousStart, b.LastStart);
    // No relative filter: the dates come back as stored.
    EXPECT_NEAR(b.MinDate, 40000.5, 1e-6);
    EXPECT_NEAR(b.MaxDate, 46000.25, 1e-6);

    // The listed exceptions.
    tSyncProfileBase c;
    c.LeftPath = "/x";
    c.RightPath = "/y";
    // The values from here on do not all survive the record. The port keeps its last five digits,
    // so 123456 comes back as 23456, and the encryption method keeps its last digit, so 13 comes
    // back as 3.
    c.LeftProtocol.Port = 123456;
    c.EncryptionMethod = 13;
    c.RefreshCacheEvery = 250;
    c.MaxDeletePercent = 101;
    c.FilesPerPackage = 10001;
    c.VersionsFolder = "Older   ";
    c.AgeLessThanDays = 12345678;
    c.AgeHours = -1.5;
    tSyncProfileBase d;
    ASSERT_TRUE(d.ParseOptionRecord(c.BuildOptionRecord(true)));
    EXPECT_EQ(d.LeftProtocol.Port, 23456);
    EXPECT_EQ(d.EncryptionMethod, 3);
    // Values past a limit are replaced: 250 becomes 100, 101 percent becomes 90 and 10001 files
    // become 250. The limits themselves, 100 percent and 10000 files, are in the value list above
    // and survive.
    EXPECT_EQ(d.RefreshCacheEvery, 100);
    EXPECT_EQ(d.MaxDeletePercent, 90);
    EXPECT_EQ(d.FilesPerPackage, 250);
    // Trailing blanks look the same as the padding of the column, so they are lost.
    EXPECT_EQ(d.VersionsFolder, "Older");
    // The default kind 0 is written as a blank and read back as the blank character, not as 0.
    EXPECT_EQ(d.LeftDriveKind, ' ');
    EXPECT_EQ(d.AgeLessThanDays, 12345678);
    EXPECT_EQ(d.AgeHours, -1.5);
}

// The build has side effects on the profile that callers have to expect: it undoes temporary
// switches, fills in a missing path, recomputes the date limits and may turn off a network
// connection.
TEST(OptionRecord, BuildChangesTheProfileAsSpecified) {
    tSyncProfileBase p;
    // Each temporary flag marks a setting that was changed for the moment only. Building reverses
    // the change, so ExactMirror goes back to false and LeftToRight to true, and then clears both
    // flags so that a second build does not reverse them again.
    p.TemporaryExactMirror = p.TemporaryLeftToRightOff = true;
    p.ExactMirror = true;
    p.LeftToRight = false;
    // A path of blanks alone counts as missing and is replaced by a fixed text, in the profile as
    // well as in the record.
    p.LeftPath = "   ";
    p.AgeHours = -2;
    // Taken before the build, since the build computes MinDate from the current time. The check
    // further down allows two seconds for the time that passes in between.
    const TDateTime before = SyncProfileBaseClass::nowLocal();
    const QByteArray r = p.BuildOptionRecord(true);
    EXPECT_FALSE(p.ExactMirror);
    EXPECT_TRUE(p.LeftToRight);
    EXPECT_FALSE(p.TemporaryExactMirror || p.TemporaryLeftToRightOff);
    EXPECT_EQ(p.LeftPath, "not specified");
    EXPECT_EQ(cols(r, 1, 13), "not specified");
    // The record holds the full range, the profile the recomputed limit.
    EXPECT_EQ(cols(r, 1668, 1682).trimmed(), "0.0000000");
    EXPECT_EQ(cols(r, 1683, 1697).trimmed(), "109574.0000000");
    // An age of -2 hours puts the limit at now minus 2.0 / 24 of a day. The record gets the range
    // 0 to 109574 instead, because a stored limit would be out of date by the next run.
    EXPECT_NEAR(p.MinDate, before - 2.0 / 24, 2.0 / 86400);
    EXPECT_EQ(p.MaxDate, 109574.0);
    // The age is stored in seconds, right-aligned in six columns: -2 * 3600 = -7200.
    EXPECT_EQ(cols(r, 1015, 1020), " -7200");

    // A remote side with a proxy gives up its network connection.
    tSyncProfileBase q;
    q.LeftPath = "ftp://host/x";
    // The proxy type is what triggers the change: with a remote path and a proxy set, the build
    // clears Active. The round trip test sets its right-hand ProxyType to 0 to avoid exactly this.
    q.LeftProtocol.ProxyType = 1;
    q.LeftNetworkConnection.Active = true;
    q.BuildOptionRecord(true);
    EXPECT_FALSE(q.LeftNetworkConnection.Active);
}

// Records of earlier lengths stay readable. The reader decides by length which columns exist and
// uses defaults for the others.
TEST(OptionRecord, ShortAndOldLengths) {
    tSyncProfileBase p;
    p.LeftPath = "keep";
    // One character below the minimum of 1067 makes the parse fail before it touches the profile:
    // the path is kept, and MaxVersions is still 0 instead of the 2 that a parse of blanks gives.
    EXPECT_FALSE(p.ParseOptionRecord(QByteArray(1066, ' ')));
    EXPECT_EQ(p.LeftPath, "keep");
    EXPECT_EQ(p.MaxVersions, 0);

    tSyncProfileBase b;
    // The shortest accepted record, all blanks. Blank or absent columns give the reader's
    // defaults, which can differ from those of a new profile: MaxVersions is 2 here but 0 in a new
    // object.
    ASSERT_TRUE(b.ParseOptionRecord(QByteArray(1067, ' ')));
    // Seven set bits, one for each day of the week.
    EXPECT_EQ(b.Weekdays, 0x7F);
    EXPECT_TRUE(b.CheckExistenceDuringCopying);
    EXPECT_TRUE(b.WarnReadOnly && b.WarnLarger && b.WarnNewer && b.WarnDeletions);
    EXPECT_EQ(b.MaxVersions, 2);
    EXPECT_EQ(b.RetryAfterSeconds, 30);
    EXPECT_EQ(b.MaxSize, 68719476736LL);
    EXPECT_EQ(b.MovedFileMode, 1);
    EXPECT_EQ(b.MaxDeletePercent, 90);
    EXPECT_TRUE(b.DecryptRightToLeft);
    EXPECT_EQ(b.MaxPackageSize, 5242880);
    EXPECT_EQ(b.MinDate, 2.0);
    EXPECT_EQ(b.MaxDate, 109574.0);
    EXPECT_EQ(b.BothChangedMode, 5);
    EXPECT_EQ(b.RightProtocol.ClientCertificate, "none");
    EXPECT_EQ(b.LeftProtocol.AuthOptions, 4);
    EXPECT_EQ(b.LeftProtocol.Port, 21);

    // A record that ends before column 1329 reads those folder switches as
    // off: a padding blank is no set of flags.
    tSyncProfileBase on;
    on.LeftPath = "/a";
    on.RightPath = "/b";
    on.FolderMasksWholeTree = on.FolderMasksWithSubfolders = on.FollowJunctionPoints = true;
    on.SplitResourceForks = on.FilterDates = on.TimeFilterFolders = true;
    const QByteArray withFlags = on.BuildOptionRecord(true);
    // The same record is parsed whole and cut to 1328, one column before the switches begin. The
    // full length must return all five as on and the cut one as off, so the flag below serves as
    // the expected value for each of them.
    for (const int length : {int(withFlags.size()), 1328}) {
        tSyncProfileBase t;
        ASSERT_TRUE(t.ParseOptionRecord(withFlags.left(length)));
        const bool full = length == withFlags.size();
        EXPECT_EQ(t.FolderMasksWholeTree, full) << length;
        EXPECT_EQ(t.FolderMasksWithSubfolders, full) << length;
        EXPECT_EQ(t.TimeFilterFolders, full) << length;
        EXPECT_EQ(t.FollowJunctionPoints, full) << length;
        EXPECT_EQ(t.SplitResourceForks, full) << length;
    }

    // Ports and authentication bits are read only from 1,857 characters on,
    // and not from 2,047.
    tSyncProfileBase src;
    src.LeftPath = "/a";
    src.RightPath = "/b";
    src.LeftProtocol.Port = 990;
    src.LeftProtocol.AuthOptions = 16;
    src.LeftProtocol.Passive = true;
    const QByteArray full = src.BuildOptionRecord(true);
    // Tests both edges of the accepted range from either side: 1856 and 2047 must give the
    // defaults 21 and 4, while 1857 and 2046 must give the stored 990 and 16.
    for (const auto& [length, port, auth] : {std::tuple{1856, 21, 4}, std::tuple{2047, 21, 4},
                                             std::tuple{1857, 990, 16}, std::tuple{2046, 990, 16}}) {
        QByteArray r = full.left(length);
        // left() returns the whole record when asked for more than it holds, so the length 2047
        // needs one added character. The shorter lengths skip this loop.
        while (r.size() < length)
            r += 'N';
        tSyncProfileBase t;
        ASSERT_TRUE(t.ParseOptionRecord(r));
        EXPECT_EQ(t.LeftProtocol.Port, port) << length;
        EXPECT_EQ(t.LeftProtocol.AuthOptions, auth) << length;
        // Passive is read under the same length rule as the port, so a port of 990 tells that it
        // must be set as well.
        EXPECT_EQ(t.LeftProtocol.Passive, port == 990) << length;
    }
}

// Starts from one valid record and overwrites single columns in copies of it, so each parse
// differs from the valid case only in the columns named.
TEST(OptionRecord, ColumnRulesOfTheReader) {
    tSyncProfileBase src;
    src.LeftPath = "C:";
    src.RightPath = "/b";
    src.RepeatDays = 401;
    src.RepeatSchedule = true;
    src.WarnDeletingFilesLimit = -10;
    src.MaxHourDifference = 7;
    QByteArray r = src.BuildOptionRecord(true);
    // The limit is stored as one byte with 132 added: -10 + 132 = 122, which is 'z'. The 0x8E of a
    // new record is 142 and stands for 10. With this offset, -131 to 123 fit into the byte values
    // 1 to 255.
    EXPECT_EQ(col(r, 985), unsigned('z'));
    tSyncProfileBase a;
    ASSERT_TRUE(a.ParseOptionRecord(r));
    // A bare drive gets a slash so that it means the root of the drive.
    EXPECT_EQ(a.LeftPath, "C:/");
    EXPECT_EQ(a.RepeatDays, 0);
    EXPECT_EQ(a.RepeatHours, 0);
    // 401 days is out of range. The reader does not cut it down but sets the days to 0 and turns
    // the repetition off.
    EXPECT_FALSE(a.RepeatSchedule);
    EXPECT_EQ(a.WarnDeletingFilesLimit, -10);

    // An older marker: a stored 0 means the check was off at 10.
    QByteArray old = r;
    // Index 1167 is column 1168, the marker, which is '5' in new records. The byte 0x84 is 132 and
    // so stands for 0. Under the older marker that 0 becomes the negated default, -10 for files
    // and -40 for the folder percentage, so that the check stays off but keeps a usable limit.
    old[1167] = '3';
    old[984] = char(0x84);
    old[986] = char(0x84);
    tSyncProfileBase b;
    ASSERT_TRUE(b.ParseOptionRecord(old));
    EXPECT_EQ(b.WarnDeletingFilesLimit, -10);
    EXPECT_EQ(b.WarnDeletingFolderPercent, -40);

    // Letters in number columns and a serial beyond 32 bits read as defaults.
    QByteArray bad = r;
    // Every replacement is as long as the text it covers, since a different length would shift all
    // later columns. Sixteen nines exceed the 32-bit maximum of 4294967295, so the serial reads as
    // 0.
    bad.replace(1718, 16, "9999999999999999");
    bad.replace(987, 5, "abcde");
    bad.replace(1112, 4, "x1y2");
    bad.replace(1767, 5, "zwolf");
    tSyncProfileBase c;
    ASSERT_TRUE(c.ParseOptionRecord(bad));
    EXPECT_EQ(c.SystemVolumeSerial, 0u);
    EXPECT_EQ(c.MaxSecondsDifference, 2);
    EXPECT_EQ(c.MaxVersions, 2);
    EXPECT_EQ(c.FilesPerPackage, 250);
    EXPECT_EQ(c.MaxHourDifference, 7); // read after the serial

    // Column 1330 blank: a record older than the moved-file mode.
    QByteArray older = r;
    // Without a stored mode the reader derives one from the two directions: left to right alone
    // gives 0, both directions together give 1.
    older[1329] = ' ';
    older[1068] = 'J'; // LeftToRight
    older[1067] = 'N'; // RightToLeft
    tSyncProfileBase d;
    ASSERT_TRUE(d.ParseOptionRecord(older));
    EXPECT_EQ(d.MovedFileMode, 0);
    older[1067] = 'J';
    // Parses into the same profile again, so this also shows that the earlier 0 is overwritten.
    ASSERT_TRUE(d.ParseOptionRecord(older));
    EXPECT_EQ(d.MovedFileMode, 1);
}

// Credentials in a path, a network connection, a proxy and the encryption password must not appear
// as plain text in a scrambled record, yet must come back from the parse.
TEST(OptionRecord, CredentialsAreScrambled) {
    tSyncProfileBase p;
    // The character 0xFF, not an at sign, separates the credentials from the host in a stored URL.
    p.LeftPath = QStringLiteral("ftp://user:secret") + QChar(0xFF) + QStringLiteral("host/dir");
    p.RightPath = "/b";
    p.RightNetworkConnection.Active = true;
    p.RightNetworkConnection.UserName = "netuser";
    p.RightNetworkConnection.Password = "netsecret";
    p.RightProtocol.ProxyUser = "proxyuser";
    p.EncryptionPassword = "passphrase";
    const QByteArray r = p.BuildOptionRecord(true);
    for (const char* secret : {"secret", "user:", "netsecret", "netuser", "passphrase", "proxyuser"})
        EXPECT_FALSE(r.contains(secret)) << secret;
    // The scheme stays readable and is followed by a mark that introduces the scrambled
    // credentials.
    EXPECT_TRUE(r.startsWith("ftp://{CRDB}"));
    // The network connection's credentials take the shared columns.
    EXPECT_EQ(KrLocalizations::UnscrambleFixed(cols(r, 560, 608), 48).trimmed(), "netuser");
    EXPECT_EQ(KrLocalizations::UnscrambleFixed(cols(r, 2018, 2042), 24).trimmed(), "netsecret");

    tSyncProfileBase q;
    ASSERT_TRUE(q.ParseOptionRecord(r));
    EXPECT_EQ(q.LeftPath, p.LeftPath);
    EXPECT_EQ(q.RightNetworkConnection.UserName, "netuser");
    EXPECT_EQ(q.RightNetworkConnection.Password, "netsecret");
    // The active connection took the shared columns, so the proxy user was never written and
    // cannot come back.
    EXPECT_TRUE(q.RightProtocol.ProxyUser.isEmpty());
    EXPECT_EQ(q.EncryptionPassword, "passphrase");

    // Without scrambling (comparisons in memory) the path stays as it is.
    tSyncProfileBase clear;
    clear.LeftPath = p.LeftPath;
    // Latin-1 keeps the 0xFF separator as the single byte found in the record; UTF-8 would turn it
    // into two bytes and the prefix would not match.
    EXPECT_TRUE(clear.BuildOptionRecord(false).startsWith(p.LeftPath.toLatin1()));
}

TEST(OptionRecord, ValuesTooLongForTheirColumns) {
    // Starts each case from a profile whose fields all fit, so the name returned can come only
    // from the one change. An empty string means that everything can be stored.
    const auto firstUnstorable = [](auto change) {
        tSyncProfileBase p;
        p.LeftPath = "/a";
        p.RightPath = "/b";
        change(p);
        return p.FirstUnstorableField();
    };
    EXPECT_EQ(firstUnstorable([](tSyncProfileBase&) {}), QString());
    // The slash counts as well: 1 + 255 = 256 characters are one too many for the 255 columns,
    // while 1 + 254 just fit. In the control character case below, 1 + 200 * 2 = 401 bytes are too
    // long although the path has only 201 characters.
    EXPECT_EQ(firstUnstorable([](tSyncProfileBase& p) { p.LeftPath = "/" + QString(255, 'a'); }), "LeftPath");
    EXPECT_EQ(firstUnstorable([](tSyncProfileBase& p) { p.LeftPath = "/" + QString(254, 'a'); }), QString());
    // Control characters take two bytes in the stored form.
    EXPECT_EQ(firstUnstorable([](tSyncProfileBase& p) { p.RightPath = "/" + QString(200, QChar(1)); }),
              "RightPath");
    // The limit is 63 characters, so 64 must be reported and 63 accepted.
    EXPECT_EQ(firstUnstorable([](tSyncProfileBase& p) { p.EncryptionPassword = QString(64, 'k'); }),
              "EncryptionPassword");
    EXPECT_EQ(firstUnstorable([](tSyncProfileBase& p) { p.EncryptionPassword = QString(63, 'k'); }),
              QString());
    EXPECT_EQ(firstUnstorable([](tSyncProfileBase& p) { p.TargetDomain = QString(33, 'd'); }),
              "TargetDomain");
    EXPECT_EQ(firstUnstorable([](tSyncProfileBase& p) { p.VersionsFolder = QString(25, QChar(0xE4)); }),
              "VersionsFolder");
    EXPECT_EQ(firstUnstorable([](tSyncProfileBase& p) { p.LeftProtocol.ProxyHost = QByteArray(36, 'h'); }),
              "LeftProtocol.ProxyHost");
}

// A marker below blank selects the layout in which the next run is given as date texts. All those
// columns are blank here, so the fallback date is used.
TEST(OptionRecord, OldestLayoutReadsNextRunFromDateTexts) {
    QByteArray r(1200, ' ');
    r[1167] = char(0x1F); // marker below blank
    r.replace(0, 5, "C:\\xy");
    tSyncProfileBase p;
    ASSERT_TRUE(p.ParseOptionRecord(r));
    EXPECT_EQ(p.LeftPath, "C:\\xy");
    // No readable date: the day after today at midnight.
    EXPECT_EQ(p.NextRun, std::floor(SyncProfileBaseClass::nowLocal()) + 1);
}

} // namespace
