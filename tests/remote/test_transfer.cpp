// The transfer engine of the remote traverser: attempts, the size check,
// continued transfers, temporary names, progress, and deleting, renaming
// and creating remote entries, against the scripted back-end with faults.
#include "base/RunLogHook.h"
#include "profile/SyncFileStuffNames.h"
#include "remote/TransferLimits.h"
#include "tests/remote/TraverserFixture.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/TestHome.h"

#include <QBuffer>
#include <QRegularExpression>
#include <functional>
#include <utility>
#include <vector>

using namespace testsupport;

namespace {

// Test content in which a misplaced block shows. The 7 steps through the letters and i / 251
// shifts them slowly: byte 0 is 'a', byte 1 is 'h', byte 251 is 'q' where the plain steps would
// give 'p'. The pattern repeats after 26 * 251 = 6526 bytes, which does not divide 65536, so a
// block continued at the wrong multiple of 65536 differs from the right one.
QByteArray bytes(int Size) {
    QByteArray data(Size, Qt::Uninitialized);
    for (int i = 0; i < Size; ++i)
        data[i] = char('a' + (i * 7 + i / 251) % 26);
    return data;
}

class Transfer : public TraverserFixture {
protected:
    void SetUp() override {
        TraverserFixture::SetUp();
        Connect();
        Store->MakeFolder("/d");
    }
    // A local file of Size bytes.
    QString local(const QString& Name, int Size) {
        const QString path = testHome() + u'/' + Name;
        writeAll(path, bytes(Size));
        return path;
    }
    // An EXPECT, since ASSERT works only in functions that return nothing. After a failure the
    // caller compares against an empty array.
    QByteArray remote(const QString& Path) {
        QByteArray data;
        EXPECT_TRUE(Store->ReadFile(Path, data)) << Path.toStdString();
        return data;
    }
    // Without a time the temporary name is the one that staged() builds with time 0; a test that
    // passes Stamp has to encode Stamp into the name it expects.
    void put(const QString& Local, const QString& Remote, bool TempName = false,
             const FileTime64* Time = nullptr) {
        T->PutFile(Local, nullptr, 0, Remote, false, TempName, -1, Time, false);
    }
    QStringList puts() const { return B->CallsOf("FTPPut"); }
    // The name an upload without a time travels under.
    static QString staged(const QString& Name, std::int64_t Size) {
        return SyncFileStuff::EncodeIncompleteName(Name, 0, Size);
    }
};

const FileTime64 Stamp = 133485408000000000; // 2024-01-01 10:00:00 UTC

TEST_F(Transfer, AFileTravelsUnderItsTemporaryNameAndIsRenamedWhenComplete) {
    const QString src = local("src.bin", 100000);
    put(src, "ftp://host/d/f.bin", true, &Stamp);
    const QString temp = SyncFileStuff::EncodeIncompleteName("f.bin", Stamp, 100000);
    // The recorded call gives name, full size and start position, so the final 0 says that the
    // whole file was sent from the beginning.
    EXPECT_EQ(puts(), QStringList{"FTPPut(" + temp + ",100000,0)"});
    EXPECT_EQ(B->CallsOf("FTPRename"), QStringList{"FTPRename(" + temp + ",f.bin)"});
    // The time is set on the final name, so this call has to come after the rename.
    EXPECT_EQ(B->CallsOf("FTPSetFileTime"), QStringList{"FTPSetFileTime(f.bin)"});
    EXPECT_EQ(T->LastUploadName, QStringLiteral("f.bin"));
    EXPECT_EQ(remote("/d/f.bin"), bytes(100000));
    EXPECT_EQ(Store->Entries["/d/f.bin"].Modified, Stamp);
    EXPECT_FALSE(Store->Exists("/d/" + temp));

    const QString dst = testHome() + "/dst.bin";
    T->GetFile("ftp://host/d/f.bin", dst, 100000, false, true, -1, &Stamp);
    EXPECT_EQ(readAll(dst), bytes(100000));
    EXPECT_EQ(namesIn(testHome()).filter(".incomplete"), QStringList());

    // A temporary file that is complete already is only renamed.
    Store->PutFile("/d/" + temp, bytes(100000));
    // With the former result gone, the file found at the end can only come from the renamed
    // temporary file.
    Store->Entries.erase("/d/f.bin");
    B->Calls.clear();
    // Source size and Stamp are as before, so the upload looks for the same temporary name and
    // finds it with all 100000 bytes.
    put(src, "ftp://host/d/f.bin", true, &Stamp);
    EXPECT_EQ(puts(), QStringList());
    EXPECT_EQ(B->CallsOf("FTPRename"), QStringList{"FTPRename(" + temp + ",f.bin)"});
    EXPECT_EQ(remote("/d/f.bin"), bytes(100000));
}

// Whatever ends an upload early, the former file stays as it was and what
// arrived of the new one is not left behind under any name.
TEST_F(Transfer, AFailedUploadKeepsTheFormerFile) {
    // 300000 bytes make four full blocks of 65536 and a rest, so a fault after the first block
    // leaves a real part behind.
    const QString src = local("src.bin", 300000);
    const QString temp = staged("f.bin", 300000);
    // Arrange puts one fault in place and is called only after the loop has undone the faults of
    // the case before.
    struct TCase {
        const char* What;
        std::function<void()> Arrange;
        bool Cancelled;
    };
    const std::vector<TCase> cases = {
        {"cut after the first block in every attempt",
         [&] {
             // Without resuming, every attempt starts at 0 and meets the fault again. With it,
             // each pass would gain 65536 bytes, and the fifth, with only 37856 left, would get
             // through.
             B->Resumable = false;
             B->OnBlock = [](const QString&, std::int64_t Done) {
                 if (Done >= 65536)
                     throw EKrFTPError(QStringLiteral("426 Connection closed; transfer aborted"));
             };
         },
         false},
        {"arrives one byte too long in every attempt",
         [&] { B->OnStored = [](const QString&, QByteArray& Data) { Data += 'x'; }; }, false},
        {"refused before the first byte",
         [&] {
             B->FailNext("FTPPut", {TFaultKind::ProtocolReply, "553 Denied"});
         },
         false},
        {"cancelled by the user",
         [&] {
             B->OnBlock = [&](const QString&, std::int64_t Done) {
                 if (Done >= 65536) R.Cancel = true;
             };
         },
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // A temporary file from another case could influence how this upload starts or hide what
        // it leaves behind.
        Store->Entries.erase("/d/" + temp);
        Store->PutFile("/d/f.bin", "former");
        B->Resumable = true;
        B->OnBlock = {};
        B->OnStored = {};
        R.Cancel = false;
        B->Calls.clear();
        c.Arrange();
        // The type of the error differs from case to case; what counts here is the state of the
        // remote folder afterwards.
        EXPECT_ANY_THROW(put(src, "ftp://host/d/f.bin"));
        EXPECT_EQ(remote("/d/f.bin"), QByteArray("former"));
        // Neither call may occur: deleting the former file too early or renaming a part over it
        // would lose the only complete copy.
        EXPECT_FALSE(B->CallsOf("FTPDeleteFile").contains("FTPDeleteFile(f.bin)"));
        EXPECT_TRUE(B->CallsOf("FTPRename").isEmpty());
        // After a cancel the run removes it once the cancel is handled.
        if (c.Cancelled)
            EXPECT_EQ(T->IncompleteUpload, "ftp://host/d/" + temp);
        else
            EXPECT_FALSE(Store->Exists("/d/" + temp));
    }

    // The whole file replaces the former one, also where the server renames
    // only to free names: the former file goes once the new one is there.
    R.Cancel = false;
    B->OnBlock = {};
    B->Calls.clear();
    // The first rename is refused because the former file still holds the name. Only then is that
    // file deleted and the rename repeated, so the complete new file is already on the server when
    // the old one goes.
    put(src, "ftp://host/d/f.bin");
    EXPECT_EQ(remote("/d/f.bin"), bytes(300000));
    EXPECT_FALSE(Store->Exists("/d/" + temp));
    EXPECT_EQ(B->Calls.filter(QRegularExpression("^(FTPPut|FTPDeleteFile|FTPRename)")),
              (QStringList{"FTPPut(" + temp + ",300000,0)", "FTPRename(" + temp + ",f.bin)",
                           "FTPDeleteFile(f.bin)", "FTPRename(" + temp + ",f.bin)"}));
}

// A name with room for itself but not for the temporary suffix still
// arrives, under a stand-in of at most 255 bytes on the way.
TEST_F(Transfer, ALongNameTravelsUnderAShortTemporaryName) {
    // The name takes 244 bytes. Of the 255 allowed, 11 are left, which ".incomplete" alone uses
    // up, so nothing remains for whatever else the temporary name encodes.
    const QString name = QString(240, u'n') + QStringLiteral(".bin");
    put(local("src.bin", 1000), "ftp://host/d/" + name, false, &Stamp);
    ASSERT_EQ(puts().size(), 1);
    // Cuts the name out of the recorded call: what follows the first bracket, up to the first
    // comma.
    const QString travelled = puts().front().section(u'(', 1).section(u',', 0, 0);
    EXPECT_TRUE(travelled.endsWith(".incomplete")) << travelled.toStdString();
    // The limit is counted in UTF-8 bytes, not in characters.
    EXPECT_LE(travelled.toUtf8().size(), 255);
    EXPECT_EQ(remote("/d/" + name), bytes(1000));
    EXPECT_FALSE(Store->Exists("/d/" + travelled));
}

TEST_F(Transfer, ARefusedTimeIsReportedInTheRunLog) {
    QByteArray runLog;
    const RunLogHook::TRunLogWriter writer = [&](const QByteArray& Line) { runLog += Line + '\n'; };
    RunLogHook::TRunLogScope scope(writer);
    // A refused time does not fail the upload: put returns normally, the entry keeps a different
    // time, and the run log says so.
    B->RefusesTimes = true;
    put(local("src.bin", 10), "ftp://host/d/f.bin", false, &Stamp);
    EXPECT_EQ(B->CallsOf("FTPSetFileTime"), QStringList{"FTPSetFileTime(f.bin)"});
    EXPECT_NE(Store->Entries["/d/f.bin"].Modified, Stamp);
    EXPECT_TRUE(runLog.contains("The server did not take the time of ")) << runLog.data();
}

TEST_F(Transfer, ADestinationTooLargeIsSentAgainAndFailsOnTheLastAttempt) {
    const QString src = local("src.bin", 1000);
    // Applies to every upload, so each attempt ends with 1001 bytes instead of 1000.
    B->OnStored = [](const QString&, QByteArray& Data) { Data += 'x'; };
    try {
        put(src, "ftp://host/d/f.bin");
        ADD_FAILURE() << "no error";
    } catch (const EKrFTPIncomplete& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Übertragungsfehler, dest size=1001, src size=1000"));
    }
    const QString temp = staged("f.bin", 1000);
    // A file that is too long cannot be continued, so both attempts start at 0, and the wrong file
    // is removed each time.
    EXPECT_EQ(puts(), QStringList(2, "FTPPut(" + temp + ",1000,0)"));
    // Before the second attempt, and after the last.
    EXPECT_EQ(B->CallsOf("FTPDeleteFile"), QStringList(2, "FTPDeleteFile(" + temp + ")"));
    EXPECT_FALSE(Store->Exists("/d/" + temp));
}

TEST_F(Transfer, ADestinationTooShortIsReadAgainThenContinued) {
    QByteArray runLog;
    const RunLogHook::TRunLogWriter writer = [&](const QByteArray& Line) { runLog += Line + '\n'; };
    RunLogHook::TRunLogScope scope(writer);
    const QString src = local("src.bin", 1000);
    bool first = true;
    B->OnStored = [&](const QString&, QByteArray& Data) {
        // The exchange returns true once, so only the first upload is cut to 400 bytes and the
        // continued one arrives as sent.
        if (std::exchange(first, false)) Data.truncate(400);
    };
    put(src, "ftp://host/d/f.bin");
    EXPECT_EQ(Slept, 1000); // read twice more, 500 ms apart
    const QString temp = staged("f.bin", 1000);
    // The second call starts at 400, the size found on the server: only the missing 600 bytes are
    // sent, under the same temporary name.
    EXPECT_EQ(puts(), (QStringList{"FTPPut(" + temp + ",1000,0)", "FTPPut(" + temp + ",1000,400)"}));
    EXPECT_EQ(remote("/d/f.bin"), bytes(1000));
    EXPECT_TRUE(runLog.contains("Resume ab ")) << runLog.data();
}

TEST_F(Transfer, AServerThatRefusesToResumeGetsTheWholeFileAgain) {
    const QString src = local("src.bin", 1000);
    bool first = true;
    B->OnStored = [&](const QString&, QByteArray& Data) {
        if (std::exchange(first, false)) Data.truncate(400);
    };
    int putCalls = 0;
    B->Hook = [&](const QString& Operation) {
        // The second call is the attempt to continue at 400. Its refusal must lead to a third call
        // from 0, not to the end of the transfer.
        if (Operation == QLatin1String("FTPPut") && ++putCalls == 2)
            throw EKrFTPProtocolReplyError(QStringLiteral("554 Resume not permitted"));
    };
    put(src, "ftp://host/d/f.bin");
    const QString temp = staged("f.bin", 1000);
    EXPECT_EQ(puts(), (QStringList{"FTPPut(" + temp + ",1000,0)", "FTPPut(" + temp + ",1000,400)",
                                   "FTPPut(" + temp + ",1000,0)"}));
    EXPECT_EQ(remote("/d/f.bin"), bytes(1000));
    // The three passes count as one retry.
    EXPECT_EQ(R.Retries, 1);
}

TEST_F(Transfer, RealProgressResetsTheRetryCount) {
    const QString src = local("src.bin", 300000);
    int failures = 0;
    B->OnBlock = [&](const QString&, std::int64_t Done) {
        // Done counts from the start of the pass, not of the file: each of the first four passes
        // fails after its own first block.
        if (Done == 65536 && failures < 4) {
            ++failures;
            throw EKrFTPError(QStringLiteral("426 Connection closed; transfer aborted"));
        }
    };
    put(src, "ftp://host/d/f.bin");
    QStringList expected;
    // Each pass begins where the one before broke off, in steps of 65536. The fifth sends the last
    // 37856 bytes.
    for (const int from : {0, 65536, 131072, 196608, 262144})
        expected << "FTPPut(" + staged("f.bin", 300000) + ",300000," + QString::number(from) + ")";
    EXPECT_EQ(puts(), expected);
    EXPECT_EQ(remote("/d/f.bin"), bytes(300000));
    // After real progress the next pass follows without a wait.
    EXPECT_EQ(Slept, 0);
    // All four failures are counted for the run, although each step forward gives the transfer its
    // attempts back. Without that the file could not arrive: an upload that gains nothing ends
    // after two passes.
    EXPECT_EQ(R.Retries, 4);
    EXPECT_EQ(T->TransferRetries, 4);
}

TEST_F(Transfer, ARefusalIsPassedOnInCapitalsWithoutRetry) {
    const QString src = local("src.bin", 10);
    B->FailNext("FTPPut", {TFaultKind::Generic, "Access denied by policy"});
    try {
        put(src, "ftp://host/d/f.bin");
        ADD_FAILURE() << "no error";
    } catch (const EKrFTPError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("ACCESS DENIED BY POLICY"));
    }
    // One call shows that the refusal ended the transfer at once. The calls are not cleared before
    // the next part, so its single upload brings the count to two.
    EXPECT_EQ(puts().size(), 1);

    // A full destination is never retried either.
    B->FailNext("FTPPut", {TFaultKind::AllocationExceeded, "552 Quota exceeded"});
    EXPECT_THROW(put(src, "ftp://host/d/f.bin"), EKrFTPAllocationExceeded);
    EXPECT_EQ(puts().size(), 2);
}

TEST_F(Transfer, ADownloadNeverDeletesOnTheRemoteSide) {
    Store->PutFile("/d/f.bin", bytes(1000));
    const QString dst = testHome() + "/f.bin";
    // The caller believes the source is smaller than it is.
    try {
        // The announced size is 900 but 1000 bytes arrive. No limit hook is set here, so it is the
        // comparison of sizes after the transfer that must fail.
        T->GetFile("ftp://host/d/f.bin", dst, 900, false, false, -1, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const EKrFTPIncomplete& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Übertragungsfehler, dest size=1000, src size=900"));
    }
    // A destination of the wrong size is deleted before a new upload. In a download the remote
    // file is the source, and the same clean-up there would destroy it.
    EXPECT_EQ(B->CallsOf("FTPDeleteFile"), QStringList());
    EXPECT_EQ(B->CallsOf("FTPGet").size(), 2);
    EXPECT_EQ(remote("/d/f.bin"), bytes(1000));
}

// A server that sends more than the listing said: the back-end stops at the
// limit the engine set (the scripted one as every real one does), the pass
// is not repeated, and nothing larger than announced stays behind, the
// temporary of automatic resume not at all.
TEST_F(Transfer, ADownloadBeyondItsListedSizeFailsAtOnceAndLeavesNothing) {
    Store->PutFile("/d/f.bin", bytes(200000));
    // Imitates the stop at the limit inside the transfer. A negative limit means that there is
    // none.
    B->OnBlock = [this](const QString&, std::int64_t Done) {
        if (B->DownloadLimit >= 0 && Done > B->DownloadLimit)
            throw EKrFTPTooLarge(TransferLimits::DownloadTooLargeText(B->DownloadLimit));
    };
    const QString dst = testHome() + "/f.bin";
    for (const bool temp : {false, true}) {
        B->Calls.clear();
        try {
            T->GetFile("ftp://host/d/f.bin", dst, 5, false, temp, -1, &Stamp);
            ADD_FAILURE() << "no error";
        } catch (const EKrFTPTooLarge& e) {
            EXPECT_EQ(e.message(), TransferLimits::DownloadTooLargeText(5));
        }
        EXPECT_EQ(B->CallsOf("FTPGet").size(), 1) << temp;
        // A part of up to 5 bytes may remain, or nothing.
        EXPECT_LE(readAll(dst).size(), 5) << temp;
        EXPECT_EQ(namesIn(testHome()).filter(".incomplete"), QStringList()) << temp;
        // The limit has to be taken back even when the transfer ends in an error, or it would
        // bound the next download on this connection.
        EXPECT_EQ(B->DownloadLimit, -1) << temp;
    }
}

// Where a listed size is no byte count the limit allows for it; without a
// size, or with size checks switched off, there is none.
TEST_F(Transfer, TheDownloadLimitFollowsWhatTheListedSizeMeans) {
    Store->PutFile("/d/f.bin", bytes(1000));
    // -2 is no limit the engine sets in these cases, so a transfer in which the hook was not
    // called cannot pass for one without a limit, which reads -1.
    std::int64_t seen = -2;
    B->OnBlock = [&](const QString&, std::int64_t) { seen = B->DownloadLimit; };
    struct TCase {
        const char* What;
        std::function<void()> Set;
        std::int64_t Size, Limit;
    };
    // VMS listings count blocks of 512 bytes, so 1000 allows 1000 * 512 = 512000. In ASCII mode a
    // line end may grow from one byte to two, so 1000 allows 2000. Size 0 means unknown here, not
    // an empty file.
    const TCase cases[] = {
        {"bytes", [] {}, 1000, 1000},
        {"VMS blocks", [this] { B->ListParserClass = TListFormat::Vms; }, 1000, 512000},
        {"ASCII line ends", [this] { T->Settings.ASCII = true; }, 1000, 2000},
        {"size checks off", [this] { T->Settings.Options |= TInternetProtocolSettings::OptionNoSizeCheck; },
         1000, -1},
        {"no size given", [] {}, 0, -1},
    };
    for (const TCase& c : cases) {
        // Settings and listing format outlive a case, so all three are put back before the next
        // case changes one of them.
        B->ListParserClass = TListFormat::None;
        T->Settings.ASCII = false;
        T->Settings.Options &= ~TInternetProtocolSettings::OptionNoSizeCheck;
        c.Set();
        seen = -2;
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        T->GetToStream("ftp://host/d/f.bin", buffer, c.Size, false, false, -1, nullptr);
        EXPECT_EQ(seen, c.Limit) << c.What;
        EXPECT_EQ(buffer.data(), bytes(1000)) << c.What;
    }
}

TEST_F(Transfer, EveryPassStartsFromItsOwnPosition) {
    Store->PutFile("/d/f.bin", bytes(200000));
    int failures = 0;
    B->OnBlock = [&](const QString&, std::int64_t Done) {
        // The count rises only when a pass reaches exactly 65536 bytes, and only the first time
        // throws; the second pass gets through.
        if (Done == 65536 && failures++ == 0) throw EKrFTPError(QStringLiteral("426 Connection closed"));
    };
    // A server that cannot continue: the second pass starts at 0, and the
    // stream loses what the first pass wrote.
    B->Resumable = false;
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    T->GetToStream("ftp://host/d/f.bin", buffer, 200000, false, false, -1, nullptr);
    EXPECT_EQ(buffer.data(), bytes(200000));
    EXPECT_EQ(B->CallsOf("FTPGet"), (QStringList{"FTPGet(f.bin)", "FTPGet(f.bin)"}));

    // One that can: the second pass continues after the first block.
    B->Resumable = true;
    B->Calls.clear();
    // Without this the fault would not occur again, and the second part would see a single pass.
    failures = 0;
    QBuffer resumed;
    resumed.open(QIODevice::ReadWrite);
    T->GetToStream("ftp://host/d/f.bin", resumed, 200000, false, false, -1, nullptr);
    EXPECT_EQ(resumed.data(), bytes(200000));
    EXPECT_EQ(B->CallsOf("FTPGet"), (QStringList{"FTPGet(f.bin)", "FTPGet(f.bin,resume)"}));
}

TEST_F(Transfer, AnUnprovenSizeIsNoSuccess) {
    const QString src = local("src.bin", 1000);
    // The size query cannot list the folder.
    B->Hook = [](const QString& Operation) {
        if (Operation == QLatin1String("FTPListDirectory"))
            throw EKrFTPProtocolReplyError(QStringLiteral("550 Internal error"));
    };
    try {
        put(src, "ftp://host/d/f.bin");
        ADD_FAILURE() << "no error";
    } catch (const EKrFTPIncomplete& e) {
        // -1 is the size of a file that could not be looked up. The bytes may well have arrived,
        // but without proof the upload is repeated and then reported as failed.
        EXPECT_EQ(e.message(), QStringLiteral("Übertragungsfehler, dest size=-1, src size=1000"));
    }
    EXPECT_EQ(puts().size(), 2);

    // A time-out in the last block is done only when the size proves it,
    // also where no size check follows.
    B->Hook = {};
    B->Calls.clear();
    T->Settings.Options |= TInternetProtocolSettings::OptionNoSizeCheck;
    // This fault strikes before any data is stored, so the size shows that nothing arrived.
    B->FailNext("FTPPut", {TFaultKind::ReadTimeout, "Read timeout"});
    put(src, "ftp://host/d/g.bin");
    EXPECT_EQ(puts().size(), 2); // nothing arrived: sent again
    EXPECT_EQ(remote("/d/g.bin"), bytes(1000));

    B->Calls.clear();
    int blocks = 0;
    B->OnBlock = [&](const QString&, std::int64_t) {
        // 1000 bytes fit into one block, so this time-out comes when all the data has been handed
        // over. The size then proves the upload complete, and a second one would be needless.
        if (blocks++ == 0) throw EKrFTPReadTimeout(QStringLiteral("Read timeout"));
    };
    put(src, "ftp://host/d/h.bin");
    EXPECT_EQ(puts().size(), 1); // everything arrived: done
    EXPECT_EQ(remote("/d/h.bin"), bytes(1000));
}

TEST_F(Transfer, NamesThatCannotBeCreatedRemotelyAreRefusedBeforeAnythingIsSent) {
    const QString src = local("src.bin", 10);
    std::int32_t created = 0;
    // The three names hold backslashes with "..", a line break and a null character. FTP commands
    // are single lines, so a line break inside a name would end the command early and turn the
    // rest into another one.
    for (const QString& name : {QStringLiteral("a\\..\\..\\b"), QStringLiteral("a\r\nDELE x"),
                                QStringLiteral("a") + QChar(0) + "b"}) {
        EXPECT_THROW(put(src, "ftp://host/d/" + name), EKrFTPError);
        // This function answers false where the other two throw.
        EXPECT_FALSE(T->ForceDirectories("/d/" + name, created, false, false));
        EXPECT_THROW(T->RenameFile("/d/x", "/d/" + name), EKrFTPError);
    }
    // The names must be checked before the first command: not even a change of folder may have
    // been sent.
    EXPECT_EQ(B->Calls.filter(QRegularExpression("^(FTPPut|FTPMakeDirectory|FTPRename|FTPChangeDirectory)")),
              QStringList());
    EXPECT_EQ(created, 0);
}

TEST_F(Transfer, ForceDirectoriesCreatesTheMissingFolders) {
    Store->MakeFolder("/a");
    std::int32_t created = 0;
    // "/a" exists, so only "b" and "c" are created and counted, each by its bare name, from the
    // outer folder to the inner one.
    EXPECT_TRUE(T->ForceDirectories("ftp://host/a/b/c", created, false, true));
    EXPECT_EQ(created, 2);
    EXPECT_EQ(B->CallsOf("FTPMakeDirectory"), (QStringList{"FTPMakeDirectory(b)", "FTPMakeDirectory(c)"}));
    EXPECT_TRUE(Store->Exists("/a/b/c"));
    created = 0;
    // With the third argument true the last part is a file name: "x" is created, "file.txt" is
    // not.
    EXPECT_TRUE(T->ForceDirectories("/a/x/file.txt", created, true, true));
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(Store->Exists("/a/x"));
    EXPECT_FALSE(Store->Exists("/a/x/file.txt"));
}

TEST_F(Transfer, DeleteAnswersTrueOnlyWhenTheFileIsShownGone) {
    Store->PutFile("/d/f.bin", "x");
    EXPECT_TRUE(T->DeleteFile("ftp://host/d/f.bin"));
    EXPECT_FALSE(Store->Exists("/d/f.bin"));

    // Removed by someone else meanwhile: the listing shows it gone.
    EXPECT_TRUE(T->DeleteFile("ftp://host/d/f.bin"));

    // The listing fails too: nobody knows, so it is no success.
    B->Hook = [](const QString& Operation) {
        if (Operation == QLatin1String("FTPListDirectory"))
            throw EKrFTPProtocolReplyError(QStringLiteral("550 Internal error"));
    };
    // The file is in fact gone, but neither the deletion nor the listing could show it, and the
    // answer must not claim more than is known.
    EXPECT_FALSE(T->DeleteFile("ftp://host/d/f.bin"));
    B->Hook = {};

    // Without the size check a failed deletion is not looked into.
    B->Calls.clear();
    T->Settings.Options |= TInternetProtocolSettings::OptionNoSizeCheck;
    EXPECT_FALSE(T->DeleteFile("ftp://host/d/f.bin"));
    // The answer is false without a listing, although the file has been gone since the first
    // deletion.
    EXPECT_EQ(Count("FTPListDirectory"), 0);
}

TEST_F(Transfer, RenameWithinAndAcrossFolders) {
    Store->PutFile("/d/old.txt", "x");
    Store->MakeFolder("/e");
    // A target without a folder means the folder of the source. The recorded calls show a bare
    // name for this rename, but the full path for the move to another folder.
    T->RenameFile("ftp://host/d/old.txt", "new.txt");
    T->RenameFile("/d/new.txt", "/e/moved.txt");
    EXPECT_EQ(B->CallsOf("FTPRename"),
              (QStringList{"FTPRename(old.txt,new.txt)", "FTPRename(new.txt,/e/moved.txt)"}));
    EXPECT_TRUE(Store->Exists("/e/moved.txt"));

    // Two refusals in a row use up the attempts. The caller then gets the general text, and the
    // server's "450 busy" is not part of the message.
    B->FailNext("FTPRename", {TFaultKind::ProtocolReply, "450 busy"}, 2);
    try {
        T->RenameFile("/e/moved.txt", "again.txt");
        ADD_FAILURE() << "renamed";
    } catch (const EKrFTPError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Dateiumbenennung fehlgeschlagen"));
    }
}

TEST_F(Transfer, AMissingFileCostsTwoReconnectsWithTwoRetriesLeft) {
    // The third argument is the number of retries left, and each costs one new connection: 2 gives
    // two, 0 gives none. In both cases the answer for a missing file is -1.
    EXPECT_EQ(T->GetRemoteFileSize("/d/none", true, 2, 0), -1);
    EXPECT_EQ(Count("FTPConnect"), 2);
    B->Calls.clear();
    EXPECT_EQ(T->GetRemoteFileSize("/d/none", true, 0, 0), -1);
    EXPECT_EQ(Count("FTPConnect"), 0);
}

TEST_F(Transfer, ProgressOfTheSecondHalfStartsAtHalfTheTotal) {
    Store->PutFile("/d/f.bin", bytes(200000));
    const QString src = local("src.bin", 200000);
    // One file passes twice, down and then up, so 400000 bytes move in all. The display counts
    // them at half weight and thus ends at the file's own size, 200000.
    T->TotalSize = 400000 / 2;
    T->FirstHalf = true;
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    T->GetToStream("ftp://host/d/f.bin", buffer, 200000, false, false, -1, nullptr);
    // The first block shows as 65536 / 2 = 32768, and the finished download as 100000, half the
    // total.
    EXPECT_EQ(R.Shown.front().first, 65536 / 2);
    EXPECT_EQ(R.Shown.back().first, 100000);
    EXPECT_EQ(R.Begins.size(), 1u);

    // Only the shown values are cleared. The count of begun files stays, so that the check at the
    // end covers both halves.
    R.Shown.clear();
    T->FirstHalf = false;
    T->SecondHalf = true;
    put(src, "ftp://host/d/g.bin");
    // The upload goes on from the finished half: (200000 + 65536) / 2 = 132768 after its first
    // block, 200000 at the end.
    EXPECT_EQ(R.Shown.front().first, (200000 + 65536) / 2);
    EXPECT_EQ(R.Shown.back().first, 200000);
    EXPECT_EQ(R.Begins.size(), 1u); // the second half begins no new file
}

TEST_F(Transfer, ACancelDuringARetryWaitEndsTheTransfer) {
    const QString src = local("src.bin", 10);
    // Five faults are more than needed, so the upload cannot succeed before the cancel takes
    // effect.
    B->FailNext("FTPPut", {TFaultKind::Generic, "451 try later"}, 5);
    CancelAfterSleeps = 1;
    EXPECT_THROW(put(src, "ftp://host/d/f.bin"), EKrFTPCanceled);
    // One wait of 250 ms and no more: the cancel is noticed after the first sleep and ends the
    // transfer as cancelled, not with the server's "451" text.
    EXPECT_EQ(Slept, 250);
}

} // namespace
