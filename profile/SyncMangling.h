#pragma once
// Stored form of wide text: packed wide text whose bytes are escaped so that
// a stored value (one line of an INI file or a registry string) holds no
// zero byte and no control character. The escaped form is a stored format
// and must stay byte-exact.
#include <QByteArray>
#include <QString>

namespace SyncMangling {

// PackWide, then EscapeForStorage.
QByteArray EncodeForStorage(const QString& Text);
// UnescapeFromStorage, then UnpackWide. Gives back every text that does not
// begin with U+0000.
QString DecodeFromStorage(const QByteArray& Stored);

// 0x00 -> 0x80; 0x01..0x1F -> 0xA0, byte + 0x20; 0x80 -> 0xA0 0xA0;
// 0xA0 -> 0xA0 0xC0; every other byte unchanged.
QByteArray EscapeForStorage(const QByteArray& Packed);
// The reverse: 0x80 -> 0x00; 0xA0 is dropped and the byte after it loses
// 0x20; a 0xA0 at the end is dropped.
QByteArray UnescapeFromStorage(const QByteArray& Stored);

// Hook applied to every destination name; it leaves the name as it is.
void MangleLongName(QString& Name);

} // namespace SyncMangling
