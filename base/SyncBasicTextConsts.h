#pragma once
// German words, symbols and choice lists shared by the engine, the preview
// window and the main window. 8-bit texts are UTF-8; the choice lists are
// wide text.
#include <QStringList>

namespace SyncBasicTextConsts {

// Action column symbols: glyph codes of a symbol font (arrows), not text.
inline constexpr const char ActionTextLeftToRight[] = "\xE8";
inline constexpr const char ActionTextRightToLeft[] = "\xE7";
inline constexpr const char ActionTextVariantLeftToRight[] = "\xEC";
inline constexpr const char ActionTextVariantRightToLeft[] = "\xEB";
inline constexpr const char ActionTextSpecialLeftToRight[] = "\xEC\xE7";
inline constexpr const char ActionTextSpecialRightToLeft[] = "\xEB\xE8";

// Action words of the preview: move and delete.
inline constexpr const char ActionTextMoved[] = "VERSCH.";
inline constexpr const char ActionTextDelete[] = "LÖSCHEN";

// Words of the overwrite and delete questions, indexed by the kind of
// operation: 0 protected, 1 larger, 2 newer, 3 delete, 4 delete protected.
inline constexpr const char* FileStateWords[5] = {"schreibgeschützt", "größer", "neuer", "zu löschen",
                                                  "schreibgeschützt und zu löschen"};

// "AUS" and "AN", indexed by a Boolean.
inline constexpr const char* SwitchWords[2] = {"AUS", "AN"};

// Side letters, indexed by side (0 left, 1 right).
inline constexpr const char* SideLetters[2] = {"L", "R"};

// Answer lists of choice questions (choice n is entry n - 1; 0 = cancel).
const QStringList& MoveConfirmationChoices();
const QStringList& SameTimeDifferentSizeChoices();
const QStringList& WriteRetryChoices();
const QStringList& VerifyRetryChoices();

} // namespace SyncBasicTextConsts
