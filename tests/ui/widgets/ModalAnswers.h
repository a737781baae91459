#pragma once
// Answers a modal window of the questions tests: once the window is the
// active modal widget, Act runs on it (clicks, keys, timer ticks). Header
// only; the windows' tests include it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace modalanswers {

namespace detail {

inline const QString TimerName = QStringLiteral("modalanswers");

// An answer still waiting when its test ends holds references to the test's
// locals: a modal window of a later test in the same program would run it on
// a finished stack. It ends with its test.
class EndWithTheTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (!qApp) return;
        for (QTimer* t : qApp->findChildren<QTimer*>(TimerName, Qt::FindDirectChildrenOnly))
            delete t;
    }
};

inline void EndAnswersWithTheirTest() {
    static const bool registered = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new EndWithTheTest);
        return true;
    }();
    (void)registered;
}

} // namespace detail

// Runs Act on the next modal window that is not Skip. Tries for about five
// seconds of event processing, so that a window that never shows fails the
// test instead of hanging it. An answer that did not run by the end of the
// test is dropped.
inline void WhenModalShows(std::function<void(QWidget&)> Act, QWidget* Skip = nullptr) {
    detail::EndAnswersWithTheirTest();
    auto* timer = new QTimer(qApp);
    timer->setObjectName(detail::TimerName);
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
