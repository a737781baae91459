/*
 * Drives the tWinFile64 file object, the folder search and the wide file calls on real files in
 * temporary folders. Many results are checked a second time with QFile or plain stat, so that the
 * code under test is not its own only witness. Failures are expected as Windows error numbers,
 * found in the object's LastError, in LastFileErrorW, in platform::lastError() or in the return
 * value, depending on the call. A file object is reused by closing it and setting another
 * FileName; name-based calls such as GetStat work while it is closed.
 */
#include "base/Exceptions.h"
#include "base/SysUtilsW.h"
#include "base/WinFile64.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/FsAt.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace WinFile64;

namespace {

// Counted in 100 ns steps from the start of 1601. Divided by 10,000,000 this gives 13348540800
// seconds, and less the 11644473600 seconds up to 1970 it is 1704067200, the st_mtime expected
// below.
constexpr FileTime64 kNewYear2024 = 133485408000000000LL;

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The cast works on a reference, so a status object of another kind throws std::bad_cast instead
// of yielding null.
const tWinFile64Stat& asStat(const std::unique_ptr<KrFile::tKrFileStat>& s) {
    return dynamic_cast<const tWinFile64Stat&>(*s);
}

// Collects the names of a whole search. endCode receives the code that ended it, whether from the
// first call or a later one, so an empty list can be told apart by its reason. Names are sorted
// because a folder has no fixed listing order.
QStringList listNames(const QString& pattern, std::int32_t attr, int* endCode = nullptr) {
    QStringList names;
    SysUtilsW::TSearchRecW rec;
    int rc = SysUtilsW::FindFirstW(pattern, attr, rec);
    while (rc == 0) {
        names << rec.Name;
        rc = SysUtilsW::FindNextW(rec);
    }
    SysUtilsW::FindCloseW(rec);
    if (endCode) *endCode = rc;
    names.sort();
    return names;
}

} // namespace

// The codes are 2 for a missing file, 5 for a folder opened as a file and 3 for a missing folder
// on the way.
TEST(FileObjects, OpenReadFailuresCarryWindowsCodes) {
    QTemporaryDir tmp;
    tWinFile64 f;
    f.FileName = tmp.path() + "/missing";
    EXPECT_FALSE(f.OpenRead(false));
    EXPECT_EQ(f.LastError, 2u);
    EXPECT_FALSE(f.IsOpen());
    f.FileName = tmp.path();
    EXPECT_FALSE(f.OpenRead(false));
    EXPECT_EQ(f.LastError, 5u);
    f.FileName = tmp.path() + "/nodir/x";
    EXPECT_FALSE(f.OpenReadWrite());
    EXPECT_EQ(f.LastError, 3u);
}

// The object made by NewWinFileFd refuses to open by FileName, even though that name leads to a
// readable file. It works only on a descriptor handed to it, or on a name relative to a folder
// that is held open.
TEST(FileObjects, HeldFileIsReachedOnlyThroughDescriptorsAndHeldNames) {
    QTemporaryDir tmp;
    writeFile(tmp.path() + "/f", "held");
    ASSERT_EQ(::symlink("f", QFile::encodeName(tmp.path() + "/link").constData()), 0);
    const auto f = NewWinFileFd();
    f->FileName = tmp.path() + "/f";
    // Whatever its name leads to, nothing is opened by it.
    const std::vector<std::pair<const char*, std::function<bool()>>> byName = {
        {"OpenRead", [&] { return f->OpenRead(false); }},
        {"OpenReadWithStatus", [&] { platform::FileInfo i; return f->OpenReadWithStatus(false, i); }},
        {"OpenReadWrite", [&] { return f->OpenReadWrite(); }},
        {"Rewrite", [&] { return f->Rewrite(); }},
        {"OpenBackupSemantics", [&] { return f->OpenBackupSemantics(true); }},
        {"ReopenFd without Reopen", [&] { return f->ReopenFd(false); }},
    };
    // Code 87 means an invalid parameter: the call itself is refused, so the state of the file has
    // no influence. Rewrite is the critical one, as a late refusal would already have emptied the
    // file.
    for (const auto& [what, open] : byName) {
        EXPECT_FALSE(open()) << what;
        EXPECT_EQ(f->LastError, 87u) << what;
        EXPECT_FALSE(f->IsOpen()) << what;
    }
    EXPECT_EQ(readFile(tmp.path() + "/f"), QByteArray("held")) << "Rewrite emptied nothing";

    // Names are looked up relative to this descriptor, so renaming the folder's path could not
    // redirect them. The test owns the descriptor and closes it at the end.
    const int folder = ::open(QFile::encodeName(tmp.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    platform::OpenOptions o;
    ASSERT_TRUE(f->AdoptFd(platform::openFileAt(platform::HeldName(folder, "f"), o)));
    char buf[4];
    EXPECT_EQ(f->Read(buf, 4), 4);
    EXPECT_EQ(QByteArray(buf, 4), QByteArray("held"));
    // Adopting an invalid descriptor fails and also leaves the object closed, so the file adopted
    // before is no longer reachable through it.
    EXPECT_FALSE(f->AdoptFd(-1));
    EXPECT_FALSE(f->IsOpen());

    // The status of a closed file through its held name: a link is not
    // followed, a missing name and an invalid one carry their codes.
    f->LastError = 0;
    auto st = f->GetStatAt(platform::HeldName(folder, "f"), true);
    EXPECT_EQ(f->LastError, 0u);
    EXPECT_NE(st->LastWriteTime, 0);
    st = f->GetStatAt(platform::HeldName(folder, "link"), false);
    EXPECT_EQ(f->LastError, 0u);
    EXPECT_NE(st->LastWriteTime, 0) << "the link's own status";
    // The same link gave its status without trouble when security was not asked for; only the
    // second argument differs.
    st = f->GetStatAt(platform::HeldName(folder, "link"), true);
    EXPECT_NE(f->LastError, 0u) << "security is read only from a file opened without following a link";
    f->LastError = 0;
    st = f->GetStatAt(platform::HeldName(folder, "missing"), false);
    EXPECT_EQ(f->LastError, 2u);
    EXPECT_EQ(st->LastWriteTime, 0);
    // An empty held name tells nothing about why it is empty. GetStatAt therefore passes on the
    // last error as it stands, and this line plays the part of the failed call that set it.
    platform::setLastError(1921);
    st = f->GetStatAt(platform::HeldName(), false);
    EXPECT_EQ(f->LastError, 1921u) << "the error of the held name's maker";
    ::close(folder);
}

TEST(FileObjects, SizePositionAndSeek) {
    QTemporaryDir tmp;
    const QString p = tmp.path() + "/data";
    writeFile(p, QByteArray(5000, 'a'));
    tWinFile64 f;
    f.FileName = p;
    EXPECT_EQ(f.GetSize(), 5000) << "closed: by name";
    ASSERT_TRUE(f.OpenRead(false));
    char buf[1000];
    ASSERT_EQ(f.Read(buf, 1000), 1000);
    EXPECT_EQ(f.Position, 1000);
    EXPECT_EQ(f.GetSize(), 5000);
    // GetSize on an open file moves the position to 0, here from 1000. A caller in the middle of
    // reading has to seek back afterwards.
    EXPECT_EQ(f.Position, 0) << "asking the size rewinds";
    EXPECT_EQ(f.GetPosition(), 0);

    // The seek does not lengthen the file; a read from there returns 0 bytes and sets the
    // end-of-file code.
    EXPECT_TRUE(f.Seek(9000)) << "beyond the end is allowed";
    EXPECT_EQ(f.Position, 9000);
    EXPECT_EQ(f.Read(buf, 10), 0);
    EXPECT_EQ(f.LastError, platform::ERROR_HANDLE_EOF);
    EXPECT_FALSE(f.Seek(-1));
    // After a failed seek Position holds -1 and not the former 9000, so it must not be used as an
    // offset.
    EXPECT_EQ(f.Position, -1);
    EXPECT_EQ(f.LastError, platform::ERROR_NEGATIVE_SEEK);
    f.Close();
    EXPECT_EQ(f.Position, 0);

    f.FileName = tmp.path();
    EXPECT_EQ(f.GetSize(), -1) << "a folder has no size";
    f.FileName = tmp.path() + "/missing";
    EXPECT_EQ(f.GetSize(), -1);
}

TEST(FileObjects, RewriteWriteTruncate) {
    QTemporaryDir tmp;
    const QString p = tmp.path() + "/w";
    writeFile(p, "old content that is long");
    tWinFile64 f;
    f.FileName = p;
    ASSERT_TRUE(f.Rewrite());
    EXPECT_EQ(f.Write("hello world", 11), 11);
    EXPECT_EQ(f.Position, 11);
    // Truncate cuts at the current position: of the 11 bytes written, the seek to 5 keeps "hello".
    ASSERT_TRUE(f.Seek(5));
    EXPECT_TRUE(f.SupportsTruncate());
    EXPECT_TRUE(f.Truncate());
    f.Close();
    EXPECT_EQ(readFile(p), "hello");
    EXPECT_EQ(f.Write("x", 1), -1) << "closed";
    EXPECT_EQ(f.LastError, platform::ERROR_INVALID_HANDLE);
}

// A reader that denies writing blocks later write opens through other objects with code 32, a
// sharing violation, while plain readers still get in. The block ends when the file is closed.
TEST(FileObjects, DenyWriteBindsOurOwnOpens) {
    QTemporaryDir tmp;
    const QString p = tmp.path() + "/shared";
    writeFile(p, "keep");
    tWinFile64 reader, writer, other;
    reader.FileName = writer.FileName = other.FileName = p;
    ASSERT_TRUE(reader.OpenRead(true));
    EXPECT_FALSE(writer.OpenReadWrite());
    EXPECT_EQ(writer.LastError, 32u);
    // Rewrite has to be refused before it empties the file, which the content check after it
    // confirms.
    EXPECT_FALSE(writer.Rewrite());
    EXPECT_EQ(readFile(p), "keep");
    EXPECT_TRUE(other.OpenRead(false));
    reader.Close();
    other.Close();
    EXPECT_TRUE(writer.OpenReadWrite());
}

TEST(FileObjects, BigEndianHelpers) {
    QTemporaryDir tmp;
    const QString p = tmp.path() + "/be";
    writeFile(p, QByteArray::fromHex("FFFFFFFE"));
    tWinFile64 f;
    f.FileName = p;
    ASSERT_TRUE(f.OpenReadWrite());
    std::int32_t v = 0;
    EXPECT_TRUE(f.ReadLongBE(v));
    // The four bytes are read as a signed number with the highest byte first, so FFFFFFFE is -2.
    EXPECT_EQ(v, -2);
    EXPECT_FALSE(f.ReadLongBE(v)) << "at the end";
    ASSERT_TRUE(f.Seek(0));
    // 4294967296 is one more than 32 bits can hold, and a word cannot be negative. Both calls
    // throw before they write anything: the final content begins with the ffff written afterwards
    // at offset 0.
    EXPECT_THROW(f.WriteLongBE(4294967296LL), ERangeError);
    EXPECT_THROW(f.WriteWordBE(-1), ERangeError);
    EXPECT_TRUE(f.WriteWordBE(65535));
    EXPECT_TRUE(f.WriteLongBE(0x01020304));
    f.Close();
    // Two bytes for the word and four for the long: the first four replace the old content and the
    // last two extend the file.
    EXPECT_EQ(readFile(p).toHex(), "ffff01020304");
}

TEST(FileObjects, StatsTimesAndProtection) {
    QTemporaryDir tmp;
    const QString p = tmp.path() + "/s";
    writeFile(p, "x");
    tWinFile64 f;
    f.FileName = p;
    ASSERT_TRUE(f.OpenBackupSemantics(false));
    tWinFile64Stat want;
    // The other times in want stay 0, which WriteTimes takes as "do not change" and not as a time
    // to set.
    want.LastWriteTime = kNewYear2024;
    ASSERT_TRUE(f.WriteTimes(want));
    tWinFile64Stat got;
    ASSERT_TRUE(f.ReadTimes(got));
    EXPECT_EQ(got.LastWriteTime, kNewYear2024);
    EXPECT_NE(got.LastAccessTime, 0) << "a zero time was left alone";
    f.Close();
    EXPECT_FALSE(f.WriteTimes(want)) << "closed";
    struct stat st;
    ASSERT_EQ(::stat(platform::encodeFileName(p).constData(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1704067200);
    EXPECT_EQ(asStat(f.GetStat(false)).LastWriteTime, kNewYear2024);

    tWinFile64Stat s;
    // 0x27 is archive (0x20) with system (0x04), hidden (0x02) and read-only (0x01). Removing the
    // protection clears the last three and leaves 0x20.
    s.Attributes = 0x27;
    EXPECT_EQ(dynamic_cast<tWinFile64Stat&>(*f.StatWithoutProtection(s)).Attributes, 0x20u);
    EXPECT_EQ(dynamic_cast<tWinFile64Stat&>(*f.StatWithReadOnly(s)).Attributes, 0x27u);
    s.Attributes = 0xFFFF;
    EXPECT_TRUE(f.StatIsProtected(s));
    EXPECT_TRUE(f.StatIsReadOnly(s));
    // Hidden alone counts as protected, but it does not make the file read-only; the two questions
    // look at different bits.
    s.Attributes = 0x22;
    EXPECT_TRUE(f.StatIsProtected(s));
    EXPECT_FALSE(f.StatIsReadOnly(s));

    s.Attributes = 0x21;
    // The read-only attribute is kept as missing write permission: all three write bits go.
    // Clearing it gives back only 0200, so group and others do not regain what they may have had
    // before.
    ASSERT_TRUE(f.SetAttributes(s));
    ASSERT_EQ(::stat(platform::encodeFileName(p).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(asStat(f.GetStat(false)).Attributes, 0x21u);
    ASSERT_TRUE(f.ClearProtection(*f.GetStat(false)));
    ASSERT_EQ(::stat(platform::encodeFileName(p).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0200u) << "only the owner gets write back";

    // A status of the plain base type is refused with an exception, since it has no attributes
    // that could be read.
    KrFile::tKrFileStat foreign;
    EXPECT_THROW(f.StatIsReadOnly(foreign), std::bad_cast);
}

TEST(FileObjects, StatOfAMissingFileIsEmpty) {
    QTemporaryDir tmp;
    const QString p = tmp.path() + "/gone";
    writeFile(p, "x");
    const QStringList listed = listNames(tmp.path() + "/*", 0);
    ASSERT_TRUE(listed.contains("gone"));
    ASSERT_TRUE(QFile::remove(p)); // deleted between listing and stat
    tWinFile64 f;
    f.FileName = p;
    // GetStat hands back an object with zero fields and never null here, so only LastError tells
    // that the file is gone.
    const auto s = f.GetStat(true);
    EXPECT_EQ(asStat(s).LastWriteTime, 0);
    EXPECT_EQ(asStat(s).CreationTime, 0);
    EXPECT_EQ(asStat(s).Attributes, 0u);
    EXPECT_EQ(asStat(s).Security, nullptr);
    EXPECT_EQ(f.LastError, 2u);
}

namespace {
// All four part bits are set by default (1 + 2 + 4 + 8 = 15), so a part missing in Write must have
// been dropped by the caller.
struct FakeSecurity : tFileSecurity {
    std::uint32_t parts = 15, error = 0;
    std::uint32_t Parts() const override { return parts; }
    std::uint32_t ErrorCode() const override { return error; }
};
// Remembers the mask it was given last. A failure code is put into the security object, from where
// WriteSecurity has to fetch it; the static_cast holds because Read creates no other type.
struct FakeProvider : tFileSecurityProvider {
    std::uint32_t written = 0;
    bool fail = false;
    std::unique_ptr<tFileSecurity> Read(const QString&) override { return std::make_unique<FakeSecurity>(); }
    bool Write(tFileSecurity& s, const QString&, std::uint32_t parts) override {
        written = parts;
        if (fail) static_cast<FakeSecurity&>(s).error = 1314;
        return !fail;
    }
};
} // namespace

TEST(FileObjects, WriteSecurityDropsTheUnwantedParts) {
    QTemporaryDir tmp;
    tWinFile64 f;
    f.FileName = tmp.path() + "/sec";
    writeFile(f.FileName, "x");
    EXPECT_EQ(asStat(f.GetStat(true)).Security, nullptr) << "no provider: nothing read";
    FakeProvider provider;
    SetFileSecurityProvider(&provider);
    const auto stat = f.GetStat(true);
    ASSERT_NE(asStat(stat).Security, nullptr);
    EXPECT_TRUE(f.WriteSecurity(*stat, true, true, false));
    // Turning off the last switch removes 4 and 8 together, 15 - 12 = 3. Turning off the first
    // removes only 1, which gives 14.
    EXPECT_EQ(provider.written, 3u);
    EXPECT_TRUE(f.WriteSecurity(*stat, false, true, true));
    EXPECT_EQ(provider.written, 14u);
    provider.fail = true;
    EXPECT_FALSE(f.WriteSecurity(*stat, true, true, true));
    EXPECT_EQ(f.LastError, 1314u);
    // The registered pointer refers to a local object, so it is taken back before that object goes
    // out of scope.
    SetFileSecurityProvider(nullptr);
}

// The wide form treats a trailing separator as part of the last element, so "/x/a/" becomes "/x".
// The 8-bit form removes just that separator and gives "/x/a". When nothing would remain, both
// return false and leave the string empty.
TEST(FileObjects, StripLastElement) {
    const struct {
        const char* in;
        const char* out;
        bool result;
    } wide[] = {
        {"/x/a/", "/x", true}, {"/x/a/b", "/x/a", true}, {"x", "", false}, {"/", "", false}, {"", "", false}};
    for (const auto& c : wide) {
        QString s = c.in;
        EXPECT_EQ(StripLastElementW(s, '/'), c.result) << c.in;
        EXPECT_EQ(s, c.out) << c.in;
    }
    QByteArray a = "/x/a/";
    EXPECT_TRUE(StripLastElement(a, '/'));
    EXPECT_EQ(a, "/x/a") << "the 8-bit form stops at a trailing separator";
    a = "abc";
    EXPECT_FALSE(StripLastElement(a, '/'));
    EXPECT_EQ(a, "");
}

// An empty path and a tree that already exists both count as success. SetCurrentDirW only reports
// whether the folder could be entered, so relative names keep their meaning after the call.
TEST(FileObjects, ForceDirsWorksWithoutChangingTheCurrentFolder) {
    QTemporaryDir tmp;
    const QString before = SysUtilsW::GetCurrentDirW();
    EXPECT_TRUE(ForceDirs(""));
    EXPECT_TRUE(ForceDirs(tmp.path() + "/a/b/c"));
    EXPECT_TRUE(SysUtilsW::DirectoryExistsW(tmp.path() + "/a/b/c"));
    EXPECT_TRUE(ForceDirs(tmp.path() + "/a/b"));
    EXPECT_EQ(SysUtilsW::GetCurrentDirW(), before);
    EXPECT_TRUE(SysUtilsW::SetCurrentDirW(tmp.path()));
    EXPECT_EQ(SysUtilsW::GetCurrentDirW(), before) << "only an access test";
    EXPECT_FALSE(SysUtilsW::SetCurrentDirW(tmp.path() + "/missing"));
}

TEST(WideSearch, AttributeMaskAndEndCodes) {
    QTemporaryDir tmp;
    const QString d = tmp.path();
    ASSERT_TRUE(ForceDirs(d + "/only/sub1"));
    ASSERT_TRUE(ForceDirs(d + "/only/sub2"));
    writeFile(d + "/only/.dot", "x");
    int end = 0;
    // Entries do exist, but the mask 0 admits neither folders nor hidden files. The code is then
    // 18, no more files, and not the 2 given below when no name matches the pattern.
    EXPECT_TRUE(listNames(d + "/only/*", 0, &end).isEmpty());
    EXPECT_EQ(end, 18) << "only folders and hidden files, listed with Attr 0";
    // 0x12 admits folders (0x10) and hidden files (0x02); a leading dot makes a file hidden. With
    // 0x10 alone ".dot" drops out, while "." and ".." stay because they are folders.
    EXPECT_EQ(listNames(d + "/only/*", 0x12, &end), QStringList({".", "..", ".dot", "sub1", "sub2"}));
    EXPECT_EQ(end, 18);
    EXPECT_EQ(listNames(d + "/only/*", 0x10), QStringList({".", "..", "sub1", "sub2"}));

    SysUtilsW::TSearchRecW rec;
    EXPECT_EQ(SysUtilsW::FindFirstW(d + "/missing/*", 0x3F, rec), 3);
    EXPECT_FALSE(rec.FindHandle);
    EXPECT_EQ(SysUtilsW::FindFirstW(d + "/only/*.log", 0x3F, rec), 2);
    EXPECT_EQ(SysUtilsW::FindFirstW(d + "/only/nothing", 0x3F, rec), 2);
    EXPECT_EQ(SysUtilsW::FindFirstW("", 0x3F, rec), 3);
    // The failed search before left no handle in the record, so going on with it gives 6, an
    // invalid handle.
    EXPECT_EQ(SysUtilsW::FindNextW(rec), 6);

    writeFile(d + "/only/a.LOG", "12345");
    ::mkfifo(platform::encodeFileName(d + "/only/pipe.log").constData(), 0600);
    // The pattern is in small letters and the file in capitals: matching ignores case.
    ASSERT_EQ(SysUtilsW::FindFirstW(d + "/only/*.log", 0, rec), 0);
    EXPECT_EQ(rec.Name, "a.LOG");
    EXPECT_EQ(rec.Size, 5);
    EXPECT_EQ(rec.Attr, 0x20);
    EXPECT_EQ(SysUtilsW::FindNextW(rec), 18) << "the FIFO is never listed";
    SysUtilsW::FindCloseW(rec);
    SysUtilsW::FindCloseW(rec); // a second close does nothing
    EXPECT_EQ(rec.Name, "");
}

TEST(WideSearch, RecordTimeIsTheLocalDosTime) {
    QTemporaryDir tmp;
    const QString p = tmp.path() + "/t";
    writeFile(p, "x");
    tWinFile64 f;
    f.FileName = p;
    ASSERT_TRUE(f.OpenBackupSemantics(false));
    tWinFile64Stat s;
    s.LastWriteTime = kNewYear2024;
    ASSERT_TRUE(f.WriteTimes(s));
    f.Close();
    SysUtilsW::TSearchRecW rec;
    ASSERT_EQ(SysUtilsW::FindFirstW(p, 0x3F, rec), 0);
    // The high word 0x5821 holds year 44 after 1980, month 1 and day 1; the low word 0x0800 holds
    // hour 1. The file time is midnight UTC, so the expected value needs a local zone one hour
    // ahead of UTC.
    EXPECT_EQ(std::uint32_t(rec.Time), 0x58210800u);
    EXPECT_EQ(rec.FindData.ftLastWriteTime, kNewYear2024);
    EXPECT_EQ(SysUtilsW::FindNextW(rec), 18);
    SysUtilsW::FindCloseW(rec);
    EXPECT_EQ(SysUtilsW::FileAgeW(p), std::int32_t(0x58210800));
    EXPECT_EQ(SysUtilsW::FileAgeW(tmp.path()), -1);
}

TEST(WideFileCalls, ExistenceAttributesAndErrors) {
    QTemporaryDir tmp;
    const QString d = tmp.path();
    writeFile(d + "/f", "x");
    EXPECT_TRUE(SysUtilsW::FileExistsW(d + "/f"));
    EXPECT_FALSE(SysUtilsW::FileExistsW(d)) << "folders do not count";
    EXPECT_EQ(SysUtilsW::FileGetAttrW(d + "/f"), 0x20);
    EXPECT_EQ(SysUtilsW::FileGetAttrW(d + "/missing"), -1);
    EXPECT_EQ(SysUtilsW::FileSetAttrW(d + "/f", 0x01), 0);
    // Only 0x01 was set, yet 0x21 comes back: the archive bit is reported for this file all the
    // same.
    EXPECT_EQ(SysUtilsW::FileGetAttrW(d + "/f"), 0x21);
    EXPECT_EQ(SysUtilsW::FileSetAttrW(d + "/missing", 0), 2);

    // Cleared first, so that the code read next must come from this call.
    SysUtilsW::LastFileErrorW = 0;
    EXPECT_FALSE(SysUtilsW::DirectoryExistsW(d + "/nodir/x"));
    EXPECT_EQ(SysUtilsW::LastFileErrorW.load(), 3u);
    EXPECT_FALSE(SysUtilsW::DirectoryExistsW(d + "/f"));
    // Code 267 says that the name exists but is no folder, unlike the 3 for a missing folder on
    // the way.
    EXPECT_EQ(SysUtilsW::LastFileErrorW.load(), 267u);

    ASSERT_TRUE(ForceDirs(d + "/full/x"));
    EXPECT_FALSE(SysUtilsW::RemoveDirW(d + "/full"));
    EXPECT_EQ(platform::lastError(), 145u);
    EXPECT_TRUE(SysUtilsW::RemoveDirW(d + "/full/x"));
    // Success resets the last error, here from the 145 of the folder that was not empty.
    EXPECT_EQ(platform::lastError(), 0u);

    writeFile(d + "/g", "g");
    // A plain POSIX rename would replace the target without a word; this one refuses with 183 and
    // leaves the target's content alone.
    EXPECT_FALSE(SysUtilsW::RenameFileW(d + "/g", d + "/f")) << "never replaces";
    EXPECT_EQ(SysUtilsW::LastFileErrorW.load(), 183u);
    EXPECT_EQ(readFile(d + "/f"), "x");
    EXPECT_FALSE(SysUtilsW::DeleteFileW(d + "/missing"));
    EXPECT_EQ(platform::lastError(), 2u);
    EXPECT_EQ(SysUtilsW::AddLongPathPrefix("/a/b"), "/a/b");
}

TEST(WideFileCalls, NonUtf8NameSurvivesEveryCall) {
    QTemporaryDir tmp;
    // The byte FF cannot occur in valid UTF-8, so an ordinary text conversion would lose it and
    // the file could no longer be found under its listed name.
    const QByteArray rawName = QByteArray::fromHex("66FF2E74");
    const QByteArray rawPath = platform::encodeFileName(tmp.path()) + '/' + rawName;
    {
        // Created with the raw system call, so that the name on disk does not depend on the
        // conversion being tested.
        const int fd = ::open(rawPath.constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "abc", 3), 3);
        ::close(fd);
    }
    const QStringList names = listNames(tmp.path() + "/*", 0);
    ASSERT_EQ(names.size(), 1);
    const QString name = names.at(0);
    EXPECT_EQ(platform::encodeFileName(name), rawName);

    // The packed form leads back to the same file.
    const QString unpacked = SysUtilsW::UnpackWide(SysUtilsW::PackWide(name));
    EXPECT_EQ(unpacked, name);

    tWinFile64 f;
    f.FileName = tmp.path() + "/" + unpacked;
    ASSERT_TRUE(f.OpenRead(false));
    char buf[3];
    EXPECT_EQ(f.Read(buf, 3), 3);
    f.Close();
    // The lone surrogate DCFE stands for the single byte FE in a file name, as the stat on the raw
    // path confirms.
    const QString renamed = tmp.path() + "/" + name + QString(QChar(0xDCFE));
    ASSERT_TRUE(f.Rename(renamed));
    struct stat st;
    EXPECT_EQ(::stat((rawPath + "\xFE").constData(), &st), 0);
    // Delete removes the file under its new name, so Rename must have updated the name that the
    // object works with.
    EXPECT_TRUE(f.Delete());
    EXPECT_NE(::stat((rawPath + "\xFE").constData(), &st), 0);
}
