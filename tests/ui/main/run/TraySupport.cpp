/*
 * Records tray requests in two ways: fields hold the latest state, while Events keeps the order
 * across different calls. Install makes TrayIcon::Factory produce these icons, and Last gives
 * tests access to the newest one without owning it.
 */
#include "tests/ui/main/run/TraySupport.h"

namespace traysupport {

namespace {
TFakeTrayIcon* last = nullptr;
} // namespace

TFakeTrayIcon::~TFakeTrayIcon() {
    // An older icon may die after a newer one was made; the check keeps Last() pointing at the
    // newer one.
    if (last == this) last = nullptr;
}

void TFakeTrayIcon::SetHint(const QString& Text) {
    Hint = Text;
    Events << QStringLiteral("hint:") + Text;
}

void TFakeTrayIcon::SetIcon(int Index) {
    Icon = Index;
    Events << QStringLiteral("icon:%1").arg(Index);
}

void TFakeTrayIcon::SetAnimated(bool On, int DelayMs) {
    Animated = On;
    AnimationDelay = DelayMs;
    // Switching off is logged as "animation:0" whatever the delay, though AnimationDelay still
    // stores the value passed.
    Events << QStringLiteral("animation:%1").arg(On ? DelayMs : 0);
}

void TFakeTrayIcon::ShowBalloon(const QString& Title, const QString& Text, int Seconds) {
    Balloons << TBalloon{Title, Text, Seconds};
    Events << QStringLiteral("balloon:") + Text;
}

void TFakeTrayIcon::HideBalloons() {
    ++BalloonRemovals;
    Events << QStringLiteral("hide");
}

void Install(bool Available) {
    TrayIcon::Factory = [Available](QObject*) {
        auto tray = std::make_unique<TFakeTrayIcon>();
        tray->IsAvailable = Available;
        last = tray.get();
        return std::unique_ptr<TTrayIcon>(std::move(tray));
    };
}

void Uninstall() {
    TrayIcon::Factory = nullptr;
}

TFakeTrayIcon* Last() {
    return last;
}

} // namespace traysupport
