#pragma once
// The two network connections a profile opens before its run, for an
// account that cannot reach a network share by itself.
#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TFSyncMainCommon;
struct TNetworkConnection;

class TFTmxNetworkConnections : public QDialog {
    Q_OBJECT

public:
    explicit TFTmxNetworkConnections(TFSyncMainCommon* Main, QWidget* Parent = nullptr);

    QLabel* Label2;
    QGroupBox* cbConnection1;
    QLabel* Label4;
    QLineEdit* edNetworkPath1;
    QLineEdit* edUserName1;
    QLineEdit* edPassword1;
    QCheckBox* cbReconnect1;
    QCheckBox* cbDisconnect1;
    QGroupBox* cbConnection2;
    QLabel* Label6;
    QLineEdit* edNetworkPath2;
    QLineEdit* edUserName2;
    QLineEdit* edPassword2;
    QCheckBox* cbReconnect2;
    QCheckBox* cbDisconnect2;
    QPushButton* btOK;
    QPushButton* btCancel;

    // A connection is active only when its box is checked and path, user
    // name and password are all given (trimmed).
    void GetConnections(TNetworkConnection& Left, TNetworkConnection& Right) const;
    void SetConnections(const TNetworkConnection& Left, const TNetworkConnection& Right);

    void cbConnection1Click();
    void cbConnection2Click();

private:
    void connectionClick(bool Left);

    TFSyncMainCommon* main_;
};
