// Stands in for a worker process in the tests of the worker watch: it takes
// any arguments and behaves as TMX_WORKER_STUB says: "exit" ends at once,
// "stubborn" ignores SIGTERM and waits, anything else waits (for at most
// five minutes, so a test that fails leaves nothing behind for long).
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main() {
    const char* mode = std::getenv("TMX_WORKER_STUB");
    if (mode && std::strcmp(mode, "exit") == 0) return 0;
    if (mode && std::strcmp(mode, "stubborn") == 0) std::signal(SIGTERM, SIG_IGN);
    for (int i = 0; i < 300; ++i)
        ::sleep(1);
    return 0;
}
