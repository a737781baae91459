#include "app/SyncEmail.h"

#include <memory>

namespace SyncEmail {

std::mutex EmailLock;

namespace {
std::unique_ptr<TFSyncEmail> form;
}

TFSyncEmail& Form() {
    if (!form) {
        form = std::make_unique<TFSyncEmail>();
        form->LoadSettings();
    }
    return *form;
}

void FreeForm() {
    form.reset();
}

} // namespace SyncEmail

void TFSyncEmail::LoadSettings() {}
void TFSyncEmail::SaveSettings() {}
void TFSyncEmail::LoadSettingsFromRegistry() {}

QStringList TFSyncEmail::RecipientList() const {
    return {};
}

SyncEmail::TSmtpSettings TFSyncEmail::ConfigureTransport() const {
    return {};
}

bool TFSyncEmail::SendTestEmail() {
    return false;
}

QByteArrayList TFSyncEmail::SettingsSummary() const {
    return {};
}

void TFSyncEmail::SendServiceMail(const QString& Text) {
    (void)Text;
}
