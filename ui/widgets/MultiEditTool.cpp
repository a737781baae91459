#include "ui/widgets/MultiEditTool.h"

#include "ui/widgets/ScreenMetrics.h"

#include <QFontDatabase>
#include <QWidget>

namespace MultiEditTool {

QString SmallFontName = QStringLiteral("Small Fonts");

void ChooseSmallFont(QWidget&) {
    // Without the bitmap font fontconfig would pick any family; Arial has a
    // metric twin among the installed fonts.
    if (ScreenMetrics::LogicalDpi() > 96 || !QFontDatabase::families().contains(SmallFontName))
        SmallFontName = QStringLiteral("Arial");
}

void ApplySmallFont(QWidget& Label) {
    QFont font = Label.font();
    font.setFamily(SmallFontName);
    Label.setFont(font);
}

} // namespace MultiEditTool
