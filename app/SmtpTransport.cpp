// The SMTP transport: libcurl carries the session (greeting, EHLO, STARTTLS,
// AUTH LOGIN, MAIL/RCPT/DATA, dot-stuffing); the message itself is composed
// here so that the header rules (no CR/LF in values, RFC 2047 words, our
// X-Mailer and priority) do not depend on the library.
#include "app/SyncEmail.h"

#include "platform/ErrorCodes.h"
#include "platform/FileDevice.h"
#include "remote/TlsTrust.h"
#include "remote/http/CurlLibrary.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUrl>


#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>

namespace SyncEmail {

namespace {

constexpr const char* MailerName = "Tallowmere v3.77";
// Raw bytes per base64 line of the attachment (76 characters).
constexpr qint64 Base64LineBytes = 57;

// Dropping CR and LF keeps a value from opening a header line of its own: "a", CR LF, "Bcc: b"
// becomes "aBcc: b".
QString headerValueClean(QString Value) {
    Value.remove(u'\r');
    Value.remove(u'\n');
    return Value;
}

bool plainAscii(const QByteArray& Text) {
    return std::all_of(Text.begin(), Text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f;
    });
}

// RFC 2047 "B" words of at most 75 characters, split between UTF-8
// characters, folded onto continuation lines.
QByteArray encodedWords(const QString& Text) {
    const QByteArray utf8 = Text.toUtf8();
    // "=?UTF-8?B?" + "?=" take 12 characters; 45 raw bytes give 60.
    constexpr int chunk = 45;
    QList<QByteArray> words;
    int start = 0;
    while (start < utf8.size()) {
        // The cut moves back when it would fall inside a character: with a two-byte "ä" at bytes
        // 44 and 45, the end 45 points at a continuation byte and becomes 44, so the next word
        // starts with the "ä". A character has at most three such bytes, so a chunk cut this way
        // keeps at least 42 and the loop advances.
        int end = std::min<int>(start + chunk, utf8.size());
        while (end < utf8.size() && end > start && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
            --end;
        words.append("=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=");
        start = end;
    }
    // Mail readers drop the line break and blank between neighbouring encoded words, so the
    // decoded text has no gap.
    return words.join("\r\n ");
}

// An unstructured header value (the subject): ASCII of sane length as it
// is, anything else as encoded words.
QByteArray headerText(const QString& Value) {
    const QString clean = headerValueClean(Value);
    const QByteArray ascii = clean.toUtf8();
    // With the header's name in front, 900 bytes stay below the 998 characters RFC 5322 allows in
    // a line.
    if (plainAscii(ascii) && ascii.size() <= 900) return ascii;
    return encodedWords(clean);
}

// A display name before "<address>": a quoted string when it is ASCII,
// encoded words otherwise.
QByteArray displayName(const QString& Name) {
    const QString clean = headerValueClean(Name).trimmed();
    const QByteArray ascii = clean.toUtf8();
    if (!plainAscii(ascii) || ascii.size() > 900) return encodedWords(clean);
    QByteArray quoted = "\"";
    for (const char c : ascii) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// A file name parameter: quoted ASCII, or an encoded word in quotes as mail
// readers expect it.
QByteArray fileNameParameter(const QString& Name) {
    const QString clean = headerValueClean(Name);
    const QByteArray ascii = clean.toUtf8();
    if (plainAscii(ascii) && !ascii.contains('"') && !ascii.contains('\\')) return '"' + ascii + '"';
    return '"' + encodedWords(clean) + '"';
}

// Quoted-printable (RFC 2045) of UTF-8 text whose lines end with CR LF:
// the body stays readable and no line exceeds SMTP's limit.
QByteArray quotedPrintable(const QByteArray& Text) {
    QByteArray out;
    int lineLength = 0;
    const auto put = [&](const QByteArray& Piece) {
        // A piece is one character or a whole "=XX", so an escape is never split. The limit 75
        // leaves room for the "=" of the soft break, which makes 76 at most.
        if (lineLength + Piece.size() > 75) {
            out += "=\r\n";
            lineLength = 0;
        }
        out += Piece;
        lineLength += int(Piece.size());
    };
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const auto c = static_cast<unsigned char>(Text[i]);
        if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') {
            // A blank before a line end would be lost in transit.
            if (!out.isEmpty() && lineLength > 0 && (out.endsWith(' ') || out.endsWith('\t'))) {
                // The blank goes back through put because it grows from one character to three: on
                // a line of 75 its removal leaves 74, 74 + 3 exceeds 75, and "=20" moves behind a
                // soft break.
                const char last = out.back();
                out.chop(1);
                --lineLength;
                put(last == ' ' ? "=20" : "=09");
            }
            out += "\r\n";
            lineLength = 0;
            ++i;
        } else if ((c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t') {
            put(QByteArray(1, char(c)));
        } else {
            put('=' + QByteArray::number(c, 16).rightJustified(2, '0').toUpper());
        }
    }
    return out;
}

QByteArray rfc2822Date() {
    const QDateTime now = QDateTime::currentDateTime();
    static const char* days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The sign is written apart from the digits, so that half an hour west of UTC still shows it:
    // -1800 seconds are -30 minutes and give "-0030". The name tables keep the date in English
    // under any locale.
    const int offset = now.offsetFromUtc() / 60;
    const QDate d = now.date();
    return QByteArray(days[d.dayOfWeek() - 1]) + ", " + QByteArray::number(d.day()) + ' ' +
           months[d.month() - 1] + ' ' + QByteArray::number(d.year()) + ' ' +
           now.time().toString(QStringLiteral("hh:mm:ss")).toLatin1() + ' ' + (offset < 0 ? '-' : '+') +
           QByteArray::number(std::abs(offset) / 60).rightJustified(2, '0') +
           QByteArray::number(std::abs(offset) % 60).rightJustified(2, '0');
}

// Starts with "=_" because neither base64 nor the output of quotedPrintable can contain it: in the
// latter, "=" is followed by two hex digits or a line end. Two random numbers of at most 13 digits
// keep the whole within 32 characters, below the 70 allowed for a boundary.
QByteArray boundary() {
    return "=_tmx_" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) +
           QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

// What the upload reads: the composed head, then (with an attachment) the
// file as base64 lines, then the tail.
struct TUpload {
    QByteArray Head;
    QByteArray Tail;
    // Null without an attachment; refill then goes from the head straight to the tail.
    std::unique_ptr<platform::FileDevice> File;
    // The block being handed to libcurl; PendingAt counts its bytes already taken, and refill
    // replaces it only after the last one.
    QByteArray Pending;
    qint64 PendingAt = 0;
    int Stage = 0; // 0 head, 1 file, 2 tail, 3 done
    std::int64_t Sent = 0;
    QString Error;
    // Both point at SendMail's parameters and are valid only while it runs; the functions behind
    // them may be empty, hence the double tests.
    const std::function<void()>* OnConnected = nullptr;
    const std::function<void(std::int64_t)>* OnProgress = nullptr;
    // An exception must not unwind through libcurl's C code, so the callbacks park it here and
    // abort, and SendMail throws it again once the transfer has returned.
    std::exception_ptr Raised;
};

// Puts the next block into Pending and moves Stage on as each section is used up, so a call
// resumes where the last one ended. False means a read error; true with an empty Pending means the
// message is complete.
bool refill(TUpload& U) {
    for (;;) {
        if (U.Stage == 0) {
            U.Pending = U.Head;
            U.Stage = U.File ? 1 : 2;
            if (!U.Pending.isEmpty()) return true;
        } else if (U.Stage == 1) {
            // 57 is a multiple of 3, so each full line encodes without padding. A full block is 64
            // * 57 = 3648 bytes and becomes 64 lines of 78 characters with CR LF, 4992 in all.
            QByteArray raw(Base64LineBytes * 64, Qt::Uninitialized);
            const qint64 got = U.File->read(raw.data(), raw.size());
            if (got < 0) {
                U.Error = QStringLiteral("cannot read the attachment: ") +
                          platform::errorText(platform::lastError());
                return false;
            }
            if (got == 0) {
                U.Stage = 2;
                continue;
            }
            raw.truncate(got);
            U.Pending.clear();
            for (qint64 at = 0; at < raw.size(); at += Base64LineBytes)
                U.Pending += raw.mid(at, Base64LineBytes).toBase64() + "\r\n";
            return true;
        } else if (U.Stage == 2) {
            U.Pending = U.Tail;
            U.Stage = 3;
            if (!U.Pending.isEmpty()) return true;
        } else {
            U.Pending.clear();
            return true;
        }
    }
}

size_t onRead(char* Buffer, size_t Size, size_t Count, void* User) {
    auto& u = *static_cast<TUpload*>(User);
    if (u.PendingAt >= u.Pending.size()) {
        u.PendingAt = 0;
        if (!refill(u)) return CURL_READFUNC_ABORT;
    }
    // Hands over what fits: a block of 4992 bytes goes into a buffer of 4096 as 4096 and then 896.
    // At the end Pending is empty, n is 0, and libcurl takes that as the end of the message.
    const qint64 n = std::min<qint64>(qint64(Size * Count), u.Pending.size() - u.PendingAt);
    std::copy_n(u.Pending.constData() + u.PendingAt, n, Buffer);
    u.PendingAt += n;
    u.Sent += n;
    if (u.OnProgress && *u.OnProgress) {
        try {
            (*u.OnProgress)(u.Sent);
        } catch (...) {
            u.Raised = std::current_exception();
            return CURL_READFUNC_ABORT;
        }
    }
    return size_t(n);
}

// Runs once the connection stands and before the message is sent; an exception from the handler
// ends the transfer there.
int onPrereq(void* User, char*, char*, int, int) {
    auto& u = *static_cast<TUpload*>(User);
    if (u.OnConnected && *u.OnConnected) {
        try {
            (*u.OnConnected)();
        } catch (...) {
            u.Raised = std::current_exception();
            return CURL_PREREQFUNC_ABORT;
        }
    }
    return CURL_PREREQFUNC_OK;
}

CURLcode onSslContext(CURL*, void* Context, void*) {
    QString error;
    return TlsTrust::ConfigureClientContext(static_cast<SSL_CTX*>(Context), error) ? CURLE_OK
                                                                                   : CURLE_SSL_CERTPROBLEM;
}

// Returns everything up to the attachment's data and puts what follows it into Tail. An empty
// Boundary means no attachment: the text part's own Content-Type lines then close the message
// header, while with a boundary they head the first part.
QByteArray compose(const TMailMessage& M, const QByteArray& Boundary, const QByteArray& AttachmentName,
                   QByteArray& Tail) {
    QByteArray h;
    h += "Date: " + rfc2822Date() + "\r\n";
    const QByteArray sender = headerValueClean(M.SenderAddress).toUtf8();
    h += "From: " + (M.SenderName.trimmed().isEmpty() ? QByteArray() : displayName(M.SenderName) + ' ') +
         '<' + sender + ">\r\n";
    QList<QByteArray> to;
    for (const QString& r : M.Recipients)
        to.append(headerValueClean(r).toUtf8());
    h += "To: " + to.join(",\r\n ") + "\r\n";
    h += "Subject: " + headerText(M.Subject) + "\r\n";
    h += "MIME-Version: 1.0\r\n";
    h += QByteArray("X-Mailer: ") + MailerName + "\r\n";
    if (M.HighestPriority) h += "X-Priority: 1\r\n";

    QByteArray body;
    for (const QString& item : M.BodyItems)
        body += item.toUtf8() + "\r\n";
    // Mail text has CR LF line ends only; a lone CR or LF would reach the
    // reader as a stray byte.
    body.replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n");
    const QByteArray textPart = "Content-Type: text/plain; charset=UTF-8\r\n"
                                "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
                                quotedPrintable(body);
    if (Boundary.isEmpty()) {
        Tail.clear();
        return h + textPart + (textPart.endsWith("\r\n") ? "" : "\r\n");
    }
    h += "Content-Type: multipart/mixed; boundary=\"" + Boundary + "\"\r\n\r\n";
    h += "This is a multi-part message in MIME format.\r\n";
    h += "--" + Boundary + "\r\n" + textPart + (textPart.endsWith("\r\n") ? "" : "\r\n");
    // The head stops right after the blank line of this part, so the base64 from refill follows
    // directly. Those lines end with CR LF, which puts the closing mark in Tail at the start of a
    // line.
    h += "--" + Boundary + "\r\n";
    h += "Content-Type: application/octet-stream; name=" + AttachmentName + "\r\n";
    h += "Content-Transfer-Encoding: base64\r\n";
    h += "Content-Disposition: attachment; filename=" + AttachmentName + "\r\n\r\n";
    Tail = "--" + Boundary + "--\r\n";
    return h;
}

QString curlError(CURLcode Code, const char* Buffer) {
    const QString detail = QString::fromUtf8(Buffer).trimmed();
    return detail.isEmpty() ? QString::fromUtf8(CurlLibrary::EasyStrerror(Code)) : detail;
}

} // namespace

// The addresses go unescaped between "<" and ">" into SMTP commands, so characters that could end
// them there are refused. Empty passes: SendMail accepts an empty sender, giving "<>", but tests
// recipients for emptiness itself.
bool AddressUsable(const QString& Address) {
    for (const QChar c : Address)
        if (c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'<' || c == u'>') return false;
    return true;
}

// Checks the message and opens the attachment before any connection is made, so these errors never
// involve the server. Failures return false with Error set, but an exception from a callback
// leaves this function as it was thrown.
bool SendMail(const TSmtpSettings& Settings, const TMailMessage& Message, QString& Error,
              const std::function<void()>& OnConnected, const std::function<void(std::int64_t)>& OnProgress) {
    Error.clear();
    if (Message.Recipients.isEmpty()) {
        Error = QStringLiteral("No recipients");
        return false;
    }
    if (!AddressUsable(Message.SenderAddress)) {
        Error = QStringLiteral("Invalid sender address: ") + headerValueClean(Message.SenderAddress);
        return false;
    }
    for (const QString& r : Message.Recipients)
        if (r.isEmpty() || !AddressUsable(r)) {
            Error = QStringLiteral("Invalid recipient address: ") + headerValueClean(r);
            return false;
        }
    if (Settings.Host.trimmed().isEmpty()) {
        Error = QStringLiteral("No SMTP server");
        return false;
    }

    TUpload upload;
    upload.OnConnected = &OnConnected;
    upload.OnProgress = &OnProgress;
    QByteArray mark, attachmentName;
    if (!Message.AttachmentPath.isEmpty()) {
        upload.File = std::make_unique<platform::FileDevice>();
        if (!upload.File->openFile(Message.AttachmentPath, platform::FileDevice::Mode::Read)) {
            Error = QStringLiteral("Cannot open the attachment ") + Message.AttachmentPath +
                    QStringLiteral(": ") + platform::errorText(platform::lastError());
            return false;
        }
        mark = boundary();
        attachmentName =
            fileNameParameter(Message.AttachmentPath.mid(Message.AttachmentPath.lastIndexOf(u'/') + 1));
    }
    upload.Head = compose(Message, mark, attachmentName, upload.Tail);

    if (!CurlLibrary::Load(Error)) return false;
    std::unique_ptr<CURL, decltype(&CurlLibrary::EasyCleanup)> h(CurlLibrary::EasyInit(), &CurlLibrary::EasyCleanup);
    if (!h) {
        Error = QStringLiteral("libcurl cannot start");
        return false;
    }
    const bool implicitTls = Settings.Port == 465;
    const bool login = Settings.Login && !Settings.User.isEmpty();
    QString host = Settings.Host.trimmed();
    // A bare IPv6 address needs brackets, or its colons would run into the port: "::1" becomes
    // "[::1]".
    if (host.contains(u':') && !host.startsWith(u'[')) host = u'[' + host + u']';
    // libcurl sends the path of an SMTP URL as the name in EHLO, so HeloName goes there,
    // percent-encoded.
    const QByteArray url = (implicitTls ? QByteArray("smtps://") : QByteArray("smtp://")) + host.toUtf8() +
                           ':' + QByteArray::number(Settings.Port) + '/' +
                           QUrl::toPercentEncoding(headerValueClean(Settings.HeloName));
    const QByteArray from = '<' + Message.SenderAddress.toUtf8() + '>';
    std::unique_ptr<curl_slist, decltype(&CurlLibrary::SlistFreeAll)> rcpt(nullptr, &CurlLibrary::SlistFreeAll);
    for (const QString& r : Message.Recipients) {
        curl_slist* grown = CurlLibrary::SlistAppend(rcpt.get(), ('<' + r.toUtf8() + '>').constData());
        if (!grown) {
            Error = QStringLiteral("Out of memory");
            return false;
        }
        // SlistAppend returns the head of the list, from the second call on the same pointer rcpt
        // already holds; reset without the release would free it. On failure the old list still
        // belongs to rcpt.
        rcpt.release();
        rcpt.reset(grown);
    }
    const QByteArray user = Settings.User.toUtf8(), password = Settings.Password.toUtf8();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* c = h.get();
    CurlLibrary::EasySetopt(c, CURLOPT_URL, url.constData());
    CurlLibrary::EasySetopt(c, CURLOPT_NOSIGNAL, 1L);
    CurlLibrary::EasySetopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    CurlLibrary::EasySetopt(c, CURLOPT_MAIL_FROM, from.constData());
    // libcurl does not copy this list, so rcpt has to outlive EasyPerform.
    CurlLibrary::EasySetopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    CurlLibrary::EasySetopt(c, CURLOPT_UPLOAD, 1L);
    CurlLibrary::EasySetopt(c, CURLOPT_READFUNCTION, &onRead);
    CurlLibrary::EasySetopt(c, CURLOPT_READDATA, &upload);
    CurlLibrary::EasySetopt(c, CURLOPT_PREREQFUNCTION, &onPrereq);
    CurlLibrary::EasySetopt(c, CURLOPT_PREREQDATA, &upload);
    // Credentials never travel in clear: with a login, STARTTLS is a must.
    if (!implicitTls) CurlLibrary::EasySetopt(c, CURLOPT_USE_SSL, long(login ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    // CURLUSESSL_TRY goes on in clear when the server offers no STARTTLS, which is why it is used
    // only without a login. Once TLS starts, the checks set here apply either way.
    CurlLibrary::EasySetopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    CurlLibrary::EasySetopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    CurlLibrary::EasySetopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    CurlLibrary::EasySetopt(c, CURLOPT_SSL_CTX_FUNCTION, &onSslContext);
    if (login) {
        CurlLibrary::EasySetopt(c, CURLOPT_USERNAME, user.constData());
        CurlLibrary::EasySetopt(c, CURLOPT_PASSWORD, password.constData());
        CurlLibrary::EasySetopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
    // The connect time-out covers the greeting, EHLO and TLS as well; after
    // that, a server that stops answering or taking data ends the send.
    const long connectS = std::max<long>(1, Settings.ConnectTimeoutS);
    // At least one second, because 0 would mean libcurl's default for the connect time-out and
    // switch the low-speed test off.
    const long stallS = std::max<long>(1, Settings.StallTimeoutS);
    CurlLibrary::EasySetopt(c, CURLOPT_CONNECTTIMEOUT, connectS);
    CurlLibrary::EasySetopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, stallS);
    CurlLibrary::EasySetopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    CurlLibrary::EasySetopt(c, CURLOPT_LOW_SPEED_TIME, stallS);

    const CURLcode rc = CurlLibrary::EasyPerform(c);
    // Comes before the test of rc: after a callback's abort, rc holds only libcurl's general code.
    if (upload.Raised) std::rethrow_exception(upload.Raised);
    if (rc != CURLE_OK) {
        // A failed read of the attachment reaches libcurl as a mere abort, so the text refill kept
        // is preferred.
        Error = !upload.Error.isEmpty() ? upload.Error : curlError(rc, errorBuffer);
        return false;
    }
    return true;
}

} // namespace SyncEmail
