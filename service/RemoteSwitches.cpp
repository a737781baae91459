/*
 * Handles one request from the command line and ends. It either joins two descriptors to a local
 * socket of the service, or performs one service operation and writes one answer line. Requested
 * looks only at the first argument; Run checks the remaining ones and hands over to RunRelay or
 * RunControl, whose result is the exit code. Refusals go to the same output as successes, so the
 * reader at the other end gets an error code as well as an exit status.
 */
#include "service/RemoteSwitches.h"

#include "app/RemoteService.h"
#include "platform/AccountProcess.h"
#include "platform/AppendFile.h"
#include "platform/ErrorCodes.h"
#include "platform/LocalSocket.h"
#include "platform/Locations.h"
#include "platform/Service.h"
#include "platform/StreamRelay.h"
#include "service/TmxServiceUnit.h"

namespace RemoteSwitches {

namespace {

using RemoteService::TControlAnswer;
using RemoteService::TControlVerb;

// Cuts by length without comparing, so the caller must have tested the prefix. A bare switch gives
// an empty value.
QString valueOf(const QString& Argument, const char* Switch) {
    return Argument.mid(qsizetype(qstrlen(Switch)));
}

// The numeric code goes to Out, where the peer expects the joined line; the readable reason goes
// through ErrorLine and so stays out of what the peer parses.
int refuseRelay(int Out, std::uint32_t Code, const QString& Reason) {
    platform::writeAll(Out, RemoteService::RelayErrorPrefix + QByteArray::number(Code) + '\n');
    TmxServiceUnit::ErrorLine(Reason);
    return 1;
}

int answer(int Out, const TControlAnswer& A, bool Query) {
    platform::writeAll(Out, RemoteService::ControlAnswerLine(A, Query));
    return A.Ok ? 0 : 1;
}

// The manager's reason for the last failure, else the code's text.
TControlAnswer failure() {
    TControlAnswer a;
    // A failed operation that left no error code would otherwise be reported with code 0.
    a.Error = platform::lastError() ? platform::lastError() : std::uint32_t(platform::ERROR_GEN_FAILURE);
    a.Text = platform::serviceErrorDetail();
    if (a.Text.isEmpty()) a.Text = platform::errorText(a.Error);
    return a;
}

} // namespace

bool Requested(const QStringList& Arguments) {
    // A switch further back in the list does not count. The empty test must come first, because
    // first() needs an element.
    return !Arguments.isEmpty() && (Arguments.first().startsWith(QLatin1String(RemoteService::RelaySwitch)) ||
                                    Arguments.first().startsWith(QLatin1String(RemoteService::ControlSwitch)));
}

int Run(const QStringList& Arguments) {
    const QString first = Arguments.value(0);
    if (first.startsWith(QLatin1String(RemoteService::RelaySwitch))) {
        // Extra arguments are refused before any socket is opened.
        if (Arguments.size() != 1)
            return refuseRelay(platform::StandardOutputFd, platform::ERROR_INVALID_PARAMETER,
                               QStringLiteral("Zu \"/RELAY=\" gehört kein weiterer Schalter."));
        return RunRelay(valueOf(first, RemoteService::RelaySwitch), QString(), platform::StandardInputFd,
                        platform::StandardOutputFd);
    }
    QString name = QLatin1String(RemoteService::DefaultServiceName);
    for (qsizetype i = 1; i < Arguments.size(); ++i) {
        // The last name given wins. Any other argument ends the run before the service manager is
        // touched.
        if (Arguments[i].startsWith(QLatin1String(RemoteService::NameSwitch))) {
            name = valueOf(Arguments[i], RemoteService::NameSwitch);
            continue;
        }
        TControlAnswer a;
        a.Error = platform::ERROR_INVALID_PARAMETER;
        a.Text = QStringLiteral("Unbekannter Schalter zu \"/CONTROL=\": %1").arg(Arguments[i]);
        return answer(platform::StandardOutputFd, a, false);
    }
    return RunControl(valueOf(first, RemoteService::ControlSwitch), name, platform::StandardOutputFd);
}

int RunRelay(const QString& Channel, const QString& Folder, int In, int Out) {
    // The name becomes one entry of the socket folder, and nothing else.
    if (!RemoteService::IsRelayChannelName(Channel))
        return refuseRelay(Out, platform::ERROR_INVALID_NAME,
                           QStringLiteral("Ungültiger Kanalname für \"/RELAY=\": \"%1\"").arg(Channel));
    // The service there checks this process as any other client: by its
    // account, which is the ssh login's.
    const QString folder = Folder.isEmpty() ? platform::serviceRuntimeDir() : Folder;
    const int socket = platform::connectLocalSocket(folder, Channel);
    if (socket < 0) {
        // Kept in a variable because the line to the peer and the readable text must carry the
        // same code.
        const std::uint32_t code = platform::lastError() ? platform::lastError() : platform::ERROR_GEN_FAILURE;
        return refuseRelay(Out, code,
                           QStringLiteral("Der Kanal %1 des Dienstes ist nicht erreichbar (%2): %3")
                               .arg(Channel, folder, platform::errorText(code)));
    }
    // This line must precede the first relayed byte, since it tells the peer that the channel
    // stands. If it cannot be written, there is nobody to relay for.
    if (!platform::writeAll(Out, QByteArray(RemoteService::RelayJoinedLine) + '\n')) {
        platform::closeSocket(socket);
        return 1;
    }
    // Returns when the relay has ended. Only the socket is closed afterwards; In and Out stay with
    // the caller.
    platform::relayStreams(In, Out, socket);
    platform::closeSocket(socket);
    return 0;
}

int RunControl(const QString& Verb, const QString& ServiceName, int Out) {
    const std::optional<TControlVerb> verb = RemoteService::ParseVerb(Verb);
    if (!verb) {
        TControlAnswer a;
        a.Error = platform::ERROR_INVALID_PARAMETER;
        a.Text = QStringLiteral("Unbekannte Anweisung zu \"/CONTROL=\": %1").arg(Verb);
        return answer(Out, a, false);
    }
    // Clears an older error, which failure() would otherwise report as the reason for this
    // operation.
    platform::setLastError(0);
    TControlAnswer a;
    bool ok = false;
    switch (*verb) {
    case TControlVerb::Query: {
        platform::ServiceState state = platform::ServiceState::Stopped;
        ok = platform::queryService(ServiceName, state);
        a.State = std::uint32_t(state);
        break;
    }
    case TControlVerb::Start: ok = platform::startService(ServiceName); break;
    // As on this computer: the stop is asked for, not waited for.
    case TControlVerb::Stop: ok = platform::requestServiceStop(ServiceName); break;
    case TControlVerb::Pause: ok = platform::pauseService(ServiceName); break;
    case TControlVerb::Continue: ok = platform::continueService(ServiceName); break;
    }
    // A failed query is answered as a plain failure, because its state was never determined.
    if (!ok) return answer(Out, failure(), false);
    a.Ok = true;
    return answer(Out, a, *verb == TControlVerb::Query);
}

} // namespace RemoteSwitches
