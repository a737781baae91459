#pragma once
// One folder of one side as the folder scan sees it: first what the side's
// traverser answered (TRawFolder, read without any effect on the run, so
// that it may be read on another thread), then the listing the merge works
// on (TListing): the items the profile synchronizes, decoded, merged by
// decoded name and sorted in the listing order.
#include "base/SysUtilsW.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace SyncProfilePrep {

// What FindFirst and FindNext gave for one folder.
struct TRawFolder {
    // Code of FindFirst (0: Items holds at least one item).
    int FirstCode = 0;
    // Code that ended the listing (18 when all was read).
    int EndCode = 18;
    // The traverser's text of a failed FindFirst.
    QByteArray ErrorText;
    // Names the listing held that no local name may stand for.
    QStringList RefusedNames;
    // The traverser answered from the reference database.
    bool FromCache = false;
    // The items in the traverser's order ("." and ".." included).
    std::vector<SysUtilsW::TSearchRecW> Items;
};

// One item of a listing: the find data of the traverser (name possibly
// decoded), the encoded names merged into it and the listing flag word that
// becomes the entry's second flag word.
struct TListedItem {
    SysUtilsW::Win32FindDataW FindData;
    std::unique_ptr<QStringList> AltNames;
    std::uint32_t Marker = 0;
    // Another item of this listing differs from this one only in letter
    // case while the other side does not tell such names apart: both would
    // become one file there.
    bool CaseTwin = false;

    std::int64_t Size() const {
        return std::int64_t((std::uint64_t(FindData.nFileSizeHigh) << 32) | FindData.nFileSizeLow);
    }
    bool IsFolder() const { return (FindData.dwFileAttributes & 0x10) != 0; }
};

// The items of one listing in listing order. Items keep their address while
// the listing lives; taking one out of the order leaves it in the store.
class TListing {
public:
    QList<TListedItem*> Items;
    // Symbolic links the listing passed over (not followed), as listed.
    QStringList PassedLinks;

    TListedItem* Add() {
        store_.emplace_back();
        TListedItem* item = &store_.back();
        Items.append(item);
        return item;
    }
    void Clear() {
        Items.clear();
        PassedLinks.clear();
        store_.clear();
    }
    qsizetype Count() const { return Items.size(); }

private:
    std::deque<TListedItem> store_;
};

} // namespace SyncProfilePrep
