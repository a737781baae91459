/*
 * Plays a remote file server out of a map from absolute path to entry. Each session keeps its own
 * working folder, connection flag and abort flag, while the map and its mutex belong to the store
 * that sessions share. Names pass through Resolve before they are looked up, and most operations
 * need FTPConnect first. Transfers hold the mutex just while copying data out of or into the map,
 * so the progress callbacks run without it.
 */
#include "tests/support/MemoryBackEnd.h"

#include "base/KrutilsDates.h"
#include "platform/Fs.h"

#include <QDateTime>
#include <vector>

namespace testsupport {

namespace {

// "/a/b.txt" gives "/a"; "/a", with its slash at 0, gives "/", and so does a path without a slash.
QString parentOf(const QString& Path) {
    const qsizetype slash = Path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : Path.left(slash);
}

FileTime64 nowUtc() {
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // FILETIME counts units of 100 ns, so one millisecond is 10000 of them.
    return platform::kUnixEpochAsFileTime + ms * 10000;
}

// It never returns, so callers may use their iterator right after the check that calls it.
[[noreturn]] void missing(const QString& Name) {
    throw EKrFTPProtocolReplyError(QStringLiteral("550 ") + Name +
                                   QStringLiteral(": No such file or directory"));
}

} // namespace

void TMemoryStore::PutFile(const QString& Path, const QByteArray& Data, FileTime64 Modified) {
    // Must come before the lock: MakeFolder takes the same mutex, which is not recursive, and
    // would deadlock.
    MakeFolder(parentOf(Path));
    std::lock_guard<std::mutex> lock(Mutex);
    Entries[Path] = Entry{false, Data, Modified ? Modified : nowUtc()};
}

void TMemoryStore::MakeFolder(const QString& Path) {
    if (Path.isEmpty() || Path == QLatin1String("/")) return;
    // Parents come first and each level locks for itself: "/a/b" recurses to "/a", then to "/",
    // where it stops. An entry that already exists is left as it is.
    MakeFolder(parentOf(Path));
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Entries.count(Path)) Entries[Path] = Entry{true, {}, nowUtc()};
}

bool TMemoryStore::ReadFile(const QString& Path, QByteArray& Data) {
    std::lock_guard<std::mutex> lock(Mutex);
    const auto it = Entries.find(Path);
    if (it == Entries.end() || it->second.Folder) return false;
    Data = it->second.Data;
    return true;
}

bool TMemoryStore::Exists(const QString& Path) {
    std::lock_guard<std::mutex> lock(Mutex);
    return Entries.count(Path) > 0;
}

TMemoryBackEnd::TMemoryBackEnd(std::shared_ptr<TMemoryStore> Store) : store_(std::move(Store)) {}

TMemoryBackEnd::~TMemoryBackEnd() {
    FormDestroy();
}

// With cwd_ "/" the name "a/" becomes "//a/", then "/a/", then "/a". An empty name yields the
// working folder. "." and ".." are not interpreted but stay as ordinary parts of the path.
QString TMemoryBackEnd::Resolve(const QString& Name) const {
    QString p = Name.startsWith(u'/') ? Name : cwd_ + u'/' + Name;
    while (p.contains(QLatin1String("//")))
        p.replace(QLatin1String("//"), QLatin1String("/"));
    if (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
    return p;
}

void TMemoryBackEnd::requireConnection() const {
    if (!connected_) throw EKrFTPNotConnected(RemoteErrors::NotConnectedText);
}

// A refused login throws before cwd_ or connected_ change. A successful one puts the session back
// in Home, whatever folder it was in before.
void TMemoryBackEnd::FTPConnect(std::int32_t, bool) {
    {
        std::lock_guard<std::mutex> lock(store_->Mutex);
        if (!store_->User.isEmpty() && (ConnUser != store_->User || ConnPassword != store_->Password))
            throw EKrFTPError(QStringLiteral("530 Login incorrect."));
        cwd_ = store_->Home;
    }
    connected_ = true;
    ConnectedOnce = true;
}

void TMemoryBackEnd::FTPDisconnect() {
    connected_ = false;
}

bool TMemoryBackEnd::FTPConnected() {
    return connected_;
}

QString TMemoryBackEnd::FTPCurrentDirectory() {
    requireConnection();
    return cwd_;
}

void TMemoryBackEnd::FTPChangeDirectory(const QString& Folder) {
    requireConnection();
    const QString p = Resolve(Folder);
    std::lock_guard<std::mutex> lock(store_->Mutex);
    const auto it = store_->Entries.find(p);
    if (it == store_->Entries.end() || !it->second.Folder) missing(Folder);
    cwd_ = p;
}

void TMemoryBackEnd::FTPListDirectory(const QString& Mask, bool, bool) {
    requireConnection();
    const QString folder = Resolve(CurrentFolder.isEmpty() ? cwd_ : CurrentFolder);
    auto listing = std::make_unique<TRemoteListing>();
    {
        std::lock_guard<std::mutex> lock(store_->Mutex);
        const auto it = store_->Entries.find(folder);
        if (it == store_->Entries.end() || !it->second.Folder) missing(folder);
        // The slash at the end keeps siblings out: "/a.txt" sorts between "/a" and "/a/b", since
        // "." comes before "/", but does not start with "/a/". Keys sharing a prefix are adjacent
        // in the sorted map, so the loop can stop at the first mismatch.
        const QString prefix = folder == QLatin1String("/") ? folder : folder + u'/';
        for (auto e = store_->Entries.upper_bound(prefix); e != store_->Entries.end(); ++e) {
            if (!e->first.startsWith(prefix)) break;
            const QString name = e->first.mid(prefix.size());
            if (name.isEmpty()) continue;
            // Full-path listings take files at any depth and drop folders; otherwise a "/" left in
            // the name marks something deeper than a direct child.
            if (FullPathListings ? e->second.Folder : name.contains(u'/')) continue;
            const QString last = name.mid(name.lastIndexOf(u'/') + 1);
            // The mask is matched against the last path part, also in full-path listings.
            if (!Mask.isEmpty() && !platform::matchesWildcard(Mask, last)) continue;
            TRemoteListItem item;
            item.FileName = FullPathListings ? e->first.mid(1) : name;
            item.ItemType = e->second.Folder ? ItemFolder : ItemFile;
            item.Size = e->second.Folder ? 0 : e->second.Data.size();
            item.ModifiedDate = Krutils::FileTimeToLocalDateTime(e->second.Modified);
            listing->Add(item);
        }
    }
    // Set only once the listing is complete, so a missing folder leaves the previous one in place.
    ListedRoot = folder;
    Listing = std::move(listing);
}

void TMemoryBackEnd::FTPDeleteFile(const QString& Name) {
    requireConnection();
    const QString p = Resolve(Name);
    std::lock_guard<std::mutex> lock(store_->Mutex);
    const auto it = store_->Entries.find(p);
    if (it == store_->Entries.end() || it->second.Folder) missing(Name);
    store_->Entries.erase(it);
}

void TMemoryBackEnd::FTPMakeDirectory(const QString& Name) {
    requireConnection();
    const QString p = Resolve(Name);
    std::lock_guard<std::mutex> lock(store_->Mutex);
    const auto parent = store_->Entries.find(parentOf(p));
    // Unlike MakeFolder in the store, this creates no parents: "/a/b" fails while "/a" is absent.
    if (parent == store_->Entries.end() || !parent->second.Folder) missing(Name);
    if (store_->Entries.count(p))
        throw EKrFTPProtocolReplyError(QStringLiteral("550 ") + Name + ": File exists");
    store_->Entries[p] = TMemoryStore::Entry{true, {}, nowUtc()};
}

void TMemoryBackEnd::FTPRemoveDirectory(const QString& Name) {
    requireConnection();
    const QString p = Resolve(Name);
    std::lock_guard<std::mutex> lock(store_->Mutex);
    const auto it = store_->Entries.find(p);
    if (it == store_->Entries.end() || !it->second.Folder || p == QLatin1String("/")) missing(Name);
    // The first key not below "/a/" is a descendant of "/a" if there is one, so a single lookup
    // decides whether the folder is empty.
    const auto child = store_->Entries.lower_bound(p + u'/');
    if (child != store_->Entries.end() && child->first.startsWith(p + u'/'))
        throw EKrFTPFolderNotEmpty(RemoteErrors::FolderNotEmptyText);
    store_->Entries.erase(it);
}

void TMemoryBackEnd::FTPRename(const QString& OldName, const QString& NewName) {
    requireConnection();
    const QString from = Resolve(OldName), to = Resolve(NewName);
    std::lock_guard<std::mutex> lock(store_->Mutex);
    auto& entries = store_->Entries;
    if (!entries.count(from)) missing(OldName);
    const auto parent = entries.find(parentOf(to));
    if (parent == entries.end() || !parent->second.Folder) missing(NewName);
    // Renaming an entry to its own name ends here too, since the target exists.
    if (entries.count(to)) throw EKrFTPProtocolReplyError(QStringLiteral("553 ") + NewName + ": File exists");
    if (to.startsWith(from + u'/'))
        throw EKrFTPProtocolReplyError(QStringLiteral("553 Cannot move a folder into itself"));
    std::vector<std::pair<QString, TMemoryStore::Entry>> moved;
    // The whole map is scanned because a folder and its contents need not be adjacent. For "/a" to
    // "/b", the key "/a/x" keeps its tail "/x" and becomes "/b/x". New keys go in after the loop,
    // so the scan does not walk over its own insertions.
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->first == from || it->first.startsWith(from + u'/')) {
            moved.emplace_back(to + it->first.mid(from.size()), it->second);
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& m : moved)
        entries[m.first] = m.second;
}

void TMemoryBackEnd::FTPGet(const QString& RemoteName, QIODevice& Stream, bool Resume) {
    requireConnection();
    // Clears an abort left from before, so that it cannot stop this transfer.
    aborted_ = false;
    QByteArray data;
    {
        const QString p = Resolve(RemoteName);
        std::lock_guard<std::mutex> lock(store_->Mutex);
        const auto it = store_->Entries.find(p);
        if (it == store_->Entries.end() || it->second.Folder) missing(RemoteName);
        // The copy fixes the contents for the whole download, even if another session replaces or
        // deletes the file meanwhile.
        data = it->second.Data;
    }
    // Resuming trusts the length of the local stream: with 65536 bytes there and 100000 in the
    // store, 34464 are written, and Work reports 34464 because done counts this call alone. A
    // stream already as long as the file gets nothing more.
    const qint64 offset = Resume ? Stream.size() : 0;
    if (Resume) Stream.seek(offset);
    WorkBegin(offset);
    qint64 done = 0;
    for (qint64 pos = offset; pos < data.size(); pos += BlockSize()) {
        if (aborted_) throw EKrFTPError(QStringLiteral("426 Transfer aborted"));
        const qint64 n = std::min<qint64>(BlockSize(), data.size() - pos);
        if (Stream.write(data.constData() + pos, n) != n)
            throw EKrFTPError(QStringLiteral("Cannot write the downloaded data"));
        done += n;
        Work(false, done);
        if (OnBlock) OnBlock(QStringLiteral("FTPGet"), done);
    }
}

// The passed file time is ignored; the stored file is stamped with the current time, and
// FTPSetFileTime can change it afterwards.
void TMemoryBackEnd::FTPPut(QIODevice& Stream, const FileTime64*, const QString& RemoteName,
                            std::int64_t Size, std::int64_t StartPos) {
    requireConnection();
    aborted_ = false;
    const QString p = Resolve(RemoteName);
    QByteArray data;
    {
        std::lock_guard<std::mutex> lock(store_->Mutex);
        const auto parent = store_->Entries.find(parentOf(p));
        if (parent == store_->Entries.end() || !parent->second.Folder) missing(RemoteName);
        const auto it = store_->Entries.find(p);
        if (it != store_->Entries.end() && it->second.Folder)
            throw EKrFTPProtocolReplyError(QStringLiteral("553 ") + RemoteName + ": Is a folder");
        // A resumed upload keeps the first StartPos stored bytes and drops the rest; with StartPos
        // 0 the old contents are replaced.
        if (StartPos > 0 && it != store_->Entries.end()) data = it->second.Data.left(StartPos);
    }
    if (!Stream.seek(StartPos)) throw EKrFTPError(QStringLiteral("Cannot position the source"));
    WorkBegin(StartPos);
    qint64 done = 0;
    // Size is the full length including the part already sent: Size 100 with StartPos 40 asks for
    // 60 bytes. Without a positive Size the source is read to its end.
    const qint64 wanted = Size > 0 ? Size - StartPos : -1;
    const auto store = [&] {
        std::lock_guard<std::mutex> lock(store_->Mutex);
        store_->Entries[p] = TMemoryStore::Entry{false, data, nowUtc()};
    };
    try {
        while (wanted < 0 || done < wanted) {
            if (aborted_) throw EKrFTPError(QStringLiteral("426 Transfer aborted"));
            const qint64 n = wanted < 0 ? BlockSize() : std::min<qint64>(BlockSize(), wanted - done);
            const QByteArray block = Stream.read(n);
            // An empty read ends the upload normally, even when fewer bytes than wanted have come.
            if (block.isEmpty()) break;
            data += block;
            done += block.size();
            Work(false, done);
            if (OnBlock) OnBlock(QStringLiteral("FTPPut"), done);
        }
    } catch (...) {
        // An abort or an exception from OnBlock still stores the blocks received so far, which a
        // later call can continue from.
        store();
        throw;
    }
    // Runs before store so that its changes to data are what gets saved, and outside the lock so
    // that it may use the store. Interrupted uploads do not reach it.
    if (OnStored) OnStored(p, data);
    store();
}

void TMemoryBackEnd::FTPAbort() {
    // Only sets a flag; the transfer loops check it before each block and raise the 426 error
    // there.
    aborted_ = true;
}

bool TMemoryBackEnd::QueryFileInfo(const QString& Path, std::int64_t& Size, TDateTime& ModifiedDate, bool) {
    // Without a connection this answers false instead of raising. On any false answer Size and
    // ModifiedDate stay untouched.
    if (!connected_) return false;
    std::lock_guard<std::mutex> lock(store_->Mutex);
    const auto it = store_->Entries.find(Resolve(Path));
    if (it == store_->Entries.end()) return false;
    Size = it->second.Folder ? 0 : it->second.Data.size();
    ModifiedDate = Krutils::FileTimeToLocalDateTime(it->second.Modified);
    return true;
}

bool TMemoryBackEnd::FTPSetFileTime(const QString& RemoteName, const FileTime64* FileTime) {
    if (!connected_ || !FileTime || RefusesTimes) return false;
    std::lock_guard<std::mutex> lock(store_->Mutex);
    const auto it = store_->Entries.find(Resolve(RemoteName));
    if (it == store_->Entries.end()) return false;
    it->second.Modified = *FileTime;
    return true;
}

} // namespace testsupport
