#pragma once
// The entries of one folder, of two folders merged by name with a mark telling
// on which side each exists, or the mounted drives. The window that shows them
// (ui/widgets/FileExplorerW.h) only draws this model and forwards clicks
// and keys, so that listing, merging and ordering run without widgets.
#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace FileExplorer {

enum FileAttr : std::uint32_t {
    ftReadOnly = 0x01,
    ftHidden = 0x02,
    ftSystem = 0x04,
    ftArchive = 0x08,
    ftNormal = 0x10,
};
using TFileType = std::uint32_t; // set of FileAttr

enum ObjectType : std::uint32_t { otFile = 0x1, otDirectory = 0x2, otDisk = 0x4 };
using TObjectTypes = std::uint32_t;

enum class SortDirection { Ascending, Descending };

inline const QString kLeftMark = QStringLiteral("[L  ] ");
inline const QString kRightMark = QStringLiteral("[ R] ");
inline const QString kBothMark = QStringLiteral("[LR] ");
inline const QString kDrives = QStringLiteral("Drives");

struct Item {
    QString caption; // side mark + name, or the drive's name
    QStringList sub; // six sub items, as the columns and callers read them
    std::int64_t size = 0;
    std::int64_t modifiedLocal = 0; // local wall-clock seconds since 1970
    bool hasTime = false;
    bool checked = false; // its check box, when the list shows them
    QString name() const; // caption without its side mark
    QString fullPath() const { return sub.value(4).mid(1); }
    bool isDir() const { return sub.value(5) == QLatin1String("dir"); }
};

// Asked for every entry with its name and attribute word; false leaves it out.
using OnAddFile = std::function<bool(const QString& name, std::uint32_t attributes)>;

class Model : public QAbstractTableModel {
public:
    explicit Model(QObject* parent = nullptr);

    QString directory() const { return m_dir; }
    QString directory2() const { return m_dir2; }
    void setDirectory(const QString& value);
    void setDirectory2(const QString& value);
    bool directoryValid() const { return m_valid; }
    bool directory2Valid() const { return m_valid2; }

    TFileType fileType() const { return m_fileType; }
    void setFileType(TFileType t) { m_fileType = t; }
    QString mask() const { return m_mask; }
    void setMask(const QString& m) { m_mask = m; }
    bool showDirectories() const { return m_showDirs; }
    void setShowDirectories(bool on) { m_showDirs = on; }
    void setOnAddFile(OnAddFile f) { m_onAddFile = std::move(f); }
    // Check boxes in the first column; a rebuild of the list clears them.
    bool checkBoxes() const { return m_checkBoxes; }
    void setCheckBoxes(bool on) { m_checkBoxes = on; }
    bool isChecked(int row) const { return m_items.at(row).checked; }
    void setChecked(int row, bool on);
    bool drivesView() const { return m_dir.compare(kDrives, Qt::CaseInsensitive) == 0; }

    int sortColumn() const { return m_sortColumn; }
    void setSortColumn(int column);
    SortDirection sortDirection() const { return m_sortDirection; }
    void setSortDirection(SortDirection d);
    // A click on a column header: the sorting column reverses, another one
    // becomes the sorting column, ascending.
    void columnClicked(int column);

    // Rebuilds the items from the folders (or the drives) and ends sorted by
    // name, ascending.
    void updateFileList();
    // One level up: the parent folder, or the drives from a mount point; the
    // items stay until the next updateFileList.
    void goUp();

    const QList<Item>& items() const { return m_items; }
    const Item& item(int row) const { return m_items.at(row); }

    int selectedCount(const QList<int>& rows) const {
        return rows.isEmpty() ? int(m_items.size()) : int(rows.size());
    }
    // Sum of the sizes of the selected files, each read from its own full path.
    std::int64_t selectedSize(const QList<int>& rows) const;
    QString selectedFilenames(const QList<int>& rows, QStringList* names = nullptr) const;
    TObjectTypes selectedTypes(const QList<int>& rows) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static QString typeName(const QString& name, bool isDir);
    static QString groupedNumber(std::int64_t n);

private:
    void setDir(QString& target, bool& valid, const QString& value);
    void listFolder(const QString& folder, QChar side);
    void listPattern(const QString& folder, const QString& pattern, QChar side, std::uint32_t filter);
    void listDrives();
    void addItem(Item item);
    void sortItems();
    int compare(const Item& a, const Item& b) const;

    QString m_dir;
    QString m_dir2;
    bool m_valid = false;
    bool m_valid2 = false;
    TFileType m_fileType = 0;
    QString m_mask = QStringLiteral("*.*");
    bool m_showDirs = false;
    bool m_checkBoxes = false;
    OnAddFile m_onAddFile;
    int m_sortColumn = -1;
    SortDirection m_sortDirection = SortDirection::Ascending;
    QStringList m_headers;
    QList<Item> m_items;
    // Rows of the left-only items by name, so the right pass finds its
    // counterpart without searching every caption.
    QHash<QString, QList<int>> m_leftOnly;
};

} // namespace FileExplorer
