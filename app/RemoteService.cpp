/*
 * Builds the command lines for the service program of another computer and translates its one-line
 * answers. ControlAnswerLine writes the form that ParseControlAnswer reads, so the two must change
 * together, and one verb table serves both directions of the verb words. The functions keep no
 * state and open no connection; callers pass in the output received so far.
 */
#include "app/RemoteService.h"

#include "platform/ErrorCodes.h"

namespace RemoteService {

namespace {

struct VerbEntry {
    TControlVerb verb;
    const char* word;
};
constexpr VerbEntry verbs[] = {{TControlVerb::Query, "QUERY"},
                               {TControlVerb::Start, "START"},
                               {TControlVerb::Stop, "STOP"},
                               {TControlVerb::Pause, "PAUSE"},
                               {TControlVerb::Continue, "CONTINUE"}};

// The largest code accepted is 4294967295; on failure Code keeps its value.
bool parseCode(const QByteArray& Text, std::uint32_t& Code) {
    bool ok = false;
    const qulonglong v = Text.toULongLong(&ok);
    if (!ok || v > 0xffffffffULL) return false;
    Code = std::uint32_t(v);
    return true;
}

} // namespace

QString VerbWord(TControlVerb Verb) {
    for (const VerbEntry& e : verbs)
        if (e.verb == Verb) return QString::fromLatin1(e.word);
    return QString();
}

std::optional<TControlVerb> ParseVerb(const QString& Word) {
    for (const VerbEntry& e : verbs)
        if (Word == QLatin1String(e.word)) return e.verb;
    return std::nullopt;
}

bool IsRelayChannelName(const QString& Name) {
    // At most 63 UTF-16 units pass, and ".." is refused anywhere, so "a..b" fails too.
    if (Name.isEmpty() || Name.size() >= 64 || Name.startsWith(QLatin1Char('-')) ||
        Name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : Name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

QStringList RelayCommand(const QString& Channel) {
    return {QLatin1String(ProgramName), QLatin1String(RelaySwitch) + Channel};
}

QStringList ControlCommand(TControlVerb Verb, const QString& ServiceName) {
    // Each switch forms one list element with its value: Query for service X gives
    // "/CONTROL=QUERY" and "/NAME=X".
    return {QLatin1String(ProgramName), QLatin1String(ControlSwitch) + VerbWord(Verb),
            QLatin1String(NameSwitch) + ServiceName};
}

std::optional<std::uint32_t> ParseRelayLine(const QByteArray& Line) {
    const qsizetype end = Line.indexOf('\n');
    // Without a line end the code could still be cut short, as "RELAY ERROR 10" of 1060, so the
    // caller has to read on.
    if (end < 0) return std::nullopt;
    const QByteArray line = Line.left(end).trimmed();
    if (line == RelayJoinedLine) return 0u;
    std::uint32_t code = 0;
    // sizeof counts the closing null, hence the minus 1: the code starts at offset 12. A code of 0
    // is not accepted, because it would read as joined.
    if (line.startsWith(RelayErrorPrefix) && parseCode(line.mid(qsizetype(sizeof RelayErrorPrefix) - 1), code) &&
        code != 0)
        return code;
    // Something else answered: not our relay.
    return std::uint32_t(platform::ERROR_GEN_FAILURE);
}

bool ParseControlAnswer(const QByteArray& Output, TControlAnswer& Answer) {
    Answer = TControlAnswer();
    // Lines that do not parse are passed over, so other output before the answer, or a "STATE x",
    // does not end the search.
    for (const QByteArray& raw : Output.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line == "OK") {
            Answer.Ok = true;
            return true;
        }
        if (line.startsWith("STATE ")) {
            std::uint32_t state = 0;
            if (!parseCode(line.mid(6), state)) continue;
            Answer.Ok = true;
            Answer.State = state;
            return true;
        }
        if (line.startsWith("ERROR ")) {
            const QByteArray rest = line.mid(6);
            const qsizetype blank = rest.indexOf(' ');
            std::uint32_t code = 0;
            // "ERROR 1060 Kein Dienst" gives code 1060 and the text "Kein Dienst"; without a blank
            // the whole rest is the code.
            if (!parseCode(blank < 0 ? rest : rest.left(blank), code) || code == 0) continue;
            Answer.Error = code;
            Answer.Text = blank < 0 ? QString() : QString::fromUtf8(rest.mid(blank + 1)).trimmed();
            return true;
        }
    }
    return false;
}

QByteArray ControlAnswerLine(const TControlAnswer& Answer, bool Query) {
    if (Answer.Ok) return Query ? "STATE " + QByteArray::number(Answer.State) + '\n' : QByteArray("OK\n");
    // A line break in the reason would end the answer early and lose the rest of the text.
    QString text = Answer.Text;
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // An error without a number is sent as 1, since the parser skips "ERROR 0".
    QByteArray line = "ERROR " + QByteArray::number(Answer.Error ? Answer.Error : 1u);
    if (!text.isEmpty()) line += ' ' + text.toUtf8();
    return line + '\n';
}

} // namespace RemoteService
