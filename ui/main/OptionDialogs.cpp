#include "ui/main/OptionDialogs.h"

#include "app/TmxMainFormCommon.h"

// The dialogs come from their own branches; until all of them are in the
// tree there are none to make.
namespace OptionDialogs {

TOptionDialogs* Of(TFSyncMainCommon&) {
    return nullptr;
}

void InstallFactory() {}

} // namespace OptionDialogs
