// The service program end to end: started by the built-in service manager
// with an account it cannot log on as, it mails the problem once.
#include "app/SyncEmail.h"
#include "base/KrLocalizations.h"
#include "platform/Identity.h"
#include "platform/Locations.h"
#include "profile/SyncMangling.h"
#include "tests/app/AppFixture.h"
#include "tests/app/email/SmtpServerSupport.h"

#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace {

// Runs the real service program against a local SMTP server and checks the one mail it sends about
// an account it cannot log on as. The test writes the mail settings and a foreign account name
// into the store, then installs and starts the service as child processes, which read that store
// for themselves. What comes back is the exit codes, the mail the server recorded and the error
// log. The installed flag carries the state TearDown needs to undo an installation.
const QString ServiceName = QStringLiteral("Brindlewick_Service");

// Code stays -1 when the program timed out or crashed, so a check for 0 fails in those cases too;
// Output then helps to explain it.
struct TRun {
    int Code = -1;
    QString Output;
};

TRun run(const QString& Program, const QStringList& Args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMX_SERVICE_SYSTEMD"), QStringLiteral("0"));
    // A desktop session or an outer service manager must not leak into the child, or the result
    // would depend on where the tests run.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "NOTIFY_SOCKET"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Program, Args);
    TRun r;
    // After 60 seconds the child is killed and then waited for, so that no running process is left
    // when p is destroyed.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.Output = QStringLiteral("did not end");
        return r;
    }
    r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Output = QString::fromUtf8(p.readAll());
    return r;
}

TRun service(const QStringList& Args) {
    return run(QStringLiteral(TMX_BRINDLEWICK_SERVICE), Args);
}
TRun probe(const QStringList& Args) {
    return run(QStringLiteral(TMX_TMXPROBE), Args);
}

class EmailService : public apptest::AppFixture {
protected:
    void TearDown() override {
        // Runs after a failed assertion as well. Stop comes before uninstall, and neither result
        // is checked, because the service may have been stopped by the test already.
        if (installed) {
            probe({"service", "stop", ServiceName});
            service({"/UNINSTALL", "/SILENT"});
        }
        SyncEmail::FreeForm();
        AppFixture::TearDown();
    }
    bool installed = false;
};

} // namespace

TEST_F(EmailService, PrivilegedServiceMailsItsLogonProblem) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    smtptest::TSmtpServer server;
    server.Password = QStringLiteral("svcpass1");
    QString error;
    ASSERT_TRUE(server.Start(smtptest::TMode::StartTls, error)) << error.toStdString();
    ASSERT_TRUE(smtptest::UseTestCa(error)) << error.toStdString();
    // The service's own settings: the mail settings and an account that is
    // not the one it runs as.
    server.MakeForm(true)->SaveSettings();
    // The name is encoded first and scrambled second. It is stored with a blank on each side,
    // while the mail is expected to start its problem text with "someone-else: ", so the blanks
    // have to be gone by then.
    Krutils::WriteSetting("ServiceAccount",
                          KrLocalizations::ScrambleText(SyncMangling::EncodeForStorage(" someone-else ")),
                          "Main");

    const TRun install = service({"/INSTALL", "/USER=" + platform::effectiveUserName(), "/SILENT"});
    ASSERT_EQ(install.Code, 0) << install.Output.toStdString();
    // Set only once the install succeeded, but before the start, so a failed start is still
    // cleaned up.
    installed = true;
    const TRun start = probe({"service", "start", ServiceName});
    ASSERT_EQ(start.Code, 0) << start.Output.toStdString();

    // The mail comes from another process some time after the start command returns, hence the
    // wait of up to 30 seconds.
    const auto got = server.Messages(1, 30000);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].Tls);
    EXPECT_EQ(got[0].Login, server.User);
    EXPECT_EQ(got[0].To, QStringList({"one@example.test", "two@example.test"}));
    EXPECT_EQ(got[0].DecodedHeader("Subject"), QStringLiteral("Brindlewick Service Problem"));
    const QString text = QString::fromUtf8(got[0].Text());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Tallowmere v3.77 Report\r\n\r\n\r\nsomeone-else: ")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Dieser Benutzer kann sich nicht als Dienst anmelden.")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n\r\n\r\n")));

    // One mail per start: still one after a while.
    ::sleep(2);
    // Messages without a count does not wait, so only the sleep before it gives a second mail the
    // time to show up.
    EXPECT_EQ(server.Messages().size(), 1);
    const TRun stop = probe({"service", "stop", ServiceName});
    EXPECT_EQ(stop.Code, 0) << stop.Output.toStdString();
    QFile errors(platform::stateDir() + QStringLiteral("/ERRORS.LOG"));
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    EXPECT_TRUE(errors.readAll().contains("Brindlewick Service Problem: someone-else: "));
}
