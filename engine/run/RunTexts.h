#pragma once
// Small text helpers of the run's log lines and messages.
#include "profile/SyncFileStuffHelpers.h"

#include <QByteArray>
#include <cstdint>

namespace RunTexts {

// The system's text of an error code on one line ("Fehler N" when it has none).
inline QByteArray errorText(std::uint32_t Code) {
    const QByteArray text = SyncFileStuff::WindowsErrorText(Code).trimmed();
    return text.isEmpty() ? "Fehler " + QByteArray::number(Code) : text;
}

} // namespace RunTexts
