/*
 * Copies the profile's web options into a plain struct and supplies the do-nothing host used until
 * a real one is set.
 */
#include "remote/http/HttpScanHost.h"

#include "profile/SyncProfileBaseClass.h"

// The values are copied once, so a later change to the profile does not reach options already
// taken.
THttpOptions THttpOptions::FromProfile(const tSyncProfileBase& Profile) {
    THttpOptions o;
    o.ParseAll = Profile.HtmlParseAll;
    o.ParseLimit = Profile.HtmlParseLimit;
    o.HeadRequests = Profile.HtmlHeadRequests;
    o.PreciseData = Profile.HtmlPreciseData;
    o.DownloadIndexPages = Profile.HtmlDownloadIndexPages;
    o.AvoidDynamic = Profile.HtmlAvoidDynamic;
    o.PreferLocalCopy = Profile.HtmlPreferLocalCopy;
    o.AboveBaseFolder = Profile.HtmlAboveBaseFolder;
    o.OtherDomains = Profile.HtmlOtherDomains;
    return o;
}

// The out parameters stay untouched, and false makes queryHead carry on without a local copy.
bool THttpScanHost::GetLocalCopyInfo(const QString&, TDateTime&, QByteArray&, std::int64_t&) {
    return false;
}
bool THttpScanHost::LoadLocalCopy(const QString&, QByteArray&) {
    return false;
}
bool THttpScanHost::SaveLocalCopy(const QString&, const QByteArray&, TDateTime) {
    return false;
}
void THttpScanHost::AddLateEntry(const QString&, bool, TDateTime, std::int64_t, bool, bool) {}
void THttpScanHost::NoteFilteredItem(const QString&, bool) {}
bool THttpScanHost::MatchesFileMasks(const QString&, const QString&, bool) {
    return true;
}
void THttpScanHost::ListBuildingInterrupted() {}
