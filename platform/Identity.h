#pragma once
// Who the process runs as. A profile that names an account runs only in a
// process that already is that account (the service starts such workers);
// nothing here changes the identity.
#include <QString>

namespace platform {

// The name of the effective user of the process; its number as text when
// the account has no name.
QString effectiveUserName();
// The same for the real user, who started the process.
QString realUserName();
// True when a set-user-id start made the real and the effective user differ.
bool realUserDiffers();

} // namespace platform
