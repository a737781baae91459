#pragma once
// Answers a modal window of the questions tests: once the window is the
// active modal widget, Act runs on it (clicks, keys, timer ticks). Header
// only; the windows' tests include it.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace modalanswers {

// Runs Act on the next modal window that is not Skip. Tries for about five
// seconds of event processing, so that a window that never shows fails the
// test instead of hanging it.
inline void WhenModalShows(std::function<void(QWidget&)> Act, QWidget* Skip = nullptr) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, Act, Skip, tries] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w != Skip && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            Act(*w);
        } else if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// The child control of W whose text (accelerators left out) is Caption.
template <class T> T* Control(QWidget& W, const QString& Caption) {
    for (T* c : W.findChildren<T*>()) {
        QString text = c->text();
        text.remove(u'&');
        if (text == Caption && c->isVisible()) return c;
    }
    return nullptr;
}

} // namespace modalanswers
