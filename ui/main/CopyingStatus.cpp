#include "ui/main/CopyingStatus.h"

namespace CopyingStatus {

TCopyingStatusAccess* Create(QWidget* Parent) {
    (void)Parent;
    return nullptr;
}

bool ConfirmCancel() {
    return false;
}

} // namespace CopyingStatus
