/*
 * Holds the process-wide window pointers of a run and lets go of the preview and status windows.
 */
#include "app/RunWindows.h"

namespace RunWindows {

TRunWindowHost* Host = nullptr;
TCopyingStatusAccess* CopyingStatus = nullptr;
TPreviewAccess* Preview = nullptr;
TResultsAccess* Results = nullptr;
std::atomic<int> PreviewWindowsAlive{0};

void FreePreview() {
    TPreviewAccess* window = Preview;
    // Cleared before Release, so a nested or repeated call finds null.
    Preview = nullptr;
    if (window) window->Release();
}

void FreeCopyingStatus() {
    TCopyingStatusAccess* window = CopyingStatus;
    CopyingStatus = nullptr;
    if (window) window->Release();
}

} // namespace RunWindows
