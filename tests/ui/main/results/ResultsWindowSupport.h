#pragma once
// The results window's tests: a host that hands the profile the real
// results window (and the real copying status window), the boxes shown
// meanwhile with their captions, and an attended run of the two-sided trees
// through the program's profile object.
#include "base/KrutilsMessages.h"
#include "tests/ui/main/AttendedRun.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TFCopyingResult;

namespace resultstest {

class ResultsHost : public attendedtest::TestRunHost {
public:
    ~ResultsHost() override;

    TResultsAccess* CopyingResultForm() override;
};

// A box as the user saw it.
struct ShownBox {
    QString Text, Caption;
    bool operator==(const ShownBox&) const = default;
};
// Records every box (answered OK) while it lives.
class BoxRecorder {
public:
    BoxRecorder();
    ~BoxRecorder();
    std::vector<ShownBox> Boxes;
    // The kind of each box, in the same order.
    std::vector<Krutils::TBoxKind> Kinds;
    // Runs when a box shows, before it is recorded.
    std::function<void(const ShownBox&)> OnBox;
};

// Runs Act on the results window once it shows modally; Act closes it
// (the test fails when it never shows).
void WhenResultsShow(std::function<void(TFCopyingResult&)> Act, bool* Seen);
// Drops the waits of WhenResultsShow whose window never showed (a test that
// expects none), so that none acts on a later test's window.
void StopWaitingForResults();

// The trees of the two-sided fixture run attended, with the results window.
class ResultsRunFixture : public attendedtest::AttendedRunFixture {
protected:
    // Runs the trees attended without a preview. True when the run was
    // complete.
    bool RunAttended() { return RunAttendedWith(false); }

    ResultsHost Host;
};

} // namespace resultstest
