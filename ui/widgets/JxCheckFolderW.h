#pragma once
// A check-box folder tree: the marks of kit/CheckFolder.h drawn as state
// pictures before each folder's name. A click on the picture marks or
// unmarks the folder, a click on the name toggles its own files; Space acts
// like a click on the picture, Right arrow lists the folder's children, F5
// lists the tree anew keeping its marks.
#include "kit/CheckFolder.h"

#include <QHash>
#include <QIcon>
#include <QTreeWidget>

class TJxCheckFolderW : public QTreeWidget, public TJxCheckFolderBase {
    Q_OBJECT
public:
    explicit TJxCheckFolderW(QWidget* Parent = nullptr);
    ~TJxCheckFolderW() override;

    // The node under the mouse, or the selected node after a selection
    // change or a key press.
    TjxcTreeNodeW* HotNode = nullptr;
    QString SelectedPath;

    QTreeWidgetItem* ItemOf(const TjxcTreeNodeW* Node) const { return items_.value(Node); }
    TjxcTreeNodeW* NodeOf(const QTreeWidgetItem* Item) const { return nodes_.value(Item); }
    // The picture of a mark (one per state; -1 and unknown states: none).
    static QIcon StateIcon(int State);

protected:
    void TreeChanged() override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void sync();
    QHash<const TjxcTreeNodeW*, QTreeWidgetItem*> items_;
    QHash<const QTreeWidgetItem*, TjxcTreeNodeW*> nodes_;
    const TjxcTreeNodeW* shownRoot_ = nullptr;
    bool syncing_ = false;
};
