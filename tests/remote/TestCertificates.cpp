/*
 * Builds a set of test keys and certificates by running the openssl command step by step in a
 * certs folder under the test home. The order of the steps matters: the CA pair comes first
 * because the server and client certificates are signed with it, and the encrypted key and the
 * PKCS#12 file are made from the client pair. The result is built on first use and then shared, so
 * a caller has to check Ok before it uses a path and finds the reason for a failure in Error.
 */
#include "tests/remote/TestCertificates.h"

#include "platform/Locations.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <QProcess>

namespace testcerts {

namespace {

// Dir becomes the working directory, which lets the steps name their files without a path. A
// failed start, a run of over 60 seconds, a crash and a non-zero exit code all give false.
bool run(const QString& Dir, const QStringList& Args, QString& Error) {
    QProcess p;
    p.setWorkingDirectory(Dir);
    p.start(QStringLiteral("openssl"), Args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        Error = QStringLiteral("openssl ") + Args.join(u' ') + QStringLiteral(": ") +
                QString::fromUtf8(p.readAllStandardError());
        return false;
    }
    return true;
}

TFiles make() {
    TFiles f;
    f.Dir = testsupport::testHome() + QStringLiteral("/certs");
    platform::ensureDir(f.Dir);
    const auto at = [&](const char* Name) { return f.Dir + u'/' + QLatin1String(Name); };
    f.CaCert = at("ca.crt");
    f.ServerCert = at("server.crt");
    f.ServerKey = at("server.key");
    f.ClientCert = at("client.crt");
    f.ClientKey = at("client.key");
    f.ClientKeyEnc = at("client-enc.key");
    f.ClientBoth = at("client-both.pem");
    f.ClientP12 = at("client.p12");
    f.OtherKey = at("other.key");
    // -nodes leaves the new keys unencrypted, so openssl does not ask for a passphrase.
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    const QList<QStringList> steps = {
        QStringList{"req", "-x509"} + ec +
            QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "30", "-subj", "/CN=Test CA",
                        "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                        "keyUsage=critical,keyCertSign,cRLSign"},
        QStringList{"req", "-x509", "-CA", "ca.crt", "-CAkey", "ca.key"} + ec +
            QStringList{"-keyout", "server.key", "-out", "server.crt", "-days", "30", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost",
                        "-addext", "basicConstraints=critical,CA:FALSE", "-addext",
                        "extendedKeyUsage=serverAuth"},
        QStringList{"req", "-x509", "-CA", "ca.crt", "-CAkey", "ca.key"} + ec +
            QStringList{"-keyout", "client.key", "-out", "client.crt", "-days", "30", "-subj", "/CN=client",
                        "-addext", "basicConstraints=critical,CA:FALSE", "-addext",
                        "extendedKeyUsage=clientAuth"},
        QStringList{"pkey", "-in", "client.key", "-aes256", "-passout", "pass:keypass", "-out",
                    "client-enc.key"},
        QStringList{"pkcs12", "-export", "-in", "client.crt", "-inkey", "client.key", "-passout",
                    "pass:p12pass", "-out", "client.p12"},
        QStringList{"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                    "other.key"},
    };
    // The paths are filled in before the first step runs, so after a failure they can name files
    // that do not exist.
    for (const QStringList& s : steps)
        if (!run(f.Dir, s, f.Error)) return f;
    QFile both(f.ClientBoth);
    QFile cert(f.ClientCert), key(f.ClientKey);
    if (!both.open(QIODevice::WriteOnly) || !cert.open(QIODevice::ReadOnly) ||
        !key.open(QIODevice::ReadOnly)) {
        f.Error = QStringLiteral("cannot join the client files");
        return f;
    }
    both.write(cert.readAll() + key.readAll());
    f.Ok = true;
    return f;
}

} // namespace

// The static makes the build run once even when threads call this together; a failed build is kept
// too and not tried again.
const TFiles& Files() {
    static const TFiles files = make();
    return files;
}

} // namespace testcerts
