#pragma once
// Program-wide switches and sinks of the question dialog that the base
// library's users set without depending on the UI kit: the service edition
// answers every question with its default, and the preparation routes the
// record of an unattended answer into the run log of the calling thread.
#include <QByteArray>
#include <atomic>

namespace Krutils {

// Questions asked through the question dialog take their default answer at
// once, with no window and no box. The interactive program never sets it.
extern std::atomic<bool> AnswerQuestionsWithDefault;

// Nobody can see a box (the service program): a warning shows and writes
// nothing and returns true, a yes/no box answers its default at once (never
// Cancel; the question and its answer go to the run log of the calling
// thread), a text prompt answers with the empty text. The before-box hook is
// not called. The interactive program never sets it.
extern std::atomic<bool> SilentBoxes;

// Writes one line to the calling thread's run log (RunLogHook); nothing when
// no run log is open on this thread.
void WriteRunLogLine(const QByteArray& Line);

} // namespace Krutils
