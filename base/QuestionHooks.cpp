/*
 * Defines two switches, both off at start, and forwards lines to the run log.
 */
#include "base/QuestionHooks.h"

#include "base/RunLogHook.h"

namespace Krutils {

std::atomic<bool> AnswerQuestionsWithDefault{false};
std::atomic<bool> SilentBoxes{false};

void WriteRunLogLine(const QByteArray& Line) {
    RunLogHook::WriteRunLog(Line);
}

} // namespace Krutils
