/*
 * Turns a plain label into a link that mouse, keyboard and assistive tools activate through the
 * same Activate(). The setters store a part of the address and call refresh(), which rebuilds the
 * full URL for the hint and, when synchronized, the caption. Opening goes through one process-wide
 * function, so SetOpener affects every label. The look lives in the widget's own palette and font:
 * applyLinkLook() sets the resting state, enterEvent() saves its colour and highlights,
 * leaveEvent() puts the colour back, and FHighlighted tells which of the two is on.
 */
#include "ui/widgets/HLLabel.h"

#include "ui/widgets/ReadOnlyTextAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

THotLinkLabel::TOpener& opener() {
    static THotLinkLabel::TOpener open = [](const QUrl& Url) { return QDesktopServices::openUrl(Url); };
    return open;
}

// Percent-encodes the UTF-8 bytes of reserved and non-ASCII characters, so "A&B" gives "A%26B".
// The result is plain ASCII, which is why fromLatin1 loses nothing.
QString encoded(const QString& Text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(Text));
}

// A link for assistive tools: its name is the caption (or the name given),
// its text the caption as shown, and pressing it does what a click does.
class THotLinkAccessible : public TReadOnlyTextAccessible {
public:
    explicit THotLinkAccessible(THotLinkLabel* Label) : TReadOnlyTextAccessible(Label, QAccessible::Link) {}
    // The cast matters: the caller gets a void pointer, which has to point at the text interface's
    // own part of the object. Other requests go straight to QAccessibleWidget.
    void* interface_cast(QAccessible::InterfaceType Type) override {
        if (Type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(Type);
    }
    QString text(QAccessible::Text Kind) const override {
        // A caption of several lines is read as one.
        if (Kind == QAccessible::Name && label()->accessibleName().isEmpty())
            return caption().simplified();
        // A name set on the label, and the other kinds of text, come from Qt's own handling.
        return QAccessibleWidget::text(Kind);
    }
    // The press action put in front here is the one doAction() handles itself; the inherited ones
    // are passed on to the base there.
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& Action) override {
        if (Action == pressAction())
            static_cast<THotLinkLabel*>(widget())->Activate();
        else
            QAccessibleWidget::doAction(Action);
    }

protected:
    QString readOnlyText() const override { return caption(); }

private:
    // The unchecked cast holds because accessibleLink() creates this object for a THotLinkLabel
    // only.
    const THotLinkLabel* label() const { return static_cast<const THotLinkLabel*>(widget()); }
    // The caption as the label shows it (plain text, no access key).
    QString caption() const {
        QString caption = label()->text();
        return caption.remove(u'\r');
    }
};

// Qt asks its installed factories until one returns an interface, so null leaves other widgets to
// the rest.
QAccessibleInterface* accessibleLink(const QString&, QObject* Object) {
    if (auto* label = qobject_cast<THotLinkLabel*>(Object)) return new THotLinkAccessible(label);
    return nullptr;
}

} // namespace

THotLinkLabel::THotLinkLabel(QWidget* Parent) : QLabel(Parent) {
    // The static's initializer runs once per process, with the first label, however many follow.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleLink);
        return true;
    }();
    (void)factoryInstalled;
    // A caption such as "<b>" must show as it stands instead of being taken for rich text.
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    applyLinkLook();
}

void THotLinkLabel::SetOpener(TOpener Opener) {
    // An empty function brings the desktop's handler back; stored as it is, it would throw when
    // Activate() calls it.
    opener() = Opener ? std::move(Opener) : [](const QUrl& Url) { return QDesktopServices::openUrl(Url); };
}

void THotLinkLabel::SetURL(const QString& URL) {
    FURL = URL;
    refresh();
}

void THotLinkLabel::SetURLType(TUrlType Type) {
    FURLType = Type;
    refresh();
}

void THotLinkLabel::SetCustomURLType(const QString& Prefix) {
    FCustomURLType = Prefix;
    refresh();
}

void THotLinkLabel::SetSynchronize(bool On) {
    FSynchronize = On;
    refresh();
}

void THotLinkLabel::SetMailSubject(const QString& Subject) {
    FMailSubject = Subject;
    refresh();
}

void THotLinkLabel::SetMailBody(const QString& Body) {
    FMailBody = Body;
    refresh();
}

void THotLinkLabel::SetShowUrlHint(bool On) {
    FShowUrlHint = On;
    refresh();
}

QString THotLinkLabel::FullURL() const {
    switch (FURLType) {
    case TUrlType::utCustom:
        return FCustomURLType + FURL;
    case TUrlType::utFile:
        return QStringLiteral("file://") + FURL;
    case TUrlType::utFtp:
        return QStringLiteral("ftp://") + FURL;
    case TUrlType::utGopher:
        return QStringLiteral("gopher://") + FURL;
    case TUrlType::utHttp:
        return QStringLiteral("http://") + FURL;
    case TUrlType::utHttps:
        return QStringLiteral("https://") + FURL;
    case TUrlType::utNews:
        return QStringLiteral("news:") + FURL;
    case TUrlType::utTelnet:
        return QStringLiteral("telnet:") + FURL;
    case TUrlType::utWais:
        return QStringLiteral("wais:") + FURL;
    case TUrlType::utMail:
        break;
    }
    // Only utMail leaves the switch to get here. A subject "A&B" is appended as "?Subject=A%26B".
    QString url = QStringLiteral("mailto:") + FURL;
    if (!FMailSubject.isEmpty()) url += QStringLiteral("?Subject=") + encoded(FMailSubject);
    if (!FMailBody.isEmpty()) url += QStringLiteral("&Body=") + encoded(FMailBody);
    return url;
}

void THotLinkLabel::refresh() {
    const QString full = FullURL();
    // With the hint off, only a tip equal to the full URL is removed, so a different tip set by
    // the caller stays.
    if (FShowUrlHint)
        setToolTip(full);
    else if (toolTip() == full)
        setToolTip(QString());
    if (FSynchronize) setText(full);
}

void THotLinkLabel::Activate() {
    // Checked here and not in the event handlers, so that keys and assistive tools obey Hover and
    // the enabled state too.
    if (!Hover || !isEnabled()) return;
    // A blank URL opens nothing but still emits Clicked, which lets the label serve as a
    // link-styled button. The opener's result is not used: Clicked follows a failed opening as
    // well.
    if (!FURL.trimmed().isEmpty()) opener()(QUrl(FullURL()));
    emit Clicked();
}

void THotLinkLabel::mouseReleaseEvent(QMouseEvent* Event) {
    QLabel::mouseReleaseEvent(Event);
    // The widget that got the press also gets the release, wherever the mouse is by then; letting
    // go outside the label cancels the click.
    if (Event->button() != Qt::LeftButton || !rect().contains(Event->position().toPoint())) return;
    Activate();
}

void THotLinkLabel::keyPressEvent(QKeyEvent* Event) {
    switch (Event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Enter on the numeric keypad carries KeypadModifier, so that one is masked out. With
        // Ctrl, Shift or another modifier the key goes to the base class.
        if (Event->modifiers() & ~Qt::KeypadModifier) break;
        Event->accept();
        Activate();
        return;
    default:
        break;
    }
    QLabel::keyPressEvent(Event);
}

void THotLinkLabel::paintEvent(QPaintEvent* Event) {
    QLabel::paintEvent(Event);
    if (!hasFocus()) return;
    // Where the keyboard stands, as on a button.
    QPainter painter(this);
    QStyleOptionFocusRect option;
    // initFrom() sets the rect to the whole label, so the contents rect has to be assigned after
    // it.
    option.initFrom(this);
    option.rect = contentsRect();
    option.backgroundColor = palette().color(backgroundRole());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

// A highlighted label is left alone: the resting look would replace the hover colour while
// FHighlighted still says it is on.
void THotLinkLabel::showEvent(QShowEvent* Event) {
    // LinkUnderlined may have changed since construction.
    if (!FHighlighted) applyLinkLook();
    QLabel::showEvent(Event);
}

void THotLinkLabel::applyLinkLook() {
    QPalette palette = this->palette();
    // The active link colour goes into both groups, so the link looks the same when its window
    // loses the focus.
    const QColor link = palette.color(QPalette::Active, QPalette::Link);
    // A disabled link keeps the greyed text of a disabled label.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::WindowText, link);
    setPalette(palette);
    QFont font = this->font();
    // Runs on every show, so the font is set only when the underline really differs.
    if (font.underline() != LinkUnderlined) {
        font.setUnderline(LinkUnderlined);
        setFont(font);
    }
}

void THotLinkLabel::enterEvent(QEnterEvent* Event) {
    QLabel::enterEvent(Event);
    // A second enter without a leave must not get through: it would save HotLinkColor as the
    // resting colour.
    if (!isEnabled() || FHighlighted) return;
    FHighlighted = true;
    QPalette palette = this->palette();
    FSavedColor = palette.color(QPalette::Active, QPalette::WindowText);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::WindowText, HotLinkColor);
    setPalette(palette);
    QFont font = this->font();
    font.setUnderline(LinkUnderlined);
    setFont(font);
}

void THotLinkLabel::leaveEvent(QEvent* Event) {
    QLabel::leaveEvent(Event);
    // Without a highlight, as when the label was disabled on entry, there is no colour saved by
    // that entry to put back. The enabled state is not asked here, so a label disabled under the
    // mouse still loses its highlight.
    if (!FHighlighted) return;
    FHighlighted = false;
    QPalette palette = this->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::WindowText, FSavedColor);
    setPalette(palette);
    QFont font = this->font();
    font.setUnderline(LinkUnderlined);
    setFont(font);
    update();
}
