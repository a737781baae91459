/*
 * Runs a Python SMTP server as a child process and turns its event log into sessions and messages
 * that a test can check. Start chooses the certificates for the mode, launches the script and
 * waits until its output says that it listens. Messages and Sessions then read the log again and
 * again until it holds what was asked for or the time is up. A received message is kept raw, and
 * its accessors split and decode it on each call. Configure, MakeForm and Settings copy the
 * current port, so they belong after Start.
 */
#include "tests/app/email/SmtpServerSupport.h"

#include "base/KrutilsSettings.h"
#include "remote/TlsTrust.h"
#include "tests/remote/TestCertificates.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

namespace smtptest {

namespace {

// A certificate for "other.example" only, signed by the test CA.
bool wrongHostCertificate(QString& Cert, QString& Key, QString& Error) {
    const testcerts::TFiles& c = testcerts::Files();
    Cert = c.Dir + QStringLiteral("/otherhost.crt");
    Key = c.Dir + QStringLiteral("/otherhost.key");
    // A pair left by an earlier call is used again, which saves running openssl each time.
    if (QFile::exists(Cert) && QFile::exists(Key)) return true;
    QProcess p;
    // The file names given to openssl are relative, so they depend on this folder, where the test
    // CA's certificate and key lie.
    p.setWorkingDirectory(c.Dir);
    p.start(QStringLiteral("openssl"), {"req",
                                        "-x509",
                                        "-CA",
                                        "ca.crt",
                                        "-CAkey",
                                        "ca.key",
                                        "-newkey",
                                        "ec",
                                        "-pkeyopt",
                                        "ec_paramgen_curve:prime256v1",
                                        "-nodes",
                                        "-keyout",
                                        "otherhost.key",
                                        "-out",
                                        "otherhost.crt",
                                        "-days",
                                        "30",
                                        "-subj",
                                        "/CN=other.example",
                                        "-addext",
                                        "subjectAltName=DNS:other.example",
                                        "-addext",
                                        "basicConstraints=critical,CA:FALSE",
                                        "-addext",
                                        "extendedKeyUsage=serverAuth"});
    // A missing openssl ends here too, since waitForFinished returns false for a process that
    // could not start.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        Error = QStringLiteral("openssl: ") + QString::fromUtf8(p.readAllStandardError());
        return false;
    }
    return true;
}

const char* modeName(TMode Mode) {
    switch (Mode) {
    case TMode::StartTls:
    // The server behaves the same in both modes; only the certificate that Start passes to it
    // differs.
    case TMode::WrongHost:
        return "starttls";
    case TMode::Plain:
        return "plain";
    case TMode::ImplicitTls:
        return "implicit";
    case TMode::Silent:
        return "silent";
    }
    return "plain";
}

} // namespace

QString TestCaFile() {
    return testcerts::Files().CaCert;
}

bool UseTestCa(QString& Error) {
    const testcerts::TFiles& c = testcerts::Files();
    // Without usable certificates the settings stay untouched.
    if (!c.Ok) {
        Error = QStringLiteral("test certificates: ") + c.Error;
        return false;
    }
    Krutils::WriteSetting(TlsTrust::TrustedCAFileKey, QFile::encodeName(c.CaCert), "Main");
    return true;
}

// ---- messages --------------------------------------------------------------

QByteArray TReceived::Headers() const {
    const int end = Data.indexOf("\r\n\r\n");
    // The two extra bytes keep the line end of the last header. In "A: 1\r\n\r\nhi" the gap is
    // found at 4, so the headers are the first 6 bytes and the body starts at 8. Without an empty
    // line everything counts as headers and the body is empty.
    return end < 0 ? Data : Data.left(end + 2);
}

QByteArray TReceived::Body() const {
    const int end = Data.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : Data.mid(end + 4);
}

QString TReceived::Header(const QByteArray& Name) const {
    // Unfold first: a continuation line starts with a blank.
    QByteArray unfolded = Headers();
    unfolded.replace("\r\n ", " ").replace("\r\n\t", " ");
    for (const QByteArray& line : unfolded.split('\n')) {
        const int colon = line.indexOf(':');
        // Lines without a colon, or beginning with one, are passed over. Trimming also removes the
        // carriage return that splitting at the line feed leaves behind. The first header of that
        // name wins.
        if (colon > 0 && line.left(colon).trimmed().compare(Name, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(line.mid(colon + 1).trimmed());
    }
    // Null tells that the header is missing; DecodedHeader passes it on unchanged.
    return QString();
}

namespace {

// The same lookup as TReceived::Header, but on a given block and in raw bytes, so that it also
// serves the headers of a single part.
QByteArray headerOf(const QByteArray& Headers, const QByteArray& Name) {
    QByteArray unfolded = Headers;
    unfolded.replace("\r\n ", " ").replace("\r\n\t", " ");
    for (const QByteArray& line : unfolded.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(Name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

QByteArray fromQuotedPrintable(const QByteArray& Text) {
    QByteArray out;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (Text[i] != '=') {
            out += Text[i];
        } else if (Text.mid(i + 1, 2) == "\r\n") {
            // A soft line break adds nothing to the text. The step of 2, with the loop's own 1,
            // passes over all three characters.
            i += 2;
        } else {
            // "=3D" gives 61, which is "=" again. Digits that are not hexadecimal give a zero
            // byte, because toInt returns 0 when it fails.
            out += char(Text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        }
    }
    return out;
}

struct TPart {
    QByteArray Headers;
    QByteArray Body;
};

// The parts of a multipart message, or the message itself as one part.
QList<TPart> partsOf(const QByteArray& Data) {
    const int end = Data.indexOf("\r\n\r\n");
    const QByteArray headers = end < 0 ? Data : Data.left(end + 2);
    const QByteArray body = end < 0 ? QByteArray() : Data.mid(end + 4);
    const QByteArray type = headerOf(headers, "Content-Type");
    const int b = type.indexOf("boundary=\"");
    if (b < 0) return {TPart{headers, body}};
    // The 10 is the length of the searched text including its opening quote. For "multipart/mixed;
    // boundary="xy"" b is 17 and the closing quote is at 29, so 29 - 17 - 10 = 2 characters are
    // taken and the delimiter becomes "--xy".
    const QByteArray boundary = "--" + type.mid(b + 10, type.indexOf('"', b + 10) - b - 10);
    QList<TPart> parts;
    const QList<QByteArray> pieces = body.split('\n');
    QByteArray current;
    bool inside = false;
    for (const QByteArray& rawLine : pieces) {
        const QByteArray line = rawLine.endsWith('\r') ? rawLine.chopped(1) : rawLine;
        if (line.startsWith(boundary)) {
            // The first delimiter only ends the preamble. A part is stored when the delimiter
            // after it is met, so a message cut off before that loses its last part.
            if (inside) {
                const int e = current.indexOf("\r\n\r\n");
                parts.append(TPart{current.left(e + 2), current.mid(e + 4)});
            }
            current.clear();
            // The closing delimiter carries two more dashes and switches collecting off, which
            // leaves out whatever follows it.
            inside = !line.startsWith(boundary + "--");
            continue;
        }
        // Each line gets its CRLF back, also the one just before a delimiter, so a part's body
        // ends with a line end that a comparison has to expect.
        if (inside) current += line + "\r\n";
    }
    return parts;
}

QByteArray decoded(const TPart& Part) {
    const QByteArray encoding = headerOf(Part.Headers, "Content-Transfer-Encoding").toLower();
    if (encoding == "quoted-printable") return fromQuotedPrintable(Part.Body);
    // fromBase64 skips characters outside its alphabet, so the line breaks within the body do no
    // harm.
    if (encoding == "base64") return QByteArray::fromBase64(Part.Body);
    return Part.Body;
}

} // namespace

QString DecodeWords(const QString& Value) {
    // The last group takes in the blanks between two neighbouring encoded words, which are not
    // part of the text: "=?UTF-8?Q?a_b?= =?UTF-8?Q?c?=" becomes "a bc". Blanks before ordinary
    // text stay.
    static const QRegularExpression word(
        QStringLiteral("=\\?([^?]+)\\?([BbQq])\\?([^?]*)\\?=(\\s+(?==\\?))?"));
    QString out;
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = word.globalMatch(Value);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += Value.mid(at, m.capturedStart() - at);
        const QByteArray text = m.captured(3).toLatin1();
        QByteArray bytes;
        if (m.captured(2).toUpper() == QStringLiteral("B")) {
            bytes = QByteArray::fromBase64(text);
        } else {
            QByteArray q = text;
            // Done before the decoding, so that an underscore written as "=5F" still comes out as
            // an underscore.
            q.replace('_', ' ');
            bytes = fromQuotedPrintable(q);
        }
        // The character set named in the word is not looked at; the bytes are read as UTF-8.
        out += QString::fromUtf8(bytes);
        at = m.capturedEnd();
    }
    return out + Value.mid(at);
}

QString TReceived::DecodedHeader(const QByteArray& Name) const {
    const QString raw = Header(Name);
    return raw.isNull() ? raw : DecodeWords(raw);
}

QByteArray TReceived::Text() const {
    for (const TPart& p : partsOf(Data)) {
        const QByteArray type = headerOf(p.Headers, "Content-Type").toLower();
        // A part without a content type counts as plain text, which is the MIME default. The first
        // part that fits is returned.
        if (type.isEmpty() || type.startsWith("text/plain")) return decoded(p);
    }
    return QByteArray();
}

QByteArray TReceived::Attachment() const {
    for (const TPart& p : partsOf(Data))
        if (headerOf(p.Headers, "Content-Disposition").toLower().startsWith("attachment")) return decoded(p);
    return QByteArray();
}

QString TReceived::AttachmentName() const {
    for (const TPart& p : partsOf(Data)) {
        const QByteArray d = headerOf(p.Headers, "Content-Disposition");
        const int f = d.indexOf("filename=");
        if (f < 0) continue;
        QByteArray name = d.mid(f + 9);
        // Cuts at the closing quote: for "a.txt" in quotes that is at 6, leaving 5 characters from
        // position 1. A name without quotes runs to the end of the header.
        if (name.startsWith('"')) name = name.mid(1, name.indexOf('"', 1) - 1);
        return DecodeWords(QString::fromUtf8(name));
    }
    return QString();
}

// ---- the server ------------------------------------------------------------

TSmtpServer::~TSmtpServer() {
    Stop();
}

void TSmtpServer::Stop() {
    // The process goes first, because it writes its log and output into the folder removed next.
    process_.Stop();
    testsupport::RemoveServerDir(Dir);
    Dir.clear();
}

bool TSmtpServer::Start(TMode StartMode, QString& Error, std::uint16_t WantedPort) {
    Stop();
    Mode = StartMode;
    QStringList tls;
    if (Mode != TMode::Plain && Mode != TMode::Silent) {
        const testcerts::TFiles& c = testcerts::Files();
        if (!c.Ok) {
            Error = QStringLiteral("test certificates: ") + c.Error;
            return false;
        }
        QString cert = c.ServerCert, key = c.ServerKey;
        if (Mode == TMode::WrongHost && !wrongHostCertificate(cert, key, Error)) return false;
        tls = {cert, key};
    } else {
        // Empty arguments hold the place of certificate and key, so that user and password keep
        // their positions on the script's command line.
        tls = {QString(), QString()};
    }
    const QString script = QStringLiteral(TMX_EMAIL_TEST_DIR "/smtp_test_server.py");
    // A free port is found before the server binds it, and another process may take it in between.
    // Each further attempt starts with a clean folder and, unless the caller fixed the port, asks
    // for a new one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Stop();
        Dir = testsupport::MakeServerDir(QStringLiteral("tmx-smtp"));
        Port = WantedPort ? WantedPort : testsupport::FreePort();
        const QStringList args = QStringList{script, QString::fromLatin1(modeName(Mode)),
                                             QString::number(Port), Dir + QStringLiteral("/events.jsonl")} +
                                 tls + QStringList{User, Password};
        // No port probe: a probe would count as a session. The server says
        // when it listens.
        if (!process_.Start(QStringLiteral("/usr/bin/python3"), args, {}, Dir + QStringLiteral("/output.log"),
                            Error))
            continue;
        QElapsedTimer t;
        t.start();
        // Ends early when the process dies, so a failed start does not cost the full 15 seconds.
        while (t.elapsed() < 15000 && process_.Running() &&
               !process_.Output().contains(QStringLiteral("listening")))
            QThread::msleep(20);
        // Asked once more because the loop also ends on a timeout or a dead process.
        if (process_.Output().contains(QStringLiteral("listening"))) return true;
        Error = QStringLiteral("the SMTP test server did not listen:\n") + process_.Output();
        // A second try on the same fixed port is not made; the error holds the server's output.
        if (WantedPort) break;
    }
    return false;
}

QList<QByteArray> TSmtpServer::events() const {
    QFile f(Dir + QStringLiteral("/events.jsonl"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> lines;
    // The server may be in the middle of writing its last line. One without its closing brace is
    // left out and picked up by a later read.
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.endsWith('}')) lines.append(l);
    return lines;
}

// Count is a minimum: more messages are returned if they are there, and fewer once the time is up,
// so the caller has to check the size. Every round builds the list anew from the whole log.
QList<TReceived> TSmtpServer::Messages(int Count, int TimeoutMs) const {
    QElapsedTimer t;
    t.start();
    for (;;) {
        QList<TReceived> out;
        for (const QByteArray& line : events()) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QStringLiteral("event")).toString() != QStringLiteral("message")) continue;
            TReceived m;
            m.Session = o.value(QStringLiteral("session")).toInt();
            m.From = o.value(QStringLiteral("from")).toString();
            for (const QJsonValue& v : o.value(QStringLiteral("to")).toArray())
                m.To.append(v.toString());
            // The log carries the message as base64, which brings its line ends and any non-ASCII
            // bytes through JSON unchanged.
            m.Data = QByteArray::fromBase64(o.value(QStringLiteral("data")).toString().toLatin1());
            m.Tls = o.value(QStringLiteral("tls")).toBool();
            m.Login = o.value(QStringLiteral("login")).toString();
            m.Mechanism = o.value(QStringLiteral("mechanism")).toString();
            out.append(m);
        }
        if (out.size() >= Count || t.elapsed() > TimeoutMs) return out;
        QThread::msleep(20);
    }
}

QList<TSession> TSmtpServer::Sessions(bool Closed, int TimeoutMs) const {
    QElapsedTimer t;
    t.start();
    for (;;) {
        QList<TSession> out;
        bool allClosed = true;
        for (const QByteArray& line : events()) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            const QString event = o.value(QStringLiteral("event")).toString();
            const int n = o.value(QStringLiteral("session")).toInt();
            if (event == QStringLiteral("connect")) {
                TSession s;
                s.Number = n;
                s.Tls = o.value(QStringLiteral("tls")).toBool();
                s.Opened = o.value(QStringLiteral("time")).toDouble();
                out.append(s);
            } else if (event == QStringLiteral("close")) {
                // A close event bears only the session's number, so it is matched to the connect
                // event read before it.
                for (TSession& s : out)
                    if (s.Number == n) s.Closed = o.value(QStringLiteral("time")).toDouble();
            }
        }
        for (const TSession& s : out)
            allClosed = allClosed && s.Closed > 0;
        // With no session logged yet allClosed is still true, and an empty list comes back at
        // once. Waiting for Closed therefore helps only after the client has connected. After a
        // timeout, sessions still open are returned as well.
        if (!Closed || allClosed || t.elapsed() > TimeoutMs) return out;
        QThread::msleep(20);
    }
}

void TSmtpServer::Configure(TFSyncEmail& Form, bool Login) const {
    Form.Recipients = QStringLiteral("one@example.test\ntwo@example.test");
    Form.SenderName = QStringLiteral("Sync Test");
    Form.SenderEmail = QStringLiteral("sync@example.test");
    Form.SMTPServer = QStringLiteral("127.0.0.1");
    Form.SMTPPort = QString::number(Port);
    Form.SMTPAuth = Login;
    // Without a login both fields are emptied, so a form configured earlier with one does not keep
    // its user and password.
    Form.SMTPUser = Login ? User : QString();
    Form.SMTPPassword = Login ? Password : QString();
    // Bounds how long a test waits for a server that accepts the connection but never answers.
    Form.ConnectTimeoutS = 5;
    Form.StallTimeoutS = 5;
}

std::unique_ptr<TFSyncEmail> TSmtpServer::MakeForm(bool Login) const {
    auto form = std::make_unique<TFSyncEmail>();
    Configure(*form, Login);
    return form;
}

// The same server, login and timeouts as in Configure, for tests that use the SMTP client without
// the form. Sender and recipients are not part of it.
SyncEmail::TSmtpSettings TSmtpServer::Settings(bool Login) const {
    SyncEmail::TSmtpSettings s;
    s.Host = QStringLiteral("127.0.0.1");
    s.Port = Port;
    s.Login = Login;
    s.User = Login ? User : QString();
    s.Password = Login ? Password : QString();
    s.HeloName = QStringLiteral("testhost");
    s.ConnectTimeoutS = 5;
    s.StallTimeoutS = 5;
    return s;
}

} // namespace smtptest
