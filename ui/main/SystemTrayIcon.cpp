// The desktop's notification area through QSystemTrayIcon, with the
// program's tray images drawn here: image 0 at rest, the others the steps of
// the busy animation.
#include "ui/main/TrayIcon.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include <array>

namespace {

constexpr int ImageSize = 32;
constexpr int BusyImages = 4;

// Two arrows chasing each other round a disc; Step turns them by a quarter
// per busy image, so that the animation reads as "working".
QIcon drawImage(int Index) {
    QPixmap pixmap(ImageSize, ImageSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const bool busy = Index > 0;
    p.setPen(Qt::NoPen);
    p.setBrush(busy ? QColor(0x2e, 0x7d, 0x32) : QColor(0x1f, 0x4e, 0x9a));
    p.drawEllipse(QRectF(1, 1, ImageSize - 2, ImageSize - 2));
    p.translate(ImageSize / 2.0, ImageSize / 2.0);
    p.rotate(busy ? 90.0 * (Index - 1) : 0.0);
    QPen pen(Qt::white, 3.0, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF ring(-9, -9, 18, 18);
    for (int half = 0; half < 2; ++half) {
        p.drawArc(ring, (20 + 180 * half) * 16, 120 * 16);
        // The arrow head at the end of each arc.
        p.save();
        p.rotate(-(140.0 + 180.0 * half));
        QPainterPath head;
        head.moveTo(9, -5);
        head.lineTo(9, 3);
        head.lineTo(14, -2);
        head.closeSubpath();
        p.fillPath(head, Qt::white);
        p.restore();
    }
    return QIcon(pixmap);
}

class TSystemTrayIcon : public TTrayIcon {
public:
    explicit TSystemTrayIcon(QObject* Owner) : icon_(Owner), timer_(Owner) {
        for (int i = 0; i < int(images_.size()); ++i)
            images_[i] = drawImage(i);
        icon_.setIcon(images_[0]);
        QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_,
                         [this](QSystemTrayIcon::ActivationReason Reason) {
                             if (Reason == QSystemTrayIcon::Trigger && OnLeftClick) OnLeftClick();
                         });
        QObject::connect(&timer_, &QTimer::timeout, &icon_, [this] {
            step_ = step_ % BusyImages + 1;
            icon_.setIcon(images_[step_]);
        });
        // Shown even while the desktop has no notification area yet: a panel
        // that starts after the program (a start at log-in) takes the icon
        // then. Platforms without a desktop never get one.
        const QString platform = QGuiApplication::platformName();
        if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) icon_.show();
    }

    bool Available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void SetHint(const QString& Text) override { icon_.setToolTip(Text); }
    void SetIcon(int Index) override {
        if (Index < 0 || Index >= IconCount()) return;
        step_ = Index;
        icon_.setIcon(images_[Index]);
    }
    int IconCount() const override { return int(images_.size()); }
    void SetAnimated(bool On, int DelayMs) override {
        if (!On) {
            timer_.stop();
            return;
        }
        timer_.start(DelayMs > 0 ? DelayMs : 500);
    }
    void ShowBalloon(const QString& Title, const QString& Text, int Seconds) override {
        if (!Available()) return;
        // A new message replaces the one on show.
        icon_.showMessage(Title, Text, QSystemTrayIcon::Information, Seconds * 1000);
    }
    void HideBalloons() override {
        // Qt has no call for it: an empty message takes the shown one away.
        if (Available()) icon_.showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 1);
    }
    void SetMenu(QMenu* Menu) override { icon_.setContextMenu(Menu); }

private:
    QSystemTrayIcon icon_;
    QTimer timer_;
    std::array<QIcon, 1 + BusyImages> images_;
    int step_ = 0;
};

} // namespace

namespace TrayIcon {

std::unique_ptr<TTrayIcon> Make(QObject* Owner) {
    if (Factory) return Factory(Owner);
    return std::make_unique<TSystemTrayIcon>(Owner);
}

} // namespace TrayIcon
