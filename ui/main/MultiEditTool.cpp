#include "ui/main/MultiEditTool.h"

#include "ui/main/DialogControls.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace DialogControls;

namespace {

// A box that starts grey: grey leaves the setting alone.
QCheckBox* greyBox(QWidget* Parent, const char* Name, const QString& Caption) {
    QCheckBox* box = CheckBox(Parent, Name, Caption);
    box->setTristate(true);
    box->setCheckState(Qt::PartiallyChecked);
    return box;
}

QRadioButton* radio(QWidget* Parent, const char* Name, const QString& Caption) {
    return Named(new QRadioButton(Caption, Parent), Name, Caption);
}

void setCaption(QAbstractButton* Control, const QString& Caption) {
    Control->setText(Caption);
    Control->setAccessibleName(SpokenCaption(Caption));
}

} // namespace

TFMultiEditTool::TFMultiEditTool(QWidget* Parent) : tKrForm(QStringLiteral("FMultiEditTool"), Parent) {
    RestorePlacement = false;
    SavePlacementOnHide = false;
    SetDialogBorder(true);
    SetDialogFont(*this);
    setWindowTitle(QStringLiteral("Multi Edit Tool"));

    Label1 = Label(this, "Label1", QString());
    ElPageControl1 = Named(new QTabWidget(this), "ElPageControl1", QStringLiteral("Änderungen"));
    ElTabSheet1 = new QWidget(ElPageControl1);
    ElTabSheet2 = new QWidget(ElPageControl1);
    ElTabSheet3 = new QWidget(ElPageControl1);
    ElTabSheet1->setObjectName(QStringLiteral("ElTabSheet1"));
    ElTabSheet2->setObjectName(QStringLiteral("ElTabSheet2"));
    ElTabSheet3->setObjectName(QStringLiteral("ElTabSheet3"));
    ElPageControl1->addTab(ElTabSheet1, QString());
    ElPageControl1->addTab(ElTabSheet2, QString());
    ElPageControl1->addTab(ElTabSheet3, QString());

    cbDetectMoved = greyBox(ElTabSheet1, "cbDetectMoved", QString());
    cbAdjustOnLeft = radio(ElTabSheet1, "cbAdjustOnLeft", QString());
    cbAdjustOnRight = radio(ElTabSheet1, "cbAdjustOnRight", QString());
    rbAdjustAuto = radio(ElTabSheet1, "rbAdjustAuto", QString());
    auto* modes = new QVBoxLayout(ElTabSheet1);
    modes->addWidget(cbDetectMoved);
    auto* sides = new QHBoxLayout;
    sides->addSpacing(20);
    for (QRadioButton* r : {cbAdjustOnLeft, cbAdjustOnRight, rbAdjustAuto})
        sides->addWidget(r);
    sides->addStretch(1);
    modes->addLayout(sides);
    modes->addStretch(1);

    cbAttendedUseSafetyWarnings = greyBox(ElTabSheet2, "cbAttendedUseSafetyWarnings", QString());
    auto* attended = new QVBoxLayout(ElTabSheet2);
    attended->addWidget(cbAttendedUseSafetyWarnings);
    attended->addStretch(1);

    cbUnattendedSpecialWarnings = greyBox(ElTabSheet3, "cbUnattendedSpecialWarnings", QString());
    auto* unattended = new QVBoxLayout(ElTabSheet3);
    unattended->addWidget(cbUnattendedSpecialWarnings);
    unattended->addStretch(1);

    btOK = Button<QPushButton>(this, "btOK", QStringLiteral("OK"));
    btOK->setDefault(true);
    btCancel = Button<QPushButton>(this, "btCancel", QStringLiteral("Abbrechen"));
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ElPageControl1, 1);
    layout->addLayout(ButtonRow(btOK, btCancel));
    // The captions are those of FormShow from the start, so that the form
    // can be looked at (and named) before it is shown.
    FormShow();
    ElPageControl1->setMinimumSize(380, 110);
    DoCreate();
}

void TFMultiEditTool::FormShow() {
    Label1->setText(
        QStringLiteral("Folgende Änderungen in allen mit Häkchen versehenen Profilen durchführen:"));
    Label1->setAccessibleName(Label1->text());
    ElPageControl1->setTabText(0, QStringLiteral("Modi"));
    ElPageControl1->setTabText(1, QStringLiteral("Beaufsichtigt"));
    ElPageControl1->setTabText(2, QStringLiteral("Unbeaufsichtigt"));
    ElTabSheet1->setAccessibleName(QStringLiteral("Modi"));
    ElTabSheet2->setAccessibleName(QStringLiteral("Beaufsichtigt"));
    ElTabSheet3->setAccessibleName(QStringLiteral("Unbeaufsichtigt"));
    setCaption(cbDetectMoved, QStringLiteral("Verschobene Dateien erkennen - anpassen:"));
    setCaption(cbAdjustOnLeft, QStringLiteral("links"));
    setCaption(cbAdjustOnRight, QStringLiteral("rechts"));
    setCaption(rbAdjustAuto, QStringLiteral("automatisch"));
    setCaption(cbUnattendedSpecialWarnings, QStringLiteral("Spezielle Sicherheitsabfragen aktivieren"));
    setCaption(cbAttendedUseSafetyWarnings, QStringLiteral("Spezielle Sicherheitsabfragen aktivieren"));
    setCaption(btCancel, QStringLiteral("Abbrechen"));
    ElPageControl1->setCurrentWidget(ElTabSheet1);
}
