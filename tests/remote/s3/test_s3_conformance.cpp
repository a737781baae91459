// The conformance table against the local S3 server.
#include "base/KrutilsSettings.h"
#include "remote/s3/SyncFTP_AmazonDM.h"
#include "tests/remote/FreshStore.h"
#include "tests/remote/s3/S3Servers.h"
#include "tests/support/RemoteConformance.h"

namespace {

// The factory runs anew for each back-end the suite asks for, with a fresh key store each time.
// That is why the endpoint is written again although the server stays the same.
conformance::TTarget s3rverTarget() {
    return conformance::TTarget{
        "s3rver",
        [] {
            // One server for the whole test program.
            static s3test::TS3rver server;
            static QString error;
            // Being static, this starts the server on the first call only; later calls check the
            // stored result.
            static const bool started = server.Start(false, error);
            EXPECT_TRUE(started) << error.toStdString();
            testsupport::UseFreshKeyStore();
            Krutils::WriteSetting(uS3Storage::EndpointKey, server.Endpoint().toUtf8(), "Main");
            auto b = std::make_unique<TdmAmazon>();
            b->FTPSetConnection(QStringLiteral("s3://"), QStringLiteral("conformance"), s3test::AccessKey,
                                s3test::SecretKey, QString(), 20000, TInternetProtocolSettings{}, false);
            b->FTPConnect(20000, true);
            return std::unique_ptr<TdmSyncFTP_Base>(std::move(b));
        },
        QStringLiteral("/table")};
}

} // namespace

// Building the target starts no server yet, as that waits for the first call of the factory.
INSTANTIATE_TEST_SUITE_P(S3rver, BackEndConformance, ::testing::Values(s3rverTarget()),
                         conformance::TargetName);
