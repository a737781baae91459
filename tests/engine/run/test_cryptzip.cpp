// Compressed and encrypted destination files and ZIP packages through whole
// runs: the encoded names, the way back from right to left, the layout
// against the openssl command line with the derived key, failures that
// never leave plaintext or lose a source, and the packages' names.
#include "base/LbClass.h"
#include "engine/run/ZipPackages.h"
#include "platform/Fs.h"
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace testsupport;

namespace {

// A length of 1000 is not a multiple of 16, so AES needs a filled-up final block. As 31 is odd,
// the pattern runs through all 256 byte values, zero included, and a step that took the data for
// text would damage it.
QByteArray thousandBytes() {
    QByteArray data(1000, '\0');
    for (int i = 0; i < data.size(); ++i) data[i] = char((i * 31 + 7) & 0xff);
    return data;
}

// Runs whole copy phases over two real folders and judges them by the names and bytes left on each
// side. External tools check the results independently where they are installed.
class CryptZipRun : public TwoSidedFixture {
protected:
    CryptZipRun() { CopyPhase = true; }

    // A missing file reads as a marker text, so it cannot pass for an empty one.
    QByteArray Content(TSide Side, const QString& Path) const {
        QFile f(Base(Side) + QLatin1Char('/') + Path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Lists the top level alone, files and folders sorted by name, so a test can compare the whole
    // side with one list. Hidden names are not included.
    QStringList Names(TSide Side) const {
        return QDir(Base(Side)).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    static bool Have(const QString& Tool) { return !QStandardPaths::findExecutable(Tool).isEmpty(); }
    // Returns standard output alone; error output is dropped. A program that does not start gives
    // an empty result, and Code may be null when the output is enough.
    static QByteArray Tool(const QString& Program, const QStringList& Args, int* Code = nullptr) {
        QProcess p;
        p.start(Program, Args);
        p.waitForFinished(60000);
        if (Code) *Code = p.exitCode();
        return p.readAllStandardOutput();
    }
    // Right to left with the right side holding what the left wrote.
    void BackToTheLeft() {
        // The left side is emptied first, so whatever stands there after the next run came from
        // the right.
        Build(sdLeft, QString());
        Profile().LeftToRight = false;
        Profile().RightToLeft = true;
    }
};

} // namespace

// Takes one file through four encodings and back. The stored name carries what the way back needs:
// the original size (s1000), .zip if compressed, and the method's number before "crypt". Both
// ciphers store 1008 bytes, which is 63 blocks of 16 or 126 blocks of 8.
TEST_F(CryptZipRun, EncodedNamesAndTheWayBack) {
    struct Case {
        const char* What;
        bool Compress;
        std::int32_t Method;
        const char* Stored;
        qint64 StoredSize; // -1: not checked
    } cases[] = {
        {"AES", false, 2, "report.doc.s1000.2crypt", 1008},
        {"Triple DES", false, 1, "report.doc.s1000.1crypt", 1008},
        {"compressed", true, 0, "report.doc.s1000.zip", -1},
        {"compressed and AES", true, 2, "report.doc.s1000.zip.2crypt", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Build(sdLeft, QString());
        Build(sdRight, QString());
        Write(sdLeft, QStringLiteral("report.doc"), thousandBytes());
        const QString source = Left() + "/report.doc";
        // Owner read and write plus group read, which differs from what a new file usually gets,
        // so permissions that were not carried over would show.
        QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        // The round before ended with the direction reversed, so it is set back here for each
        // case.
        Profile().LeftToRight = true;
        Profile().RightToLeft = false;
        Profile().CompressIndividually = c.Compress;
        Profile().EncryptionMethod = c.Method;
        Profile().EncryptionPassword = QStringLiteral("geheim");
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        EXPECT_EQ(Names(sdRight), QStringList({c.Stored})) << RunLogText().toStdString();
        if (c.StoredSize >= 0) { EXPECT_EQ(QFile(Right() + "/" + c.Stored).size(), c.StoredSize); }
        if (!c.Compress) {
            // The source's permission bits and time, as a plain copy gets them.
            const QString stored = Right() + "/" + c.Stored;
            EXPECT_EQ(QFile::permissions(stored), QFile::permissions(source));
            EXPECT_EQ(QFileInfo(stored).lastModified(), QFileInfo(source).lastModified());
        }
        // The case without encryption is the one a plain unzip can read. The member inside has the
        // original name, without the size or the .zip.
        if (c.Compress && c.Method == 0 && Have("unzip")) {
            int code = -1;
            EXPECT_EQ(Tool("unzip", {"-Z1", Right() + "/" + c.Stored}, &code).trimmed(), QByteArray("report.doc"));
            EXPECT_EQ(Tool("unzip", {"-p", Right() + "/" + c.Stored}), thousandBytes());
        }
        // Nothing stays in between, and a second run has nothing to do.
        Run();
        // The second run must recognise the encoded name as the copy of report.doc and add no
        // further file.
        EXPECT_EQ(Names(sdRight), QStringList({c.Stored}));

        BackToTheLeft();
        Profile().DecryptRightToLeft = true;
        Run();
        ASSERT_TRUE(Built()) << ResultText().toStdString();
        EXPECT_EQ(Names(sdLeft), QStringList({"report.doc"})) << RunLogText().toStdString();
        // Exactly the 1000 original bytes: the filling of the last block has to be cut off again.
        EXPECT_EQ(Content(sdLeft, "report.doc"), thousandBytes());
    }
}

// Decrypts the stored file with openssl instead of the program's own code, so a change of cipher,
// mode, key derivation or padding shows even if both directions of the program still agree with
// each other.
TEST_F(CryptZipRun, AesFileDecryptsWithOpensslAndTheDerivedKey) {
    if (!Have("openssl")) GTEST_SKIP() << "no openssl";
    Build(sdLeft, QString());
    Build(sdRight, QString());
    Write(sdLeft, QStringLiteral("report.doc"), thousandBytes());
    Profile().EncryptionMethod = 2;
    Profile().EncryptionPassword = QStringLiteral("geheim");
    Run();
    const QString stored = Right() + "/report.doc.s1000.2crypt";
    ASSERT_TRUE(QFile::exists(stored)) << Names(sdRight).join(",").toStdString();
    // 32 bytes make the 256-bit key; openssl takes it after -K as hexadecimal digits.
    const QByteArray key = LbClass::GenerateLMDKey("geheim", 32).toHex();
    // -nopad makes openssl hand over the last block as it is. Otherwise it would apply its own
    // padding rule and the filling could not be checked.
    const QByteArray plain =
        Tool("openssl", {"enc", "-d", "-aes-256-ecb", "-nopad", "-K", QString::fromLatin1(key), "-in", stored});
    // Has to stop the test on failure, since the checks below read up to byte 1007.
    ASSERT_EQ(plain.size(), 1008);
    EXPECT_EQ(plain.left(1000), thousandBytes());
    // The final block: the 1000 mod 16 = 8 remaining bytes, zeros, the count.
    EXPECT_EQ(plain.mid(1000, 7), QByteArray(7, '\0'));
    EXPECT_EQ(int(plain.at(1007)), 8);
}

// Encryption without a pass phrase must not fall back to a plain copy: the right side stays empty,
// with neither an encrypted nor a readable file.
TEST_F(CryptZipRun, EmptyPassPhraseNeverWritesThePlainFile) {
    Build(sdLeft, QStringLiteral("a=secret"));
    Build(sdRight, QString());
    Profile().EncryptionMethod = 2;
    Profile().EncryptionPassword.clear();
    Run();
    EXPECT_EQ(Names(sdRight), QStringList());
}

TEST_F(CryptZipRun, WrongPassPhraseFailsKeepsTheSourceAndLeavesNoPlaintext) {
    Build(sdLeft, QString());
    Build(sdRight, QString());
    Write(sdLeft, QStringLiteral("report.doc"), thousandBytes());
    Profile().EncryptionMethod = 2;
    Profile().EncryptionPassword = QStringLiteral("geheim");
    Run();
    ASSERT_EQ(Names(sdRight), QStringList({"report.doc.s1000.2crypt"}));
    BackToTheLeft();
    Profile().EncryptionPassword = QStringLiteral("falsch");
    // In move mode a successful copy would remove the source. That makes the check below
    // meaningful: the encrypted file has to stay because its decryption failed.
    Profile().MoveFilesMode = 1;
    Run();
    // Nothing may be left under the final name or any other listed one, not even partly decrypted
    // bytes.
    EXPECT_EQ(Names(sdLeft), QStringList()) << RunLogText().toStdString();
    EXPECT_EQ(Names(sdRight), QStringList({"report.doc.s1000.2crypt"}));
    EXPECT_GT(Host().Results->FilesWithErrors, 0);
}

// Method 3 leaves no "crypt" part in the name, as the encryption lies within the ZIP file. A wrong
// password must leave the left side empty and bring a message that points to the password.
TEST_F(CryptZipRun, WrongZipPasswordIsNamed) {
    Build(sdLeft, QString());
    Build(sdRight, QString());
    Write(sdLeft, QStringLiteral("report.doc"), thousandBytes());
    Profile().CompressIndividually = true;
    Profile().EncryptionMethod = 3;
    Profile().EncryptionPassword = QStringLiteral("geheim");
    Run();
    ASSERT_EQ(Names(sdRight), QStringList({"report.doc.s1000.zip"}));
    BackToTheLeft();
    Profile().EncryptionPassword = QStringLiteral("falsch");
    Run();
    EXPECT_EQ(Names(sdLeft), QStringList());
    EXPECT_TRUE(RunLogText().contains("ZIP-Datei konnte nicht entpackt werden. Bitte überprüfen Sie die "
                                      "Verschlüsselungsoptionen und das Passwort."))
        << RunLogText().toStdString();
}

// With 250 files to a package, 600 files make packages of 250, 250 and 100. Each archive is tested
// by unzip, and the entries of all three must add up to 600, so no file is lost or packed twice
// where one package ends and the next begins.
TEST_F(CryptZipRun, SixHundredFilesGoIntoThreeTestedPackages) {
    Build(sdLeft, QString());
    Build(sdRight, QString());
    // Spreads the files over seven folders, d0 to d6, so the packages hold paths and not just bare
    // names.
    for (int i = 0; i < 600; ++i)
        Write(sdLeft, QStringLiteral("d%1/f%2.txt").arg(i % 7).arg(i), QByteArray("content ") + QByteArray::number(i));
    Profile().UseZipPackages = true;
    Profile().FilesPerPackage = 250;
    Profile().ZipWithoutTimestamp = false;
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    QStringList packages = Names(sdRight);
    ASSERT_EQ(packages.size(), 3) << packages.join(", ").toStdString() << RunLogText().toStdString();
    int entries = 0;
    for (const QString& p : packages) {
        EXPECT_TRUE(p.startsWith("Backup ") && p.endsWith(".zip")) << p.toStdString();
        if (!Have("unzip")) continue;
        int code = -1;
        Tool("unzip", {"-tq", Right() + "/" + p}, &code);
        EXPECT_EQ(code, 0) << p.toStdString();
        // -Z1 prints one member to a line, so the number of lines is the number of entries.
        entries += int(Tool("unzip", {"-Z1", Right() + "/" + p}).trimmed().split('\n').size());
    }
    if (Have("unzip")) { EXPECT_EQ(entries, 600); }
    // Packages made within one second share a name: the later ones are
    // numbered before ".zip".
    for (const QString& p : packages)
        if (p.endsWith("-3.zip")) { EXPECT_TRUE(packages.contains(QString(p).replace("-3.zip", "-2.zip"))); }
    // Nothing is left in between.
    EXPECT_EQ(Host().CountPendingPackages(), 3);
    EXPECT_FALSE(Host().ZipCreationFailed);
    EXPECT_FALSE(Host().ZipTransferFailed);
}

// The archive is written only when it is closed, so the size limit counts
// what went into the package: ten files of 3000 bytes under a limit of
// 10000 bytes make three packages.
TEST_F(CryptZipRun, PackagesCloseAtTheirSizeLimit) {
    Build(sdLeft, QString());
    Build(sdRight, QString());
    // A package closes after the file that takes it past the limit: four files make 12000 bytes,
    // so the ten are split 4, 4 and 2. Closing before that file would give 3, 3, 3 and 1, four
    // packages. Each file repeats a single letter and shrinks to almost nothing, so counting
    // compressed bytes would never reach the limit.
    for (int i = 0; i < 10; ++i) Write(sdLeft, QStringLiteral("f%1").arg(i), QByteArray(3000, char('a' + i)));
    Profile().UseZipPackages = true;
    Profile().MaxPackageSize = 10000;
    Profile().ZipWithoutTimestamp = false;
    Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    const QStringList packages = Names(sdRight);
    EXPECT_EQ(packages.size(), 3) << packages.join(", ").toStdString() << RunLogText().toStdString();
}

// When the hand-over fails, the package may be the one finished copy of the moved files. Neither
// it nor the sources may be deleted, and the log has to say where the package is.
TEST_F(CryptZipRun, FailedPackageTransferKeepsThePackageAndTheMovedSources) {
    Build(sdLeft, QStringLiteral("a=1, b=2"));
    Build(sdRight, QString());
    // The hand-over folder cannot be made: a file holds its name.
    Write(sdRight, QStringLiteral("Incoming Brindlewick Packages"), "in the way");
    Profile().UseZipPackages = true;
    Profile().ZipViaRemoteService = true;
    Profile().MoveFilesMode = 1;
    Run();
    EXPECT_TRUE(Host().ZipTransferFailed);
    EXPECT_TRUE(StoredResultText().startsWith("Fehler beim Kopieren der ZIP-Pakete zum Zielrechner. Vorgang "
                                              "unvollständig!"))
        << StoredResultText().toStdString();
    // The sources stay, and so does the package, where the log says.
    EXPECT_EQ(Names(sdLeft), QStringList({"a", "b"}));
    const QByteArray log = RunLogText();
    const qsizetype at = log.indexOf("Das ZIP-Paket bleibt erhalten: ");
    // The search gives -1 when the line is missing, and the path could not be cut out from there.
    ASSERT_GE(at, 0) << log.toStdString();
    // 31 is the length of the text searched for, so the cut starts at the path and ends before the
    // line's carriage return.
    const QByteArray kept = log.mid(at + 31, log.indexOf('\r', at) - at - 31);
    EXPECT_TRUE(QFile::exists(QString::fromUtf8(kept))) << kept.toStdString();
    // The run leaves the kept package in place, so the test removes it itself.
    QFile::remove(QString::fromUtf8(kept));
}

// The counterpart to the failed transfer: once the package has arrived, the sources in the top
// folder and in the subfolder are both removed.
TEST_F(CryptZipRun, MovedSourcesGoOnlyOnceTheirPackageArrived) {
    Build(sdLeft, QStringLiteral("a=1, s/b=2"));
    Build(sdRight, QString());
    Profile().UseZipPackages = true;
    Profile().MoveFilesMode = 1;
    Run();
    EXPECT_FALSE(Host().ZipTransferFailed);
    const QStringList right = Names(sdRight);
    // Must stop the test on any other count, as first() below needs an entry.
    ASSERT_EQ(right.size(), 1) << right.join(",").toStdString();
    EXPECT_FALSE(QFile::exists(Left() + "/a"));
    EXPECT_FALSE(QFile::exists(Left() + "/s/b"));
    if (Have("unzip")) {
        const QByteArray list = Tool("unzip", {"-Z1", Right() + "/" + right.first()});
        EXPECT_TRUE(list.contains("a\n") && list.contains("s/b")) << list.toStdString();
    }
}

// Builds archives with a member that would leave the target folder and expects the whole archive
// to be refused with 98.
TEST(ZipExtraction, MembersLeadingOutsideOrLinksAreRefused) {
    if (QStandardPaths::findExecutable("python3").isEmpty()) GTEST_SKIP() << "no python3";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("target");
    ASSERT_TRUE(QDir().mkpath(target));
    // good.txt comes first in each archive. An extraction that checked names one at a time while
    // writing would already have put it into the target, so the empty target shows that all names
    // are checked beforehand. The link member is marked as made on Unix and carries a symbolic
    // link's mode in the upper 16 bits of its attributes.
    const char* script = R"(
import sys, zipfile
kind, path = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(path, "w") as z:
    z.writestr("good.txt", "fine")
    if kind == "dotdot": z.writestr("../evil", "x")
    if kind == "abs": z.writestr("/abs", "x")
    if kind == "drive": z.writestr("C:/x", "x")
    if kind == "link":
        i = zipfile.ZipInfo("link")
        i.create_system = 3
        i.external_attr = 0o120777 << 16
        z.writestr(i, "/etc/passwd")
)";
    // The four ways out: a step up to the parent folder, an absolute path, a drive letter, and a
    // member that is itself a link.
    for (const char* kind : {"dotdot", "abs", "drive", "link"}) {
        SCOPED_TRACE(kind);
        const QString archive = dir.filePath(QString("%1.zip").arg(kind));
        QProcess p;
        p.start("python3", {"-c", script, kind, archive});
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        TdmZIPPackages zip;
        platform::PinnedPath folder, into;
        // Source folder and target are both opened first; Extract gets a name within the held
        // folder and a descriptor, not two paths to resolve again.
        ASSERT_TRUE(folder.open(dir.path()) && into.open(target));
        EXPECT_EQ(zip.Extract(platform::heldChild(folder, QFileInfo(archive).fileName()), into.descriptor(),
                              false, QByteArray()),
                  98);
        // Refused before anything was written.
        EXPECT_EQ(QDir(target).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        // From the target, ../evil would land here in dir, beside the target folder.
        EXPECT_FALSE(QFile::exists(dir.filePath("evil")));
    }
}

namespace {

// Adds the file at Path under StoredName, through a descriptor as the run
// does.
bool addFile(TdmZIPPackages& Zip, const QString& Path, const QString& StoredName) {
    // The status comes from the same opening as the descriptor, so it describes the very file
    // whose bytes are added. If the file cannot be opened, AddFile is not called and the result is
    // false.
    platform::OpenOptions read;
    platform::FileInfo status;
    const int fd = platform::openFile(Path, read, &status);
    return fd >= 0 && Zip.AddFile(fd, status, StoredName);
}

// Opening for writing alone empties an existing file, so empty data leaves a file of zero bytes. A
// failed ASSERT ends this helper but not the test that called it.
void writeFile(const QString& Path, const QByteArray& Data) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Data);
}

} // namespace

// The archive is read from its held folder and its members written below
// the held target: a link at the archive's name is not read through, and a
// level of a member's folder that is a link is not written through.
TEST(ZipExtraction, ReadAndWrittenThroughHeldFolders) {
    if (QStandardPaths::findExecutable("python3").isEmpty()) GTEST_SKIP() << "no python3";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archive = dir.filePath("a.zip");
    QProcess p;
    p.start("python3", {"-c", R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("top.txt", "top")
    z.writestr("s/t/deep.txt", "deep")
)",
                        archive});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Points to the intact a.zip, so a refusal can come from the link alone and not from a bad
    // archive.
    ASSERT_TRUE(QFile::link(archive, dir.filePath("linked.zip")));
    const QString outside = dir.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    platform::PinnedPath folder;
    ASSERT_TRUE(folder.open(dir.path()));

    struct Case {
        const char* name;
        const char* archive;
        bool linkedLevel;
        std::int32_t result;
    };
    // The first case shows that the archive is sound. The other two change one thing each, a link
    // in place of the archive or a link in place of the member folder s, and expect 98.
    for (const Case& c : {Case{"whole", "a.zip", false, 0}, Case{"linked archive", "linked.zip", false, 98},
                          Case{"linked level", "a.zip", true, 98}}) {
        SCOPED_TRACE(c.name);
        // Each case gets its own target, such as target-linked-level, so files from one cannot
        // hide a fault in another.
        const QString target = dir.filePath(QString("target-%1").arg(c.name).replace(' ', '-'));
        ASSERT_TRUE(QDir().mkpath(target));
        // Without a check of each level, s/t/deep.txt would follow this link and be written to
        // outside.
        if (c.linkedLevel) ASSERT_TRUE(QFile::link(outside, target + "/s"));
        platform::PinnedPath into;
        ASSERT_TRUE(into.open(target));
        TdmZIPPackages zip;
        EXPECT_EQ(zip.Extract(platform::heldChild(folder, c.archive), into.descriptor(), false, QByteArray()),
                  c.result)
            << zip.ErrorText.toStdString();
        if (c.result == 0) {
            QFile top(target + "/top.txt"), deep(target + "/s/t/deep.txt");
            ASSERT_TRUE(top.open(QIODevice::ReadOnly) && deep.open(QIODevice::ReadOnly));
            EXPECT_EQ(top.readAll(), "top");
            EXPECT_EQ(deep.readAll(), "deep");
        }
    }
    // Checked after the loop, so it covers all three cases: not even the folder t may have been
    // made there.
    EXPECT_EQ(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// Runs claim a package's name by creating it empty before the archive is
// opened, so that two runs packing in the same second into one temporary
// folder never write one file together. The claimed empty file must open
// as a new archive.
TEST(ZipPackageNames, AClaimedEmptyNameOpensAsANewArchive) {
    QTemporaryDir dir;
    const QString name = dir.path() + "/Backup claimed.zip";
    const QString member = dir.path() + "/member.txt";
    writeFile(member, "member");
    // Zero bytes are not a valid ZIP file, so opening must take the empty file as a fresh archive
    // instead of reporting a damaged one.
    writeFile(name, QByteArray());
    platform::PinnedPath folder;
    ASSERT_TRUE(folder.open(dir.path()));
    const platform::HeldName at = platform::heldChild(folder, "Backup claimed.zip");
    TdmZIPPackages zip;
    ASSERT_TRUE(zip.OpenArchive(at, name, QByteArray(), true)) << zip.ErrorText.toStdString();
    ASSERT_TRUE(addFile(zip, member, "member.txt")) << zip.ErrorText.toStdString();
    ASSERT_TRUE(zip.CloseArchive()) << zip.ErrorText.toStdString();
    TdmZIPPackages again;
    // A second object reads the file again, so the count comes from the disk and not from what the
    // first object remembers.
    ASSERT_TRUE(again.OpenArchive(at, name, QByteArray()));
    EXPECT_EQ(again.Count(), 1);
}

// An archive is written through the folder held when it was opened: its
// folder swapped for a link meanwhile leads nowhere else. What stood at the
// name (another's archive, open to all) is added to, but the new archive is
// a new file of the running account, readable by it only, and nothing of
// the writing is left beside it.
TEST(ZipPackageNames, WrittenAnewThroughTheHeldFolder) {
    QTemporaryDir dir;
    const QString folderPath = dir.path() + "/pk", name = folderPath + "/Backup.zip";
    ASSERT_TRUE(QDir().mkpath(folderPath));
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/elsewhere"));
    writeFile(dir.path() + "/a", "aaa");
    writeFile(dir.path() + "/b", "bbb");
    platform::PinnedPath folder;
    ASSERT_TRUE(folder.open(folderPath));
    const platform::HeldName at = platform::heldChild(folder, "Backup.zip");
    {
        // The block ends this object before the same archive is opened again for adding.
        TdmZIPPackages planted;
        ASSERT_TRUE(planted.OpenArchive(at, name, QByteArray(), false)) << planted.ErrorText.toStdString();
        ASSERT_TRUE(addFile(planted, dir.path() + "/a", "a"));
        ASSERT_TRUE(planted.CloseArchive()) << planted.ErrorText.toStdString();
    }
    // Qt's form of 0666, read and write for everyone. Such wide rights make it visible below
    // whether the new archive took them over.
    ASSERT_TRUE(QFile::setPermissions(name, QFileDevice::Permissions(0x6666)));

    TdmZIPPackages zip;
    ASSERT_TRUE(zip.OpenArchive(at, name, QByteArray(), false)) << zip.ErrorText.toStdString();
    ASSERT_TRUE(addFile(zip, dir.path() + "/b", "b"));
    // The swap falls between adding and closing because the archive is written on closing. That is
    // the moment when a path looked up again would lead through the new link into elsewhere.
    ASSERT_TRUE(QDir().rename(folderPath, folderPath + ".moved"));
    ASSERT_TRUE(QFile::link(dir.path() + "/elsewhere", folderPath));
    ASSERT_TRUE(zip.CloseArchive()) << zip.ErrorText.toStdString();
    // The test also has to go through the held folder, as the path now leads to a folder without
    // an archive.
    EXPECT_TRUE(zip.TestArchive(QByteArray())) << zip.ErrorText.toStdString();

    EXPECT_EQ(QDir(dir.path() + "/elsewhere").entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    // Hidden names are listed too, so a temporary file left over from the writing would show.
    EXPECT_EQ(QDir(folderPath + ".moved").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList({"Backup.zip"}));
    platform::FileInfo info;
    ASSERT_TRUE(platform::statPath(folderPath + ".moved/Backup.zip", info));
    // The mask keeps the permission bits and drops the file type. 0600 instead of 0666 shows a new
    // file in place of the old one with its rights.
    EXPECT_EQ(info.mode & 07777, 0600u);
    TdmZIPPackages again;
    ASSERT_TRUE(again.OpenArchive(at, name, QByteArray()));
    // Two members, the a packed at first and the b added later: writing anew must not lose what
    // the archive held.
    EXPECT_EQ(again.Count(), 2);
}
