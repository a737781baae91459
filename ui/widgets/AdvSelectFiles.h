#pragma once
// The Select Files dialog: the files of one folder of a profile merged with
// the corresponding folder of the other side, each with a check box. The
// ticked names come back as one selection text: the names joined by "|",
// "*" for all (also for an empty folder) and "-" for none.
//
// Names are matched exactly, unless the side they are on lies on a file
// system that ignores case (decided per side from its mount, never once for
// the process).
#include "ui/widgets/KrForm.h"

#include <QString>
#include <cstdint>
#include <functional>

class TMFileExplorerW;
class TKrButton;

// What the dialog needs of the profile: the ui kit lies below the profile
// layer, so the caller hands in its mask test and its hidden-files setting.
struct TSelectFilesProfile {
    // The profile's file masks for a name without folder; empty accepts all.
    std::function<bool(const QString& Name)> MatchesFileMasks;
    bool ProcessHiddenFiles = false;
};

class TFAdvSelectFiles : public tKrForm {
    Q_OBJECT

public:
    explicit TFAdvSelectFiles(QWidget* Owner = nullptr);

    // Modal. Folder lies on the left side when IsLeftSide, else on the
    // right; its counterpart below the other base is shown beside it. On OK
    // Selection receives the ticked names ("*" all, "-" none); on Cancel it
    // stays as it was.
    void Go(const QString& Folder, const QString& LeftBase, const QString& RightBase, QString& Selection,
            const TSelectFilesProfile& Profile, bool IsLeftSide, bool IncludeHidden);

    TMFileExplorerW* lvFiles = nullptr;
    TKrButton* btAll = nullptr;
    TKrButton* btNone = nullptr;
    TKrButton* btMatching = nullptr;
    TKrButton* btRefresh = nullptr;
    TKrButton* btOK = nullptr;
    TKrButton* btCancel = nullptr;

    // The selection text of the ticked items, and ticking by such a text
    // (items are only ticked, never unticked).
    QString SelectionText() const;
    void ApplySelection(const QString& Text);

    void btAllClick();
    void btNoneClick();
    void btMatchingClick();
    void btRefreshClick();

protected:
    void FormShow() override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    bool lvFilesAddFile(const QString& Name, std::uint32_t Attributes) const;
    void setAllChecked(bool On);

    TSelectFilesProfile FProfile;
    QString FSelection;
    QString FStep;
    // Whether names on each side compare ignoring case.
    bool FLeftIgnoresCase = false;
    bool FRightIgnoresCase = false;
};
