#pragma once
// Work that a run hands to another thread (reading the other side, a copy
// worker) takes the run's context along: the case rule of the sides, the UTC
// switch and name tag of destination names, and the run log. A task wrapped
// here installs a copy of the context that was installed on the thread that
// wrapped it, so it never silently works with the defaults; wrapping on a
// thread without a context is a programming error and throws.
#include "profile/SyncFileStuffRunContext.h"

#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

namespace RunContextCarrier {

// The calling thread's context; throws std::logic_error when none is
// installed.
const SyncFileStuff::TRunContext& RequireInstalledContext();

// Task, to be called on any thread with any arguments, running with a copy
// of the calling thread's run context installed.
template <class F> auto Carry(F&& Task) {
    auto context = std::make_shared<const SyncFileStuff::TRunContext>(RequireInstalledContext());
    return [context, task = std::forward<F>(Task)](auto&&... Args) mutable -> decltype(auto) {
        SyncFileStuff::TRunContextScope scope(*context);
        return task(std::forward<decltype(Args)>(Args)...);
    };
}

// A thread that runs Task with the run context of the calling thread.
template <class F> std::thread StartThread(F&& Task) {
    return std::thread(Carry(std::forward<F>(Task)));
}

} // namespace RunContextCarrier
