#pragma once
// The utility unit Krutils is large; its declarations are kept in one header
// per topic, all in namespace Krutils. Include this one to get all of them.
#include "base/KrutilsDates.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsFiles.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/KrutilsSettings.h"
