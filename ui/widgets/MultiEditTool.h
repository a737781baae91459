#pragma once
// The font of the small explanatory labels in the windows.
#include <QString>

class QWidget;

namespace MultiEditTool {

// The family of the small explanatory labels.
extern QString SmallFontName;

// Keeps the small bitmap font where it exists and the screen is not above
// 96 dots per inch; otherwise the labels use Arial.
void ChooseSmallFont(QWidget& Form);
// Gives Label the small font's family.
void ApplySmallFont(QWidget& Label);

} // namespace MultiEditTool
