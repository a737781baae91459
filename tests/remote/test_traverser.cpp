// The remote traverser: logging in, listings with their retries, entries,
// full-path listings and paths, against the scripted back-end.
#include "base/KrutilsDates.h"
#include "base/KrutilsMessages.h"
#include "base/RunLogHook.h"
#include "profile/SyncProfileBaseClass.h"
#include "remote/ProtocolLog.h"
#include "remote/RemoteListing.h"
#include "remote/SyncFTPDialog.h"
#include "tests/remote/TraverserFixture.h"

#include <QFile>
#include <functional>
#include <set>
#include <stdexcept>

using namespace testsupport;
using SyncFTPTraverser::IsSendableName;

namespace {

// Compared whole with the message of the caught exception, so the server's reply has to reach the
// caller unchanged, reply code included.
const QByteArray LoginIncorrect = QByteArrayLiteral("530 Login incorrect.");

class Traverser : public TraverserFixture {};

// ---- listings and their retries ------------------------------------------

TEST_F(Traverser, ListingRetriesFollowTheErrorClassAndAFailedListingIsNeverEmpty) {
    // One row pairs a fault with three results: the code the listing ends with, the number of
    // FTPListDirectory calls it took, and the total waited between them.
    struct Case {
        const char* what;
        std::function<void(TScriptedBackEnd&)> fault;
        int code;
        int listings;
        int slept;
    };
    // Queues 50 failures, far more than the 4 listings the longest row expects, so no attempt in
    // such a row can succeed.
    const auto always = [](TFault F) {
        return [F](TScriptedBackEnd& B) { B.FailNext("FTPListDirectory", F, 50); };
    };
    const auto once = [](TFault F) {
        return [F](TScriptedBackEnd& B) { B.FailNext("FTPListDirectory", F); };
    };
    // The first two rows differ only in letter case, yet expect 3 listings without a wait against
    // 2 with a wait of 1000. Folding case before comparing would fail one of them. The two
    // AccessDenied rows likewise show that the text counts beside the kind: "Access denied" ends
    // after 1 listing, "not yours" after 3.
    const Case cases[] = {
        // The client's own texts are tested in their exact case first.
        {"connection lost, first step", once({TFaultKind::ProtocolReply, "Connection lost"}), 0, 3, 0},
        {"CONNECTION LOST, second step", once({TFaultKind::ProtocolReply, "CONNECTION LOST"}), 0, 2, 1000},
        {"no connection", always({TFaultKind::NotConnected, "not connected"}), 55, 4, 2000},
        {"access denied", always({TFaultKind::AccessDenied, "Access denied"}), 5, 1, 0},
        {"denied, counted retries", always({TFaultKind::AccessDenied, "not yours"}), 5, 3, 3000},
        {"550 denied", always({TFaultKind::ProtocolReply, "550 Permission denied"}), 5, 1, 0},
        {"550 other", always({TFaultKind::ProtocolReply, "550 Internal error"}), 59, 1, 0},
        {"550 no such folder", always({TFaultKind::ProtocolReply, "550 /d: No such file or directory"}), 18,
         2, 0},
        {"unknown error", always({TFaultKind::Foreign, "boom"}), 59, 4, 2000},
        {"time-out", always({TFaultKind::ReadTimeout, "Read timed out"}), 59, 4, 2000},
        {"garbage reply", always({TFaultKind::Generic, "Unknown listing format: ???"}), 59, 4, 2000},
    };
    Store->PutFile("/d/a.txt", "a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs a new back-end. An "always" row uses at most 4 of its 50 queued failures,
        // and the rest would hit the next row. The file in Store stays, as Store outlives the
        // back-end.
        Make(TInternetProtocolSettings::FtpLibrary2);
        Connect();
        // Reset after Connect, so that only waits of the listing itself are counted.
        Slept = 0;
        c.fault(*B);
        int code = -1;
        const QStringList names = List("/d/*", &code);
        // Code 18 ends a complete listing as well as one that found nothing, so the names decide:
        // 18 with names counts as 0, 18 without names stays 18. A failed listing passed off as an
        // empty folder would therefore give 18 where its row expects 59, 55 or 5.
        EXPECT_EQ(code == 18 && !names.isEmpty() ? 0 : code, c.code) << names.join(',').toStdString();
        EXPECT_EQ(Count("FTPListDirectory"), c.listings);
        EXPECT_EQ(Slept, c.slept);
    }
}

// A recovery listing that works must not start the retry count anew: the plain listing after it
// fails again, and the build would never end.
TEST_F(Traverser, AServerThatDropsAfterEveryListingEndsWithAnError) {
    Connect();
    Store->PutFile("/d/a.txt", "a");
    int listings = 0;
    // Every plain listing fails, every recovery listing after it works.
    B->Hook = [&](const QString& Operation) {
        // The counter moves only for listings, because && skips the increment for other
        // operations. Calls 1, 3 and 5 throw and calls 2, 4 and 6 work, which makes three passes
        // of two listings each.
        if (Operation == QLatin1String("FTPListDirectory") && ++listings % 2 == 1)
            throw EKrFTPConnClosedGracefully(QStringLiteral("Connection closed"));
    };
    int code = -1;
    List("/d/*", &code);
    EXPECT_EQ(code, 59);
    EXPECT_EQ(listings, 6); // FTPRetries + 1 passes
}

TEST_F(Traverser, CancelDuringARetryWaitEndsTheBuildWithinOneStep) {
    Connect();
    B->FailNext("FTPListDirectory", {TFaultKind::ProtocolReply, "CONNECTION LOST"});
    // The cancel comes after the first sleep. The same fault waits 1000 in the retry table above,
    // so a total of 250 shows that the wait is cut into steps and the cancel is noticed between
    // them.
    CancelAfterSleeps = 1;
    SysUtilsW::TSearchRecW rec;
    // Cancelling leaves FindFirst as an exception of its own type, not as a return code that a
    // caller could take for the end of a listing.
    EXPECT_THROW(T->FindFirst("/*", 63, 1, 2, true, false, rec), EKrFTPCanceled);
    EXPECT_EQ(Slept, 250);
}

// When the server refuses the mask, the folder is listed again without one and the names are
// filtered on this side. Here b.doc comes back in the second listing and must be dropped.
TEST_F(Traverser, AMaskTheServerRefusesIsAppliedHere) {
    ASSERT_TRUE(ProtocolLog::Open());
    Connect();
    for (const char* n : {"/d/a.txt", "/d/b.doc", "/d/c.txt"})
        Store->PutFile(n, "x");
    B->FailNext("FTPListDirectory", {TFaultKind::ProtocolReply, "550 No files found"});
    EXPECT_EQ(List("/d/*.txt"), (QStringList{"a.txt", "c.txt"}));
    // The order matters: the mask is tried on the server first, and the unmasked listing follows
    // only after the refusal.
    EXPECT_EQ(B->CallsOf("FTPListDirectory"), (QStringList{"FTPListDirectory(*.txt)", "FTPListDirectory()"}));

    // An empty folder is listed a second time before it counts as empty.
    Store->MakeFolder("/e");
    // Drops the two listings of /d, so that the count below covers /e alone.
    B->Calls.clear();
    // Two refusals cover both attempts. Only then may the result be code 18 with no names.
    B->FailNext("FTPListDirectory", {TFaultKind::ProtocolReply, "550 No files found"}, 2);
    int code = -1;
    EXPECT_TRUE(List("/e/*", &code).isEmpty());
    EXPECT_EQ(code, 18);
    EXPECT_EQ(Count("FTPListDirectory"), 2);
    // Closed before it is read back, so that the file holds everything logged so far.
    ProtocolLog::Close();
    QFile log(ProtocolLog::FileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("FindFirst(/e/*,Attempt:2,MaxAttempts:2)"));
}

// The question mark matches any single character, so the server may also return my_file.txt. The
// names have to be checked again against the mask as it was given, with its blank, which leaves
// only "my file.txt".
TEST_F(Traverser, ABlankInAMaskIsSentAsAQuestionMark) {
    Connect();
    Store->MakeFolder("/d");
    B->ScriptListing("/d", "-rw-r--r-- 1 u g 5 Jan 01 2024 my_file.txt\r\n"
                           "-rw-r--r-- 1 u g 7 Jan 01 2024 my file.txt\r\n");
    EXPECT_EQ(List("/d/my file.txt"), QStringList{"my file.txt"});
    // value(0) yields an empty string if no listing was made, so the test then fails on the
    // comparison instead of reading past the end of the list.
    EXPECT_EQ(B->CallsOf("FTPListDirectory").value(0), QStringLiteral("FTPListDirectory(my?file.txt)"));
}

// ---- entries ----------------------------------------------------------------

// A back-end whose listing is a table of items, as non-FTP back-ends fill it.
class TItemsBackEnd : public TScriptedBackEnd {
public:
    using TScriptedBackEnd::TScriptedBackEnd;
    // The base runs first and its listing is then replaced by the table. In the reverse order the
    // base could overwrite the items.
    void FTPListDirectory(const QString& Mask, bool Details, bool Flag) override {
        TScriptedBackEnd::FTPListDirectory(Mask, Details, Flag);
        Listing = std::make_unique<TRemoteListing>();
        for (const TRemoteListItem& i : Items)
            Listing->Add(i);
    }
    // Read anew at each listing, so a test can fill it after the back-end has been created.
    std::vector<TRemoteListItem> Items;
};

TEST_F(Traverser, EntriesCarryTheTimeOffsetAttributesAndSizes) {
    // Has to be in place before Make, which creates the back-end through the factory. Otherwise
    // the dynamic_cast below gives null.
    BackEndFactory::SetOverride([this](std::int32_t) { return std::make_unique<TItemsBackEnd>(Store); });
    Make(TInternetProtocolSettings::Sftp);
    auto* items = dynamic_cast<TItemsBackEnd*>(B);
    items->Precise = false;
    const TDateTime day = RemoteListing::MakeDateTime(2024, 1, 1, 0, 0, 0);
    // TDateTime counts in days, so one second is 1/86400.
    const double second = 1.0 / 86400;
    const auto item = [](const char* Name, TDateTime Time, int Type = ItemFile, std::int64_t Size = 3) {
        TRemoteListItem i;
        i.FileName = QString::fromUtf8(Name);
        i.ModifiedDate = Time;
        i.ItemType = Type;
        i.Size = Size;
        return i;
    };
    // Of these twelve items six come through: early, later, mark, .hidden, sub and nosize. The
    // link, the two dot folders, the empty name, the name with a slash and the one with a zero
    // character are left out.
    items->Items = {item("early", day + 30 * second),
                    item("later", day + 31 * second),
                    item("mark", day + 0.999 / 86400),
                    item(".hidden", day),
                    item("link", day, ItemSymLink),
                    item("sub", day, ItemFolder),
                    item("nosize", day, ItemFile, -1),
                    item("..", day, ItemFolder),
                    item(".", day, ItemFolder),
                    item("", day),
                    item("a/b", day),
                    item(" spaced ", day)};
    // fromUtf8 stops at a zero byte in a C string, so the character can only be added afterwards.
    items->Items.back().FileName.append(QChar(0)); // " spaced \0" stays unsafe after trimming
    TInternetProtocolSettings s;
    s.AbsolutePath = true;
    // Shows up below as 2.0/24 of a day, and only in the time of "later".
    s.TimeZoneHours = 2;
    ASSERT_TRUE(T->Connect("ftp://host/", true, s, nullptr, nullptr, false, false, true));
    Store->MakeFolder("/d");

    std::map<QString, SysUtilsW::TSearchRecW> got;
    SysUtilsW::TSearchRecW rec;
    for (int code = T->FindFirst("/d/*", 63, 1, 2, true, false, rec); code == 0; code = T->FindNext(rec))
        got[rec.Name] = rec;
    // Has to come before the lookups below: got[Name] inserts an empty record for a missing name
    // and would change the size. For the same reason the check for "link" uses count().
    EXPECT_EQ(got.size(), 6u);
    const auto written = [&](const char* Name) {
        return Krutils::FileTimeToLocalDateTime(got[Name].FindData.ftLastWriteTime);
    };
    // A time up to 30 seconds after midnight keeps its value, while one second more brings in the
    // offset: 00:00:30 stays, 00:00:31 becomes 02:00:31. The tolerance of a tenth of a second
    // absorbs rounding in the conversions.
    EXPECT_NEAR(written("early"), day + 30 * second, second / 10);
    EXPECT_NEAR(written("later"), day + 2.0 / 24 + 31 * second, second / 10);
    // The fraction must survive: cut to whole seconds, this time would be off by 0.999 s, well
    // beyond the tolerance.
    EXPECT_NEAR(written("mark"), day + 0.999 * second, second / 10);
    // 32 is the Windows archive bit. The leading dot of ".hidden" adds the hidden bit, 2, and a
    // folder has 16.
    EXPECT_EQ(got["early"].FindData.dwFileAttributes, 0x80000000u | 32);
    EXPECT_EQ(got[".hidden"].FindData.dwFileAttributes, 0x80000000u | 32 | 2);
    EXPECT_EQ(got["sub"].Attr, 16);
    // An unknown size stays -1 and must not turn into 0. Split into two 32-bit halves, -1 is
    // 0xFFFFFFFF in both.
    EXPECT_EQ(got["nosize"].Size, -1);
    EXPECT_EQ(got["nosize"].FindData.nFileSizeHigh, 0xFFFFFFFFu);
    EXPECT_EQ(got["nosize"].FindData.nFileSizeLow, 0xFFFFFFFFu);
    EXPECT_FALSE(got.count("link"));
    // Without folder entries asked for, folders stay out.
    EXPECT_FALSE(List("/d/*", nullptr, 32).contains("sub"));
}

// ---- full-path listings -------------------------------------------------

// Walks the tree below Folder the way the preparation does, one FindFirst
// per folder.
void walk(tKrFTPFolderTraverse& T, const QString& Folder, const QString& Rel, std::set<QString>& Out) {
    SysUtilsW::TSearchRecW rec;
    // Subfolders are collected here and walked after the loop, so that no nested FindFirst starts
    // on the same traverser while this FindNext loop still runs.
    QStringList folders;
    for (int code = T.FindFirst(Folder + "/*", 63, 1, 2, false, false, rec); code == 0;
         code = T.FindNext(rec)) {
        const QString path = Rel.isEmpty() ? rec.Name : Rel + u'/' + rec.Name;
        // The trailing slash keeps a folder apart from a file of the same name in the expected
        // set.
        Out.insert(path + (rec.Attr == 16 ? "/" : ""));
        if (rec.Attr == 16) folders << rec.Name;
    }
    for (const QString& f : folders)
        walk(T, Folder + u'/' + f, Rel.isEmpty() ? f : Rel + u'/' + f, Out);
}

TEST_F(Traverser, AFullPathListingIsReadOnceAndSplitIntoFolders) {
    B->FullPathListings = true;
    Connect();
    // The paths hold the hard cases: docs/only has no file of its own and exists only through a
    // deeper path, docsx begins with the name of docs, Docs differs from it in case alone, and the
    // backslash is part of a name, not a separator.
    for (const char* n : {"/docs/a.txt", "/docs/sub/b.txt", "/docs/sub/deep/c.txt", "/docs/only/deeper/d.txt",
                          "/docsx/e.txt", "/top.txt", "/Docs/f.txt", "/docs/back\\slash.txt"})
        Store->PutFile(n, "x");
    // A key no local name can stand for.
    Store->Entries["/docs/../etc/passwd"] = {false, "x", 0};
    QByteArray runLog;
    const RunLogHook::TRunLogWriter writer = [&](const QByteArray& Line) { runLog += Line + '\n'; };
    // Declared after the writer and the buffer, so it is destroyed before them and the hook cannot
    // outlive what it writes to.
    RunLogHook::TRunLogScope scope(writer);

    std::set<QString> tree;
    walk(*T, QString(), QString(), tree);
    const std::set<QString> expected{"docs/",          "docs/a.txt",        "docs/sub/",
                                     "docs/sub/b.txt", "docs/sub/deep/",    "docs/sub/deep/c.txt",
                                     "docs/only/",     "docs/only/deeper/", "docs/only/deeper/d.txt",
                                     "docsx/",         "docsx/e.txt",       "top.txt",
                                     "Docs/",          "Docs/f.txt",        "docs/back\\slash.txt"};
    EXPECT_EQ(tree, expected);
    // The walk calls FindFirst for eight folders, the root and seven below it, yet the server is
    // asked once: the later calls are answered from the first listing.
    EXPECT_EQ(Count("FTPListDirectory"), 1);
    // The bad key adds neither "docs/../" nor "etc/" to the tree, but it is named in the run log,
    // so the user can learn that it was skipped.
    EXPECT_TRUE(runLog.contains("not representable locally, skipped: docs/../etc/passwd")) << runLog.data();
}

// ---- logging in -----------------------------------------------------------

struct TDialogScript {
    // The hook is a plain function pointer without an object, so script and results live in
    // statics. They last from test to test, which is why SetUp resets the counters.
    static inline int Shown = 0;
    // Starts as true, so the check for the reduced dialog cannot pass merely because the dialog
    // was never shown.
    static inline bool FullMode = true;
    static inline QString PasswordShown;
    static inline QString User, Password;
    static inline bool Ok = true;
    // Records what the traverser passed in before writing the scripted answer over it. Returning
    // false plays the user's Cancel.
    static bool Show(TFSyncFTPModel& D) {
        ++Shown;
        FullMode = D.FullMode;
        PasswordShown = D.Password;
        D.User = User;
        D.Password = Password;
        return Ok;
    }
};

struct TQuestionScript {
    static inline int Asked = 0;
    static inline int Countdown = -1;
    static inline QByteArray Question;
    // Answers Yes each time. The parameter has a trailing underscore so that it does not hide the
    // static it is stored in.
    static bool Ask(const QByteArray& Q, bool, bool, int Countdown_) {
        ++Asked;
        Question = Q;
        Countdown = Countdown_;
        return true;
    }
};

class Login : public TraverserFixture {
protected:
    // The base goes first because it sets up Store. With an account set there, a login with any
    // password but "p" is rejected.
    void SetUp() override {
        TraverserFixture::SetUp();
        Store->User = "u";
        Store->Password = "p";
        TDialogScript::Shown = 0;
        TDialogScript::Ok = true;
        TQuestionScript::Asked = 0;
        SyncFTPTraverser::ShowCredentialsDialog = &TDialogScript::Show;
    }
    // These hooks and flags are global and would otherwise reach into later tests, for instance
    // leaving ServiceProgram on or the scripted Yes in place.
    void TearDown() override {
        SyncFTPTraverser::ShowCredentialsDialog = nullptr;
        SyncFTPTraverser::ServiceProgram = false;
        Krutils::OnAskQuestion = &Krutils::AskYesNoBox;
        TraverserFixture::TearDown();
    }
    bool connect(const QString& Url, bool Unattended, QString* OutUser = nullptr,
                 QString* OutPassword = nullptr) {
        TInternetProtocolSettings s;
        s.AbsolutePath = true;
        return T->Connect(Url, Unattended, s, OutUser, OutPassword, false, true, true);
    }
};

TEST_F(Login, MissingCredentialsAreAskedForInTheReducedDialog) {
    // The blanks around the name are trimmed before the login: the back-end gets "u".
    TDialogScript::User = " u ";
    TDialogScript::Password = "p";
    EXPECT_TRUE(connect("ftp://host/", false));
    EXPECT_EQ(TDialogScript::Shown, 1);
    EXPECT_FALSE(TDialogScript::FullMode);
    EXPECT_EQ(B->ConnUser, "u");

    // Cancelled: no connection is tried.
    Make(TInternetProtocolSettings::FtpLibrary2);
    TDialogScript::Ok = false;
    // Cancel is reported as false, while a login without credentials that may not ask throws.
    EXPECT_FALSE(connect("ftp://host/", false));
    EXPECT_EQ(Count("FTPConnect"), 0);

    // Unattended, or in the service program, nobody is asked.
    for (const bool service : {false, true}) {
        Make(TInternetProtocolSettings::FtpLibrary2);
        SyncFTPTraverser::ServiceProgram = service;
        // Passing !service tests each reason alone: first unattended outside the service program,
        // then attended inside it.
        EXPECT_THROW(connect("ftp://host/", !service), EKrFTPError);
    }
    // One dialog confirmed and one cancelled; the two runs of the loop add none.
    EXPECT_EQ(TDialogScript::Shown, 2);
}

TEST_F(Login, ARejectedPasswordIsAskedForAgain) {
    // Headless, the question answers No at once and the failure stands.
    QString user, password;
    try {
        // The character U+00FF separates the credentials from the host in the URL.
        connect(QStringLiteral("ftp://u:wrong") + QChar(0xFF) + "host/", false, &user, &password);
        // Reached if connect returns at all, true or false: a rejected login that nobody corrects
        // has to throw.
        ADD_FAILURE() << "connected";
    } catch (const EKrFTPError& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8(LoginIncorrect));
    }

    Make(TInternetProtocolSettings::FtpLibrary2);
    Krutils::OnAskQuestion = &TQuestionScript::Ask;
    TDialogScript::User = "u";
    TDialogScript::Password = "p";
    // The whole path in one call: "wrong" is rejected, the question is answered Yes, the dialog
    // supplies u and p, and the second login works. The caller gets the credentials that worked,
    // not those from the URL.
    EXPECT_TRUE(connect(QStringLiteral("ftp://u:wrong") + QChar(0xFF) + "host/", false, &user, &password));
    EXPECT_EQ(TQuestionScript::Asked, 1);
    EXPECT_EQ(TQuestionScript::Countdown, 60);
    EXPECT_TRUE(TQuestionScript::Question.startsWith("Die Anmeldung ist fehlgeschlagen.\r\n"));
    EXPECT_EQ(TDialogScript::PasswordShown, QString()); // the dialog opens with the password cleared
    EXPECT_EQ(user, "u");
    EXPECT_EQ(password, "p");

    // A scheduled run asks nothing.
    Make(TInternetProtocolSettings::FtpLibrary2);
    // Set with Unattended still false, so the scheduled run alone is enough to suppress the
    // question. The count therefore stays at 1.
    R.Scheduled = true;
    EXPECT_THROW(connect(QStringLiteral("ftp://u:wrong") + QChar(0xFF) + "host/", false, &user, &password),
                 EKrFTPError);
    EXPECT_EQ(TQuestionScript::Asked, 1);
}

TEST_F(Login, TheS3HintGoesToTheRunLog) {
    QByteArray runLog;
    const RunLogHook::TRunLogWriter writer = [&](const QByteArray& Line) { runLog += Line + '\n'; };
    RunLogHook::TRunLogScope scope(writer);
    const QString url = QStringLiteral("s3://u:wrong") + QChar(0xFF) + "bucket/";
    struct Case {
        std::int32_t kind;
        bool service;
        bool hint;
    } cases[] = {{TInternetProtocolSettings::AmazonS3, false, true},
                 {TInternetProtocolSettings::WebDav1, false, false},
                 {TInternetProtocolSettings::WebDav1, true, true},
                 {TInternetProtocolSettings::FtpLibrary1, true, false}};
    // The S3 kind gets the hint outside the service program too, WebDav1 only inside it, and
    // FtpLibrary1 not even there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Without this, the hint from the first row would still be found in the second, which
        // expects none.
        runLog.clear();
        Make(c.kind);
        SyncFTPTraverser::ServiceProgram = c.service;
        EXPECT_THROW(connect(url, true), EKrFTPError);
        EXPECT_EQ(runLog.contains("Login fehlgeschlagen. Bitte überprüfen Sie Ihre S3-Zugangsdaten"), c.hint);
    }
}

TEST_F(Login, TheLoginFolderIsTheBaseOfRelativePaths) {
    Store->Home = "/home/u";
    Store->MakeFolder("/home/u");
    TInternetProtocolSettings s;
    ASSERT_TRUE(T->Connect(QStringLiteral("ftp://u:p") + QChar(0xFF) + "host/x", true, s, nullptr, nullptr,
                           false, false, true));
    // The base is the folder the server reports after login. The "x" of the URL is kept apart in
    // UrlPath and does not become part of it.
    EXPECT_EQ(T->RemoteBase, "/home/u");
    EXPECT_EQ(T->UrlPath, "x");
    // A path already below the base is not prefixed twice, so /home/u/z stays, while /z becomes
    // /home/u/z. A slash at the end is dropped, but a blank there is kept. "a/../b" is resolved to
    // b, whereas the same dots between backslashes are left alone.
    const struct {
        const char* in;
        const char* out;
    } paths[] = {{"ftp://host/x/y", "/home/u/x/y"},
                 {"ftp://u:p\u00FFhost/x/", "/home/u/x"},
                 {"/home/u/z", "/home/u/z"},
                 {"/z", "/home/u/z"},
                 // Relative folders, as FindFirst makes them from a URL
                 // when paths are not absolute: never a host.
                 {"x", "/home/u/x"},
                 {"x/y", "/home/u/x/y"},
                 {"ftp://host/a\\..\\..\\b", "/home/u/a\\..\\..\\b"}, // "\" is a name character
                 // Blanks that end the path end its last name.
                 {"ftp://host/x/trail.txt ", "/home/u/x/trail.txt "},
                 {"ftp://host/a/../b", "/home/u/b"}};
    for (const auto& p : paths)
        EXPECT_EQ(T->ToRemotePath(QString::fromUtf8(p.in)), QString::fromUtf8(p.out)) << p.in;
}

// ---- small rules ----------------------------------------------------------

TEST_F(Traverser, VmsPathsAndVersionedNames) {
    Connect();
    EXPECT_EQ(T->ToVMSPath("/DISK:[DIR]/SUB/NAME", true), "/DISK:[DIR]/SUB/NAME"); // syntax off
    T->VmsSyntax = true;
    // With true the last part is a file name and stands after the bracket. With false it is a
    // folder and joins the others inside, separated by dots.
    EXPECT_EQ(T->ToVMSPath("/DISK:[DIR]/SUB/NAME", true), "DISK:[DIR.SUB]NAME");
    EXPECT_EQ(T->ToVMSPath("/DISK:[DIR]/SUB/NAME", false), "DISK:[DIR.SUB.NAME]");
    // Even with the syntax on, a path without a bracket is returned as it came.
    EXPECT_EQ(T->ToVMSPath("/no/bracket", false), "/no/bracket");
    // Switched off again so that the check below proves the listing itself turned it on.
    T->VmsSyntax = false;

    Store->MakeFolder("/v");
    B->ScriptListing(
        "/v", "Directory DISK$USER:[ME]\r\n\r\n"
              "NAME.TXT;3          5/9       12-MAR-2008 10:15:00  [GROUP,OWNER]  (RWED,RWED,RE,)\r\n");
    // The name is found although the server lists it with its version, ";3". The result is the
    // first number of "5/9", in units and not bytes: with SizeUnit 512 it stands for 5 * 512 =
    // 2560 bytes.
    EXPECT_EQ(T->GetRemoteFileSize("/v/NAME.TXT", true, 0, 0), 5);
    EXPECT_TRUE(T->VmsSyntax);
    EXPECT_EQ(T->SizeUnit, 512);
}

TEST_F(Traverser, TimesCanBeSetByTheModeAndTheBackEndsAnswer) {
    Connect();
    // The same back-end answer, 2, is enough in mode 1 but not in mode 0, so neither value decides
    // alone.
    const struct {
        int stampMode, backEnd;
        bool can;
    } cases[] = {{0, 2, false}, {0, 4, true}, {1, 2, true}, {1, 0, false}};
    for (const auto& c : cases) {
        T->Settings.TimeStampMode = c.stampMode;
        B->TimeMode = c.backEnd;
        EXPECT_EQ(T->CanSetFileTime(), c.can) << c.stampMode << "/" << c.backEnd;
    }
}

struct TActivityScript {
    static inline QList<QByteArray> Steps;
    static bool Report(const QByteArray& Step) {
        Steps << Step;
        return true;
    }
};

TEST_F(Traverser, TheTimeoutIsReportedOnConnectAndWhenItChanged) {
    // The list is static and may still hold steps from an earlier run.
    TActivityScript::Steps.clear();
    SyncFTPTraverser::ReportActivityStep = &TActivityScript::Report;
    Connect();
    List("/*");
    // Changing the value reports nothing by itself; the next listing notices it. The listing
    // before, with the time-out unchanged, adds no step.
    SyncFTP::FTPTimeout = 30;
    List("/*");
    // Both globals are put back before the check, so a mismatch leaves nothing behind for other
    // tests.
    SyncFTPTraverser::ReportActivityStep = nullptr;
    SyncFTP::FTPTimeout = SyncFTP::DefaultTimeoutSeconds;
    EXPECT_EQ(TActivityScript::Steps, (QList<QByteArray>{"TIMEOUT=20", "TIMEOUT=30"}));
}

TEST(RemoteNames, OnlyNamesWithoutSeparatorsAndControlsAreSent) {
    // Slashes and blanks are allowed, as whole paths are checked. CR and LF must be refused
    // because they end an FTP command line, and the rest of the name would be read as a new
    // command.
    EXPECT_TRUE(IsSendableName("/a/b c.txt"));
    for (const QString& bad : {QStringLiteral("a\\b"), QStringLiteral("a\rb"), QStringLiteral("a\nb"),
                               QStringLiteral("a") + QChar(0) + "b"})
        EXPECT_FALSE(IsSendableName(bad));
}

TEST_F(Traverser, StatusGoesToTheControlOrTheMainWindowButNeverInThreadMode) {
    struct TLabel : SyncFTPTraverser::tMainStatusLabel {
        bool Visible() override { return true; }
        void SetText(const QString& Text) override { Texts << Text; }
        QStringList Texts;
    } label;
    struct TControl : SyncFTPTraverser::tStatusControl {
        void ShowText(const QString& Text) override { Texts << Text; }
        QStringList Texts;
    } control;
    SyncFTPTraverser::MainStatusLabel = &label;
    T->ShowStatus("Verbinde", false);
    // Not passed on to the label, whose only text in the end is "Verbinde".
    T->ShowStatus("Transfer complete", false);
    // Once a control is set it takes the place of the main window's label, so "Liste" appears in
    // the control alone.
    T->StatusControl = &control;
    T->ShowStatus("Liste", false);
    SyncProfileBaseClass::ThreadMode = true;
    T->ShowStatus("unseen", false);
    SyncProfileBaseClass::ThreadMode = false;
    // The label lives on this test's stack, so the global pointer has to be cleared before the
    // test returns.
    SyncFTPTraverser::MainStatusLabel = nullptr;
    EXPECT_EQ(label.Texts, QStringList{"Verbinde"});
    EXPECT_EQ(control.Texts, QStringList{"Liste"});
}

} // namespace
