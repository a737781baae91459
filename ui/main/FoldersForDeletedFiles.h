#pragma once
// The folders into which a run moves the files it deletes, one per side,
// opened by the main window's "cbMoveDeletedInto" box.
#include "ui/widgets/KrForm.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TFSyncMainCommon;

class TFFoldersForDeletedFiles : public tKrForm {
    Q_OBJECT

public:
    explicit TFFoldersForDeletedFiles(TFSyncMainCommon* Main, QWidget* Parent = nullptr);

    QLabel* Label1;
    QLineEdit* edDeletedFilesFolderL;
    QLineEdit* edDeletedFilesFolderR;
    QPushButton* btDeletedFilesFolderL;
    QPushButton* btDeletedFilesFolderR;
    QLabel* Label2;
    QPushButton* btOK;
    QPushButton* KrButton1;

    void btDeletedFilesFolderLClick();
    void btDeletedFilesFolderRClick();

    // OK refused by a folder that cannot be created keeps the dialog open.
    void accept() override;

private:
    TFSyncMainCommon* main_;
};
