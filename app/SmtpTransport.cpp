#include "app/SyncEmail.h"

namespace SyncEmail {

bool SendMail(const TSmtpSettings& Settings, const TMailMessage& Message, QString& Error,
              const std::function<void()>& OnConnected, const std::function<void(std::int64_t)>& OnProgress) {
    (void)Settings;
    (void)Message;
    (void)OnConnected;
    (void)OnProgress;
    Error = QStringLiteral("not built yet");
    return false;
}

} // namespace SyncEmail
