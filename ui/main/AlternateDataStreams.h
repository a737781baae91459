#pragma once
// How files with extended attributes and resource forks are treated: the
// originals stay on the left, the right side gets split files. Cancel puts
// back the state the dialog opened with.
#include <QDialog>

class QCheckBox;
class QLabel;
class TFSyncMainCommon;
class TKrButton;

class TFAlternateDataStreams : public QDialog {
    Q_OBJECT

public:
    explicit TFAlternateDataStreams(TFSyncMainCommon* Main, QWidget* Parent = nullptr);

    QLabel* Label2;
    QCheckBox* cbSplitResourceForks;
    TKrButton* btOK;
    TKrButton* btCancel;

    void btCancelClick();
    void reject() override;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    bool FShownSplitResourceForks = false;
};
