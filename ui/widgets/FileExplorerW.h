#pragma once
// The file list: one folder, two folders merged by name with side marks, or
// the mounted drives, in five columns. It fills itself only on
// UpdateFileList; a header click sorts, Backspace or Ctrl+Up goes one level
// up. Listing and ordering are the model's (kit/FileExplorerModel.h).
#include "kit/FileExplorerModel.h"

#include <QTreeView>

class TMFileExplorerW : public QTreeView {
    Q_OBJECT

public:
    explicit TMFileExplorerW(QWidget* Parent = nullptr);

    FileExplorer::Model& Model() { return FModel; }
    const FileExplorer::Model& Model() const { return FModel; }

    QString Directory() const { return FModel.directory(); }
    void SetDirectory(const QString& Value) { FModel.setDirectory(Value); }
    QString Directory2() const { return FModel.directory2(); }
    void SetDirectory2(const QString& Value) { FModel.setDirectory2(Value); }
    void SetFileType(FileExplorer::TFileType Value) { FModel.setFileType(Value); }
    void SetMask(const QString& Value) { FModel.setMask(Value); }
    void SetShowDirectories(bool On) { FModel.setShowDirectories(On); }
    void SetOnAddFile(FileExplorer::OnAddFile F) { FModel.setOnAddFile(std::move(F)); }
    int SortColumn() const { return FModel.sortColumn(); }
    void SetSortColumn(int Column) { FModel.setSortColumn(Column); }
    FileExplorer::SortDirection SortDirection() const { return FModel.sortDirection(); }
    void SetSortDirection(FileExplorer::SortDirection D) { FModel.setSortDirection(D); }
    // Kept for the owner; they change nothing here.
    bool ContextMenu = false;
    bool ContextAction = false;

    void UpdateFileList();

    // Rows of the selected items, in list order.
    QList<int> SelectedRows() const;
    int SelectedCount() const { return FModel.selectedCount(SelectedRows()); }
    std::int64_t SelectedSize() const { return FModel.selectedSize(SelectedRows()); }
    QString SelectedFilenames();
    FileExplorer::TObjectTypes SelectedTypes();
    const QStringList& SelectedNames() const { return FSelectedNames; }
    // Path sub item of the item last clicked.
    const QString& CurrentFile() const { return FCurrentFile; }

signals:
    // A right button press, delivered without moving the selection.
    void RightMouseDown(const QPoint& Pos);

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;

private:
    FileExplorer::Model FModel;
    QStringList FSelectedNames;
    QString FCurrentFile;
};
