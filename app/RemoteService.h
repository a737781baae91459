#pragma once
// How this program reaches the service program of another computer: over
// ssh it runs BrindlewickService there with one of two switches.
//
//   BrindlewickService /RELAY=<channel>
//     joins its standard input and output to that channel of the service
//     there (the socket in the service's runtime folder). Its first output
//     is one line: "RELAY OK" once it is joined, or "RELAY ERROR <code>" and
//     it ends (the reason in words goes to its error output). Every byte
//     after that line belongs to the channel.
//
//   BrindlewickService /CONTROL=<QUERY|START|STOP|PAUSE|CONTINUE> [/NAME=<service>]
//     does one operation of the service manager there and prints one line:
//     "STATE <n>" for a query, "OK" for the others, or "ERROR <code> <text>"
//     (code: the manager's error number, 1060 no such service, ...; text:
//     the reason in German). It exits with 0 after success, else 1: exit
//     codes cannot carry the numbers, the line does.
//
// The service there checks who connects as it always does, so the ssh login
// must be the service's own account there (or root).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace RemoteService {

inline constexpr const char ProgramName[] = "BrindlewickService";
inline constexpr const char RelaySwitch[] = "/RELAY=";
inline constexpr const char ControlSwitch[] = "/CONTROL=";
inline constexpr const char NameSwitch[] = "/NAME=";
inline constexpr const char DefaultServiceName[] = "Brindlewick_Service";

inline constexpr const char RelayJoinedLine[] = "RELAY OK";
inline constexpr const char RelayErrorPrefix[] = "RELAY ERROR ";

enum class TControlVerb { Query, Start, Stop, Pause, Continue };

// The word of a verb ("QUERY", ...) and back (exact, upper case).
QString VerbWord(TControlVerb Verb);
std::optional<TControlVerb> ParseVerb(const QString& Word);

// A channel name the relay may join: not empty, shorter than 64
// characters, no "/", "\\", "..", control character, and no leading "-".
// It names one socket of one folder and nothing else.
bool IsRelayChannelName(const QString& Name);

// The remote command lines.
QStringList RelayCommand(const QString& Channel);
QStringList ControlCommand(TControlVerb Verb, const QString& ServiceName);

// The relay's first line, parsed: nullopt while it is not whole yet (no
// line end within Line); else the error code (0: joined; any other line
// than the relay's: ERROR_GEN_FAILURE).
std::optional<std::uint32_t> ParseRelayLine(const QByteArray& Line);

// What a control switch answered.
struct TControlAnswer {
    bool Ok = false;
    std::uint32_t Error = 0; // with !Ok
    QString Text;            // with !Ok: the reason there, in German
    std::uint32_t State = 0; // with a query
};
// Takes the first line of the output that starts with "STATE", "OK" or
// "ERROR". False when there is none (the program did not run there).
bool ParseControlAnswer(const QByteArray& Output, TControlAnswer& Answer);
// The line for an answer (with its line end).
QByteArray ControlAnswerLine(const TControlAnswer& Answer, bool Query);

} // namespace RemoteService
