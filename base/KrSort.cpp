/*
 * Keeps the counter and pump hook shared by all sorts, beside the untyped pointer-list sort.
 */
#include "base/KrSort.h"

namespace KrSort {

std::atomic<std::uint32_t> SortCounter{0};

namespace {
std::atomic<TPumpHook> pumpHook{nullptr};
}

void SetPumpHook(TPumpHook Hook) {
    pumpHook.store(Hook);
}
TPumpHook PumpHook() {
    return pumpHook.load(std::memory_order_relaxed);
}

void SortList(QList<void*>* List, TListSortCompare Compare, bool ProcessMessages, const bool* CancelFlag) {
    // Without a comparison function the list keeps its order.
    if (!Compare) return;
    detail::sortList(List, Compare, ProcessMessages, CancelFlag);
}

} // namespace KrSort
