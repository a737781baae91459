#pragma once
// The one way a path (or a text that holds paths and URLs, such as an error
// message) becomes fit for a run log, a result text, the deletions log or a
// message: credentials of every URL in it are removed, in the plain form
// ("user:password@host") as in the stored forms (the U+00FF separator and
// the scrambled "{CRDB}...{CREN}" part), and control characters become "?"
// so that one entry stays one line.
#include <QByteArray>
#include <QString>

namespace Loggable {

QString Path(const QString& PathOrText);
// The same as 8-bit text (UTF-8) for log lines.
QByteArray PathA(const QString& PathOrText);

} // namespace Loggable
