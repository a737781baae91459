#pragma once
// A clickable link label: a web or mail address, or a link-styled label
// with its own click handler. It looks like a link (link colour, underlined),
// takes the keyboard focus like a button and is activated by Enter or Space
// as by a click; assistive tools see a link with a press action.
#include <QColor>
#include <QLabel>
#include <QString>
#include <QUrl>

#include <functional>

enum class TUrlType { utCustom, utFile, utFtp, utGopher, utHttp, utHttps, utMail, utNews, utTelnet, utWais };

class THotLinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit THotLinkLabel(QWidget* Parent = nullptr);

    // Colour while the mouse is over the label.
    QColor HotLinkColor = Qt::blue;
    // Off: the label ignores clicks and the mouse altogether.
    bool Hover = true;
    bool LinkUnderlined = true;

    const QString& URL() const { return FURL; }
    void SetURL(const QString& URL);
    TUrlType URLType() const { return FURLType; }
    void SetURLType(TUrlType Type);
    // The scheme prefix of utCustom.
    const QString& CustomURLType() const { return FCustomURLType; }
    void SetCustomURLType(const QString& Prefix);
    // The caption follows the full URL.
    bool Synchronize() const { return FSynchronize; }
    void SetSynchronize(bool On);
    const QString& MailSubject() const { return FMailSubject; }
    void SetMailSubject(const QString& Subject);
    const QString& MailBody() const { return FMailBody; }
    void SetMailBody(const QString& Body);
    // The hint shows the full URL.
    bool ShowUrlHint() const { return FShowUrlHint; }
    void SetShowUrlHint(bool On);

    // The scheme prefix and URL; for mail the subject and body follow,
    // percent-encoded so that "&" or "#" in them cannot cut the mail short.
    QString FullURL() const;

    // How links are opened (the desktop's handler); tests put their own.
    using TOpener = std::function<bool(const QUrl&)>;
    static void SetOpener(TOpener Opener);

    // What a click does: nothing with Hover off; otherwise the link opens
    // (when there is one) and Clicked follows.
    void Activate();

signals:
    // After a click, once the link was opened.
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    void refresh();
    // The resting look of a link: the palette's link colour, underlined when
    // LinkUnderlined.
    void applyLinkLook();

    QString FURL;
    TUrlType FURLType = TUrlType::utCustom;
    QString FCustomURLType;
    bool FSynchronize = false;
    QString FMailSubject, FMailBody;
    bool FShowUrlHint = false;
    // The font colour from before the highlight.
    QColor FSavedColor;
    bool FHighlighted = false;
};
