// gtest main for all test programs: a fresh TALLOWMERE_HOME per process, so no
// test ever touches the real configuration, and it is removed afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace tmxtest {
// What gtest left of the command line, for suites with switches of their own.
int ArgumentCount = 0;
char** Arguments = nullptr;
} // namespace tmxtest

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tmxtest::ArgumentCount = argc;
    tmxtest::Arguments = argv;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tmxtest.XXXXXX";
    char* home = mkdtemp(pattern.data());
    if (!home) return 2;
    setenv("TALLOWMERE_HOME", home, 1);
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return rc;
}
