// The conformance table against the in-memory back-end. Each real back-end
// adds its own line like this one, against its server.
#include "tests/support/MemoryBackEnd.h"
#include "tests/support/RemoteConformance.h"

namespace {

// Every call of the lambda builds a new back-end on the one store it shares, so files written
// through one session are there for the next, and the store lives on after this function returns.
conformance::TTarget memoryTarget() {
    auto store = std::make_shared<testsupport::TMemoryStore>();
    store->User = QStringLiteral("tuser");
    store->Password = QStringLiteral("tpass");
    store->Home = QStringLiteral("/home/tuser");
    // The same path is handed to the target as its folder, so it has to exist before a session
    // starts working in it.
    store->MakeFolder(QStringLiteral("/home/tuser/conformance"));
    return conformance::TTarget{"memory",
                                [store] {
                                    auto b = std::make_unique<testsupport::TMemoryBackEnd>(store);
                                    // User and password repeat those set in the store above;
                                    // change them together.
                                    b->FTPSetConnection(QStringLiteral("ftp://"), QStringLiteral("memory"),
                                                        QStringLiteral("tuser"), QStringLiteral("tpass"),
                                                        QString(), 20000, TInternetProtocolSettings{}, false);
                                    b->FTPConnect(20000, true);
                                    return std::unique_ptr<TdmSyncFTP_Base>(std::move(b));
                                },
                                QStringLiteral("/home/tuser/conformance")};
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Memory, BackEndConformance, ::testing::Values(memoryTarget()),
                         conformance::TargetName);
