/*
 * Speaks to the login manager with blocking D-Bus calls on the system bus. The public functions
 * that act or ask first test available(), so a machine without the service gets false or nullptr
 * instead of a failed call. Requests pass through call(); property() builds on it for single
 * values and succeeded() turns a reply into a bool plus an error text. A shutdown inhibitor is not
 * a state kept here but an open descriptor, owned by a TInhibitor and given up when that object
 * dies.
 */
#include "platform/Logind.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>

#include <fcntl.h>
#include <unistd.h>

namespace platform::logind {

namespace {

const QString Service = QStringLiteral("org.freedesktop.login1");
const QString ManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString ManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString SessionInterface = QStringLiteral("org.freedesktop.login1.Session");

QDBusMessage call(const QString& Path, const QString& Interface, const QString& Method,
                  const QList<QVariant>& Arguments) {
    QDBusMessage m = QDBusMessage::createMethodCall(Service, Path, Interface, Method);
    m.setArguments(Arguments);
    return QDBusConnection::systemBus().call(m);
}

// Get wraps its result in a D-Bus variant, which is unpacked here. An error reply gives an invalid
// QVariant, which reads as false or as an empty string, so callers need no separate failure path.
QVariant property(const QString& Path, const QString& Interface, const QString& Name) {
    const QDBusMessage reply = call(Path, PropertiesInterface, QStringLiteral("Get"), {Interface, Name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// Error is written only on failure. Some error replies carry no message; the error's name then
// stands in, so that the caller has a text to show.
bool succeeded(const QDBusMessage& Reply, QString& Error) {
    if (Reply.type() == QDBusMessage::ReplyMessage) return true;
    Error = Reply.errorMessage().isEmpty() ? Reply.errorName() : Reply.errorMessage();
    return false;
}

} // namespace

// Tests for a current owner of the service name and does not try to start the service. The
// interface pointer is null without a bus connection, hence the check before it is used.
bool available() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(Service).value();
}

// Closing the descriptor is itself the release; no message goes to the login manager. Copying is
// deleted in the class because two objects with one number would close it twice.
TInhibitor::~TInhibitor() {
    if (fd_ >= 0) ::close(fd_);
}

// Returns nullptr on every failure, so a caller holds either a working inhibitor or nothing. The
// descriptor is duplicated with close-on-exec set: a program started meanwhile would otherwise
// inherit it and keep the shutdown blocked after the object is gone.
std::unique_ptr<TInhibitor> blockShutdown(const QString& Who, const QString& Why) {
    if (!available()) return nullptr;
    const QDBusMessage reply = call(ManagerPath, ManagerInterface, QStringLiteral("Inhibit"),
                                    {QStringLiteral("shutdown"), Who, Why, QStringLiteral("block")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return nullptr;
    const auto descriptor = reply.arguments().first().value<QDBusUnixFileDescriptor>();
    if (!descriptor.isValid()) return nullptr;
    // The inhibitor lasts as long as any copy of the descriptor is open: the
    // reply's copy goes with the reply, ours with the object.
    const int fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    return std::unique_ptr<TInhibitor>(new TInhibitor(fd));
}

bool shutdownScheduled() {
    if (!available()) return false;
    // The value is a structure, which Qt hands over undecoded as a QDBusArgument; its fields must
    // be read in the order of the signature.
    const QVariant value = property(ManagerPath, ManagerInterface, QStringLiteral("ScheduledShutdown"));
    if (value.canConvert<QDBusArgument>()) {
        // (st): the kind of shutdown and when; an empty kind means none.
        const QDBusArgument arg = value.value<QDBusArgument>();
        QString kind;
        quint64 when = 0;
        arg.beginStructure();
        arg >> kind >> when;
        arg.endStructure();
        if (!kind.isEmpty()) return true;
    }
    // Reached when nothing is scheduled or the property could not be read. A shutdown started
    // directly has no schedule entry and shows only here.
    return property(ManagerPath, ManagerInterface, QStringLiteral("PreparingForShutdown")).toBool();
}

bool powerOff(QString& Error) {
    if (!available()) {
        Error = QStringLiteral("no login manager");
        return false;
    }
    // The argument is PowerOff's interactive flag: with true the system may ask the user for
    // authorization instead of refusing at once.
    return succeeded(call(ManagerPath, ManagerInterface, QStringLiteral("PowerOff"), {true}), Error);
}

bool terminateOwnSession(QString& Error) {
    if (!available()) {
        Error = QStringLiteral("no login manager");
        return false;
    }
    // The environment names the session without a bus call. Where it is unset, the process ID
    // leads to the session's object path, and the Id property of that object gives the string
    // TerminateSession expects.
    QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (id.isEmpty()) {
        const QDBusMessage reply =
            call(ManagerPath, ManagerInterface, QStringLiteral("GetSessionByPID"), {quint32(::getpid())});
        if (!succeeded(reply, Error) || reply.arguments().isEmpty()) return false;
        const QString path = reply.arguments().first().value<QDBusObjectPath>().path();
        id = property(path, SessionInterface, QStringLiteral("Id")).toString();
        if (id.isEmpty()) {
            Error = QStringLiteral("no session");
            return false;
        }
    }
    return succeeded(call(ManagerPath, ManagerInterface, QStringLiteral("TerminateSession"), {id}), Error);
}

} // namespace platform::logind
