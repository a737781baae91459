#pragma once
// How a profile packs the files it copies from left to right into ZIP
// archives: naming, size limits and the archive-attribute filters. The main
// window puts its own package and archive boxes in before showing it and
// takes them back on OK.
#include "ui/widgets/KrForm.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TFSyncMainCommon;

class TFZIPPackageConfig : public tKrForm {
    Q_OBJECT

public:
    explicit TFZIPPackageConfig(TFSyncMainCommon* Main, QWidget* Parent = nullptr);

    QLabel* Label3;
    QLabel* Label1;
    QGroupBox* cbUseZIPPackages;
    QLabel* Label33;
    QCheckBox* cbUseRemoteService;
    QCheckBox* cbUseProfileName;
    QCheckBox* cbTimestampZIPs;
    QCheckBox* cbReplaceZIPPackages;
    QLabel* lbWarnFTPZIPReplacement;
    // One spin box: the edit and its up-down are the same control.
    QSpinBox* edFilesPerPackage;
    QSpinBox* UpDown2;
    QLabel* Label5;
    QLineEdit* edMaxPackageSize;
    QLabel* Label6;
    QLabel* Label30;
    QLineEdit* edMaxSizeForPackage;
    QLabel* Label31;
    QLabel* Label32;
    QGroupBox* gbFilters;
    QCheckBox* cbNeedArchiveFlags;
    QCheckBox* cbClearArchiveFlags;
    QPushButton* ElPopupButton1;
    QPushButton* btCancel;
    // Never shown.
    QPushButton* btOK;

    void cbUseZIPPackagesClick();
    // The dependency rule between the naming boxes and the size controls.
    void cbTimestampZIPsClick();
    void cbUseRemoteServiceClick();

protected:
    void FormShow() override;
};
