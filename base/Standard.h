#pragma once
// Helpers for short (at most 255-byte) 8-bit strings, the command-line
// switch test, a time-of-day text and a cached I/O result, kept for the
// older parts of the system. 8-bit text is UTF-8; the case mapping knows the
// German umlauts and keeps every byte position, so positions found in the
// upper-cased text are valid in the original.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTime>
#include <cstdint>

namespace Standard {

// Result of the calling thread's last search of this unit (0 = not found).
extern thread_local int LastPos;

// 1-based position of Sub in S (1 for an empty Sub, 0 when absent).
int PosShort(const QByteArray& Sub, const QByteArray& S);
// 1-based position of Ch in S (0 when absent).
int PosChShort(char Ch, const QByteArray& S);
// Count (0..255) copies of Ch.
QByteArray StringOfCharShort(char Ch, int Count);
// Every blank becomes "0".
QByteArray SpacesToZerosShort(const QByteArray& S);
// Upper case with the German umlauts (a-z, ä, ö, ü).
QByteArray UpCaseShort(const QByteArray& S);

// Replaces Find (compared without regard to case, umlauts included) by
// Replacement, whose first letter follows the case of the replaced text's
// first letter (A-Z: upper, a-z: lower, anything else: unchanged). S stays
// within MaxLen (at most 255) bytes, cut at a character boundary. All
// occurrences unless OnlyOnce, or when the replacement itself contains
// Find. True when something was replaced.
bool ReplaceKeepCaseShort(QByteArray& S, int MaxLen, const QByteArray& Find, const QByteArray& Replacement,
                          bool OnlyOnce);
// All occurrences, at most 255 bytes.
QByteArray ReplaceKeepCase(const QByteArray& S, const QByteArray& Find, const QByteArray& Replacement);

// True when a command-line parameter equals Text (case-sensitive) or, with
// Prefix, begins with it. The second form tests the given parameters.
bool ParamSwitch(const QString& Text, bool Prefix);
bool ParamSwitch(const QString& Text, bool Prefix, const QStringList& Params);

// "hh:mm:ss" of the local time, or of the given time.
QByteArray TimeText();
QByteArray TimeText(const QTime& Time);

// Takes (and so clears) the pending I/O result of the legacy file routines
// (KrDos), keeps it in the unit and returns it.
std::uint32_t IOResultCached();

// The base library never changes the current folder (run threads share the
// process), so there is nothing to change back.
void RestoreStartDir();

} // namespace Standard
