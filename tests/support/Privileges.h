#pragma once
// Checks where a permission matters run their operation as another user:
// CI runs as root, which passes every permission check.
#include <functional>

#include <gtest/gtest.h>
#include <unistd.h>

namespace testsupport {

inline constexpr unsigned kNobodyId = 65534;

// Runs op in a forked child as uid/gid 65534 with no supplementary groups and
// returns its result (which must fit in a byte), or -1 when the child did not
// end normally, or 255 when the switch of user failed.
int asNobody(const std::function<int()>& op);

// Runs op in a forked child that a timer kills after timeoutSeconds, so that
// an operation that blocks fails its test instead of hanging the suite.
// Returns op's result (which must fit in a byte), or -1 when the child did
// not end normally.
int inChild(const std::function<int()>& op, unsigned timeoutSeconds = 20);

} // namespace testsupport

// Skips the test unless it runs as root.
#define REQUIRE_ROOT()                                                                                       \
    if (::geteuid() != 0) GTEST_SKIP() << "needs root"
