/*
 * Builds and orders the rows of a folder list, a merged list of two folders or a drive list as a
 * Qt table model. Setting a folder or going up only changes what will be listed; updateFileList
 * then empties the rows and refills them through listFolder and listPattern, or listDrives. The
 * left folder has to be listed before the right one, because m_leftOnly hands the left rows to the
 * right pass, which marks equal names as present on both sides. Each Item keeps its shown texts,
 * path and kind at fixed positions in sub, which display, sorting and the selection queries rely
 * on.
 */
#include "kit/FileExplorerModel.h"

#include "platform/DriveTypes.h"
#include "platform/Fs.h"
#include "platform/LocalTime.h"
#include "platform/Volumes.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <limits>

namespace FileExplorer {

namespace {

constexpr std::uint32_t kDirBit = platform::FILE_ATTRIBUTE_DIRECTORY;

QString withSlash(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// The marks differ in length: "[L  ] " is six characters with the bracket at index 4, "[ R] " and
// "[LR] " are five with it at index 3. A change to the mark constants must be matched here.
QString stripMark(const QString& text) {
    if (text.startsWith(QLatin1Char('['))) {
        if (text.size() > 4 && text.at(4) == QLatin1Char(']')) return text.mid(6);
        if (text.size() > 3 && text.at(3) == QLatin1Char(']')) return text.mid(5);
    }
    return text;
}

QString attributeLetters(std::uint32_t a) {
    QString s;
    if (a & platform::FILE_ATTRIBUTE_ARCHIVE) s += QLatin1Char('A');
    if (a & platform::FILE_ATTRIBUTE_READONLY) s += QLatin1Char('R');
    if (a & platform::FILE_ATTRIBUTE_HIDDEN) s += QLatin1Char('H');
    if (a & platform::FILE_ATTRIBUTE_SYSTEM) s += QLatin1Char('S');
    return s;
}

// Indexed by the drive type number, so the order is fixed; listDrives maps numbers of 7 and above
// to the first entry.
const char* const kDriveTypeTexts[] = {"<unknown>", "<not exists>", "Removable", "Fixed",
                                       "Remote",    "CDROM",        "RAM"};

bool isFolder(const QString& path) {
    platform::FileInfo fi;
    return platform::statTarget(path, fi) && fi.isDirectory();
}

// Rank that keeps ".." above folders and folders above files in both directions.
int rankOf(const Item& item) {
    if (!item.isDir()) return 2;
    return item.name() == QLatin1String("..") ? 0 : 1;
}

} // namespace

QString Item::name() const {
    return stripMark(caption);
}

Model::Model(QObject* parent) : QAbstractTableModel(parent) {
    m_headers = {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Type"),
                 QStringLiteral("Modified"), QStringLiteral("Attributes")};
}

void Model::setDir(QString& target, bool& valid, const QString& value) {
    // Folder names differ by case on these file systems, so only an exact
    // repeat is ignored.
    if (value == target) return;
    // The drives view is a word and not a path, so it is accepted without the folder check and
    // gets no slash.
    if (value.compare(kDrives, Qt::CaseInsensitive) == 0) {
        target = value;
        return;
    }
    // A value that is not a folder only clears the flag; target keeps the previous path, and
    // updateFileList looks at the flag before listing. Accepted paths are stored with a trailing
    // slash, so that names can simply be appended.
    valid = !value.isEmpty() && isFolder(value);
    if (valid) target = withSlash(value);
}

void Model::setDirectory(const QString& value) {
    setDir(m_dir, m_valid, value);
}

void Model::setDirectory2(const QString& value) {
    // Unlike the first folder, the second may be switched off: an empty path makes updateFileList
    // skip the right pass.
    if (value.isEmpty()) { // no second folder
        m_dir2.clear();
        m_valid2 = false;
        return;
    }
    setDir(m_dir2, m_valid2, value);
}

void Model::setSortColumn(int column) {
    m_sortColumn = column;
    sortItems();
}

void Model::setSortDirection(SortDirection d) {
    m_sortDirection = d;
    sortItems();
}

void Model::columnClicked(int column) {
    if (column == m_sortColumn) {
        setSortDirection(m_sortDirection == SortDirection::Ascending ? SortDirection::Descending
                                                                     : SortDirection::Ascending);
    } else {
        // Assigned directly and not through setSortDirection, which would sort once by the old
        // column before setSortColumn sorts again.
        m_sortDirection = SortDirection::Ascending;
        setSortColumn(column);
    }
}

void Model::updateFileList() {
    // Views drop their indexes on a reset, so all changes to rows and headers stay between the
    // begin and end calls.
    beginResetModel();
    m_items.clear();
    m_leftOnly.clear();
    if (!drivesView()) {
        m_headers = {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Type"),
                     QStringLiteral("Modified"), QStringLiteral("Attributes")};
        if (m_valid) listFolder(m_dir, QLatin1Char('L'));
        if (!m_dir2.isEmpty() && m_valid2) listFolder(m_dir2, QLatin1Char('R'));
    } else {
        m_headers = {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Disk Size"),
                     QStringLiteral("Free Space"), QStringLiteral("Attributes")};
        listDrives();
    }
    // The row numbers kept here are valid only in listing order; the sort below moves the rows.
    m_leftOnly.clear();
    endResetModel();
    emit headerDataChanged(Qt::Horizontal, 0, 4);
    // Prepares the click on column 0: if that column already sorts, the click reverses Descending
    // to Ascending, otherwise it sets Ascending itself. Drives are not sorted here and stay in
    // mount order.
    m_sortDirection = SortDirection::Descending;
    if (!drivesView()) columnClicked(0);
}

void Model::listFolder(const QString& folder, QChar side) {
    std::uint32_t filter = 0;
    if (m_fileType & ftReadOnly) filter |= platform::FILE_ATTRIBUTE_READONLY;
    if (m_fileType & ftHidden) filter |= platform::FILE_ATTRIBUTE_HIDDEN;
    if (m_fileType & ftSystem) filter |= platform::FILE_ATTRIBUTE_SYSTEM;
    if (m_fileType & ftArchive) filter |= platform::FILE_ATTRIBUTE_ARCHIVE;
    if (m_fileType & ftNormal) filter |= platform::FILE_ATTRIBUTE_NORMAL;
    // Folders get a pass of their own with "*.*", so the mask narrows files only. The passes below
    // leave out the directory bit, which makes listPattern skip folders there.
    if (m_showDirs) listPattern(folder, QStringLiteral("*.*"), side, filter | kDirBit);
    // A file that several parts match is listed once for each.
    for (const QString& part : m_mask.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        listPattern(folder, part.trimmed(), side, filter);
}

void Model::listPattern(const QString& folder, const QString& pattern, QChar side, std::uint32_t filter) {
    platform::DirReader reader;
    if (!reader.open(folder)) return;
    platform::DirEntry e;
    constexpr std::uint32_t kGuarded =
        platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN | platform::FILE_ATTRIBUTE_SYSTEM;
    while (reader.next(e)) {
        if (e.info.isSymlink()) continue; // links are neither listed nor followed
        const std::uint32_t a = e.info.attributes;
        // A pass lists either folders or files, never both, depending on the directory bit in the
        // filter.
        if ((a & kDirBit) != (filter & kDirBit)) continue;
        // Every guarded attribute of the entry must be allowed. With only ftHidden set, a hidden
        // file passes, but one that is hidden and read-only is left out because its read-only bit
        // remains. Archive and normal bits do not exclude anything.
        if ((a & kGuarded) & ~filter) continue;
        if (!platform::matchesWildcard(pattern, e.name)) continue;
        // A right entry whose name is waiting from the left pass adds no row; it changes the mark
        // of the left rows. These keep the size, date and path of the left side, and the
        // m_onAddFile filter is not asked again.
        if (side == QLatin1Char('R')) {
            auto it = m_leftOnly.find(e.name);
            if (it != m_leftOnly.end()) {
                for (int row : *it)
                    m_items[row].caption = kBothMark + e.name;
                m_leftOnly.erase(it);
                continue;
            }
        }
        if (e.name == QLatin1String(".")) continue;
        if (m_onAddFile && !m_onAddFile(e.name, a)) continue;

        Item item;
        const bool dir = e.info.isDirectory();
        item.caption = (side == QLatin1Char('L') ? kLeftMark : kRightMark) + e.name;
        item.size = dir ? 0 : e.info.size;
        std::int64_t sec = 0;
        long ns = 0;
        platform::unixFromFileTime(e.info.lastWriteTime, sec, ns);
        std::int64_t local = 0;
        QString when;
        // If the conversion fails, hasTime stays false and the date column is empty; compare then
        // uses its substitute value.
        if (platform::localFromUtcSeconds(sec, local)) {
            item.modifiedLocal = local;
            item.hasTime = true;
            // The wall-clock seconds are shown as they stand, with no second
            // zone conversion on top.
            when =
                QDateTime::fromSecsSinceEpoch(local, Qt::UTC).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        }
        // The first four entries are columns 1 to 4. Entry 4 is the full path with the side letter
        // in front, which Item::fullPath cuts off, and entry 5 is the kind that isDir and
        // selectedTypes compare.
        item.sub = {dir ? QStringLiteral(" ") : QString::number(e.info.size),
                    typeName(e.name, dir),
                    when,
                    attributeLetters(a),
                    side + folder + e.name,
                    dir ? QStringLiteral("dir") : QStringLiteral("file")};
        // The size before the append is the row this item is about to get. A name can have several
        // rows when several mask parts match it, hence a list.
        if (side == QLatin1Char('L')) m_leftOnly[e.name].append(int(m_items.size()));
        m_items.append(std::move(item));
    }
}

void Model::listDrives() {
    const QList<platform::MountEntry> mounts = platform::readMountInfo();
    QStringList seen;
    for (const platform::MountEntry& m : mounts) {
        // One mount point can occur more than once in the mount table; the first one with a size
        // is shown.
        if (seen.contains(m.mountPoint)) continue;
        const std::uint32_t type = platform::driveTypeOfMount(m, QStringLiteral("/sys"));
        std::uint64_t total = 0, free = 0;
        if (!platform::volumeSize(m.mountPoint, total, free))
            total = free = 0;     // a drive that does not answer
        if (total == 0) continue; // proc, sysfs, cgroup and their kind hold no files
        seen << m.mountPoint;
        Item item;
        item.caption = m.mountPoint;
        // Same positions as for files, but with the columns of the drive headers; attributes stay
        // empty and the path has no side letter.
        item.sub = {QString::fromLatin1(kDriveTypeTexts[type < 7 ? type : 0]),
                    groupedNumber(std::int64_t(total)),
                    groupedNumber(std::int64_t(free)),
                    QString(),
                    withSlash(m.mountPoint),
                    QStringLiteral("drv")};
        m_items.append(std::move(item));
    }
}

void Model::goUp() {
    if (drivesView() || m_dir.isEmpty()) return;
    const QString dir = withSlash(m_dir);
    platform::MountEntry mount;
    // The root and mount points lead to the drives view and not to a parent folder. Slashes are
    // added to both sides so that the comparison does not depend on how the mount point is
    // written.
    if (dir == QLatin1String("/") || (platform::mountOf(dir, mount) && withSlash(mount.mountPoint) == dir)) {
        m_dir = kDrives;
        return;
    }
    const QString trimmed = dir.left(dir.size() - 1);
    const qsizetype cut = trimmed.lastIndexOf(QLatin1Char('/'));
    // Cuts after the last remaining slash: "/home/a/" becomes "/home/", and "/home/", whose only
    // slash left is at index 0, becomes "/".
    m_dir = cut <= 0 ? QStringLiteral("/") : trimmed.left(cut + 1);
    m_valid = isFolder(m_dir);
}

int Model::compare(const Item& a, const Item& b) const {
    const int rankA = rankOf(a), rankB = rankOf(b);
    // ".." and folders stay above files whichever way the list runs.
    if (rankA != rankB) return rankA < rankB ? -1 : 1;
    auto textOf = [this](const Item& it) {
        // Column 0 is the caption, column n is entry n - 1 of sub. The side mark is removed so
        // that names sort alike whichever side they are on.
        QString t = m_sortColumn == 0 ? it.caption : it.sub.value(m_sortColumn - 1);
        if (t.isEmpty()) t = QStringLiteral(" ");
        return stripMark(t);
    };
    const bool desc = m_sortDirection == SortDirection::Descending;
    // Stands in for a missing size or date: 0 when ascending, the largest 32-bit integer when
    // descending. Since the result is negated for descending, such an item comes before values
    // between those two in either direction.
    const double notANumber = desc ? double(std::numeric_limits<std::int32_t>::max()) : 0.0;
    double va = 0, vb = 0;
    int r = 0;
    switch (m_sortColumn) {
    case 1: {
        auto number = [&](const Item& it) {
            QString t = textOf(it);
            // Takes out grouping characters before parsing, so "1,234" compares as 1234; the blank
            // size text of a folder does not parse and gets the substitute.
            t.remove(QLatin1Char(',')).remove(QLatin1Char('.')).remove(QLocale::system().groupSeparator());
            bool ok = false;
            const qlonglong n = t.trimmed().toLongLong(&ok);
            return ok ? double(n) : notANumber;
        };
        va = number(a), vb = number(b);
        r = va < vb ? -1 : (va > vb ? 1 : 0);
        break;
    }
    case 3:
        va = a.hasTime ? double(a.modifiedLocal) : notANumber;
        vb = b.hasTime ? double(b.modifiedLocal) : notANumber;
        r = va < vb ? -1 : (va > vb ? 1 : 0);
        break;
    case 0:
    case 2:
    case 4: {
        const int c = textOf(a).compare(textOf(b), Qt::CaseInsensitive);
        r = c < 0 ? -1 : (c > 0 ? 1 : 0);
        break;
    }
    default:
        return 0;
    }
    // Only the column result is reversed; the rank decision above has already returned, which
    // keeps folders on top in both directions.
    return desc ? -r : r;
}

void Model::sortItems() {
    // Column -1 means that no sort column has been chosen yet, and the rows keep their listing
    // order.
    if (m_sortColumn < 0 || m_items.isEmpty()) return;
    emit layoutAboutToBeChanged();
    // Stable, so equal rows keep their former order: sorting by name and then by type leaves the
    // names ordered within each type.
    std::stable_sort(m_items.begin(), m_items.end(),
                     [this](const Item& a, const Item& b) { return compare(a, b) < 0; });
    emit layoutChanged();
}

// Reads the sizes afresh from disk and does not use Item::size. Folders, entries that can no
// longer be read and rows out of range add nothing; a row given twice counts twice.
std::int64_t Model::selectedSize(const QList<int>& rows) const {
    std::int64_t sum = 0;
    for (int row : rows) {
        if (row < 0 || row >= m_items.size()) continue;
        platform::FileInfo fi;
        // Each item is read where it was listed: a left-only item from the
        // left folder, never from whatever folder happens to be current.
        if (platform::statPath(m_items[row].fullPath(), fi) && fi.isRegular()) sum += fi.size;
    }
    return sum;
}

QString Model::selectedFilenames(const QList<int>& rows, QStringList* names) const {
    QStringList paths;
    for (int row : rows) {
        if (row < 0 || row >= m_items.size()) continue;
        // This is the stored path text, so for files and folders the side letter stays in front,
        // as in "L/home/a.txt"; the name is what follows the last slash.
        const QString p = m_items[row].sub.value(4);
        paths << p;
        if (names) *names << p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
    }
    return paths.join(QLatin1Char(';'));
}

// Combines the kinds found as bits: a file and a folder give 0x1 | 0x2 = 3. An empty selection
// gives 0, whereas selectedCount takes it to mean all rows.
TObjectTypes Model::selectedTypes(const QList<int>& rows) const {
    TObjectTypes t = 0;
    for (int row : rows) {
        if (row < 0 || row >= m_items.size()) continue;
        const QString kind = m_items[row].sub.value(5);
        if (kind == QLatin1String("file"))
            t |= otFile;
        else if (kind == QLatin1String("dir"))
            t |= otDirectory;
        else if (kind == QLatin1String("drv"))
            t |= otDisk;
    }
    return t;
}

int Model::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

int Model::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 5;
}

QVariant Model::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_items.size()) return {};
    const Item& it = m_items[index.row()];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return index.column() == 0 ? it.caption : it.sub.value(index.column() - 1);
    if (role == Qt::CheckStateRole && m_checkBoxes && index.column() == 0)
        return it.checked ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::TextAlignmentRole) {
        // The number columns are right-aligned; their positions follow the two header sets in
        // updateFileList, size in column 1 for folders, disk size and free space in columns 2 and
        // 3 for drives.
        const bool right = drivesView() ? (index.column() == 2 || index.column() == 3) : index.column() == 1;
        return QVariant::fromValue(
            Qt::Alignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    return {};
}

bool Model::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the check box in column 0 can be edited, and only while check boxes are on; false tells
    // the view that nothing changed.
    if (role != Qt::CheckStateRole || !m_checkBoxes || !index.isValid() || index.column() != 0 ||
        index.row() >= m_items.size())
        return false;
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

// The row must exist, as it is not checked here; setData checks it beforehand. An unchanged state
// returns early and sends no signal.
void Model::setChecked(int row, bool on) {
    if (m_items[row].checked == on) return;
    m_items[row].checked = on;
    const QModelIndex i = index(row, 0);
    emit dataChanged(i, i, {Qt::CheckStateRole});
}

Qt::ItemFlags Model::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (m_checkBoxes && index.isValid() && index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant Model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return m_headers.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QString Model::typeName(const QString& name, bool isDir) {
    if (isDir) return QStringLiteral("Dateiordner");
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at the start does not begin an extension: ".profile" and a name without a dot are both
    // "Datei", as is a name ending in a dot, while "a.txt" gives "TXT-Datei".
    const QString ext = dot > 0 ? name.mid(dot + 1) : QString();
    QString t = ext.isEmpty() ? QStringLiteral("Datei") : ext.toUpper() + QStringLiteral("-Datei");
    return t.left(80);
}

QString Model::groupedNumber(std::int64_t n) {
    QString digits = QString::number(n);
    // Works from the right, so an inserted comma does not shift the positions still to come:
    // 1234567 becomes 1234,567 and then 1,234,567. Stopping above 0 avoids a leading comma, so 123
    // stays as it is.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits;
}

} // namespace FileExplorer
