#pragma once
// The login manager of the system bus: a shutdown inhibitor, whether a
// shutdown is scheduled, powering off and ending the own session. Every
// call answers at once (false, nothing) where no login manager is reachable.
#include <QString>

#include <memory>

namespace platform::logind {

// The login manager answers on the system bus.
bool available();

// A "block" inhibitor for "shutdown": held while the object lives.
class TInhibitor {
public:
    ~TInhibitor();
    TInhibitor(const TInhibitor&) = delete;
    TInhibitor& operator=(const TInhibitor&) = delete;

private:
    friend std::unique_ptr<TInhibitor> blockShutdown(const QString&, const QString&);
    explicit TInhibitor(int Fd) : fd_(Fd) {}
    int fd_ = -1;
};

// Who is the program's name, Why the text the desktop shows; nullptr when
// the login manager refused or is missing.
std::unique_ptr<TInhibitor> blockShutdown(const QString& Who, const QString& Why);

// A shutdown (power-off, reboot, ...) is scheduled or under way.
bool shutdownScheduled();

// PowerOff with the user's consent asked where the system wants it; false
// with Error set when refused.
bool powerOff(QString& Error);

// Ends the session this process belongs to; false with Error set.
bool terminateOwnSession(QString& Error);

} // namespace platform::logind
