#pragma once
// The text forms of a profile's folder selection, shared by the folder
// trees, the Select Items dialog, the stored profile and the selection
// tests:
//   selection line       folder path, "*" (all subfolders), "?" (obsolete
//                        files folder), "<" file selection ">"
//   folder selection list the lines of one side, sorted, each once
//   comma text           a list as stored (quoted where needed)
//   base-folder text     "*", or left comma text "/" right comma text; a
//                        text starting with ":" is the older form, read only.
//
// The line grammar reserves characters that Linux names may hold: "\" (its
// separator), "*", "?", "<", ">", "|", ":" and the quote of the comma text.
// A POSIX path therefore goes into a line in line form: each "/" becomes "\"
// and each reserved character of a name is written %XX ("%" itself as %25),
// so every folder name survives and the first "/" of a base-folder text
// always splits the halves.
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

namespace FolderSelection {

inline constexpr QChar AllSubfoldersMark = u'*';
inline constexpr QChar ObsoleteFilesMark = u'?';
inline constexpr QChar FilePartOpen = u'<';
inline constexpr QChar FilePartClose = u'>';
inline constexpr QChar FileNameSeparator = u'|';
inline constexpr QChar HalfSeparator = u'/';
inline constexpr QChar LineSeparator = u'\\';
// The file selection of a folder none of whose own files take part.
inline constexpr char NoOwnFiles[] = "|";
// Base-folder text: everything on both sides.
inline constexpr char EverythingText[] = "*";

struct TSelectionLine {
    // Folder path in line form.
    QString Path;
    bool AllSubfolders = false;
    bool ObsoleteFiles = false;
    bool HasFilePart = false;
    // Between "<" and ">": chosen names joined by "|"; "|" = no own files.
    QString FileSelection;
};

QString BuildLine(const TSelectionLine& Line);
// The line of a folder in tree state State (the marks of the folder trees);
// false for the states that write no line.
bool LineForState(int State, const QString& Path, bool ObsoleteFiles, const QString& FileSelection,
                  QString& Line);
// Reads a line: the file part from the first "<" to the closing ">", then a
// trailing "?", then a trailing "*". A file part without its closing ">" is
// an error naming the line; Out then holds everything after "<" as the file
// selection, so that nothing is lost.
bool ParseLine(const QString& Line, TSelectionLine& Out, QString* Error = nullptr);

// Line form of one name, of a POSIX path, and back. Decoding keeps a "%"
// that is not followed by two hex digits as it is and reports false.
QString EncodeName(const QString& Name);
QString DecodeName(const QString& Encoded, bool* Ok = nullptr);
QString PathToLineForm(const QString& PosixPath);
QString LineFormToPath(const QString& LinePath, bool* Ok = nullptr);
// A file part's selection from file names, and back.
QString FileSelectionFromNames(const QStringList& Names);
QStringList NamesFromFileSelection(const QString& FileSelection, bool* Ok = nullptr);

// Volume-independent form of a line written with a drive letter or a network
// share ("C:\..." or "\\server\share\..."); other lines are unchanged.
QString VolumeIndependent(const QString& Line);
// A volume-independent line put onto the drive or share of a tree's root
// folder, then normalized. Onto a POSIX root nothing changes: lines of POSIX
// paths hold the whole path.
QString RebaseLine(const QString& Line, const QString& RootParsingName);
// Doubled backslashes (after the first character) and doubled colons
// collapsed.
QString NormalizeLine(const QString& Line);

// Order of a folder selection list: ignoring case, ties by code unit (only
// exactly equal lines are the same line; local paths compare exactly).
int CompareLines(const QString& A, const QString& B);

class TFolderSelectionList {
public:
    // Inserts in order; false when the line is already there.
    bool Add(const QString& Line);
    const QStringList& Lines() const { return lines_; }
    int Count() const { return int(lines_.size()); }
    void Clear() { lines_.clear(); }
    QString CommaText() const;
    // Replaces the lines by those of Text; false (with Error) for an
    // unterminated quote, whose line then runs to the end of the text.
    bool SetCommaText(const QString& Text, QString* Error = nullptr);

private:
    QStringList lines_;
};

// Comma text: lines joined by ","; a line holding a character at or below
// the blank, a comma or a double quote is quoted with inner quotes doubled;
// one empty line is written as two double quotes.
QString WriteCommaText(const QStringList& Lines);
// Splits at commas and unquoted blanks; a comma at the very end adds an
// empty line. An unterminated quote reads to the end and reports false.
QStringList ReadCommaText(const QString& Text, bool* Ok = nullptr, QString* Error = nullptr);

enum class TSelectionTextKind {
    Everything, // "*"
    Halves,     // left "/" right
    NoHalves,   // no "/": the reader decides
    Legacy,     // the older ":" form
};
struct TSplitSelectionText {
    TSelectionTextKind Kind = TSelectionTextKind::NoHalves;
    QString Left;
    QString Right;
};
TSplitSelectionText SplitSelectionText(const QString& Text);
// Left comma text "/" right comma text.
QString JoinSelectionText(const QStringList& Left, const QStringList& Right);

// One entry of the older form ":" kind ":" path.
struct TLegacyEntry {
    QChar Kind;
    bool ObsoleteFiles = false; // kind character with code 2
    QString Path;
};
QList<TLegacyEntry> ReadLegacySelectionText(const QString& Text);

// An older text as the lines of each side, read against the two base
// folders: an entry naming a folder below the base becomes that folder's
// line with all its subfolders (and the obsolete-files mark for kind code 2)
// when subfolders take part; an entry naming a file joins the base folder's
// file part. A side whose base is not a local folder path gets no lines.
struct TLegacyLines {
    QStringList Left;
    QStringList Right;
};
TLegacyLines ResolveLegacySelection(const QString& Text, const QString& LeftBase, const QString& RightBase,
                                    bool IncludeSubfolders);
// The same as a base-folder text of the current form.
QString ResolveLegacySelectionText(const QString& Text, const QString& LeftBase, const QString& RightBase,
                                   bool IncludeSubfolders);

} // namespace FolderSelection
