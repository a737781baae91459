#include "app/SyncEmail.h"

#include "app/TmxProfile.h"

namespace SyncEmail {

QString ScheduledProfilesText(bool& Important) {
    (void)Important;
    return {};
}

} // namespace SyncEmail

void TFSyncEmail::SendReportEmail(tProfile& Profile, SyncEmail::TProgressBarRef* Bar) {
    (void)Profile;
    (void)Bar;
}
