#pragma once
// Moving all settings of the program, profiles included, to and from one
// INI file: the lines an export from the key store consists of, the copy of
// one section of an imported file into the settings store, and the writing
// of an export file.
#include "base/KrutilsSettings.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <array>

namespace SettingsExport {

// A section of the export and the prefix of the key-store values it holds.
struct TPrefixSection {
    const char* Section;
    const char* Prefix;
};

// In the order of the file; "RunAsUser" thrice (names, domains, passwords).
extern const std::array<TPrefixSection, 15> PrefixSections;
// The sections an import copies, in this order. Run-as accounts and
// restrictions are never taken from a file.
extern const std::array<const char*, 12> ImportSections;

using TKeyValues = QList<QPair<QByteArray, QByteArray>>;

// The export of the key store: "[Main]" with MainKeys first (the window's
// state), then every other value of the store's key that neither MainKeys
// (nor a continuation of one) nor a prefix of PrefixSections claims; then
// one section per entry of PrefixSections with the values named prefix +
// at least one character, in the order the key lists them. Every section
// ends with an empty line; values are in the INI file's stored form. A key
// that cannot be opened gives an empty list (and false).
bool BuildExportList(const TKeyValues& MainKeys, QList<QByteArray>& List);

// Whether an import takes Key from Section of a file: only what that section
// holds in an export. "Main" holds the program's own values, never one whose
// name (or the name of a continuation piece of it) begins with a prefix of
// PrefixSections; every other import section holds the values of its own
// prefix (without regard to case, as the store looks names up). Where the
// key store keeps every section under one key, a run-as account or a
// restriction put under another section would otherwise be stored.
bool Importable(const QByteArray& Section, const QByteArray& Key);

// Adds the importable values of Section of File to Batch, under the same
// section and key: each key with its continuations in the file joined again
// (as the store reads them), so that the store splits it anew and no stale
// piece stays behind. Keys of the file not in the store are added, keys the
// file lacks stay as they are.
void ImportSection(TKrMemIniFile& File, const QByteArray& Section, Krutils::SettingsBatch& Batch);

// Empty when the settings may be read from FileName; otherwise the text that
// says why not and what fixes it, as for a settings file given at start: a
// file another account can change could carry commands that run with this
// program's rights.
QString ImportRefusal(const QString& FileName);

// Empty when an export may be written to FileName; otherwise the text for
// the user. The export replaces the name itself, but where another account
// owns the entry or may change a folder on the way, that account could
// decide which file is overwritten. A new name in a sticky folder open to
// everybody, or our own file there that others may write, is fine: the
// export puts a private file of its own in its place.
QString ExportRefusal(const QString& FileName);

// Writes Lines (sections as TKrMemIniFile keeps them) to FileName, replacing
// it in one step; the file is private (0600) even when it existed before. A
// symbolic link at FileName is replaced itself, never the file it points to.
// False with the last error set when it could not be written.
bool WriteExportFile(const QString& FileName, const QList<QByteArray>& Lines);

} // namespace SettingsExport
