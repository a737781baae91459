#pragma once
// What the SFTP test programs share: the one server of the program, a
// trusted known-hosts file, connected back-ends, an owner that records
// progress, and local files.
#include "remote/sftp/SyncFTP_SecureBlackBoxDM.h"
#include "tests/remote/sftp/SshServer.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace sshtest {

// The server of this test program (started by InstallServer's environment).
TSshServer& Server();
// Registers a gtest environment that starts the server before the first
// test and stops it after the last. Tests fail when it did not start.
void InstallServer(TSshServer::TKind Kind);
// Empty when the server runs; else why not.
QString ServerError();

// The known-hosts file of the configuration folder holds exactly Lines.
void WriteKnownHosts(const QString& Lines);
// ... the server's key (the usual state).
void TrustServer();

// Settings for the server: its port, and a client key of the certificate
// list when Key is not empty ("plain", "enc" or "rsa").
TInternetProtocolSettings ServerSettings(const QByteArray& Key = QByteArray(),
                                         const QByteArray& KeyPass = QByteArray());

std::unique_ptr<TdmSyncFTP_SecureBlackBox> NewBackEnd(const TInternetProtocolSettings& Settings,
                                                      const QString& Password = QString());
// Connected with the plain key, unattended, the server trusted; the test
// fails when it cannot.
std::unique_ptr<TdmSyncFTP_SecureBlackBox> Connect();

// Records what a back-end tells its owner.
class TRecordingOwner : public TBackEndOwner {
public:
    void ShowStatus(const QString& Text, bool) override { Statuses.push_back(Text); }
    void Work(bool, std::int64_t Bytes) override {
        Works.push_back(Bytes);
        if (OnWork) OnWork(Bytes);
    }
    void WorkBegin(bool, std::int64_t Start) override { Begins.push_back(Start); }
    SyncPartialUpdateLogic::TPartialUpdateLogic* PartialUpdate() const override { return Partial; }

    std::vector<QString> Statuses;
    std::vector<std::int64_t> Works, Begins;
    std::function<void(std::int64_t)> OnWork;
    SyncPartialUpdateLogic::TPartialUpdateLogic* Partial = nullptr;
};

QByteArray ReadLocal(const QString& Path);
void WriteLocal(const QString& Path, const QByteArray& Data);

} // namespace sshtest
