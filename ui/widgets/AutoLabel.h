#pragma once
// The caption label an edit owns and keeps beside it (to its left or above
// it), optionally styled and aligned after another label, its model.
#include "ui/widgets/CustomLabel.h"

#include <QFlags>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class AL_AutoLabel;

class AL_Label : public CL_CustomLabel {
    Q_OBJECT

public:
    explicit AL_Label(QWidget* Parent = nullptr);
    ~AL_Label() override;

    // The auto label that owns this label, or none.
    AL_AutoLabel* AutoLabel = nullptr;
    // The auto labels that copy this label's style and column.
    const QList<AL_AutoLabel*>& Dependents() const { return FDependents; }
    void AddDependent(AL_AutoLabel* Dependent);
    void RemoveDependent(AL_AutoLabel* Dependent);

    // Places every dependent again.
    void LabelChanged() override;

private:
    QList<AL_AutoLabel*> FDependents;
    bool FDestroying = false;
};

enum class AL_AutoLabelKind { albNone, albLeft, albTop };

enum class AL_AutoLabelOption {
    albAlignToModel = 0x01,
    albLowerCase = 0x02,
    albOnlyFirstCharUpper = 0x04,
    // Kept for stored settings; it changes nothing.
    albBoldIfRequired = 0x08,
    albDotLeader = 0x10,
    albSuffixBeforeDots = 0x20,
};
using AL_AutoLabelOptionsSet = QFlags<AL_AutoLabelOption>;
Q_DECLARE_OPERATORS_FOR_FLAGS(AL_AutoLabelOptionsSet)

class AL_AutoLabel : public QObject {
    Q_OBJECT

public:
    // Edit is the control the label belongs to (and the QObject parent).
    explicit AL_AutoLabel(QWidget* Edit);
    ~AL_AutoLabel() override;

    AL_AutoLabelKind Kind() const { return FKind; }
    void SetKind(AL_AutoLabelKind Kind);
    const QString& Suffix() const { return FSuffix; }
    void SetSuffix(const QString& Suffix);
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& Caption);
    // Offset of the label from the edit in 96-dpi pixels; 0 = automatic.
    int RelativePosition() const { return FRelativePosition; }
    void SetRelativePosition(int Position);
    int Margin() const { return FMargin; }
    void SetMargin(int Margin);
    // A label, custom label or labelled edit whose label this one copies.
    QWidget* Model() const { return FModel; }
    void SetModel(QWidget* Model);
    AL_AutoLabelOptionsSet Options() const { return FOptions; }
    void SetOptions(AL_AutoLabelOptionsSet Options);

    // The label, or none while it is not needed.
    AL_Label* Label() const { return FLabel; }
    // Creates the label when needed.
    AL_Label* EnsureLabel();
    QWidget* Edit() const { return FEdit; }

    // Places and styles the label after the edit and the model.
    void UpdateLabel();

private:
    // The label that Model stands for, or none.
    QLabel* modelLabel() const;
    void forgetModel();

    QWidget* FEdit;
    QPointer<AL_Label> FLabel;
    AL_AutoLabelKind FKind = AL_AutoLabelKind::albNone;
    QString FSuffix;
    QString FCaption;
    int FRelativePosition = 0;
    int FMargin = 3;
    QPointer<QWidget> FModel;
    // The model's label this one registered with as a dependent.
    QPointer<AL_Label> FModelRegistered;
    QMetaObject::Connection FModelGone;
    AL_AutoLabelOptionsSet FOptions;
    bool FUpdating = false;
};
