/*
 * Derives the visible text from the stored caption each time it is needed: the hook may replace
 * text and font, then the letter case is applied, then the suffix and the dots are added.
 * Measuring and painting use the same helpers, so the size fits what is drawn. Most setters store
 * a value, resize the label through AdjustBounds while auto sizing is on and report through
 * LabelChanged.
 */
#include "ui/widgets/CustomLabel.h"

#include "ui/widgets/KrButton.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

// The whole text is lowered first, so capitals inside a word are lost. The apostrophe counts as a
// separator and digits do not: "o'neil" gives "O'Neil", "a1b" gives "A1b".
QString ProperCase(const QString& Text) {
    static const QString separators = QStringLiteral(" -,.;/()!@#$%^&*+=\"'");
    QString result = Text.toLower();
    for (qsizetype i = 0; i < result.size(); ++i)
        if (i == 0 || separators.contains(result[i - 1])) result[i] = result[i].toUpper();
    return result;
}

CL_CustomLabel::CL_CustomLabel(QWidget* Parent) : QLabel(Parent) {}

// The size is applied before LabelChanged, so an override reads the new geometry. The resize
// itself reports through moveEvent and resizeEvent, so one setter may report more than once.
void CL_CustomLabel::restyled() {
    AdjustBounds();
    updateGeometry();
    update();
    LabelChanged();
}

void CL_CustomLabel::SetDotLeader(bool On) {
    FDotLeader = On;
    restyled();
}

void CL_CustomLabel::SetSuffix(const QString& Suffix) {
    FSuffix = Suffix;
    restyled();
}

void CL_CustomLabel::SetSuffixBeforeDots(bool On) {
    FSuffixBeforeDots = On;
    restyled();
}

void CL_CustomLabel::SetCharCase(CL_CharCase Case) {
    FCharCase = Case;
    restyled();
}

void CL_CustomLabel::SetFocusControl(QWidget* Control) {
    setBuddy(Control);
    restyled();
}

void CL_CustomLabel::SetCaption(const QString& Caption) {
    setText(Caption);
    setAccessibleName(TKrButton::PlainCaption(Caption));
    AdjustBounds();
    LabelChanged();
}

void CL_CustomLabel::SetAutoSize(bool On) {
    FAutoSize = On;
    AdjustBounds();
    LabelChanged();
}

void CL_CustomLabel::SetShowAccelChar(bool On) {
    FShowAccelChar = On;
    AdjustBounds();
    update();
    LabelChanged();
}

void CL_CustomLabel::SetLabelAlignment(Qt::Alignment Alignment) {
    setAlignment(Alignment);
    update();
    LabelChanged();
}

void CL_CustomLabel::SetLabelWordWrap(bool On) {
    setWordWrap(On);
    AdjustBounds();
    update();
    LabelChanged();
}

// No resizing here: setFont raises FontChange, and changeEvent then adjusts the bounds and
// reports.
void CL_CustomLabel::SetLabelFont(const QFont& Font) {
    setFont(Font);
}

void CL_CustomLabel::DoGetLabel(QString& Text, QFont& Font) {
    if (OnGetLabel) OnGetLabel(*this, Text, Font);
}

// Font goes in and comes out, as the hook may change it; callers that need only the font drop the
// returned text. The cast lets const measuring code reach the non-const DoGetLabel. One paint runs
// the hook several times, so it must give the same answer each time.
QString CL_CustomLabel::casedText(QFont& Font) const {
    QString shown = text();
    const_cast<CL_CustomLabel*>(this)->DoGetLabel(shown, Font);
    switch (FCharCase) {
    case CL_CharCase::ccUpperCase:
        return shown.toUpper();
    case CL_CharCase::ccLowerCase:
        return shown.toLower();
    case CL_CharCase::ccProperCase:
        return ProperCase(shown);
    case CL_CharCase::ccNormal:
        break;
    }
    return shown;
}

// Dots need spare room beside a single line: an auto-sized label has none, and centred text has no
// single side to fill.
bool CL_CustomLabel::dotsDrawn() const {
    return FDotLeader && !FAutoSize && !wordWrap() && !(alignment() & Qt::AlignHCenter);
}

QString CL_CustomLabel::ShownText() const {
    QFont font = this->font();
    const QString cased = casedText(font);
    if (!dotsDrawn()) return FSuffixBeforeDots ? FSuffix + cased : cased + FSuffix;
    // With dots the suffix joins the text only when it goes before them.
    if (!FSuffixBeforeDots) return cased;
    return (alignment() & Qt::AlignRight) ? FSuffix + cased : cased + FSuffix;
}

// With 50 pixels free and 8 for each pair, six pairs fit (48) and a seventh (56) ends the loop. A
// suffix that does not go before the dots has its width taken off first and stands at the outer
// end; if no pair fits, it is returned alone.
QString CL_CustomLabel::DotRun(int Width) const {
    if (!dotsDrawn()) return QString();
    QFont font = this->font();
    casedText(font);
    const QFontMetrics metrics(font);
    const QString outer = FSuffixBeforeDots ? QString() : FSuffix;
    const int free =
        Width - metrics.size(textFlags(), ShownText()).width() - metrics.horizontalAdvance(outer);
    const bool right = alignment() & Qt::AlignRight;
    const QString pair = right ? QStringLiteral(" .") : QStringLiteral(". ");
    QString dots;
    while (metrics.horizontalAdvance(dots + pair) <= free)
        dots += pair;
    if (dots.isEmpty()) return outer;
    return right ? outer + dots : dots + outer;
}

int CL_CustomLabel::textFlags() const {
    int flags = int(alignment());
    if (wordWrap()) flags |= Qt::TextWordWrap;
    flags |= FShowAccelChar ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
    return flags;
}

QSize CL_CustomLabel::sizeHint() const {
    QFont font = this->font();
    QString shown = ShownText();
    casedText(font);
    // Measuring an empty text (or a lone accelerator mark) still gives a line.
    if (shown.isEmpty() || (FShowAccelChar && shown == QStringLiteral("&"))) shown = QStringLiteral(" ");
    const QFontMetrics metrics(font);
    if (wordWrap() && width() > 0)
        return metrics.boundingRect(QRect(0, 0, width(), 100000), textFlags(), shown).size();
    return metrics.size(textFlags(), shown);
}

QSize CL_CustomLabel::minimumSizeHint() const {
    return sizeHint();
}

// A right-aligned label at x 100, 50 wide, whose text now needs 30 moves to x 120, so the right
// edge stays at 150.
void CL_CustomLabel::AdjustBounds() {
    if (!FAutoSize) return;
    const QSize size = sizeHint();
    // A right-aligned label keeps its right edge.
    const int left = (alignment() & Qt::AlignRight) ? x() + width() - size.width() : x();
    setGeometry(left, y(), size.width(), size.height());
}

void CL_CustomLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont font = this->font();
    casedText(font);
    painter.setFont(font);
    const QString shown = ShownText();
    const QString dots = DotRun(width());
    const bool right = alignment() & Qt::AlignRight;
    // The dots share the text's rectangle but take the opposite horizontal alignment, so they run
    // from the far edge towards the text.
    auto draw = [&](const QRect& Rect) {
        painter.drawText(Rect, textFlags(), shown);
        if (!dots.isEmpty())
            painter.drawText(
                Rect, (textFlags() & ~Qt::AlignHorizontal_Mask) | (right ? Qt::AlignLeft : Qt::AlignRight),
                dots);
    };
    if (isEnabled()) {
        painter.setPen(palette().color(QPalette::WindowText));
        draw(contentsRect());
    } else {
        // Engraved: highlight one pixel down and right, then the shadow.
        painter.setPen(palette().color(QPalette::Light));
        draw(contentsRect().translated(1, 1));
        painter.setPen(palette().color(QPalette::Dark));
        draw(contentsRect());
    }
}

void CL_CustomLabel::changeEvent(QEvent* Event) {
    QLabel::changeEvent(Event);
    switch (Event->type()) {
    case QEvent::FontChange:
        AdjustBounds();
        LabelChanged();
        break;
    case QEvent::PaletteChange:
    case QEvent::LayoutDirectionChange:
        LabelChanged();
        break;
    default:
        break;
    }
}

void CL_CustomLabel::moveEvent(QMoveEvent* Event) {
    QLabel::moveEvent(Event);
    LabelChanged();
}

void CL_CustomLabel::resizeEvent(QResizeEvent* Event) {
    QLabel::resizeEvent(Event);
    LabelChanged();
}

// A click counts only when the left button is released inside the label. OnClick replaces the
// focus move, it does not add to it.
void CL_CustomLabel::mouseReleaseEvent(QMouseEvent* Event) {
    QLabel::mouseReleaseEvent(Event);
    if (Event->button() != Qt::LeftButton || !rect().contains(Event->position().toPoint())) return;
    if (OnClick)
        OnClick();
    else if (QWidget* target = buddy();
             target && target->isEnabled() && target->isVisible() && target->focusPolicy() != Qt::NoFocus)
        target->setFocus(Qt::MouseFocusReason);
}
