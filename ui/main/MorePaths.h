#pragma once
// The intermediate folder: files copied left to right go there first and
// on to the right side once all of them arrived.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class TFSyncMainCommon;
class TKrButton;

class TFMorePaths : public QDialog {
    Q_OBJECT

public:
    explicit TFMorePaths(TFSyncMainCommon* Main, QWidget* Parent = nullptr);

    QLabel* Label2;
    QLabel* Label3;
    // The intermediate folder.
    QLineEdit* edRightPath;
    QCheckBox* cbContinueAfterInterimIncomplete;
    TKrButton* btOK;
    TKrButton* btCancel;
};
