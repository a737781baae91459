#pragma once
// The FTP and FTPS client under the three FTP back-ends: control and data
// connections, passive (PASV, EPSV) and active (PORT, EPRT) data
// connections, explicit and implicit TLS with the control connection's
// session resumed on every data connection, MODE Z through zlib, REST and
// APPE, the FTP proxy log-ins. What to send when, and how failures reach
// the caller, is each back-end's business; the client only speaks.
//
// Rules every back-end gets from here:
// - A command line holding CR, LF or NUL raises EKrFTPError before anything
//   is sent, so that no name can add a command of its own.
// - Data connections always go to the control connection's peer: the
//   address of a PASV reply is ignored, and an active-mode connection is
//   accepted only from the control peer's address.
// - With TLS, the server's certificate is verified before anything else is
//   sent (remote/net/NetStream.h); a refused one ends the connection before
//   "USER".
// - Failures raise the remote error family: a negative reply
//   EKrFTPProtocolReplyError (552 EKrFTPAllocationExceeded, 421
//   EKrFTPConnClosedGracefully), a lost or timed-out connection the
//   stream's classes, an abort EKrFTPCanceled. Any failure other than a
//   negative reply leaves the control connection closed.
#include "remote/RemoteErrors.h"
#include "remote/net/NetStream.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>

namespace ftp {

struct TReply {
    int Code = 0;
    QList<QByteArray> Lines; // as received, without line ends
    // Every line, joined with CR LF.
    QByteArray Text() const;
    QString Message() const { return QString::fromUtf8(Text()); }
    bool Negative() const { return Code >= 400; }
};

enum class TSecurity { None, Implicit, Explicit };

// How the log-in passes an FTP proxy. Host stands for the server's host,
// with ":port" when its port is not 21.
enum class TProxyKind {
    None,
    UserSite,    // [USER proxyuser, PASS proxypassword,] USER user@host, PASS password
    Site,        // [USER proxyuser, PASS proxypassword,] SITE host, USER user, PASS password
    Open,        // [USER proxyuser, PASS proxypassword,] OPEN host, USER user, PASS password
    UserPass,    // USER user@proxyuser@host, PASS password@proxypassword
    Transparent, // to the server itself: USER proxyuser, PASS proxypassword, USER user, PASS password
};

struct TOptions {
    QString Host;
    std::uint16_t Port = 21;
    QByteArray User;
    QByteArray Password;
    TSecurity Security = TSecurity::None;
    QByteArray AuthCommand = "AUTH TLS"; // explicit TLS
    bool Passive = true;
    // EPSV and EPRT when the feature list names both (always on IPv6).
    bool ExtendedDataCommands = false;
    TProxyKind Proxy = TProxyKind::None;
    QString ProxyHost;
    std::uint16_t ProxyPort = 21;
    QByteArray ProxyUser;
    QByteArray ProxyPassword;
    int TimeoutMs = 20000;
    int ConnectTimeoutMs = 20000;
    // A client certificate for TLS (empty: none).
    QString ClientCertFile;
    QString ClientKeyFile;
    QByteArray ClientKeyPassword;
    // Deflate level of compressed uploads.
    int CompressionLevel = 6;
};

// What a transfer reports while it runs. Done counts the payload bytes of
// this transfer (before compression), without a restart position.
struct TTransferEvents {
    // The server agreed and the data connection is open; nothing has been
    // written to the sink yet (a download opens its local file here, so
    // that a refused one leaves the file as it was).
    std::function<void()> Opened;
    std::function<void(std::int64_t Total)> Begin; // Total: bytes to send, or announced, or 0
    std::function<void(std::int64_t Done)> Progress;
};

class TClient {
public:
    TClient();
    ~TClient();
    TClient(const TClient&) = delete;
    TClient& operator=(const TClient&) = delete;

    TOptions Options;
    // Every reply, greeting included, as it arrives.
    std::function<void(const TReply&)> OnReply;
    // Asked a few times a second while a transfer waits for data: true
    // ends it as Abort does.
    std::function<bool()> Cancelled;

    // Opens the control connection (through a proxy when one is set),
    // negotiates TLS as configured and answers the greeting.
    TReply Connect();
    // USER and PASS, in the proxy's form when one is set.
    void Login();
    // "PBSZ 0" and "PROT P": data connections use TLS from now on.
    void ProtectData();
    // "QUIT" (when SendQuit and the connection is sound), then closes.
    void Disconnect(bool SendQuit = true);
    bool Connected() const { return control_.IsOpen(); }
    bool Secure() const { return control_.IsTls(); }
    void SetTimeout(int Ms);

    // Sends one command line and reads its reply.
    TReply Command(const QByteArray& Line);
    // The same; a reply with another code raises (see the header comment).
    TReply Command(const QByteArray& Line, std::initializer_list<int> Expected);
    // The last reply read.
    const TReply& LastReply() const { return last_; }
    // Raises for a negative or unexpected reply.
    [[noreturn]] static void RaiseFor(const TReply& Reply);

    // "FEAT": the reply (200 and 211 accepted) and the feature lines kept
    // for HasFeature; a failure leaves no features.
    TReply QueryFeatures();
    const QList<QByteArray>& FeatureLines() const { return features_; }
    // A feature line equals Name or its first word does (case ignored).
    bool HasFeature(const QByteArray& Name) const;
    void ForgetFeatures() { features_.clear(); }

    // "TYPE I" or "TYPE A", only when it changes unless Always.
    void SetBinary(bool Binary, bool Always = false);
    // "MODE Z" or "MODE S"; only when it changes unless Always.
    void SetCompressed(bool On, bool Always = false);
    bool Compressed() const { return compressed_; }

    // RETR Name into Sink (written from its current position). RestartAt
    // above 0 sends "REST" first. Limit (-1: none) is the most bytes the
    // whole file may have, RestartAt included: the server sending more
    // ends the transfer with EKrFTPTooLarge, the bytes beyond it unwritten.
    void Retrieve(const QByteArray& Name, QIODevice& Sink, std::int64_t RestartAt,
                  const TTransferEvents& Events = {}, std::int64_t Limit = -1);
    // STOR (or APPE) Name from Source's current position to its end.
    void Store(const QByteArray& Name, QIODevice& Source, bool Append, const TTransferEvents& Events = {});
    // A listing command ("LIST -al", "NLST" ...) and its data. The data must
    // arrive within the time TransferLimits::ListingTimeLeftMs allows, else
    // EKrFTPTooSlow.
    QByteArray List(const QByteArray& CommandLine, const TTransferEvents& Events = {});

    // Stops the running transfer: the data connection closes and "ABOR" is
    // sent; the transfer raises EKrFTPCanceled. Safe from a progress event
    // and from another thread.
    void Abort();
    bool Aborted() const { return aborted_.load(); }
    void ClearAbort() { aborted_.store(false); }

private:
    TReply readReply();
    // A last command (its reply awaited briefly when ReadReply), then the
    // control connection closes.
    void closeWith(const QByteArray& Line, bool ReadReply);
    void send(const QByteArray& Line);
    // Runs Op; a failure other than a negative reply closes the control
    // connection, so that nothing reads a half-read reply later.
    template <typename Op> auto guarded(Op&& Fn) -> decltype(Fn());
    bool extendedData() const;
    // Opens the data connection for Line and returns the preliminary reply.
    TReply openData(const QByteArray& Line, std::int64_t RestartAt, net::TNetStream& Data);
    // A TLS data connection that did not resume the session, or that broke
    // off, may leave the session unusable on the server, and later data
    // connections would be refused: such a failure closes the control
    // connection too, so that the next attempt starts anew.
    TReply finishData(net::TNetStream& Data);
    void abortTransfer(net::TNetStream& Data);
    void receiveData(net::TNetStream& Data, const std::function<void(const char*, std::int64_t)>& Sink,
                     const TTransferEvents& Events, bool Listing = false);
    [[noreturn]] void raiseAfterDataFailure(net::TNetStream& Data, const std::exception_ptr& Failure);
    void setActiveData(net::TNetStream* Data);

    // Keeps the newest session a data connection brought, for the next one
    // to resume (TLS 1.3 sessions may be resumed only once).
    void keepSession(const net::TNetStream& Data);

    net::TNetStream control_;
    std::unique_ptr<net::TTlsClientContext> tls_;
    net::TTlsSession resume_;
    QString tlsPeerName_;
    bool protectData_ = false;
    bool dataResumed_ = false; // the current data connection resumed the session
    int binary_ = -1;          // unknown
    bool compressed_ = false;
    QList<QByteArray> features_;
    TReply last_;
    std::atomic<bool> aborted_{false};
    std::mutex dataMutex_;
    net::TNetStream* activeData_ = nullptr;
};

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": the port; 0 when the
// reply holds none. Host gets the announced address.
std::uint16_t ParsePasvReply(const QByteArray& Text, QString& Host);
// "229 Entering Extended Passive Mode (|||port|)": the port, 0 when none.
std::uint16_t ParseEpsvReply(const QByteArray& Text);
// The folder between the first two double quotes of a "257" reply ("" ""
// inside stands for one quote); empty when there are none.
QByteArray ParsePwdReply(const QByteArray& Text);

} // namespace ftp
