#pragma once
// The options page of the main window (its handlers are members of
// TFSyncMain, in OptionsPage.cpp). The texts of the windows that had named
// another operating system are in base/SystemTexts.h.
#include "base/SystemTexts.h"
