#pragma once
// The program's icon in the desktop's notification area: hint, icon,
// animation, balloons, its menu and clicks. The main window talks only to
// this interface; the system version sits on QSystemTrayIcon and tests
// install their own through Factory.
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QObject;

class TTrayIcon {
public:
    virtual ~TTrayIcon() = default;
    // The desktop has a notification area (without one the program
    // minimises instead of hiding, and shows no balloons).
    virtual bool Available() const = 0;
    virtual void SetHint(const QString& Text) = 0;
    // Icon Index of the program's tray images; IconCount of them exist.
    virtual void SetIcon(int Index) = 0;
    virtual int IconCount() const = 0;
    // The busy animation through the images, one step per DelayMs.
    virtual void SetAnimated(bool On, int DelayMs) = 0;
    // An information balloon for Seconds, replacing the earlier ones.
    virtual void ShowBalloon(const QString& Title, const QString& Text, int Seconds) = 0;
    virtual void HideBalloons() = 0;
    // The icon's context menu (not owned).
    virtual void SetMenu(QMenu* Menu) = 0;
    // A click with the left mouse button on the icon.
    std::function<void()> OnLeftClick;
};

namespace TrayIcon {

// Makes the main window's tray icon; tests replace it with their own.
using TFactory = std::function<std::unique_ptr<TTrayIcon>(QObject* Owner)>;
extern TFactory Factory;

} // namespace TrayIcon

namespace TrayIcon {

// The tray icon of the main window: Factory's when set, else the system's.
std::unique_ptr<TTrayIcon> Make(QObject* Owner);

} // namespace TrayIcon
