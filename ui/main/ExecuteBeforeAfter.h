#pragma once
// The command lines a profile runs before and after its run.
#include "ui/widgets/KrForm.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TFSyncMainCommon;

class TFExecuteBeforeAfter : public tKrForm {
    Q_OBJECT

public:
    explicit TFExecuteBeforeAfter(TFSyncMainCommon* Main, QWidget* Parent = nullptr);

    QLabel* Label1;
    QLineEdit* edBeforeScript;
    QLineEdit* edAfterScript;
    // The prefixes of the command lines that a run honours.
    QLabel* Label2;
    QPushButton* btOK;
    QPushButton* btCancel;
};
