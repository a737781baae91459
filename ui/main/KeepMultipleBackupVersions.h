#pragma once
// Older versions of replaced files: how many are kept, and whether they go
// into a versions folder (one in each folder, or one tree).
#include "ui/widgets/KrForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class TFSyncMainCommon;
class TKrButton;

class TFKeepMultipleBackupVersions : public tKrForm {
    Q_OBJECT

public:
    explicit TFKeepMultipleBackupVersions(TFSyncMainCommon* Main, QWidget* Parent = nullptr);

    QLabel* Label2;
    QCheckBox* cbMultipleVersions;
    QLineEdit* edMaxVersions;
    QCheckBox* cbUseVersionsFolder;
    QLineEdit* edVersionsFolder;
    QCheckBox* cbOlderSubfolder;
    QCheckBox* cbOlderTree;
    TKrButton* btOK;

    // The count turns from "0" to "2", the count and the folder box follow
    // the versions box, then the folder rule.
    void cbMultipleVersionsClick();
    // The folder edit and the two placement boxes follow the folder box; an
    // empty folder name becomes "Older".
    void cbUseVersionsFolderClick();
    // The two placement boxes exclude each other.
    void cbOlderSubfolderClick();
    void cbOlderTreeClick();
    // Takes the characters that would make the name more than one folder
    // (":", "\" and "/") out of the folder name, with a warning.
    void edVersionsFolderExit();

protected:
    void FormShow() override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // The enabled states alone, as the boxes change however they change.
    void UpdateEnabled();
};
