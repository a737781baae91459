#pragma once
// What the profile sees of the wizard's pages: the same access by control
// names as the profile editing pages (app/ProfilePagesAccess.h), over the
// wizard's own controls ("edWizardLeftPath", "cbEasyExactMirror"). The
// wizard shares the editing pages' held values, their option dialogs and
// the two boxes of the main pages it has no twin of ("cbMoveDeletedInto",
// "cbStoreTimeStampsInNameR"): a name that no wizard control carries is
// looked up on the editing pages, and Held() is theirs.
#include "app/ProfilePagesAccess.h"

class TWizardPagesAccess : public TProfilePagesAccess {
public:
    // The dependent states of the wizard's pages, recomputed (the handlers
    // of the moved-files, exact-mirror and schedule boxes, then the
    // subfolder boxes from the held selection).
    virtual void WizardDependencies() = 0;
};
