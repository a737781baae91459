// A process of another user reaches the coordination socket (its folders
// and the socket itself opened up on purpose, so that only the check of the
// peer's user can stop it): nothing it sends is handled.
#include "app/SyncMultiCom.h"
#include "platform/Locations.h"

#include "tests/app/EventLoop.h"
#include "tests/support/Privileges.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QtEndian>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace SyncMultiCom;

// Serves the coordination channel in this process and offers it the same status record twice:
// first over a raw socket as another user, then through the pipe client as this user. Host
// collects in progress what the server hands on, so that vector tells refused from handled. It
// must stay empty after the first send and hold one entry after the second, which shows that the
// record itself was fit to be handled.
struct Host : TMultiComHost {
    std::vector<TMultiComMessage> progress;
    bool SchedulerExists() override { return true; }
    void NotifyParallelProgress(const TMultiComMessage& M) override { progress.push_back(M); }
};

TEST(PeerRefusal, AnotherUsersMessagesAreNeverHandled) {
    REQUIRE_ROOT();
    apptest::ensureApp();
    Host host;
    TdmMultiCom server(&host);
    server.JoinOrServe();
    ASSERT_TRUE(server.MultiPipeServer()->Active());

    const QByteArray socketPath = (platform::runtimeDir() + QStringLiteral("/") + MultiComPipeName).toUtf8();
    // Connecting to a Unix socket on Linux takes search permission (the x bits of 0711) on the
    // folders above it and write permission on the socket itself.
    ASSERT_EQ(::chmod(testsupport::testHome().toUtf8().constData(), 0711), 0);
    ASSERT_EQ(::chmod(platform::runtimeDir().toUtf8().constData(), 0711), 0);
    ASSERT_EQ(::chmod(socketPath.constData(), 0666), 0);

    TMultiComMessage m;
    m.MsgType = mtStatus;
    m.ProfileName = "Docs";
    m.StatusText = "foreign";
    // The raw socket needs its framing made by hand: the length 188 as BC 00 00 00, one byte of 1,
    // then the record of 188 bytes, 193 in all.
    QByteArray frame(5, '\0');
    qToLittleEndian<quint32>(MessageSize, frame.data());
    frame[4] = 1;
    frame += EncodeMessage(m);

    const int rc = testsupport::asNobody([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, socketPath.constData(), size_t(socketPath.size()));
        // The result tells a failed connection (1) from an incomplete write (2).
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
        return ::write(fd, frame.constData(), size_t(frame.size())) == frame.size() ? 0 : 2;
    });
    ASSERT_EQ(rc, 0) << "the other user must reach the socket for this check to mean anything";

    // The loop has to run for a while here, or an empty progress would only mean that nothing had
    // been read yet.
    apptest::spin(500);
    EXPECT_TRUE(host.progress.empty());
    EXPECT_EQ(server.MultiPipeServer()->PipeCount(), 0);
    EXPECT_TRUE(
        apptest::errorLog().contains("Pipe TallowmereMultiComPipe: refused a connection of user 65534"));

    // The same message from this user is handled.
    Pipes::TPipeClient own;
    own.SetPipeName(MultiComPipeName);
    ASSERT_TRUE(own.Connect(1000));
    // The pipe client is given the bare record, without the five bytes put in front by hand.
    own.Write(frame.mid(5));
    ASSERT_TRUE(apptest::waitFor([&] { return host.progress.size() == 1; }));
    EXPECT_EQ(host.progress[0].StatusText, "foreign");
}

} // namespace
