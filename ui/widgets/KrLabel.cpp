#include "ui/widgets/KrLabel.h"

#include <QFont>
#include <QFontMetrics>

TKrLabel::TKrLabel(QWidget* Parent) : QLabel(Parent) {}

void TKrLabel::SetFittedCaption(const QString& Text) {
    FFullCaption = Text;
    KrLabel::FitCaption(*this, Text);
}

namespace KrLabel {
namespace {

// The small bitmap font of the original design does not exist here;
// fontconfig gives Arial a metric twin.
const char SmallFontFamily[] = "Arial";
constexpr QChar Ellipsis = QChar(0x2026);

// The 1-based position where the ellipsis goes in a text of n characters:
// a "/" or a blank from the middle down to a quarter, else one from just
// after the middle up to two thirds, else the middle.
qsizetype cutPosition(const QString& Text) {
    const qsizetype n = Text.size();
    for (const QChar wanted : {QChar(u'/'), QChar(u' ')})
        for (qsizetype p = n / 2; p >= qMax<qsizetype>(1, n / 4); --p)
            if (Text[p - 1] == wanted) return p;
    for (const QChar wanted : {QChar(u'/'), QChar(u' ')})
        for (qsizetype p = n / 2 + 1; p <= 2 * n / 3 && p <= n; ++p)
            if (Text[p - 1] == wanted) return p;
    return qMax<qsizetype>(1, n / 2);
}

} // namespace

void FitCaption(QLabel& Label, const QString& Text) {
    const int left = Label.x(), top = Label.y();
    if (Label.width() < 20 && Label.parentWidget())
        Label.resize(Label.parentWidget()->contentsRect().width() - left - 5, Label.height());
    const int w = Label.width(), h = Label.height();

    if (Text.contains(u'\n') || Text.contains(u'\r')) Label.setWordWrap(false);
    const bool wrap = Label.wordWrap();
    QFont font(QStringLiteral("Tahoma"), 8);
    auto measure = [&](const QString& Shown) {
        const QFontMetrics metrics(font);
        if (wrap) return metrics.boundingRect(QRect(0, 0, w, 100000), Qt::TextWordWrap, Shown).size();
        return metrics.size(0, Shown);
    };
    auto fits = [&](const QSize& Size) { return wrap ? Size.height() <= h : Size.width() <= w; };

    QString shown = Text;
    QSize size = measure(shown);
    if (size.width() > w || size.height() > h) {
        font = QFont(QString::fromLatin1(SmallFontFamily), 7);
        if (Label.alignment() & Qt::AlignTop)
            Label.setAlignment((Label.alignment() & ~Qt::AlignVertical_Mask) | Qt::AlignVCenter);
        size = measure(shown);
    }
    if (!fits(size) && !shown.isEmpty()) {
        qsizetype p = cutPosition(shown);
        while (p <= shown.size() && shown[p - 1] == u' ')
            shown.remove(p - 1, 1);
        shown.insert(p - 1, Ellipsis);
        qsizetype at = p - 1; // 0-based place of the ellipsis
        while (!fits(measure(shown)) && shown.size() > 1) {
            if (shown.size() / 3 < at + 1 && at > 0) {
                shown.remove(at - 1, 1);
                --at;
            } else if (at + 1 < shown.size()) {
                shown.remove(at + 1, 1);
            } else {
                shown.remove(--at, 1);
            }
        }
    }
    Label.setFont(font);
    // A path is never markup.
    Label.setTextFormat(Qt::PlainText);
    Label.setText(shown);
    Label.setGeometry(left, top, w, h);
}

} // namespace KrLabel
