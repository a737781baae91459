#include "app/RunWindows.h"

namespace RunWindows {

TRunWindowHost* Host = nullptr;
TCopyingStatusAccess* CopyingStatus = nullptr;

void FreeCopyingStatus() {
    TCopyingStatusAccess* window = CopyingStatus;
    CopyingStatus = nullptr;
    if (window) window->Release();
}

} // namespace RunWindows
