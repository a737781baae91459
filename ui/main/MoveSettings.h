#pragma once
// What moving does when a file already exists at the destination. The
// profile reads the choice only in move mode.
#include <QDialog>

class QLabel;
class TFSyncMainCommon;
class TKrButton;
class TRadioGroup;

class TFMoveSettings : public QDialog {
    Q_OBJECT

public:
    explicit TFMoveSettings(TFSyncMainCommon* Main, QWidget* Parent = nullptr);

    QLabel* Label2;
    // 0 do nothing, 1 overwrite when identical or older, 2 rename the source.
    TRadioGroup* rgConflict;
    TKrButton* btOK;
};
