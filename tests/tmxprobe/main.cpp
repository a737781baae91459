/*
 * Subcommands add themselves to one shared map through static Registrar objects, and main looks up
 * its first argument there and passes the rest to the handler. The map is created on first use,
 * because the registering objects live in other source files whose order of initialisation is not
 * fixed. Handlers see their own first argument at index 0, and what they return becomes the exit
 * code.
 */
#include "tests/tmxprobe/Probe.h"

#include "base/KrutilsSettings.h"
#include "platform/FileNames.h"

#include <cstdio>
#include <memory>
#include <map>
#include <string>

namespace probe {

namespace {
struct Entry {
    std::string usage;
    Handler handler;
};
std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> r;
    return r;
}
} // namespace

Registrar::Registrar(const char* name, const char* usage, Handler handler) {
    registry()[name] = Entry{usage, handler};
}

void out(const QString& text) {
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fputc('\n', stdout);
}

void outBytes(const QByteArray& bytes) {
    out(QString::fromLatin1(bytes.toHex(' ').toUpper()));
}

int fail(const QString& message) {
    std::fprintf(stderr, "tmxprobe: %s\n", message.toUtf8().constData());
    return 2;
}

int selectStore(const QStringList& args, int at) {
    if (args.size() > at && args.at(at) == QLatin1String("--registry")) {
        Krutils::SettingsIniFile.reset();
        return at + 1;
    }
    if (args.size() > at + 1 && args.at(at) == QLatin1String("--ini")) {
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(args.at(at + 1));
        return at + 2;
    }
    return -1;
}

// White space is dropped first, so "0a f" fails for its three digits. Empty input succeeds with an
// empty array, so a caller must test ok and not the result.
QByteArray parseHex(const QString& hex, bool* ok) {
    QString clean;
    for (QChar c : hex)
        if (!c.isSpace()) clean.append(c);
    *ok = clean.size() % 2 == 0;
    for (QChar c : clean)
        if (!isxdigit(c.toLatin1())) *ok = false;
    return *ok ? QByteArray::fromHex(clean.toLatin1()) : QByteArray();
}

} // namespace probe

int main(int argc, char** argv) {
    auto& reg = probe::registry();
    // The find has to come before the indexing below, which would otherwise insert an entry with a
    // null handler for an unknown name.
    if (argc < 2 || reg.find(argv[1]) == reg.end()) {
        std::fprintf(stderr, "usage: tmxprobe COMMAND [ARGS]\n");
        for (const auto& [name, e] : reg) std::fprintf(stderr, "  %s %s\n", name.c_str(), e.usage.c_str());
        return 2;
    }
    QStringList args;
    for (int i = 2; i < argc; ++i) args << platform::decodeFileName(QByteArray(argv[i]));
    return reg[argv[1]].handler(args);
}
