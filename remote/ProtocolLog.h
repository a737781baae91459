#pragma once
// The protocol log of the remote sides ("/LOGFTP"): the commands, replies
// and status texts of every back-end, the traverser and the S3 transport,
// appended to FTPLOG.TXT in the state folder.
//
// Nothing secret reaches it: every line (and every run-log line and error
// text of the remote layer) goes through Mask, which hides the argument of
// "PASS", the values of "Authorization:" and "Proxy-Authorization:" header
// lines and every secret that a back-end registered (passwords, proxy and
// certificate passwords, S3 secrets). Object contents are logged by their
// size only (BodyLine).
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace ProtocolLog {

// Creates (or empties) FTPLOG.TXT in the state folder, mode 0600, never
// through a symbolic link, and writes FirstLine (default: "FTP Log for
// Tallowmere" and the program version). The log stays off when the file
// cannot be made; the answer says whether it is on.
bool Open(const QByteArray& FirstLine = QByteArray());
void Close();
bool IsOn();
// Where the log is (or would be) written.
QString FileName();

// Appends one masked line (CR LF added); nothing while the log is off.
void Write(const QString& Line);
void Write(const QByteArray& Line);
// "<What>: <Size> bytes" - object contents never go to the log.
QString BodyLine(const QString& What, std::int64_t Size);
// One masked line to the run log of the calling thread, when one is open.
void WriteRunLog(const QString& Line);

// The text with every registered secret and every "PASS" argument and
// authorization value replaced by "********".
QString Mask(const QString& Text);
QByteArray Mask(const QByteArray& Text);
inline const QByteArray MaskText = QByteArrayLiteral("********");

// A secret that Mask hides while this object lives (with its percent-encoded
// forms, as it may appear in URLs). Empty secrets are ignored.
class TSecret {
public:
    TSecret() = default;
    explicit TSecret(const QString& Secret);
    explicit TSecret(const QByteArray& Secret);
    ~TSecret();
    TSecret(TSecret&& Other) noexcept;
    TSecret& operator=(TSecret&& Other) noexcept;
    TSecret(const TSecret&) = delete;
    TSecret& operator=(const TSecret&) = delete;

private:
    void release();
    QByteArray secret_;
};

} // namespace ProtocolLog
