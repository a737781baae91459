#pragma once
// Keeps stored credentials out of plain sight, and looks up translations of
// user-interface texts.
//
// The scrambler uses no key: it only hides text from casual reading. Its
// stored form must stay exactly as it is, since every stored password and
// account name of existing settings is written in it: the text (plus, in
// the variable form, its length as 4 digits) is padded in front with
// lower-case letters to a k x k square (k = Trunc(sqrt(n)) + 1), its
// positions are transposed and every byte is substituted.
#include <QByteArray>
#include <QString>

namespace KrLocalizations {

// The variable form for stored credentials (texts of up to 9,999 bytes;
// longer ones raise ERangeError, as the length field cannot carry them).
// Empty stays empty.
QByteArray ScrambleText(const QByteArray& Text);
// Inverse of ScrambleText; a text that was never scrambled comes back as its
// unscrambled characters, whole.
QByteArray UnscrambleText(const QByteArray& Text);

// The fixed form for credential fields of a fixed width: padded in front to
// the square with random letters (RandomPad) or with a fixed sequence.
QByteArray ScrambleFixed(const QByteArray& Text, bool RandomPad);
// Inverse; with 0 < Count < length only the last Count characters (the
// field without its padding) are returned.
QByteArray UnscrambleFixed(const QByteArray& Text, int Count);

// The byte substitution: printable stays printable, and applying it twice
// gives the byte back.
char ScrambleChar(char C);

// The translation of the user-interface text Key, or Default when there is
// none. The system ships no translations, so this gives Default.
QString Translate(const QString& Key, const QString& Default);

} // namespace KrLocalizations
