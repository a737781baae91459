#include "platform/GrowableMapping.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// The array must behave as a std::vector of the same operations, and keep
// its values when it grows far past what it reserved.
TEST(GrowableArray, MatchesAVectorThroughInsertsErasesAndGrowth) {
    platform::GrowableArray<std::uint32_t> a;
    std::vector<std::uint32_t> v;
    ASSERT_TRUE(a.Reserve(10));
    for (std::uint32_t i = 0; i < 20000; ++i) {
        const std::size_t at = (i * 7919u) % (v.size() + 1);
        a.insert(at, i);
        v.insert(v.begin() + std::ptrdiff_t(at), i);
        if (i % 5 == 4) {
            const std::size_t from = (i * 31u) % v.size();
            const std::size_t to = std::min(v.size(), from + 3);
            a.erase(from, to);
            v.erase(v.begin() + std::ptrdiff_t(from), v.begin() + std::ptrdiff_t(to));
        }
    }
    a.push_back(7);
    v.push_back(7);
    ASSERT_EQ(a.size(), v.size());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), v.begin()));
    // Reserving more keeps every value where it was.
    ASSERT_TRUE(a.Reserve(v.size() * 8));
    EXPECT_TRUE(std::equal(a.begin(), a.end(), v.begin()));
    a.Release();
    EXPECT_EQ(a.size(), 0u);
    a.push_back(3);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0], 3u);
}
