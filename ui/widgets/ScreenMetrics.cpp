/*
 * Answers layout questions from a test's override if one is set, else from the primary screen,
 * else from fixed defaults.
 */
#include "ui/widgets/ScreenMetrics.h"

#include <QGuiApplication>
#include <QScreen>

#include <atomic>

namespace ScreenMetrics {
namespace {
std::atomic<int> dpiOverride{0};
QRect areaOverride;
} // namespace

int LogicalDpi() {
    // Zero means no override, so it falls through to the screen.
    if (const int d = dpiOverride.load()) return d;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInchX()) : 96;
}

void SetLogicalDpiForTests(int Dpi) {
    dpiOverride = Dpi;
}

QRect AvailableArea() {
    // A default-constructed rectangle is empty, so the screen decides until a test sets one.
    if (!areaOverride.isEmpty()) return areaOverride;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void SetAvailableAreaForTests(const QRect& Area) {
    areaOverride = Area;
}

} // namespace ScreenMetrics
