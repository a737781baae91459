#pragma once
// A tray icon that records what the main window asks of it, installed through
// TrayIcon::Factory, and a copying status window reduced to whether it shows.
#include "app/RunWindows.h"
#include "ui/main/TrayIcon.h"

#include <QList>
#include <QStringList>

namespace traysupport {

class TFakeTrayIcon : public TTrayIcon {
public:
    ~TFakeTrayIcon() override;

    struct TBalloon {
        QString Title, Text;
        int Seconds = 0;
    };

    bool IsAvailable = true;
    QString Hint;
    int Icon = -1;
    bool Animated = false;
    int AnimationDelay = 0;
    QList<TBalloon> Balloons;
    int BalloonRemovals = 0;
    QMenu* Menu = nullptr;
    // Everything in order: "hint:TEXT", "icon:N", "balloon:TEXT", "hide".
    QStringList Events;

    bool Available() const override { return IsAvailable; }
    void SetHint(const QString& Text) override;
    void SetIcon(int Index) override;
    int IconCount() const override { return 5; }
    void SetAnimated(bool On, int DelayMs) override;
    void ShowBalloon(const QString& Title, const QString& Text, int Seconds) override;
    void HideBalloons() override;
    void SetMenu(QMenu* M) override { Menu = M; }

    // A left click on the icon.
    void Click() {
        if (OnLeftClick) OnLeftClick();
    }
};

// Windows made from now on get a fake tray icon, available or not.
void Install(bool Available = true);
// Back to the system's tray icon.
void Uninstall();
// The fake of the newest window, while that lives.
TFakeTrayIcon* Last();

// The copying status window as far as showing and hiding go.
class TFakeCopyingStatus : public TCopyingStatusAccess {
public:
    bool Showing = false;
    int Shows = 0, Hides = 0;

    void SetText(const char*, const QString&) override {}
    void FitText(const char*, const QString&) override {}
    QString Text(const char*) const override { return {}; }
    void SetVisible(const char*, bool) override {}
    bool Visible(const char*) const override { return true; }
    void SetEnabled(const char*, bool) override {}
    bool Enabled(const char*) const override { return true; }
    void SetChecked(const char*, bool) override {}
    bool Checked(const char*) const override { return false; }
    void SetBarRange(const char*, std::int64_t, std::int64_t) override {}
    void SetBarPosition(const char*, std::int64_t) override {}
    std::int64_t BarMaximum(const char*) const override { return 0; }
    std::int64_t BarPosition(const char*) const override { return 0; }
    ProgressDisplay::tProgressBar* Bar(const char*) override { return nullptr; }
    TRunLabel* Label(const char*) override { return nullptr; }
    QStringList* MemoLines() override { return &memo_; }
    void SetMemoLines(const QStringList& List) override { memo_ = List; }
    void ShowErrorLine(const QString&) override {}
    void ShowWindow() override {
        Showing = true;
        ++Shows;
    }
    bool WindowShowing() const override { return Showing; }
    void HideWindow() override {
        Showing = false;
        ++Hides;
    }
    void Release() override { Showing = false; }

private:
    QStringList memo_;
};

} // namespace traysupport
