#pragma once
#include <QString>
#include <QStringList>

namespace testsupport {

// Runs Program (the interactive program, say) as a user's headless start
// would: offscreen, no display, with TMX_TEST_CLICKS set to Clicks or
// removed when Clicks is empty. Output gets what it printed. Returns its
// exit code, -1 when it did not end within Seconds (it is killed), -2 when
// it did not start, -3 when it crashed.
int runHeadless(const QString& Program, const QStringList& Arguments, QString& Output, int Seconds = 60,
                const QString& Clicks = QString());

// Runs Program as a start without any display would (a cron job, an SSH
// session): no DISPLAY, no Qt platform plugin named. Same results.
int runWithoutDisplay(const QString& Program, const QStringList& Arguments, QString& Output, int Seconds = 60);

} // namespace testsupport
