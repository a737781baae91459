#pragma once
// Sorting of pointer lists that keeps the program responsive and can be
// cancelled: the preparation sorts its file lists with it.
#include <QList>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace KrSort {

using TListSortCompare = int (*)(void* Item1, void* Item2);
using TPumpHook = void (*)();

// Program-wide count of the comparisons that moved a scan on; never reset.
// It only paces the message processing and the cancel checks, so updates
// from several threads may get lost (relaxed load and store, no lock).
extern std::atomic<std::uint32_t> SortCounter;

// The message pump that SortList calls when asked to process messages.
// Defaults to nothing; the application shell installs its pump at start.
void SetPumpHook(TPumpHook Hook);
TPumpHook PumpHook();

namespace detail {

inline bool isSet(const bool* flag) {
    return flag && *flag;
}
inline bool isSet(const std::atomic<bool>* flag) {
    return flag && flag->load(std::memory_order_relaxed);
}

// Counts one comparison; at every multiple of 1,000 pumps (when asked) and
// tells whether the sort must stop.
template <typename Flag> inline bool tick(bool processMessages, const Flag* cancelFlag) {
    const std::uint32_t n = SortCounter.load(std::memory_order_relaxed) + 1;
    SortCounter.store(n, std::memory_order_relaxed);
    if (n % 1000 != 0) return false;
    if (processMessages) {
        if (TPumpHook hook = PumpHook()) hook();
    }
    return isSet(cancelFlag);
}

// Hoare quicksort with the middle item as pivot. The smaller part is sorted
// by recursion and the larger one by the loop, which bounds the stack depth;
// the scans also stay inside [L, R] when a comparison is inconsistent. Items
// are only ever swapped, so a cancelled sort leaves every item in the list.
template <typename T, typename Compare, typename Flag>
void quickSort(T* items, qsizetype L, qsizetype R, Compare& compare, bool processMessages,
               const Flag* cancelFlag) {
    while (L < R) {
        qsizetype i = L;
        qsizetype j = R;
        const T pivot = items[L + (R - L) / 2];
        do {
            while (i < R && compare(items[i], pivot) < 0) {
                ++i;
                if (tick(processMessages, cancelFlag)) return;
            }
            while (j > L && compare(items[j], pivot) > 0) {
                --j;
                if (tick(processMessages, cancelFlag)) return;
            }
            if (i <= j) {
                if (i != j) std::swap(items[i], items[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (j - L < R - i) {
            if (L < j) {
                quickSort(items, L, j, compare, processMessages, cancelFlag);
                if (isSet(cancelFlag)) return;
            }
            L = i;
        } else {
            if (i < R) {
                quickSort(items, i, R, compare, processMessages, cancelFlag);
                if (isSet(cancelFlag)) return;
            }
            R = j;
        }
    }
}

template <typename T, typename Compare, typename Flag>
void sortList(QList<T>* list, Compare& compare, bool processMessages, const Flag* cancelFlag) {
    if (!list || list->size() < 2) return;
    quickSort(list->data(), 0, list->size() - 1, compare, processMessages, cancelFlag);
}

} // namespace detail

// Sorts List in place in ascending order of Compare (negative, 0 or
// positive); equal items do not keep their order. Every 1,000 comparisons
// the pump runs when ProcessMessages is set (main thread only), and the sort
// returns when CancelFlag points to true, leaving all items in the list,
// partly sorted. A missing or empty list is left alone.
void SortList(QList<void*>* List, TListSortCompare Compare, bool ProcessMessages = false,
              const bool* CancelFlag = nullptr);

// The same for typed lists and any comparison callable.
template <typename T, typename Compare>
void SortList(QList<T>* List, Compare Compare_, bool ProcessMessages, const bool* CancelFlag) {
    detail::sortList(List, Compare_, ProcessMessages, CancelFlag);
}
template <typename T, typename Compare>
void SortList(QList<T>* List, Compare Compare_, bool ProcessMessages, const std::atomic<bool>* CancelFlag) {
    detail::sortList(List, Compare_, ProcessMessages, CancelFlag);
}
template <typename T, typename Compare>
void SortList(QList<T>* List, Compare Compare_, bool ProcessMessages = false, std::nullptr_t = nullptr) {
    detail::sortList(List, Compare_, ProcessMessages, static_cast<const bool*>(nullptr));
}

} // namespace KrSort
