// The back-end interface: the protocol-code table, the base's helpers and
// error classification.
#include "remote/BackEndFactory.h"
#include "remote/ConnectionSettings.h"
#include "remote/ftp/SyncFTP_ICSDM.h"
#include "remote/webdav/SyncFTP_CISWebDAVDM.h"
#include "tests/support/ScriptedBackEnd.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace testsupport;
using RemoteErrors::TRemoteErrorClass;

namespace {

// Codes 0 to 7 have a row of their own, with 4 and 5 sharing one class. Codes outside that range,
// tried on both sides with -1, 8 and 99, end at the same class as code 1 instead of failing. The
// table is checked by class name first, then Create is checked for the type of the object it
// really builds.
TEST(BackEndFactory, ProtocolCodeTable) {
    struct Case {
        int code;
        const char* cls;
    } cases[] = {{0, "TdmSyncFTP_CIS"},    {1, "TdmSyncFTP_ICS"},
                 {2, "TdmSyncFTP_Indy10"}, {3, "TdmSyncFTP_SecureBlackBox"},
                 {4, "TdmCISWebDAV"},      {5, "TdmCISWebDAV"},
                 {6, "TdmAmazon"},         {7, "TdmCIShttp"},
                 {-1, "TdmSyncFTP_ICS"},   {8, "TdmSyncFTP_ICS"},
                 {99, "TdmSyncFTP_ICS"}};
    for (const Case& c : cases)
        EXPECT_STREQ(BackEndFactory::ClassNameFor(c.code), c.cls) << c.code;
    // The temporary pointer lives until the end of the full expression, so the cast sees a live
    // object. A null result from Create would fail here too.
    EXPECT_TRUE(dynamic_cast<TdmSyncFTP_ICS*>(BackEndFactory::Create(-1).get()));
    EXPECT_TRUE(dynamic_cast<TdmSyncFTP_ICS*>(BackEndFactory::Create(99).get()));
    EXPECT_TRUE(dynamic_cast<TdmCISWebDAV*>(BackEndFactory::Create(4).get()));
    EXPECT_TRUE(dynamic_cast<TdmCISWebDAV*>(BackEndFactory::Create(5).get()));
}

// The override is asked first, and a null answer from it means "not mine", which sends the code on
// to the table. Code 6 therefore yields the memory back end, while code 4 still yields the WebDAV
// one.
TEST(BackEndFactory, OverrideForTestsFallsBackToTheTable) {
    auto store = std::make_shared<TMemoryStore>();
    // The lambda keeps its own reference to the store, so the store lives as long as the override
    // is installed.
    BackEndFactory::SetOverride([store](std::int32_t Code) -> std::unique_ptr<TdmSyncFTP_Base> {
        if (Code != 6) return nullptr;
        return std::make_unique<TMemoryBackEnd>(store);
    });
    EXPECT_TRUE(dynamic_cast<TMemoryBackEnd*>(BackEndFactory::Create(6).get()));
    EXPECT_TRUE(dynamic_cast<TdmCISWebDAV*>(BackEndFactory::Create(4).get()));
    // The override belongs to the factory and not to this test, so it has to be removed before the
    // end, or later tests in the same process would get memory back ends for code 6. The checks
    // above are EXPECT and not ASSERT, so a failure there still reaches this reset.
    BackEndFactory::SetOverride({});
    EXPECT_FALSE(dynamic_cast<TMemoryBackEnd*>(BackEndFactory::Create(6).get()));
}

// The journal is shared and outlives the back ends, which makes the calls sent during destruction
// visible. Three lives are compared: one without a connect, one still connected at the end of its
// scope, and one closed by hand.
TEST(BackEndBase, DisconnectsOnlyWhatEverConnected) {
    auto journal = std::make_shared<QStringList>();
    {
        TScriptedBackEnd never;
        never.Journal = journal;
    }
    EXPECT_TRUE(journal->isEmpty()) << journal->join(' ').toStdString();
    {
        TScriptedBackEnd b;
        b.Journal = journal;
        b.FTPSetConnection("ftp://", "h", "u", "p", "", 1000, TInternetProtocolSettings{}, false);
        b.FTPConnect(1000, true);
        // A failing disconnect at the end is swallowed.
        b.FailNext("FTPDisconnect", TFault{TFaultKind::SocketError, "reset"});
    }
    // The failed call is journalled as well, so a count of 1 means the disconnect was tried once
    // and not repeated.
    EXPECT_EQ(journal->filter(QStringLiteral("FTPDisconnect")).size(), 1);
    journal->clear();
    {
        TScriptedBackEnd b;
        b.Journal = journal;
        b.FTPConnect(1000, true);
        b.FTPDisconnect();
    }
    // Connected once but closed already: nothing more is sent.
    EXPECT_EQ(journal->filter(QStringLiteral("FTPDisconnect")).size(), 1);
}

// From the question mark on, characters that cannot stand in a file name are swapped for
// look-alikes: ? becomes U+00BF, / becomes U+00B4 and : becomes U+00B7. So "id=1/2:3" keeps its
// digits, and its slash no longer reads as a folder separator.
TEST(BackEndBase, EncodeQueryPart) {
    EXPECT_EQ(SyncFTP_BaseDM::EncodeQueryPart(QStringLiteral("page.php?id=1/2:3")),
              QStringLiteral("page.php") + QChar(0xBF) + QStringLiteral("id=1") + QChar(0xB4) + u'2' +
                  QChar(0xB7) + u'3');
    // Without a question mark there is no query part, so the slash and the colon stay.
    EXPECT_EQ(SyncFTP_BaseDM::EncodeQueryPart(QStringLiteral("a/b:c.html")), QStringLiteral("a/b:c.html"));
    // Written to disk as UTF-8: the local name holds C2 BF.
    EXPECT_EQ(SyncFTP_BaseDM::EncodeQueryPart(QStringLiteral("page.php?id=1")).toUtf8(),
              QByteArray("page.php\xC2\xBFid=1"));
}

TEST(BackEndBase, ListingContains) {
    TScriptedBackEnd b;
    // No listing has been assigned yet, and the answer is a plain false.
    EXPECT_FALSE(b.ListingContains(QStringLiteral("x"), false));
    b.Listing = std::make_unique<TRemoteListing>();
    for (const QString& n :
         {QStringLiteral("Index.html"), QStringLiteral("PAGE.PHP") + QChar(0xBF) + "ID=1"}) {
        TRemoteListItem i;
        i.FileName = n;
        b.Listing->Add(i);
    }
    b.SecondListing = std::make_unique<TRemoteListing>();
    b.SecondListing->Add(TRemoteListItem{QStringLiteral("link.html"), 1, 0, ItemFile});
    EXPECT_TRUE(b.ListingContains(QStringLiteral("Index.html"), false));
    // The stored name is in capitals and holds U+00BF, so this match needs both steps: encoding
    // the query part of the name asked for, and comparing without regard to case.
    EXPECT_TRUE(b.ListingContains(QStringLiteral("page.php?id=1"), false));
    // The name is in SecondListing alone, which counts when the second argument is true.
    EXPECT_FALSE(b.ListingContains(QStringLiteral("link.html"), false));
    EXPECT_TRUE(b.ListingContains(QStringLiteral("link.html"), true));
}

// The two replies differ in heading, indentation and commands, and both count as known. Taking one
// line out of a known reply is enough to make it unknown.
TEST(BackEndBase, KnownFeatLists) {
    const QByteArray first =
        "211-Features:\r\n AUTH TLS\r\n CLNT\r\n EPRT\r\n EPSV\r\n MDTM\r\n"
        " MLST  type*;size*;created;modify*;\r\n PASV\r\n PBSZ\r\n PROT\r\n REST STREAM\r\n"
        " SIZE\r\n SSCN\r\n TVFS\r\n UTF8\r\n XCRC \"filename\" SP EP\r\n"
        " XMD5 \"filename\" SP EP\r\n211 End\r\n";
    const QByteArray second =
        "211-Extensions supported:\r\nAUTH TLS\r\nCCC\r\nCLNT\r\nCPSV\r\nEPRT\r\nEPSV\r\nMDTM\r\n"
        "MFCT\r\nMFMT\r\nMLST type*;size*;create;modify*;\r\nMODE Z\r\nPASV\r\nPBSZ\r\nPROT\r\n"
        "REST STREAM\r\nSIZE\r\nSSCN\r\nTVFS\r\nUTF8\r\nXCRC \"filename\" SP EP\r\n"
        "XMD5 \"filename\" SP EP\r\nXSHA1 \"filename\" SP EP\r\n211 End.\r\n";
    EXPECT_TRUE(SyncFTP_BaseDM::IsKnownFeatList(first));
    EXPECT_TRUE(SyncFTP_BaseDM::IsKnownFeatList(second));
    QByteArray missing = first;
    // QByteArray copies on write, so this edit leaves the first reply as it was.
    missing.replace(" SSCN\r\n", "");
    EXPECT_FALSE(SyncFTP_BaseDM::IsKnownFeatList(missing));
    EXPECT_FALSE(SyncFTP_BaseDM::IsKnownFeatList("211-Features:\r\n MDTM\r\n SIZE\r\n211 End\r\n"));
}

TEST(BackEndBase, CapabilitiesComeFromTheAnswers) {
    TScriptedBackEnd memory;
    const TBackEndCapabilities c = memory.Capabilities();
    EXPECT_TRUE(c.CanSetTimes);
    EXPECT_EQ(c.TimeSetMode, 4);
    EXPECT_TRUE(c.CanResume && c.CanRename && c.CanWrite && c.PreciseTimes && c.NamesRelativeToDir);
    EXPECT_EQ(c.TimeResolutionSeconds, 1);
    // Capabilities are returned by value, so they outlast the temporary back end. Without precise
    // times the resolution is a whole minute, against one second above.
    const TBackEndCapabilities s = BackEndFactory::Create(0)->Capabilities();
    EXPECT_FALSE(s.PreciseTimes);
    EXPECT_EQ(s.TimeResolutionSeconds, 60);
    EXPECT_TRUE(s.CanResume);
}

// Several kinds of fault settle the class by themselves, such as a read timeout, which is a Retry
// even with a 426 text. For protocol replies the wording matters too: 550 gives NotFound, Denied
// or Fatal depending on the text after it. Generic and foreign errors are sorted by their text, as
// "403 Forbidden" and "No space left on device" show.
TEST(RemoteErrors, ClassificationTable) {
    struct Case {
        TFault fault;
        TRemoteErrorClass expected;
    } cases[] = {
        {{TFaultKind::Canceled, "OPERATION ABGEBROCHEN"}, TRemoteErrorClass::Cancelled},
        {{TFaultKind::AllocationExceeded, "552 Quota"}, TRemoteErrorClass::Full},
        {{TFaultKind::AccessDenied, "refused"}, TRemoteErrorClass::Denied},
        {{TFaultKind::FolderNotEmpty, "Ordner ist nicht leer"}, TRemoteErrorClass::Fatal},
        {{TFaultKind::NoRedirection, "Redirection not supported."}, TRemoteErrorClass::Fatal},
        {{TFaultKind::Incomplete, "Übertragungsfehler, dest size=2, src size=1"}, TRemoteErrorClass::Fatal},
        {{TFaultKind::ConnClosedGracefully, "Connection closed gracefully."}, TRemoteErrorClass::Retry},
        {{TFaultKind::ReadTimeout, "426 Transfer aborted"}, TRemoteErrorClass::Retry},
        {{TFaultKind::SocketError, "Socket Error # 10054"}, TRemoteErrorClass::Retry},
        {{TFaultKind::NotConnected, "not connected"}, TRemoteErrorClass::Retry},
        {{TFaultKind::ProtocolReply, "550 No such file or directory"}, TRemoteErrorClass::NotFound},
        {{TFaultKind::ProtocolReply, "550 No files found"}, TRemoteErrorClass::NotFound},
        {{TFaultKind::ProtocolReply, "550 Permission denied"}, TRemoteErrorClass::Denied},
        {{TFaultKind::ProtocolReply, "550 Operation not allowed"}, TRemoteErrorClass::Denied},
        {{TFaultKind::ProtocolReply, "550 Can't change directory"}, TRemoteErrorClass::Fatal},
        {{TFaultKind::ProtocolReply, "552 Exceeded storage allocation"}, TRemoteErrorClass::Full},
        {{TFaultKind::ProtocolReply, "421 Timeout"}, TRemoteErrorClass::Retry},
        {{TFaultKind::Generic, "HTTP 404 Not Found"}, TRemoteErrorClass::NotFound},
        {{TFaultKind::Generic, "403 Forbidden"}, TRemoteErrorClass::Denied},
        {{TFaultKind::Generic, "505 Illegal"}, TRemoteErrorClass::Fatal},
        {{TFaultKind::Foreign, "No space left on device"}, TRemoteErrorClass::Full},
        {{TFaultKind::Foreign, "Connection reset by peer"}, TRemoteErrorClass::Retry},
    };
    for (const Case& c : cases) {
        try {
            // Classify works on a caught exception, so the fault is really thrown. Catching by
            // reference keeps its dynamic type, which a copy into std::exception would lose.
            RaiseFault(c.fault);
        } catch (const std::exception& e) {
            EXPECT_EQ(RemoteErrors::Classify(e), c.expected)
                << c.fault.Text.toStdString() << " -> " << RemoteErrors::ClassName(RemoteErrors::Classify(e));
        }
    }
    // This check gets the bare message, with no exception type to go by.
    EXPECT_TRUE(RemoteErrors::IsPermanentFTPError(QStringLiteral("Access Denied")));
    EXPECT_FALSE(RemoteErrors::IsPermanentFTPError(QStringLiteral("Connection lost")));
}

// The exception is caught as its base class, yet ClassName gives the name of the type that was
// thrown.
TEST(RemoteErrors, ClassNamesForLogLines) {
    try {
        RaiseFault(TFault{TFaultKind::ReadTimeout, "t"});
    } catch (const EKrFTPError& e) {
        EXPECT_STREQ(e.ClassName(), "EKrFTPReadTimeout");
    }
}

} // namespace
