/*
 * Lets a test act on windows and boxes that would otherwise wait for a user. While a BoxRecorder
 * lives, the program's message box hook leads to recordBox, which notes the box and answers 1 at
 * once. WhenResultsShow polls from a timer, since a modal window blocks the test that opened it,
 * so it has to be called before the run starts. Polls that met no window end by themselves or
 * through StopWaitingForResults.
 */
#include "tests/ui/main/results/ResultsWindowSupport.h"

#include "base/KrutilsMessages.h"
#include "ui/main/CopyingResult.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

namespace resultstest {

ResultsHost::~ResultsHost() {
    CopyingResult::FreeForm();
}

TResultsAccess* ResultsHost::CopyingResultForm() {
    return CopyingResult::CopyingResultForm();
}

namespace {

BoxRecorder* recorder = nullptr;

int recordBox(const QString& Text, const QString& Caption, Krutils::TBoxKind Kind) {
    if (recorder) {
        const ShownBox box{Text, Caption};
        if (recorder->OnBox) recorder->OnBox(box);
        recorder->Boxes.push_back(box);
        recorder->Kinds.push_back(Kind);
    }
    return 1;
}

} // namespace

BoxRecorder::BoxRecorder() {
    recorder = this;
    Krutils::MessageBoxHook = &recordBox;
}

BoxRecorder::~BoxRecorder() {
    Krutils::MessageBoxHook = nullptr;
    recorder = nullptr;
}

void WhenResultsShow(std::function<void(TFCopyingResult&)> Act, bool* Seen) {
    auto* timer = new QTimer(qApp);
    timer->setObjectName(QStringLiteral("resultsWatcher"));
    timer->setInterval(10);
    // Counts the ticks without a window: after 500 of them, 10 ms apart, the wait ends after about
    // 5 seconds and leaves Seen untouched.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, Act, Seen, tries] {
        auto* w = dynamic_cast<TFCopyingResult*>(QApplication::activeModalWidget());
        if (w && w->isVisible()) {
            // Stopped before Act runs: Act may wait in an event loop of its own, where another
            // tick would call it again.
            timer->stop();
            timer->deleteLater();
            if (Seen) *Seen = true;
            Act(*w);
        } else if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

void StopWaitingForResults() {
    for (QTimer* t : qApp->findChildren<QTimer*>(QStringLiteral("resultsWatcher"), Qt::FindDirectChildrenOnly)) {
        t->stop();
        delete t;
    }
}

} // namespace resultstest
