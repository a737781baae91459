#pragma once
// Which owners, groups, access rights and network shares a run copies to
// the other side. The boxes count only while the main window's security
// box is checked.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class TFSyncMainCommon;
class TKrButton;

class TFSecurityAndShares : public QDialog {
    Q_OBJECT

public:
    explicit TFSecurityAndShares(TFSyncMainCommon* Main, QWidget* Parent = nullptr);

    QLabel* Label2;
    QCheckBox* cbCopyOwner;
    QCheckBox* cbCompareOwner;
    QCheckBox* cbCopyGroup;
    QCheckBox* cbCompareGroup;
    QCheckBox* cbCopyPermissions;
    QCheckBox* cbComparePermissions;
    QCheckBox* cbProcessBaseFolder;
    QCheckBox* cbTranslateSIDs;
    QLabel* Label28;
    QLineEdit* edTargetDomain;
    QCheckBox* cbFullProcessing;
    QLabel* Label3;
    QLabel* Label4;
    // The most DENY entries that may be added (0 to 7); edDENY is the same
    // control.
    QSpinBox* udDENY;
    QSpinBox* edDENY;

    QLabel* Label1;
    QCheckBox* cbShares;
    QCheckBox* cbShareSelectedFoldersOnly;
    QCheckBox* cbShareUpdatePaths;
    QCheckBox* cbShareUpdatePermissions;
    QCheckBox* cbShareTranslatePaths;
    TKrButton* btOK;

    // The rules of the enabled states; each box's click reruns its own.
    void cbCopyOwnerClick();
    void cbSharesClick();
    void cbFullProcessingClick();
    void cbTranslateSIDsClick();

protected:
    void showEvent(QShowEvent* Event) override;
};
