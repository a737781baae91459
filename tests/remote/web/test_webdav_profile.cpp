// A profile whose right side is a real WebDAV server (apache), run through
// the engine: a first copy of a larger tree, then a second run with nothing
// to do although the server keeps its own times.
#include "tests/remote/web/WebServers.h"
#include "tests/support/RemoteProfileFixture.h"
#include "tests/remote/FreshStore.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <utime.h>

namespace {

webtest::TApache& Apache() {
    static webtest::TApache server;
    static const bool started = [] {
        testsupport::UseFreshKeyStore();
        return server.Start();
    }();
    if (!started) ADD_FAILURE() << server.Error.toStdString();
    return server;
}

class WebDavProfile : public testsupport::RemoteProfileFixture {
protected:
    void SetUp() override {
        Apache(); // before the fixture installs its own settings store
        RemoteProfileFixture::SetUp();
        const QString name = QStringLiteral("e2e-") + QString::fromLatin1(
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        folder = Apache().DavData + u'/' + name;
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        QString error;
        ASSERT_TRUE(webtest::GiveTo(folder, QStringLiteral("www-data"), error)) << error.toStdString();
        TInternetProtocolSettings s;
        s.Protocol = TInternetProtocolSettings::WebDav1;
        s.AbsolutePath = true;
        UseServerOnTheRight(QStringLiteral("http://tuser:tpass@127.0.0.1:%1/dav/%2").arg(Apache().Port).arg(name),
                            s);
    }
    // A file put into the server's folder directly, with its time.
    void WriteOnServer(const QString& Path, const QByteArray& Data, qint64 Seconds) override {
        WriteServerFile(folder + u'/' + Path, Data, Seconds);
    }
    QString folder;
};

TEST_F(WebDavProfile, CopiesATreeThenHasNothingToDo) {
    CopiesATreeThenHasNothingToDo(folder, false);
}

TEST_F(WebDavProfile, NamesArriveAsTheServerHoldsThem) {
    NamesArriveAsTheServerHoldsThem(folder);
}

} // namespace
