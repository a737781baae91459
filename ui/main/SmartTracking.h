#pragma once
// The SmartTracking settings of a profile: moved files, deleted files and
// where they go, conflicts, where the database may be kept and the
// detection of unchanged files. Made once with the main window; between
// uses its controls hold the settings of the profile on show.
#include "ui/widgets/KrForm.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TFSyncMainCommon;
class TProfilePagesAccess;
class TRadioGroup;

class TFSmartTracking : public tKrForm {
    Q_OBJECT

public:
    explicit TFSmartTracking(TFSyncMainCommon* Main, QWidget* Parent = nullptr);

    QLabel* Label2;
    QTabWidget* PageControl1;

    QWidget* ElTabSheet1;
    TRadioGroup* rbNewMovedFiles;

    QWidget* ElTabSheet2;
    TRadioGroup* rbDeletions;
    QLabel* Label1;
    QLineEdit* edDeletedFilesFolderL;
    QLineEdit* edDeletedFilesFolderR;
    QPushButton* btDeletedFilesFolderL;
    QPushButton* btDeletedFilesFolderR;
    QLabel* Label5;

    QWidget* ElTabSheet3;
    TRadioGroup* rgDateConflicts;
    QGroupBox* cbBothNewConflict;
    QCheckBox* cbBothNewConflictCheckArchiveFlagAndTimestamp;
    QLineEdit* edMaxBothNewPercentage;
    QLabel* ElLabel1;
    QLabel* ElLabel2;
    QLabel* ElLabel3;

    QWidget* ElTabSheet4;
    QGroupBox* ElGroupBox1;
    QCheckBox* cbDBProgramFolder;
    QCheckBox* cbDBLeft;
    QCheckBox* cbDBRight;
    QGroupBox* gbUnchangedFiles;
    QLabel* lbUnchangedFiles;
    QCheckBox* cbDetectUnchangedLeft;
    QCheckBox* cbDetectUnchangedRight;

    QPushButton* btOK;
    QPushButton* KrButton1;

    // The handlers, also for the boxes a user cannot click.
    void btDeletedFilesFolderLClick();
    void btDeletedFilesFolderRClick();
    void cbDBProgramFolderClick();
    void cbDBLeftClick();
    void cbBothNewConflictClick();

    // OK refused by a check keeps the dialog open.
    void accept() override;

protected:
    void FormShow() override;

private:
    TProfilePagesAccess* pages() const;
    void browse(bool Left);
    bool noLocation() const;
    // The page "Gelöschte Dateien" with Edit focused.
    void showDeletedFilesPage(QLineEdit* Edit);

    TFSyncMainCommon* main_;
};
