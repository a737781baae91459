#pragma once
// The special safety confirmation before a run deletes many files.
#include "engine/run/SyncProfileRun.h"

class QWidget;

namespace SafetyConfirmations {

// Shows the confirmation modally: 1 confirm the deletions, 5 run without
// them (also when its countdown ends), 2 do not run.
std::int32_t Show(const tSyncProfileRun::TSafetyDialogContent& Content, QWidget* Parent);

} // namespace SafetyConfirmations
