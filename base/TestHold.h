#pragma once
// A test-only stop before a named file step of a run, so that a test can
// change a side at that very moment (swap a folder for a link, say) instead
// of racing the run. Only a program started with TALLOWMERE_HOME set
// listens: TMX_TEST_HOLD names the steps ("delete,unlink"),
// TMX_TEST_HOLD_DIR a folder of the test's, and TMX_TEST_HOLD_NAME
// (optional) the last part of the path the steps must be reached for. The
// first time a named step is reached, the run writes the path into
// "<step>.held" in that folder and waits until "<step>.go" appears there
// (two minutes at the most), then goes on; later arrivals pass.
#include <QString>

namespace TestHold {

// Whether any step is to be held (cheap: read once).
bool Active();
// Step names used by the run: "copy" (an entry is about to be carried
// out), "version" (an older version is about to be renamed), "delete" (a
// file is about to be deleted in any form), "trash" and "unlink" (the move
// into the Trash and the deletion for good themselves), "checksum" (an
// outdated checksum answer is about to be removed), "compare" (the contents
// of an entry's two files are about to be compared).
void Before(const char* Step, const QString& Path);

} // namespace TestHold
