#pragma once
// Subcommand registry of tmxprobe. Each subcommand is a thin adapter over a
// real routine: it reads its arguments, prints the result on stdout and
// returns the exit code (0 on success, non-zero after a message on stderr).
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace probe {

using Handler = int (*)(const QStringList& args);

struct Registrar {
    Registrar(const char* name, const char* usage, Handler handler);
};

// Output helpers: text as UTF-8 with a newline, bytes as spaced upper-case hex.
void out(const QString& text);
void outBytes(const QByteArray& bytes);
int fail(const QString& message); // writes to stderr, returns 2
QByteArray parseHex(const QString& hex, bool* ok);
// The settings store of "--ini FILE" or "--registry" at args[at...]; the
// index after it, or -1 when neither stands there.
int selectStore(const QStringList& args, int at);

} // namespace probe

#define TMX_PROBE_CONCAT2(a, b) a##b
#define TMX_PROBE_CONCAT(a, b) TMX_PROBE_CONCAT2(a, b)
#define TMX_PROBE(name, usage, fn) static ::probe::Registrar TMX_PROBE_CONCAT(probeReg_, __LINE__)(name, usage, fn)
