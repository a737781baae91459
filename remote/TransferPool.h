#pragma once
// How many connections of one side a run uses at once: the loop's own and
// the further ones that upload or download ahead of it, or that fetch the
// byte ranges of one large file. Internal: no setting of the user's.
namespace TransferPool {

// The connections at once, the loop's own counted: 1 means one connection
// only, as before. TALLOWMERE_TRANSFER_POOL sets it for tests (read once).
unsigned ConnectionCount();
// Replaces that count from now on (0: back to the environment's), for
// tests that compare runs with and without the pool in one process.
void UseConnectionCount(unsigned Count);

} // namespace TransferPool
