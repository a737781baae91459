#pragma once
// The defaults link of the profile editing pages: the option pages below
// the upper area go back to the settings of a new profile. The upper area
// (name, paths, masks, directions, subfolders, selection, move mode,
// destination cache, volume label, network connections, run-as account) is
// left alone, and the profile does not count as edited for it.
class TProfilePagesAccess;

void ShowProfileDefaults(TProfilePagesAccess& Pages);
