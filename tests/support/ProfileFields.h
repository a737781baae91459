/*
 * Maps each listed profile setting to a name and two closures, one that reads it as text and one
 * that sets it from text. A pointer to member goes into field(), which picks the text and parse
 * overloads for the member's type; profileFields() collects the results in a table built on first
 * use, and findProfileField() searches that table. The closures hold member pointers and no
 * profile, so one table serves any number of profiles. Each text overload has a parse overload
 * that reads its output back, and the two must change together.
 */
#pragma once
// The settings of a profile by name, as text: for the round-trip tests and
// the "profile" subcommand of tmxprobe. Booleans are 0/1, characters their
// code, texts as they are (8-bit texts as UTF-8), doubles with 17 digits.
#include "profile/SyncProfileBaseClass.h"

#include <QString>
#include <functional>
#include <vector>

namespace testsupport {

// get and set take the profile as an argument, so an entry can be kept and used with a different
// profile each time. set returns false when the text does not fit the type, and the setting then
// keeps its former value.
struct ProfileField {
    QString name;
    std::function<QString(const tSyncProfileBase&)> get;
    std::function<bool(tSyncProfileBase&, const QString&)> set;
};

namespace detail {
inline QString text(bool v) {
    return v ? QStringLiteral("1") : QStringLiteral("0");
}
// The step through unsigned char keeps the code within 0 to 255 where char is signed: 'A' gives
// "65" and the byte 0xE9 gives "233", not "-23".
inline QString text(char v) {
    return QString::number(int(static_cast<unsigned char>(v)));
}
inline QString text(std::uint8_t v) {
    return QString::number(v);
}
inline QString text(std::int32_t v) {
    return QString::number(v);
}
inline QString text(std::uint32_t v) {
    return QString::number(v);
}
inline QString text(std::int64_t v) {
    return QString::number(qlonglong(v));
}
// Seventeen significant digits are enough to tell any two finite doubles apart, so 0.1 is written
// as 0.10000000000000001 and parses back to the same value.
inline QString text(double v) {
    return QString::number(v, 'g', 17);
}
inline QString text(const QString& v) {
    return v;
}
// Decoded as UTF-8 because parse encodes with toUtf8; another codec on one side would change
// non-ASCII text in a round trip.
inline QString text(const QByteArray& v) {
    return QString::fromUtf8(v);
}

// Accepts 1, 0, and true or false in any letter case. Anything else, such as "yes", "2" or an
// empty text, returns false and leaves v untouched.
inline bool parse(const QString& s, bool& v) {
    if (s == QLatin1String("1") || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        v = true;
    else if (s == QLatin1String("0") || s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        v = false;
    else
        return false;
    return true;
}
// Shared by the integer overloads below. toLongLong reads decimal digits and fails on "12x" or an
// empty text, in which case v keeps its value. Going through 64 bits leaves room for the whole
// range of uint32_t: 4294967295 is read, where a 32-bit int could not hold it.
template <typename T> bool parseInt(const QString& s, T& v) {
    bool ok = false;
    const qlonglong n = s.toLongLong(&ok);
    if (ok) v = T(n);
    return ok;
}
// Reads the character's code, not the character: "65" sets 'A', while "A" is refused. A code above
// 127, such as 233, turns back into the byte that text(char) started from.
inline bool parse(const QString& s, char& v) {
    return parseInt(s, v);
}
inline bool parse(const QString& s, std::uint8_t& v) {
    return parseInt(s, v);
}
inline bool parse(const QString& s, std::int32_t& v) {
    return parseInt(s, v);
}
inline bool parse(const QString& s, std::uint32_t& v) {
    return parseInt(s, v);
}
inline bool parse(const QString& s, std::int64_t& v) {
    return parseInt(s, v);
}
inline bool parse(const QString& s, double& v) {
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (ok) v = d;
    return ok;
}
// Cannot fail: any text is a valid value, and an empty one clears the setting.
inline bool parse(const QString& s, QString& v) {
    v = s;
    return true;
}
inline bool parse(const QString& s, QByteArray& v) {
    v = s.toUtf8();
    return true;
}

// T decides which overloads of text and parse are used. parse takes its target by non-const
// reference, so it needs an overload for exactly that type, and a member of another type does not
// compile. New overloads must stand above this template, because those for built-in types are
// looked up only where the template is defined. The closures copy m and stay valid after the call.
template <typename T> ProfileField field(const char* name, T tSyncProfileBase::*m) {
    return {QString::fromLatin1(name), [m](const tSyncProfileBase& p) { return text(p.*m); },
            [m](tSyncProfileBase& p, const QString& s) { return parse(s, p.*m); }};
}
// For a setting inside a record of the profile: rec selects the record and m the member within it.
// R is deduced from both pointers and has to come out the same, so m must be declared in the
// record's own type, not inherited from a base of it.
template <typename R, typename T> ProfileField field(const char* name, R tSyncProfileBase::*rec, T R::*m) {
    return {QString::fromLatin1(name), [rec, m](const tSyncProfileBase& p) { return text((p.*rec).*m); },
            [rec, m](tSyncProfileBase& p, const QString& s) { return parse(s, (p.*rec).*m); }};
}
} // namespace detail

// Every stored setting: the record's fields, then the companion values.
inline const std::vector<ProfileField>& profileFields() {
    using P = tSyncProfileBase;
    using detail::field;
    // The lambda runs once, at the first call, and the language makes that initialisation
    // thread-safe. TMX_F builds the name from the member's own spelling: TMX_F(LeftPath) becomes
    // field("LeftPath", &P::LeftPath). The two cannot drift apart, but renaming a member also
    // renames the setting for whoever looks it up by text.
    static const std::vector<ProfileField> fields = [] {
        std::vector<ProfileField> f = {
#define TMX_F(name) field(#name, &P::name)
            TMX_F(ProfileName),
            TMX_F(LeftPath),
            TMX_F(RightPath),
            TMX_F(IgnoreSmallTimeDifferences),
            TMX_F(IgnoreExactHourDifferences),
            TMX_F(IgnoreTimestamp),
            TMX_F(IgnoreSeconds),
            TMX_F(Scheduled),
            TMX_F(RepeatSchedule),
            TMX_F(NextRun),
            TMX_F(ScheduleStart),
            TMX_F(PreviousStart),
            TMX_F(LastStart),
            TMX_F(LastSuccess),
            TMX_F(SettingsChanged),
            TMX_F(RepeatDays),
            TMX_F(RepeatHours),
            TMX_F(RepeatMinutes),
            TMX_F(RepeatSeconds),
            TMX_F(RandomDelayMinutes),
            TMX_F(HandleMissedJobs),
            TMX_F(RepeatMonthly),
            TMX_F(DatabaseSafe),
            TMX_F(WaitForFileAccess),
            TMX_F(TolerateDisconnections),
            TMX_F(WaitMinutes),
            TMX_F(IncludeSubfolders),
            TMX_F(Unattended),
            TMX_F(RightToLeft),
            TMX_F(LeftToRight),
            TMX_F(SelectBaseFolderItems),
            TMX_F(DetectMoved),
            TMX_F(CreateEmptyFolders),
            TMX_F(ExactMirror),
            TMX_F(OverwriteReadOnly),
            TMX_F(OverwriteLarger),
            TMX_F(OverwriteNewer),
            TMX_F(MayDeleteFiles),
            TMX_F(RecycleOverwritten),
            TMX_F(RecycleDeleted),
            TMX_F(ProcessHiddenFiles),
            TMX_F(SearchHiddenFolders),
            TMX_F(RemoveEmptiedFolders),
            TMX_F(KeepMultipleVersions),
            TMX_F(UseWindowsCopyFunction),
            TMX_F(WarnReadOnly),
            TMX_F(WarnLarger),
            TMX_F(WarnNewer),
            TMX_F(WarnDeletions),
            TMX_F(WarnMoving),
            TMX_F(MaxVersions),
            TMX_F(LeftDriveKind),
            TMX_F(RightDriveKind),
            TMX_F(WarnDeletingFilesLimit),
            TMX_F(WarnDeletingFolder),
            TMX_F(WarnDeletingFolderPercent),
            TMX_F(UnattendedSpecialWarnings),
            TMX_F(RetryBuildingFileList),
            TMX_F(RetryRunningProfile),
            TMX_F(RetryUntilSuccess),
            TMX_F(RetryAfterSeconds),
            TMX_F(ObeySpeedLimit),
            TMX_F(SpeedLimit),
            TMX_F(FilterSizes),
            TMX_F(FilterDates),
            TMX_F(MinSize),
            TMX_F(MaxSize),
            TMX_F(MinDate),
            TMX_F(MaxDate),
            TMX_F(UseVersionsFolder),
            TMX_F(VersionsInOlderSubfolder),
            TMX_F(VersionsOlderTree),
            TMX_F(VersionsFolder),
            TMX_F(RightVolumeLabel),
            TMX_F(CacheRightFileList),
            TMX_F(SimplifiedScheduling),
            TMX_F(LegacyDigit1370),
            TMX_F(LegacyNumber1340),
            TMX_F(AgeLessThanDays),
            TMX_F(AgeOverDays),
            TMX_F(AgeHours),
            TMX_F(MoveFilesMode),
            TMX_F(LegacyFlag1359),
            TMX_F(RunUponShutdown),
            TMX_F(UseFavoritesFolder),
            TMX_F(LegacyFlag1362),
            TMX_F(RightFolderNaming),
            TMX_F(AttributeFilter),
            TMX_F(AttributeFilterNone),
            TMX_F(AttributeFilterHidden),
            TMX_F(AttributeFilterArchive),
            TMX_F(AttributeFilterSystem),
            TMX_F(AttributeFilterReadOnly),
            TMX_F(LegacyFlag1371),
            TMX_F(SmartTracking),
            TMX_F(CacheDestination),
            TMX_F(DoubleCheckCacheHoles),
            TMX_F(DatabaseNotOnLeft),
            TMX_F(DatabaseNotOnRight),
            TMX_F(DatabaseNotInProgramFolder),
            TMX_F(SmartTrackingCopy1),
            TMX_F(BothChangedMode),
            TMX_F(SmartTrackingCopy2),
            TMX_F(DeletionMode),
            TMX_F(MovedFileMode),
            TMX_F(DetectUnchangedLeft),
            TMX_F(DetectUnchangedRight),
            TMX_F(BothNewConflict),
            TMX_F(BothNewCheckArchiveAndTime),
            TMX_F(MaxBothNewPercent),
            TMX_F(RefreshCacheEvery),
            TMX_F(RefreshCountdown),
            TMX_F(LegacyFlag1665),
            TMX_F(LegacyFlag1666),
            TMX_F(LegacyFlag1667),
            TMX_F(LegacyFlag1377),
            TMX_F(LegacyText1378),
            TMX_F(LegacyFlag1633),
            TMX_F(LegacySecret1634),
            TMX_F(LegacyFlag1654),
            TMX_F(LegacyNumber1655),
            TMX_F(Weekdays),
            TMX_F(ZipWithoutTimestamp),
            TMX_F(ReplaceZipPackages),
            TMX_F(UseZipPackages),
            TMX_F(ZipNameWithProfile),
            TMX_F(FilesPerPackage),
            TMX_F(MaxSizeForPackage),
            TMX_F(MaxPackageSize),
            TMX_F(MaxHourDifference),
            TMX_F(MaxSecondsDifference),
            TMX_F(LegacyFlag1701),
            TMX_F(ComputerName),
            TMX_F(SystemVolumeSerial),
            TMX_F(LegacyFlag1735),
            TMX_F(RunOptionFlag1736),
            TMX_F(DatabasePlacement),
            TMX_F(DatabaseVolumeId),
            TMX_F(StoreTimestampsInNameRight),
            TMX_F(CompressIndividually),
            TMX_F(EncryptionMethod),
            TMX_F(EncryptionPassword),
            TMX_F(UnzipAll),
            TMX_F(ZipDirectlyToDestination),
            TMX_F(DecryptRightToLeft),
            TMX_F(MoveDeletedFiles),
            TMX_F(HasFolderMasks),
            TMX_F(NeedArchiveFlags),
            TMX_F(ClearArchiveFlags),
            TMX_F(ZipViaRemoteService),
            TMX_F(NewFolderEachDay),
            TMX_F(FlatRightSide),
            TMX_F(BinaryComparison),
            TMX_F(AttributeComparison),
            TMX_F(AdjustCase),
            TMX_F(AdjustFolderTimes),
            TMX_F(DontAddFiles),
            TMX_F(DontReplaceFiles),
            TMX_F(DontScanDestination),
            TMX_F(AlwaysCopy),
            TMX_F(VerifyResults),
            TMX_F(RestrictLeftToRight),
            TMX_F(RestrictRightToLeft),
            TMX_F(FolderMasksWholeTree),
            TMX_F(FolderMasksWithSubfolders),
            TMX_F(CopyBackupFiles),
            TMX_F(CheckDestinationWriteable),
            TMX_F(TimeFilterFolders),
            TMX_F(TimeInCreatedFolderNames),
            TMX_F(DontMirrorTimestamps),
            TMX_F(MaxDeletePercent),
            TMX_F(SecurityFlags),
            TMX_F(SecurityOptions),
            TMX_F(ShareFlags),
            TMX_F(CheckNetwork),
            TMX_F(PauseHours),
            TMX_F(PauseMinutes),
            TMX_F(AlwaysAppend),
            TMX_F(LargerMeansNewer),
            TMX_F(AutoResume),
            TMX_F(UseUtc),
            TMX_F(DoNotDemangle),
            TMX_F(UseTimeWindow),
            TMX_F(StopRunningProfiles),
            TMX_F(IgnoreTimeWindowOnWeekends),
            TMX_F(TimeWindowStart),
            TMX_F(TimeWindowEnd),
            TMX_F(NoEmail),
            TMX_F(NoLogFiles),
            TMX_F(EmailOnlyOnError),
            TMX_F(NoDriveMissingEmail),
            TMX_F(EmailRecipients),
            TMX_F(CheckExistenceDuringCopying),
            TMX_F(RetryOptionBit3),
            TMX_F(PartialUpdating),
            TMX_F(UseRemoteMd5Service),
            TMX_F(PartialFastMode),
            TMX_F(CopyOnlyCount),
            TMX_F(HtmlParseAll),
            TMX_F(HtmlParseLimit),
            TMX_F(HtmlHeadRequests),
            TMX_F(HtmlPreciseData),
            TMX_F(HtmlAssumeLocalFilesExist),
            TMX_F(HtmlDownloadIndexPages),
            TMX_F(HtmlAvoidDynamic),
            TMX_F(HtmlPreferLocalCopy),
            TMX_F(HtmlAboveBaseFolder),
            TMX_F(HtmlOtherDomains),
            TMX_F(SplitResourceForks),
            TMX_F(FollowJunctionPoints),
            TMX_F(DatabaseOnLeft),
            TMX_F(DatabaseOnRight),
            TMX_F(RunAsOtherUser),
            TMX_F(VolumeShadowing),
            TMX_F(TargetDomain),
            // Companion values.
            TMX_F(BaseFolderItems),
            TMX_F(FileMasks),
            TMX_F(ExcludeMasks),
            TMX_F(LastResult),
            TMX_F(DeletedFilesFolderLeft),
            TMX_F(DeletedFilesFolderRight),
            TMX_F(ExecuteBefore),
            TMX_F(ExecuteAfter),
            TMX_F(IntermediateRightPath),
            TMX_F(FolderMasks),
            TMX_F(RunAsUser),
            TMX_F(RunAsDomain),
            TMX_F(RunAsPassword),
            TMX_F(Restrictions),
            TMX_F(ReplaceLeft),
            TMX_F(ReplaceRight),
#undef TMX_F
        };
        // Both connections have the same members, so the loop adds one set for each side. conn
        // points to the record inside the profile and becomes the first half of the two-step
        // access in field().
        for (const auto& [side, conn] :
             {std::pair{"Left", &P::LeftNetworkConnection}, std::pair{"Right", &P::RightNetworkConnection}}) {
            // Gives dotted names, such as "LeftNetworkConnection.Active", which keep the two sides
            // apart.
            const QByteArray c = QByteArray(side) + "NetworkConnection.";
            // m is auto because the members have different types, each with its own pointer type.
            // field() copies the name into a QString before the temporary behind constData() is
            // gone.
            const auto add = [&](const char* member, auto m) {
                f.push_back(field((c + member).constData(), conn, m));
            };
            add("Active", &TNetworkConnection::Active);
            add("NetworkPath", &TNetworkConnection::NetworkPath);
            add("UserName", &TNetworkConnection::UserName);
            add("Password", &TNetworkConnection::Password);
            add("Reconnect", &TNetworkConnection::Reconnect);
            add("Disconnect", &TNetworkConnection::Disconnect);
        }
        // The same scheme for the protocol records, with names such as "RightProtocol.Port". A
        // member added to TInternetProtocolSettings shows up in the table only after a line is
        // added here.
        for (const auto& [side, proto] :
             {std::pair{"Left", &P::LeftProtocol}, std::pair{"Right", &P::RightProtocol}}) {
            const QByteArray c = QByteArray(side) + "Protocol.";
            const auto add = [&](const char* member, auto m) {
                f.push_back(field((c + member).constData(), proto, m));
            };
            using S = TInternetProtocolSettings;
            add("Passive", &S::Passive);
            add("ASCII", &S::ASCII);
            add("AbsolutePath", &S::AbsolutePath);
            add("TimeStampMode", &S::TimeStampMode);
            add("Protocol", &S::Protocol);
            add("ListCommand", &S::ListCommand);
            add("AuthOptions", &S::AuthOptions);
            add("Options", &S::Options);
            add("Port", &S::Port);
            add("ProxyType", &S::ProxyType);
            add("ProxyPort", &S::ProxyPort);
            add("ProxyHost", &S::ProxyHost);
            add("ProxyUser", &S::ProxyUser);
            add("ProxyPassword", &S::ProxyPassword);
            add("Security", &S::Security);
            add("SslVersion", &S::SslVersion);
            add("AuthCommand", &S::AuthCommand);
            add("TimeZoneHours", &S::TimeZoneHours);
            add("ClientCertificate", &S::ClientCertificate);
            add("CertificatePassword", &S::CertificatePassword);
        }
        return f;
    }();
    return fields;
}

// Compares names without regard to letter case, so "leftprotocol.port" finds "LeftProtocol.Port".
// The search is linear and gives the first match. The result points into the shared table, which
// lives until the program ends, so the caller must not delete it; it is null for an unknown name.
inline const ProfileField* findProfileField(const QString& name) {
    for (const ProfileField& f : profileFields())
        if (f.name.compare(name, Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

} // namespace testsupport
