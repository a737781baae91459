// The reference database's part in preparing a run: loading its newest
// copy, the first-run question, the correction of each kept entry from the
// recorded state, and the passes over the built list. Until they exist the
// list keeps the decisions of the comparison.
#include "engine/prepare/SyncProfilePrep.h"

bool tSyncProfilePrep::LoadSmartTrackingDatabase() {
    return true;
}

void tSyncProfilePrep::FirstRunDirectionQuestion() {}

void tSyncProfilePrep::DecideBySmartTracking(TFileListEntry& Entry) {
    (void)Entry;
}

