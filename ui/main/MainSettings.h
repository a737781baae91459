#pragma once
// The main window's settings of section "Main", read and written the way
// every part of the window does it.
#include "base/KrutilsSettings.h"

#include <QByteArray>

namespace MainSettings {

inline const QByteArray Section = QByteArrayLiteral("Main");

inline QByteArray Read(const QByteArray& Key) {
    QByteArray value;
    Krutils::ReadSetting(Key, Section, value);
    return value;
}

inline void Write(const QByteArray& Key, const QByteArray& Value) {
    Krutils::WriteSetting(Key, Value, Section);
}

// The value as StrToIntDef reads it.
inline int ToIntDef(const QByteArray& Text, int Default) {
    bool ok = false;
    const int value = Text.trimmed().toInt(&ok);
    return ok ? value : Default;
}

} // namespace MainSettings
