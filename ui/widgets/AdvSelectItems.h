#pragma once
// The Select Items dialog: one check-box folder tree per base folder, marks
// read from a profile's base-folder selection text and written back to it.
//
// A side whose tree cannot be shown (remote URL, missing or unmounted root)
// keeps the half it had in the stored text exactly, and "*" (everything) is
// only answered when both trees were shown: an unshown side must never widen
// or erase what the user chose for it earlier.
#include "ui/widgets/JxCheckFolderW.h"
#include "ui/widgets/KrForm.h"

#include <QString>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QTabWidget;
class TKrButton;
class TFAdvSelectFiles;

class TFAdvSelectItems : public tKrForm {
    Q_OBJECT

public:
    // What the dialog reads of the profile being edited: the effective base
    // paths (macros not yet expanded) and two options.
    struct TProfileSettings {
        QString LeftPath;
        QString RightPath;
        bool IncludeSubfolders = true;
        bool ProcessHiddenFiles = false;
        // The profile's file masks for a name without folder; unset accepts all.
        std::function<bool(const QString& Name)> MatchesFileMasks;
    };
    // The Select Files dialog for one folder; false when it is not there.
    using TSelectFilesFunc =
        std::function<bool(const QString& Folder, const QString& LeftBase, const QString& RightBase,
                           QString& FileSelection, bool LeftSide, bool ProcessHidden)>;

    explicit TFAdvSelectItems(QWidget* Owner = nullptr);
    ~TFAdvSelectItems() override;

    TProfileSettings Profile;
    QString SelectionText;
    int PathMargin = 16;
    // Expands the path macros of a base path for the current time (the
    // profile layer's expansion; identity when unset).
    std::function<QString(const QString&)> ExpandPath;
    // Stands in for the Select Files dialog (tests); unset: the dialog.
    TSelectFilesFunc SelectFiles;

    QString GetSelectionText() const;
    void RefreshFolders();
    // Shows, confirms at once and answers the new text (the silent conversion).
    static QString ConvertSilently(const TProfileSettings& Settings, const QString& Text,
                                   const std::function<QString(const QString&)>& Expand = {});

    TJxCheckFolderW* LeftTree = nullptr;
    TJxCheckFolderW* RightTree = nullptr;
    bool LeftShown() const { return leftShown_; }
    bool RightShown() const { return rightShown_; }

    // Buttons and menu actions, reachable by tests as the user reaches them.
    TKrButton *btAll, *btNone, *btResetFiles, *btMatchingFolders, *btRefresh, *btOK, *btCancel;
    QCheckBox* cbSubfolders;
    QLabel *lbNoLeftTree, *lbNoRightTree;
    QLineEdit *edLeftPath, *edRightPath;
    QMenu *pmLeftTreeViewMenu, *pmRightTreeViewMenu;
    // The menu's actions in menu order: which folder, all files, selected
    // files, no files, all subfolders, selected subfolders, no subfolders,
    // normal folder, obsolete-files folder.
    enum TMenuItem {
        miWhichFolder,
        miAllFiles,
        miSelectFiles,
        miNoFiles,
        miAllSubfolders,
        miSelectedSubfolders,
        miNoSubfolders,
        miNormalFolder,
        miObsoleteFilesFolder,
        miCount
    };
    QAction* MenuAction(bool Left, TMenuItem Item) const;

    void btAllClick();
    void btNoneClick();
    void btResetFilesClick();
    void btMatchingFoldersClick();
    void btRefreshClick();
    void cbSubfoldersClick();
    // Prepares a tree's menu for its selected node (the popup handler).
    void TreeViewMenuPopup(bool Left);

protected:
    void FormShow() override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void fillSide(bool Left);
    void applyLegacySelection(const QString& Text);
    void menuItemClick(bool Left, TMenuItem Item);
    void selectFilesClick(TJxCheckFolderW* Tree, bool Left);
    void layoutControls();
    TJxCheckFolderW* treeOf(bool Left) const { return Left ? LeftTree : RightTree; }
    QString basePath(bool Left) const;

    QTabWidget* PageControl1;
    QWidget* tsLeftRightView;
    QLabel *lbEitherSide, *lbLeftPath, *lbRightPath, *lbLegend;
    QWidget* legend_;
    QAction* leftItems_[miCount] = {};
    QAction* rightItems_[miCount] = {};
    bool leftShown_ = false;
    bool rightShown_ = false;
    // The stored halves, kept for a side whose tree is not shown.
    QString storedLeft_, storedRight_;
    int w0_ = 0, h0_ = 0;
    std::unique_ptr<TFAdvSelectFiles> selectFilesForm_;
};
