#pragma once
// The program's picture handler for "bmp" and "zbm": every picture loaded
// through Qt's image classes (QImage, QPixmap, QImageReader) by file or by
// format comes through the ZBM class of the UI kit, which reads ZBM and plain
// Windows bitmap files alike. Writing "zbm" writes ZBM with the default
// filter; writing "bmp" stays a plain bitmap file.
//
// A bad ZBM picture loads as no picture at all; the reason goes to the
// program's warning output.

namespace ZbmImageFormat {

// The descriptions the formats are offered under.
inline constexpr const char* BmpDescription = "Windows Bitmaps (TZLIBBitmap)";
inline constexpr const char* ZbmDescription = "ZLIB Compressed Bitmap";

// Registers the handler with Qt (once; later calls do nothing). Call it at
// program start, before the first picture is loaded.
void Register();

} // namespace ZbmImageFormat
