/*
 * Gives tests a left and a right folder tree, a profile over them and a way to run the
 * synchronisation without windows. Trees are written as short text tables, which ParseTree turns
 * into items for Build to create and ExpectTree to compare. Run stores the profile, loads it into
 * a fresh host and calls RunEngine, which builds the file list, calls the test's hooks between the
 * phases and carries the list out when CopyPhase is set. The host stays in host_, where Entry,
 * ActionOf and ResultText look until it is reset.
 */
#include "tests/support/TwoSidedFixture.h"

#include "tests/support/FileListText.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/Privileges.h"

#include "base/Exceptions.h"
#include "base/KrutilsSettings.h"
#include "base/QuestionHooks.h"
#include "base/SysUtilsW.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/Registry.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncProfileBaseClass.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <map>

#include <sys/stat.h>

namespace testsupport {

namespace {

const QString ProfileName = QStringLiteral("Docs");

FileTime64 fileTimeOf(const QDateTime& T) {
    return platform::fileTimeFromUnix(T.toSecsSinceEpoch(), 0);
}

// A text with a leading sign is an offset in seconds from the fixture time: +90 gives 10:01:30 UTC
// on 1 January 2024. FileTime64 counts steps of 100 nanoseconds, hence the factor of ten million.
FileTime64 parseTime(const QString& Text) {
    const QString t = Text.trimmed();
    if (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-')))
        return DefaultFixtureTime() + FileTime64(t.toLongLong()) * 10000000;
    QDateTime d = QDateTime::fromString(t, Qt::ISODate);
    if (!d.isValid()) d = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Changes the zone but not the digits: a text without a zone is parsed as local time, and
    // 10:00 has to mean 10:00 UTC whatever zone the test runs in.
    d.setTimeSpec(Qt::UTC);
    EXPECT_TRUE(d.isValid()) << "bad time in tree table: " << t.toStdString();
    return fileTimeOf(d);
}

// Adds each folder before its contents, with paths relative to Base. A folder that cannot be
// opened adds no items of its own.
void walk(const QString& Base, const QString& Rel, std::vector<TreeItem>& Out) {
    platform::DirReader reader;
    if (!reader.open(Rel.isEmpty() ? Base : Base + QLatin1Char('/') + Rel)) return;
    platform::DirEntry e;
    std::vector<platform::DirEntry> entries;
    while (reader.next(e))
        if (e.name != QLatin1String(".") && e.name != QLatin1String("..")) entries.push_back(e);
    for (const platform::DirEntry& d : entries) {
        TreeItem item;
        item.Path = Rel.isEmpty() ? d.name : Rel + QLatin1Char('/') + d.name;
        // A link to a folder counts as a non-folder item with empty content, so the walk does not
        // follow it out of the tree or round in a circle.
        item.Folder = d.info.isDirectory() && !d.info.isSymlink();
        item.Time = d.info.lastWriteTime;
        if (!item.Folder && !d.info.isSymlink()) {
            const int fd = platform::openFile(Base + QLatin1Char('/') + item.Path, platform::OpenOptions());
            if (fd >= 0) {
                item.Content.resize(qsizetype(d.info.size));
                const std::int64_t n = platform::readFull(fd, item.Content.data(), item.Content.size());
                // Cuts the buffer to what was really read; a negative result from readFull leaves
                // the content empty.
                item.Content.resize(qsizetype(std::max<std::int64_t>(n, 0)));
                platform::closeFile(fd);
            }
        }
        Out.push_back(item);
        if (item.Folder) walk(Base, item.Path, Out);
    }
}

void sortItems(std::vector<TreeItem>& Items) {
    std::sort(Items.begin(), Items.end(), [](const TreeItem& A, const TreeItem& B) {
        // Compares the encoded names, not the QStrings. Describe and ParseTree both sort through
        // here, so equal trees come out in the same order.
        return platform::encodeFileName(A.Path) < platform::encodeFileName(B.Path);
    });
}

} // namespace

FileTime64 DefaultFixtureTime() {
    return fileTimeOf(QDateTime(QDate(2024, 1, 1), QTime(10, 0), Qt::UTC));
}

// Entries look like path=content@time and are separated by commas or line breaks. "a/b.txt=hi@+5,
// c/" yields the folders a and c and the file a/b.txt, which holds "hi" and is five seconds later
// than the fixture time.
std::vector<TreeItem> ParseTree(const QString& Table) {
    // Keyed by path, so a file listed twice keeps its last entry and a parent shared by several
    // files appears once.
    std::map<QString, TreeItem> items;
    const auto addFolder = [&](const QString& Path) {
        if (Path.isEmpty()) return;
        TreeItem& f = items[Path];
        f.Path = Path;
        f.Folder = true;
    };
    for (QString raw : Table.split(QRegularExpression(QStringLiteral("[,\n]")))) {
        raw = raw.trimmed();
        if (raw.isEmpty()) continue;
        TreeItem item;
        // The time is split off first, at the first @, so neither a path nor a content can hold
        // that sign, a comma or a line break. A second equals sign stays in the content.
        const qsizetype at = raw.indexOf(QLatin1Char('@'));
        QString entryText = at < 0 ? raw : raw.left(at).trimmed();
        item.Time = at < 0 ? DefaultFixtureTime() : parseTime(raw.mid(at + 1));
        const qsizetype eq = entryText.indexOf(QLatin1Char('='));
        QString path = eq < 0 ? entryText : entryText.left(eq);
        if (path.endsWith(QLatin1Char('/'))) {
            item.Folder = true;
            path.chop(1);
        }
        item.Path = path;
        // A file given without = holds its own path as content, so files with different paths
        // differ without further effort.
        item.Content = item.Folder ? QByteArray() : (eq < 0 ? path.toUtf8() : entryText.mid(eq + 1).toUtf8());
        // Adds the parents that the table leaves out: a/b/c.txt yields a and then a/b.
        for (qsizetype s = path.indexOf(QLatin1Char('/')); s > 0; s = path.indexOf(QLatin1Char('/'), s + 1))
            addFolder(path.left(s));
        if (item.Folder)
            addFolder(path);
        else
            items[path] = item;
    }
    std::vector<TreeItem> out;
    for (auto& [path, item] : items)
        out.push_back(item);
    sortItems(out);
    return out;
}

// Folders are written without a time, so a comparison of two descriptions does not cover folder
// times.
QString DescribeItems(const std::vector<TreeItem>& Items) {
    QStringList lines;
    for (const TreeItem& i : Items) {
        if (i.Folder)
            lines << i.Path + QLatin1Char('/');
        else
            lines << i.Path + QLatin1Char('=') + QString::fromUtf8(i.Content) + QLatin1Char('@') +
                         FileTimeText(i.Time);
    }
    return lines.join(QLatin1Char('\n'));
}

// ---- Fixture ----

void TwoSidedFixture::SetUp() {
    ASSERT_TRUE(root_.isValid());
    // These settings belong to the whole process, not to the fixture, so each test sets them anew.
    Krutils::RegistryKeyPath = "Software\\Tallowmere";
    Krutils::IniWritable = true;
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(Root() + QStringLiteral("/store.ini"));
    Krutils::AnswerQuestionsWithDefault = true;
    SyncProfileBaseClass::RunsWithoutWindows = true;
    ASSERT_TRUE(platform::forceDirectories(Left()));
    ASSERT_TRUE(platform::forceDirectories(Right()));
    profile_ = std::make_unique<tSyncProfileBase>(ProfileName.toUtf8());
    profile_->LeftPath = Left();
    profile_->RightPath = Right();
    // The starting point is a one-way profile from left to right. A test changes profile_ before
    // Run, which stores it and loads it again.
    profile_->LeftToRight = true;
    profile_->RightToLeft = false;
    profile_->IncludeSubfolders = true;
    // Every test starts without a reference database of its own.
    const QString db = DatabasePath();
    platform::deleteFile(db);
    platform::deleteFile(db + QStringLiteral(".damaged"));
}

void TwoSidedFixture::TearDown() {
    // The host is destroyed before the settings store, so the store still exists while it goes.
    host_.reset();
    Krutils::SettingsIniFile.reset();
    Krutils::AnswerQuestionsWithDefault = false;
}

// Replaces the whole side: whatever an earlier Build or run left there is removed first. Folders
// are made before files, so empty ones exist too.
void TwoSidedFixture::Build(TSide Side, const QString& Table) {
    const QString base = Base(Side);
    ASSERT_TRUE(run(QStringLiteral("rm"), {QStringLiteral("-rf"), base}));
    ASSERT_TRUE(platform::forceDirectories(base));
    std::vector<TreeItem> items = ParseTree(Table);
    for (const TreeItem& i : items) {
        if (i.Folder) {
            ASSERT_TRUE(platform::forceDirectories(base + QLatin1Char('/') + i.Path));
        }
    }
    for (const TreeItem& i : items) {
        if (!i.Folder) Write(Side, i.Path, i.Content, i.Time);
    }
    // Folder times last: creating their contents changed them.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->Folder) platform::setFileTimes(base + QLatin1Char('/') + it->Path, 0, it->Time, it->Time);
}

void TwoSidedFixture::Write(TSide Side, const QString& Path, const QByteArray& Content, FileTime64 Time) {
    const QString full = Base(Side) + QLatin1Char('/') + Path;
    const qsizetype cut = full.lastIndexOf(QLatin1Char('/'));
    ASSERT_TRUE(platform::forceDirectories(full.left(cut)));
    platform::OpenOptions o;
    o.access = platform::Access::Write;
    o.disposition = platform::Disposition::CreateAlways;
    const int fd = platform::openFile(full, o);
    ASSERT_GE(fd, 0) << full.toStdString();
    ASSERT_EQ(platform::writeFull(fd, Content.constData(), Content.size()), Content.size());
    platform::closeFile(fd);
    // 0 stands for the fixture time, so it cannot be used as a file time of its own.
    const FileTime64 t = Time == 0 ? DefaultFixtureTime() : Time;
    // Set after the file is closed, since writing the content changes the time.
    ASSERT_TRUE(platform::setFileTimes(full, 0, t, t));
}

void TwoSidedFixture::Append(TSide Side, const QString& Path, const QByteArray& Bytes) {
    const QString full = Base(Side) + QLatin1Char('/') + Path;
    platform::FileInfo info;
    ASSERT_TRUE(platform::statPath(full, info));
    platform::OpenOptions o;
    o.access = platform::Access::ReadWrite;
    const int fd = platform::openFile(full, o);
    ASSERT_GE(fd, 0);
    // Reading the whole file moves the position to its end, so the write that follows appends. The
    // file time is not put back; a test that needs a certain one calls Touch afterwards.
    QByteArray all(int(info.size), Qt::Uninitialized);
    ASSERT_EQ(platform::readFull(fd, all.data(), all.size()), all.size());
    ASSERT_EQ(platform::writeFull(fd, Bytes.constData(), Bytes.size()), Bytes.size());
    platform::closeFile(fd);
}

void TwoSidedFixture::Remove(TSide Side, const QString& Path) {
    const QString full = Base(Side) + QLatin1Char('/') + Path;
    platform::FileInfo info;
    ASSERT_TRUE(platform::statPath(full, info));
    if (info.isDirectory())
        ASSERT_TRUE(run(QStringLiteral("rm"), {QStringLiteral("-rf"), full}));
    else
        ASSERT_TRUE(platform::deleteFile(full));
}

void TwoSidedFixture::Rename(TSide Side, const QString& From, const QString& To) {
    const QString to = Base(Side) + QLatin1Char('/') + To;
    // Makes the parent folders of the new name first, so a file can be moved into a folder that
    // does not exist yet.
    ASSERT_TRUE(platform::forceDirectories(to.left(to.lastIndexOf(QLatin1Char('/')))));
    ASSERT_TRUE(platform::renameNoReplace(Base(Side) + QLatin1Char('/') + From, to));
}

// Time is passed on as it is; unlike in Write, 0 does not stand for the fixture time.
void TwoSidedFixture::Touch(TSide Side, const QString& Path, FileTime64 Time) {
    ASSERT_TRUE(platform::setFileTimes(Base(Side) + QLatin1Char('/') + Path, 0, Time, Time));
}

QString TwoSidedFixture::Describe(TSide Side) const {
    std::vector<TreeItem> items;
    walk(Base(Side), QString(), items);
    sortItems(items);
    return DescribeItems(items);
}

void TwoSidedFixture::ExpectTree(TSide Side, const QString& Table) const {
    // Both sides go through DescribeItems, so the table's order and left-out parent folders do not
    // matter, but contents and file times do: an entry without @ expects exactly the fixture time.
    EXPECT_EQ(Describe(Side), DescribeItems(ParseTree(Table)))
        << (Side == sdLeft ? "left" : "right") << " tree differs";
}

void TwoSidedFixture::StoreProfile() {
    ASSERT_TRUE(profile_->SaveToStorage()) << profile_->LastStoreError.toStdString();
}

// Reads the profile from the store, not from profile_, so StoreProfile must come first. The log
// and unattended settings are the fixture's own and are put in after loading.
std::unique_ptr<HeadlessHost> TwoSidedFixture::LoadHost() {
    auto host = std::make_unique<HeadlessHost>(nullptr, profile_->ProfileName.toUtf8());
    EXPECT_TRUE(host->LoadFromStorage());
    host->LogFolder = LogFolder().toUtf8();
    host->LoggingLevel = LoggingLevel;
    host->RunUnattended = Unattended;
    return host;
}

// The returned host lives until the next Run, RunAsNobody, RecordSyncedState or TearDown, so
// references to it or its entries must not be kept longer.
HeadlessHost& TwoSidedFixture::Run() {
    host_.reset();
    built_ = false;
    StoreProfile();
    host_ = LoadHost();
    // Held in a variable so that it lasts until RunEngine has returned.
    auto scope = host_->EnterRunThread();
    host_->PassStartTime = host_->StartTime;
    RunEngine(*host_);
    return *host_;
}

int TwoSidedFixture::RunAsNobody(const std::function<int(HeadlessHost&)>& Check) {
    host_.reset();
    built_ = false;
    StoreProfile();
    host_ = LoadHost();
    // The run writes its log and its result into the store.
    platform::forceDirectories(LogFolder());
    // Opens the folders (0777) and the store file (0666) to other accounts before the switch,
    // while this process may still change their modes.
    for (const QString& path : {Root(), LogFolder(), Root() + QStringLiteral("/store.ini")})
        ::chmod(enc(path).constData(), path.endsWith(QLatin1String(".ini")) ? 0666 : 0777);
    HeadlessHost& h = *host_;
    // Check is called inside the same lambda as the run, so it sees the host as the run left it,
    // and its number is what the lambda hands back.
    return asNobody([&] {
        auto scope = h.EnterRunThread();
        h.PassStartTime = h.StartTime;
        RunEngine(h);
        return Check(h);
    });
}

void TwoSidedFixture::RunEngine(HeadlessHost& H) {
    // As a run does: the bases are resolved before the log opens, since
    // its header names them.
    QByteArray failure;
    try {
        H.ResolveBasePaths(true);
    } catch (const Exception& e) {
        // Only kept here, because the log is not open yet. It is written once the log is open, and
        // the run then ends before a list is built.
        failure = e.message().toUtf8();
    }
    H.OpenRunLog();
    if (!failure.isEmpty()) {
        H.LastResult = failure;
        H.ErrorOccurred = true;
        H.WriteLog(failure);
        H.CloseRunLogFile();
        return;
    }
    H.DecideCaseRules();
    if (BeforeBuild) BeforeBuild(H);
    try {
        // A selection counts only when its list holds more than blanks; otherwise the whole tree
        // is taken.
        const bool selection = H.SelectBaseFolderItems && !H.BaseFolderItems.trimmed().isEmpty();
        built_ = H.BuildFileList(H.IncludeSubfolders, selection, true, H.RunUnattended, true, false);
        // Called before the post passes, so changes a test makes to the list here are what those
        // passes work on. BeforeCopyPhase comes after them and sees the list as it will be carried
        // out.
        if (built_ && AfterBuild) AfterBuild(H);
        if (built_) H.RunPostPasses();
        if (built_ && CopyPhase) {
            if (BeforeCopyPhase) BeforeCopyPhase(H);
            CarryOutPreparedList(H);
        }
    } catch (const Exception& e) {
        H.LastResult = e.message().toUtf8();
        H.ErrorOccurred = true;
        H.WriteLog(H.LastResult);
    }
    // Runs without the copy phase leave the stored result alone, as does the early return for
    // bases that could not be resolved. StoredResultText reads the same key.
    if (CopyPhase && Krutils::IniWritable.load())
        Krutils::WriteSetting("rep_" + H.ProfileKey(), H.LastResult, "Reports");
    H.CloseRunLogFile();
}

// Asks a temporary host made from the profile's name alone, so the path is known before any run;
// SetUp needs it to delete old databases.
QString TwoSidedFixture::DatabasePath() const {
    return HeadlessHost(nullptr, profile_->ProfileName.toUtf8()).SmartTrackingDatabasePath();
}

// Enters the present state of both trees into the reference database as already synced. The
// profile must have SmartTracking on and the trees must already match, otherwise the test fails at
// the first entry that differs.
void TwoSidedFixture::RecordSyncedState() {
    ASSERT_TRUE(profile_->SmartTracking) << "the profile keeps no database";
    HeadlessHost& h = Run();
    ASSERT_TRUE(Built()) << ResultText().toStdString();
    ASSERT_TRUE(h.Database);
    for (const auto& e : h.FileList) {
        // Folders on both sides stay undecided.
        const bool nothingToDo = e->Action == cmNot || (e->IsFolderLeft && e->Action == cmUndetermined);
        ASSERT_TRUE(e->Lexists && e->Rexists && nothingToDo)
            << "not in sync: " << EntryLine(*e).toStdString();
        e->RecordedAction = cmNot;
        ASSERT_GT(h.Database->StoreEntry(*e, true, false), 0);
    }
    ASSERT_TRUE(h.Database->Save()) << "error " << platform::lastError();
    // Lets go of the host and its database, so Entry and ResultText find nothing until the next
    // run.
    host_.reset();
}

// Turns the entries at the two paths into the halves of one move. Each half's InfoText names the
// folder of the other: for From /a/x.txt and To /b/x.txt, the entry at From gets /b and the one at
// To gets /a.
void TwoSidedFixture::MarkMove(HeadlessHost& Host, const QString& From, const QString& To) {
    const auto folderOf = [](const QString& P) { return P.left(P.lastIndexOf(QLatin1Char('/'))); };
    for (const auto& e : Host.FileList) {
        const QString path =
            SyncFileStuff::GetEntryFolderW(*e) + "/" + SyncFileStuff::GetEntryNameW(*e, false);
        if (path != From && path != To) continue;
        e->Action = e->FirstAction = cmMove;
        e->InfoText = SysUtilsW::PackWide(folderOf(path == From ? To : From));
        // The preview carries out the half on the destination side.
        e->Included = e->Rexists;
    }
    Host.PreviewStatistics.LeftToRightCount = 0;
}

void TwoSidedFixture::CarryOutPreparedList(HeadlessHost& H) {
    // What the run driver's Action decides before it carries the list out.
    bool work = H.tSyncProfilePrep::Database && H.tSyncProfilePrep::Database->PathCount < H.EntryCount;
    // One included entry with a decided action is enough. Without any, work may still be true from
    // the line above, when the database holds fewer paths than the list has entries.
    for (const auto& e : H.FileList)
        if (e->Included && e->Action != cmNot && e->Action != cmUndetermined) work = true;
    if (!work) {
        H.RunState = 1;
        H.LastResult = "Es gab nichts zu tun.";
        H.WriteLog(H.LastResult);
        // The database is saved even when there is nothing to do.
        H.SaveReferenceDatabase();
        return;
    }
    H.ActionEntered = true;
    try {
        H.CarryOut();
        H.RunState = 1;
    } catch (const Exception& e) {
        // 2 marks a list that an exception broke off, 1 one that was gone through. The exception
        // ends here, so RunEngine still stores the result and closes the log.
        H.RunState = 2;
        H.ErrorOccurred = true;
        H.LastResult = e.message().toUtf8() + " - CP:" + H.GetCheckpoint();
        H.WriteLog(H.LastResult);
    }
}

// Reads the store, not the host, so it also works after host_ has been reset.
QByteArray TwoSidedFixture::StoredResultText() const {
    QByteArray value;
    Krutils::ReadSetting("rep_" + profile_->ProfileKey(), "Reports", value);
    return value;
}

QString TwoSidedFixture::FileListText() const {
    return host_ ? testsupport::FileListText(host_->FileList) : QString();
}

const TFileListEntry* TwoSidedFixture::Entry(const QString& Path) const {
    if (!host_) return nullptr;
    // A folder's path may end in a slash, so asking for sub also finds sub/. The pointer belongs
    // to the host's list and ends with it.
    for (const auto& e : host_->FileList)
        if (EntryPath(*e) == Path || EntryPath(*e) == Path + QLatin1Char('/')) return e.get();
    return nullptr;
}

// A path missing from the list can still be known to the database: if its record is among the
// settled ones, the answer is cmNot. -1 stands for no run, no database or an unknown path.
int TwoSidedFixture::ActionOf(const QString& Path) const {
    if (const TFileListEntry* e = Entry(Path)) return int(e->Action);
    if (!host_ || !host_->Database) return -1;
    SyncDatabase::TSyncDbRecord record;
    // The database is searched with a leading slash, which the paths given to Entry do not need.
    if (host_->Database->FindPathRecord(QLatin1Char('/') + Path, record) <= 0) return -1;
    return host_->SettledRecordIds.Contains(record.Id()) ? int(cmNot) : -1;
}

QByteArray TwoSidedFixture::ResultText() const {
    return host_ ? host_->LastResult : QByteArray();
}

// Reads the log file named by the host; empty before a run, when there is no log path or when the
// file cannot be opened.
QByteArray TwoSidedFixture::RunLogText() const {
    if (!host_ || host_->RunLogPath().isEmpty()) return QByteArray();
    QFile f(host_->RunLogPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace testsupport
