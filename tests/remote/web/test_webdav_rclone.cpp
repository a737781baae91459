// The conformance table against a second WebDAV server, rclone serve
// webdav (other href and property styles than apache's; it keeps its own
// modification times too).
#include "tests/remote/web/WebBackEnds.h"
#include "tests/remote/web/WebServers.h"
#include "tests/support/RemoteConformance.h"

#include <gtest/gtest.h>

namespace {

webtest::TRcloneDav& Rclone() {
    static webtest::TRcloneDav server;
    static const bool started = server.Start();
    if (!started) ADD_FAILURE() << server.Error.toStdString();
    return server;
}

conformance::TTarget rcloneTarget() {
    conformance::TTarget t{"rclone",
                           [] {
                               webtest::WriteFile(Rclone().Data + QStringLiteral("/conformance/.keep"), "");
                               return std::unique_ptr<TdmSyncFTP_Base>(webtest::Connect<TdmCISWebDAV>(
                                   QStringLiteral("http://"),
                                   QStringLiteral("127.0.0.1:") + QString::number(Rclone().Port), QString()));
                           },
                           QStringLiteral("/conformance")};
    t.ServerSetsTimes = false;
    return t;
}

TEST(RcloneDav, ListsTheRootWithoutItself) {
    webtest::WriteFile(Rclone().Data + QStringLiteral("/root-file.txt"), "abc");
    auto b = webtest::Connect<TdmCISWebDAV>(
        QStringLiteral("http://"), QStringLiteral("127.0.0.1:") + QString::number(Rclone().Port), QString());
    const auto entries = webtest::ListFolder(*b, QStringLiteral("/"));
    ASSERT_TRUE(entries.count(QStringLiteral("root-file.txt")));
    EXPECT_EQ(entries.at(QStringLiteral("root-file.txt")).Size, 3);
    EXPECT_FALSE(entries.count(QString()));
    EXPECT_FALSE(entries.count(QStringLiteral("/")));
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Rclone, BackEndConformance, ::testing::Values(rcloneTarget()),
                         conformance::TargetName);
