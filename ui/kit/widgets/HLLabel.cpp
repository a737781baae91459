/*
 * A label that acts as a link. The setters store one part of the address each and call refresh,
 * which rebuilds the full address with FullURL and carries it into the tool tip and, if
 * synchronized, the text. Entering and leaving with the mouse switch the link colour and
 * underline, and a left click hands the address to an opener that all labels share.
 */
#include "ui/kit/widgets/HLLabel.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QMouseEvent>

namespace {

// Held in a function-local static, so it is built at first use and a replacement takes effect for
// every label at once.
THotLinkLabel::TOpener& opener() {
    static THotLinkLabel::TOpener open = [](const QUrl& Url) { return QDesktopServices::openUrl(Url); };
    return open;
}

// Percent-encoding leaves plain ASCII, so fromLatin1 loses nothing: "a & b" becomes "a%20%26%20b"
// and its & cannot begin a new mail field.
QString encoded(const QString& Text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(Text));
}

} // namespace

THotLinkLabel::THotLinkLabel(QWidget* Parent) : QLabel(Parent) {
    // Keeps text that looks like markup from being shown as rich text.
    setTextFormat(Qt::PlainText);
}

void THotLinkLabel::SetOpener(TOpener Opener) {
    // An empty Opener brings back the desktop's own handling.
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
    QString url = QStringLiteral("mailto:") + FURL;
    if (!FMailSubject.isEmpty()) url += QStringLiteral("?Subject=") + encoded(FMailSubject);
    if (!FMailBody.isEmpty()) url += QStringLiteral("&Body=") + encoded(FMailBody);
    return url;
}

void THotLinkLabel::refresh() {
    const QString full = FullURL();
    // With the hint off, the tool tip is cleared only if it is the address itself; one set by
    // other code stays.
    if (FShowUrlHint)
        setToolTip(full);
    else if (toolTip() == full)
        setToolTip(QString());
    if (FSynchronize) setText(full);
}

void THotLinkLabel::mouseReleaseEvent(QMouseEvent* Event) {
    QLabel::mouseReleaseEvent(Event);
    // A press that is dragged off the label and released outside does not count as a click.
    if (!Hover || Event->button() != Qt::LeftButton || !rect().contains(Event->position().toPoint())) return;
    // A blank URL opens nothing, but Clicked is still emitted.
    if (!FURL.trimmed().isEmpty()) opener()(QUrl(FullURL()));
    emit Clicked();
}

void THotLinkLabel::enterEvent(QEnterEvent* Event) {
    QLabel::enterEvent(Event);
    // A second enter without a leave would save the link colour as the normal one, and leaveEvent
    // could not restore it.
    if (!isEnabled() || FHighlighted) return;
    FHighlighted = true;
    QPalette palette = this->palette();
    FSavedColor = palette.color(QPalette::WindowText);
    palette.setColor(QPalette::WindowText, HotLinkColor);
    setPalette(palette);
    QFont font = this->font();
    font.setUnderline(LinkUnderlined);
    setFont(font);
}

void THotLinkLabel::leaveEvent(QEvent* Event) {
    QLabel::leaveEvent(Event);
    // Does not ask whether the label is enabled, so one disabled under the mouse still gets its
    // colour back.
    if (!FHighlighted) return;
    FHighlighted = false;
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, FSavedColor);
    setPalette(palette);
    QFont font = this->font();
    font.setUnderline(false);
    setFont(font);
    update();
}
