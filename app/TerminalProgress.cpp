#include "app/TerminalProgress.h"

#include "platform/AppendFile.h"
#include "platform/Console.h"

#include <QStringList>

#include <chrono>

namespace {

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Erases the rest of the terminal line.
const QByteArray ClearToEnd = QByteArrayLiteral("\x1b[K");

} // namespace

TTerminalProgress::TTerminalProgress(TSink Sink_, bool Terminal_, int Columns_, TClock Clock_)
    : Sink(std::move(Sink_)), Terminal(Terminal_), Columns(Columns_ > 0 ? Columns_ : 80),
      Clock(Clock_ ? std::move(Clock_) : TClock(steadySeconds)) {}

std::unique_ptr<TTerminalProgress> TTerminalProgress::ForStandardError() {
    const int fd = platform::StandardErrorFd;
    return std::make_unique<TTerminalProgress>(
        [fd](const QByteArray& Bytes) { platform::appendData(fd, Bytes); }, platform::isTerminal(fd),
        platform::terminalColumns(fd), nullptr);
}

void TTerminalProgress::BeginRun(const QString& ProfileName) {
    std::lock_guard<std::mutex> lock(Mutex);
    Profile = ProfileName;
    Phase.clear();
    Action.clear();
    FileNumber.clear();
    Bytes.clear();
    Time.clear();
    LastShown = -1;
}

void TTerminalProgress::SetPhase(const QString& Text) {
    set(Phase, Text);
}

void TTerminalProgress::SetAction(const QString& Text) {
    set(Action, Text);
}

void TTerminalProgress::SetFileNumber(const QString& Text) {
    set(FileNumber, Text);
}

void TTerminalProgress::SetBytes(const QString& Text) {
    set(Bytes, Text);
}

void TTerminalProgress::SetTime(const QString& Text) {
    set(Time, Text);
}

void TTerminalProgress::set(QString& Field, const QString& Text) {
    std::lock_guard<std::mutex> lock(Mutex);
    Field = Text;
    update(false);
}

void TTerminalProgress::Message(const QString& Line) {
    std::lock_guard<std::mutex> lock(Mutex);
    // One write: lines of other writers never land inside it.
    Sink(clearLine() + Line.toUtf8() + '\n');
    // The progress line comes back with the next change.
    Shown.clear();
}

void TTerminalProgress::EndRun(const QStringList& Summary) {
    std::lock_guard<std::mutex> lock(Mutex);
    QByteArray out = clearLine();
    for (const QString& line : Summary)
        out += line.toUtf8() + '\n';
    if (!out.isEmpty()) Sink(out);
    Phase.clear();
    Action.clear();
    FileNumber.clear();
    Bytes.clear();
    Time.clear();
    Shown.clear();
}

QString TTerminalProgress::CurrentLine() const {
    QStringList parts;
    if (!Profile.isEmpty()) parts << Profile + QLatin1Char(':');
    // The copy's figures replace the preparation's step once they exist.
    const bool copying = !Action.isEmpty() || !FileNumber.isEmpty() || !Bytes.isEmpty();
    if (!copying && !Phase.isEmpty()) parts << Phase;
    for (const QString* p : {&FileNumber, &Bytes, &Time, &Action})
        if (!p->isEmpty()) parts << *p;
    return parts.join(QStringLiteral("  "));
}

void TTerminalProgress::update(bool Force) {
    // Too soon after the last line nothing is shown, whatever the line would
    // be: it is not even built (a copy sets several fields for every file).
    const double now = Clock();
    const double interval = Terminal ? TerminalInterval : LineInterval;
    if (!Force && LastShown >= 0 && now >= LastShown && now - LastShown < interval) return;
    const QString line = CurrentLine();
    if (line == Shown) return;
    LastShown = now;
    Shown = line;
    if (Terminal) {
        Sink('\r' + fitted(line).toUtf8() + ClearToEnd);
        LineOnScreen = true;
    } else {
        Sink(line.toUtf8() + '\n');
    }
}

QByteArray TTerminalProgress::clearLine() {
    const bool onScreen = Terminal && LineOnScreen;
    LineOnScreen = false;
    return onScreen ? '\r' + ClearToEnd : QByteArray();
}

QString TTerminalProgress::fitted(const QString& Line) const {
    // One column stays free, so the cursor never wraps to a new line.
    const qsizetype width = std::max(Columns - 1, 10);
    if (Line.size() <= width) return Line;
    // The end of a line (the current file's name) tells more than its middle.
    const qsizetype head = width / 3;
    const qsizetype tail = width - head - 1;
    return Line.left(head) + QChar(0x2026) + Line.right(tail);
}
