#pragma once
// The Multi Edit Tool: a few settings applied to every profile checked in
// the overview. Every check box may be grey, which leaves the setting of
// each profile as it is; the side buttons change something only when one
// of them is selected. The main window makes the form once and keeps it, so
// that it shows the choices of its last use.
#include "ui/widgets/KrForm.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;

class TFMultiEditTool : public tKrForm {
    Q_OBJECT

public:
    explicit TFMultiEditTool(QWidget* Parent = nullptr);

    QLabel* Label1;
    QTabWidget* ElPageControl1;
    QWidget *ElTabSheet1, *ElTabSheet2, *ElTabSheet3;
    // Moved files.
    QCheckBox* cbDetectMoved;
    QRadioButton *cbAdjustOnLeft, *cbAdjustOnRight, *rbAdjustAuto;
    // Attended runs: the three special deletion warnings together.
    QCheckBox* cbAttendedUseSafetyWarnings;
    // Unattended runs.
    QCheckBox* cbUnattendedSpecialWarnings;
    QPushButton *btOK, *btCancel;

protected:
    void FormShow() override;
};
