#pragma once
// The program password's dialog. The window's handlers (start password,
// "Passwortschutz...", "Bearbeitung ermöglichen...", the editing lock) are
// members of TFSyncMain, defined in ProgramPassword.cpp.
#include <QString>

namespace ProgramPassword {

// What the password dialog returns after OK.
struct TPasswordChoice {
    // Something was typed into the entry or it was cleared; false: the
    // stored password stays.
    bool Changed = false;
    QString Password;
    // Bit 0 and bit 1 of "PasswordType".
    bool LocksEditing = false;
    bool AtStart = false;
};

// The password dialog of the input prompt: the masked entry, the note and
// the two options, preset from Choice. The stored password cannot be shown
// (only its hash is kept): with PasswordSet the entry holds a masked
// stand-in, and OK without touching it keeps the password. False after
// Cancel; Choice is then unchanged.
bool ShowPasswordDialog(bool PasswordSet, TPasswordChoice& Choice);

// The stand-in shown for a stored password.
QString StoredPasswordStandIn();

} // namespace ProgramPassword
