#pragma once
// The line printer of the program: text goes out line by line to a page
// device that counts lines and columns, keeps a left margin, breaks pages
// and writes attribute sequences (underline, bold, character size) taken
// from a printer-driver table. The only driver is "RTF File": every page
// becomes an RTF document held by TFQelPrint, which shows the pages in a
// print preview. One device per process; the state lives in this unit.
#include <QByteArray>
#include <QString>

#include <array>

class QWidget;

namespace PrintDevice {

// Lines per page: the page breaks after the newline that ends line 65.
inline constexpr int PageLength = 66;
// Blanks written at the start of every line.
inline constexpr int LeftMargin = 4;

// Attribute sequences 0-19 of a printer driver, then its name (entry 20).
using TDriverTable = std::array<QByteArray, 21>;
// The "RTF File" driver.
const TDriverTable& RtfDriver();

// Character sizes: characters per inch of the old printer model.
inline constexpr int SizeWide = 6;
inline constexpr int SizeNormal = 10;
inline constexpr int SizeCondensed = 12;
inline constexpr int SizeSmall = 15;

// (Re)opens the output with the RTF driver, starts a new report and its first
// page: page 1, line 1, column 1, underline off and normal size.
void BeginPrint();
// Ends the last page when it holds anything and shows the report in its modal
// print preview; a failure is shown and the device state reset.
void FinishPrint(QWidget* Parent);
// Ends the last page without showing the report: the pages stay in
// TFQelPrint (what a print preview would show).
void EndPrint();

// Plain text; CR returns to column 1, LF ends the line, FF breaks the page.
// Columns count the characters as printed: the driver escapes what its page
// format needs.
void Write(const QString& Text);
// Ends the line (CR LF), breaking the page after line 65.
void NewLine();
void UnderlineOn();
void UnderlineOff();
void BoldOn();
void BoldOff();
// Size by code: 6, 10, 12 or 15 (other codes are ignored).
void SetSize(int Code);

// The current position (1-based) and page number.
int Line();
int Column();
int PageNumber();

// The printer the user chose last in the print dialog (its name), empty when
// none was chosen in this process.
QString SelectedPrinter();
void SetSelectedPrinter(const QString& Name);
// Program end: stores the selected printer (else the default one) under
// "WinDrucker" in section "Main" when the system knows any printer.
void Close();
// The printer stored under "WinDrucker" when the system still knows it,
// else empty.
QString StoredPrinter();

} // namespace PrintDevice
