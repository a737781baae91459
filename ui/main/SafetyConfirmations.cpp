#include "ui/main/SafetyConfirmations.h"

namespace SafetyConfirmations {

std::int32_t Show(const tSyncProfileRun::TSafetyDialogContent& Content, QWidget* Parent) {
    (void)Content, (void)Parent;
    return 5;
}

} // namespace SafetyConfirmations
