#pragma once
// Connections to network shares that a profile makes before it scans a side
// and may drop afterwards. A connection is a cifs mount of the share
// ("//server/share") on a local folder; the password goes to mount.cifs in a
// private credentials file, never on a command line or in the environment.
// Making one needs root; otherwise connecting answers "not supported" (50)
// and the side counts as not reachable.
#include <QString>
#include <cstdint>

namespace platform {

class NetworkConnector {
public:
    virtual ~NetworkConnector() = default;
    // The share mounted exactly at LocalName and the user it was mounted as;
    // false when LocalName is no network mount.
    virtual bool currentConnection(const QString& LocalName, QString& Source, QString& User) = 0;
    // 0 or an error code (50 not supported here, 53 the share was not
    // reached, 87 a value that cannot be passed on).
    virtual std::uint32_t connect(const QString& NetworkPath, const QString& LocalName, const QString& User,
                                  const QString& Password) = 0;
    // Unmounts the share at Name (not forced); 0 or an error code.
    virtual std::uint32_t disconnect(const QString& Name) = 0;
};

// The connector in use: the system's unless a test installed another.
NetworkConnector& networkConnector();
// nullptr restores the system's. The connector must outlive its use.
void setNetworkConnector(NetworkConnector* Connector);

} // namespace platform
