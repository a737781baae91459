// The zipped copy of the reference database: stored without a path in an
// archive made anew, and extraction that writes only the expected member.
#include "profile/SyncFileStuffRunContext.h"
#include "profile/SyncZIP.h"

#include "tests/support/FsFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using SyncZIP::TdmZIP;

namespace {

using testsupport::readAll;
using testsupport::writeAll;

// A linear congruential generator on 32-bit unsigned values, whose overflow wraps by definition,
// so the same Size and Seed give the same bytes in every run. Only six bits of each byte vary,
// which leaves a compressor something to gain.
QByteArray sample(int Size, int Seed) {
    QByteArray d;
    d.reserve(Size);
    std::uint32_t x = std::uint32_t(Seed) * 2654435761u + 1;
    for (int i = 0; i < Size; ++i) {
        x = x * 1103515245u + 12345u;
        d.append(char((x >> 16) & 0x3F)); // compressible, not trivial
    }
    return d;
}

bool haveTool(const char* Name) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(Name)).isEmpty();
}

// Returns standard output only. A failed start, a timeout after 60 seconds or an error code is not
// reported, so callers have to check the output or the file they expect.
QString run(const QString& Program, const QStringList& Args, const QString& Dir = QString()) {
    QProcess p;
    if (!Dir.isEmpty()) p.setWorkingDirectory(Dir);
    p.start(Program, Args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A stored (uncompressed) ZIP archive, written by hand so that member names
// and Unix file types can be anything.
struct Member {
    QByteArray Name;
    QByteArray Data;
    // The default is a regular file with rw-r--r--. With 0120777 the member is a symbolic link,
    // and Data holds its target.
    std::uint32_t UnixMode = 0100644;
};

// The CRC-32 that ZIP uses, bit by bit: it starts with all ones and is inverted at the end.
// Readers compare it with the unpacked data, so a wrong value here would make every archive from
// makeZip look corrupt.
std::uint32_t crc32(const QByteArray& D) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (char ch : D) {
        c ^= std::uint8_t(ch);
        // The subtraction gives a mask of all ones when the low bit is set and zero otherwise, so
        // the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// ZIP numbers are little-endian, low byte first. put32 builds on this, so 0x04034b50 comes out as
// 50 4B 03 04, the "PK" signature of a local header.
void put16(QByteArray& B, std::uint16_t V) {
    B.append(char(V & 0xFF)).append(char(V >> 8));
}
void put32(QByteArray& B, std::uint32_t V) {
    put16(B, std::uint16_t(V & 0xFFFF));
    put16(B, std::uint16_t(V >> 16));
}

// Each member's local header and data go straight to out, while its directory entry is gathered in
// central and appended after the last member. Counts and name lengths have 16 bits, sizes and
// offsets 32; there is no ZIP64 form.
QByteArray makeZip(const QList<Member>& Members) {
    QByteArray out, central;
    for (const Member& m : Members) {
        // Taken before the header is written, because the directory entry must point to the start
        // of the local header.
        const std::uint32_t offset = std::uint32_t(out.size());
        const std::uint32_t crc = crc32(m.Data);
        put32(out, 0x04034b50);
        put16(out, 10);
        put16(out, 0);
        put16(out, 0); // stored
        put16(out, 0);
        // A DOS date: year 0 from 1980, month 1 shifted by five bits, day 1, so 0x21 is 1 January
        // 1980.
        put16(out, 0x21);
        put32(out, crc);
        // Compressed and uncompressed size, equal because the data is stored as it is.
        put32(out, std::uint32_t(m.Data.size()));
        put32(out, std::uint32_t(m.Data.size()));
        put16(out, std::uint16_t(m.Name.size()));
        put16(out, 0);
        out += m.Name + m.Data;
        put32(central, 0x02014b50);
        // The high byte 3 names Unix as the origin; only then do readers take the upper half of
        // the external attributes as a file mode.
        put16(central, 0x031E); // made by Unix
        put16(central, 10);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, std::uint32_t(m.Data.size()));
        put32(central, std::uint32_t(m.Data.size()));
        put16(central, std::uint16_t(m.Name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // The Unix mode belongs in the upper 16 bits. This is where a reader learns that a member
        // is a link, as the local header has no field for it.
        put32(central, m.UnixMode << 16);
        put32(central, offset);
        central += m.Name;
    }
    // Must be read before central is appended, since the end record gives the position where the
    // directory starts.
    const std::uint32_t cdOffset = std::uint32_t(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, std::uint16_t(Members.size()));
    put16(out, std::uint16_t(Members.size()));
    put32(out, std::uint32_t(central.size()));
    put32(out, cdOffset);
    put16(out, 0);
    return out;
}

class ZipCopy : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& Name) const { return dir.path() + QLatin1Char('/') + Name; }
    // The archive class takes paths as bytes in the file system's encoding, while the Qt helpers
    // take the QString from path().
    QByteArray bytes(const QString& Name) const { return QFile::encodeName(path(Name)); }

    // Extracts Archive into a fresh folder "out"; true when P.syncdb came out.
    bool extract(const QString& Archive, QList<QByteArray>* Log = nullptr) {
        // Emptied first, so that a file left by an earlier extraction in the same test cannot pass
        // for a result of this one.
        QDir(path(QStringLiteral("out"))).removeRecursively();
        QDir().mkpath(path(QStringLiteral("out")));
        // Declared before the scope and the archive object, so it is destroyed after both. Log
        // lines are appended to the caller's list, which is not cleared here.
        SyncFileStuff::TRunContext ctx;
        ctx.RunLog = [Log](const QByteArray& L) {
            if (Log) *Log << L;
        };
        SyncFileStuff::TRunContextScope scope(ctx);
        TdmZIP zip;
        if (!zip.OpenArchive(QFile::encodeName(Archive))) return false;
        const bool ok = zip.ExtractAll(bytes(QStringLiteral("out")), QStringLiteral("P.syncdb"));
        zip.CloseArchive();
        return ok;
    }
};

} // namespace

TEST_F(ZipCopy, StoresTheDatabaseWithoutPathAndKeepsItsTime) {
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("s"))));
    const QByteArray db = sample(300000, 1);
    writeAll(path(QStringLiteral("s/P.syncdb")), db);
    TdmZIP zip;
    // The first path is the file to read; the second names the archive, which gets ".zip" added.
    // The failure case below passes different ones.
    ASSERT_TRUE(zip.AddFileToArchive(bytes(QStringLiteral("s/P.syncdb")), bytes(QStringLiteral("s/P.syncdb")),
                                     true, false, false));
    const QString archive = path(QStringLiteral("s/P.syncdb.zip"));
    ASSERT_TRUE(QFileInfo::exists(archive));
    EXPECT_EQ(QFileInfo(archive).lastModified(),
              QFileInfo(path(QStringLiteral("s/P.syncdb"))).lastModified());
    if (haveTool("unzip")) {
        // With -Z1 unzip prints bare member names, one per line, so a stored "s/" or a second
        // member would show.
        EXPECT_EQ(run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive}), "P.syncdb\n");
    }
    ASSERT_TRUE(extract(archive));
    EXPECT_EQ(readAll(path(QStringLiteral("out/P.syncdb"))), db);

    // A read-only archive is updated too; the member is replaced, not added.
    ASSERT_EQ(::chmod(QFile::encodeName(archive).constData(), 0444), 0);
    // Much shorter than the first content and from another seed, so remains of the old member
    // would be noticed.
    const QByteArray db2 = sample(1000, 2);
    writeAll(path(QStringLiteral("s/P.syncdb")), db2);
    ASSERT_TRUE(zip.AddFileToArchive(bytes(QStringLiteral("s/P.syncdb")), bytes(QStringLiteral("s/P.syncdb")),
                                     true, false, false));
    ASSERT_TRUE(extract(archive));
    EXPECT_EQ(readAll(path(QStringLiteral("out/P.syncdb"))), db2);
    if (haveTool("unzip")) {
        EXPECT_EQ(run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive}), "P.syncdb\n");
    }

    // A file that cannot be read is a failure and the archive stays.
    const QByteArray before = readAll(archive);
    EXPECT_FALSE(zip.AddFileToArchive(bytes(QStringLiteral("s/none.syncdb")),
                                      bytes(QStringLiteral("s/P.syncdb")), true, false, false));
    EXPECT_EQ(readAll(archive), before);
}

// The archive lies where others may write: what stands at its name (an
// archive with members of someone else's, one that is damaged) is never read
// into the new one, which is a private file of ours.
TEST_F(ZipCopy, WhatStandsAtTheArchiveNameIsNeverRead) {
    const QByteArray db = sample(50000, 3);
    writeAll(path(QStringLiteral("P.syncdb")), db);
    const QString archive = path(QStringLiteral("P.syncdb.zip"));
    // The two local entries take 41 and 55 bytes, so the first 100 bytes hold both members whole
    // but only four bytes of the directory and no end record.
    const QByteArray planted = makeZip({{"P.syncdb", "old"}, {"planted.txt", "someone else's"}});
    for (const QByteArray& before : {planted, planted.left(100)}) {
        writeAll(archive, before);
        const QByteArray a = QFile::encodeName(archive);
        ASSERT_EQ(::chmod(a.constData(), 0666), 0);
        // Only root can give a file away. For other users the archive stays their own, and the
        // mode check below has to show that it was replaced.
        if (::geteuid() == 0) ASSERT_EQ(::chown(a.constData(), 65534, 65534), 0);
        TdmZIP zip;
        ASSERT_TRUE(zip.AddFileToArchive(bytes(QStringLiteral("P.syncdb")), bytes(QStringLiteral("P.syncdb")),
                                         false, false, false));
        // lstat looks at the name itself, not at a link's target. Mode 0600 instead of the 0666
        // set above shows that the old file was not simply written over.
        struct stat st {};
        ASSERT_EQ(::lstat(a.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_FALSE(QFileInfo::exists(archive + QStringLiteral(".damaged")));
        QList<QByteArray> log;
        ASSERT_TRUE(extract(archive, &log));
        EXPECT_EQ(readAll(path(QStringLiteral("out/P.syncdb"))), db);
        EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString(); // no other member was there
    }

    // Read back through a descriptor: a damaged archive is not opened.
    const auto openThrough = [&](const QString& Name) {
        const int fd = ::open(QFile::encodeName(Name).constData(), O_RDONLY | O_CLOEXEC);
        TdmZIP zip;
        return zip.OpenArchiveFd(fd) && zip.ExtractAll(bytes(QStringLiteral("out")), QStringLiteral("P.syncdb"));
    };
    EXPECT_TRUE(openThrough(archive));
    writeAll(path(QStringLiteral("bad.zip")), planted.left(100));
    EXPECT_FALSE(openThrough(path(QStringLiteral("bad.zip"))));
}

TEST_F(ZipCopy, ExtractsOnlyTheExpectedRegularMember) {
    const QByteArray db = sample(20000, 4);
    QList<QByteArray> log;

    // A path in the archive: the member comes out under its bare name.
    writeAll(path(QStringLiteral("a.zip")), makeZip({{"x/P.syncdb", db}}));
    ASSERT_TRUE(extract(path(QStringLiteral("a.zip"))));
    EXPECT_EQ(readAll(path(QStringLiteral("out/P.syncdb"))), db);

    // Other names, ".." and links are ignored, each with a log line.
    writeAll(path(QStringLiteral("b.zip")), makeZip({{"Other.syncdb", "other"},
                                                     {"../evil", "evil"},
                                                     {"../P.syncdb.lnk", "/etc/passwd", 0120777},
                                                     {"P.syncdb", db}}));
    ASSERT_TRUE(extract(path(QStringLiteral("b.zip")), &log));
    EXPECT_EQ(
        QDir(path(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{QStringLiteral("P.syncdb")});
    // This is where "../evil" would land if it were resolved against the "out" folder.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("evil"))));
    EXPECT_EQ(readAll(path(QStringLiteral("out/P.syncdb"))), db);
    // One line each for Other.syncdb, ../evil and the link; the expected member adds none.
    EXPECT_EQ(log.size(), 3);

    // A link under the expected name is never written; nothing else is
    // there, so extraction fails.
    log.clear();
    writeAll(path(QStringLiteral("c.zip")), makeZip({{"P.syncdb", "/etc/passwd", 0120777}}));
    EXPECT_FALSE(extract(path(QStringLiteral("c.zip")), &log));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out/P.syncdb"))));
    EXPECT_EQ(log.size(), 1);

    // A member whose data is corrupt leaves no file behind.
    QByteArray bad = makeZip({{"P.syncdb", db}});
    // The local header has 30 bytes and the name 8, so the data starts at 38 and this changes its
    // third byte. As the data is stored uncompressed, only the checksum can reveal it.
    bad[40] = char(bad[40] ^ 0x55);
    writeAll(path(QStringLiteral("d.zip")), bad);
    EXPECT_FALSE(extract(path(QStringLiteral("d.zip"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out/P.syncdb"))));
}

TEST_F(ZipCopy, ExtractsAnArchiveMadeByZip) {
    if (!haveTool("zip")) GTEST_SKIP() << "zip not installed";
    QDir().mkpath(path(QStringLiteral("x")));
    const QByteArray db = sample(700000, 5);
    writeAll(path(QStringLiteral("x/P.syncdb")), db);
    // Run inside the temporary folder, so the member is named "x/P.syncdb" and extraction has to
    // drop that path. Unlike makeZip's archives, this one can hold compressed data.
    run(QStringLiteral("zip"), {QStringLiteral("-1q"), QStringLiteral("z.zip"), QStringLiteral("x/P.syncdb")},
        dir.path());
    ASSERT_TRUE(extract(path(QStringLiteral("z.zip"))));
    EXPECT_EQ(readAll(path(QStringLiteral("out/P.syncdb"))), db);
}

TEST_F(ZipCopy, ArchiveWrittenBesideAPlantedLinkReplacesTheLink) {
    const QString victim = path(QStringLiteral("victim"));
    writeAll(victim, "keep");
    ::chmod(QFile::encodeName(victim).constData(), 0444);
    writeAll(path(QStringLiteral("P.syncdb")), sample(1000, 6));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(victim).constData(), bytes(QStringLiteral("P.syncdb.zip")).constData()),
        0);
    TdmZIP zip;
    ASSERT_TRUE(zip.AddFileToArchive(bytes(QStringLiteral("P.syncdb")), bytes(QStringLiteral("P.syncdb")),
                                     true, false, false));
    EXPECT_EQ(readAll(victim), QByteArray("keep"));
    // Updating a read-only archive must also work, as tested above; here that must not make the
    // link's target writable.
    EXPECT_EQ(QFileInfo(victim).permissions() & QFile::WriteOwner, 0);
    EXPECT_FALSE(QFileInfo(path(QStringLiteral("P.syncdb.zip"))).isSymLink());
    ASSERT_TRUE(extract(path(QStringLiteral("P.syncdb.zip"))));
}
