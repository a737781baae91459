#pragma once
// Destination caching: the destination's file list comes from the local
// database instead of a scan, with optional re-reads of folders that get
// files and a full re-read every so many runs.
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class TFSyncMainCommon;
class TKrButton;

class TFCacheDestination : public QDialog {
    Q_OBJECT

public:
    explicit TFCacheDestination(TFSyncMainCommon* Main, QWidget* Parent = nullptr);

    QCheckBox* cbCacheDestination;
    QCheckBox* cbDoubleCheckCacheHoles;
    QCheckBox* cbRefreshCache;
    QLineEdit* edRefreshCacheEvery;
    QLabel* lbEvery;
    QLabel* lbEvery3;
    // The runs left until the next full re-read.
    QLineEdit* edRefreshCountdown;
    QLabel* lbEvery2;
    QLabel* Label1;
    TKrButton* btOK;
    TKrButton* KrButton1;

    // The enabling rule: the two further boxes follow the cache box, then
    // the refresh rule.
    void cbCacheDestinationClick();
    // The refresh edits and their labels follow the refresh box.
    void cbRefreshCacheClick();
    // Cancel by button, Escape or the window's close box: the boxes and
    // numbers go back to what the dialog showed when it opened.
    void reject() override;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void SetGermanTexts();

    bool FShownCache = false, FShownDoubleCheck = false, FShownRefresh = false;
    QString FShownEvery, FShownCountdown;
};
