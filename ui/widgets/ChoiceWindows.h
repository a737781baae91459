#pragma once
// The two choice windows: a message with up to five choices as radio
// buttons (more as a list), and the overwrite/delete choice with the two
// files and the box that switches the warning off. The dialog objects keep
// the choices, the selection and the box; the windows show and report.
#include "ui/widgets/KrForm.h"

#include <QList>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class TKrButton;
class QRadioButton;
class TFChoice;
class TFInfoChoice;

class tChoiceWindow : public tKrForm {
    Q_OBJECT
public:
    explicit tChoiceWindow(TFChoice& Dialog);

    QLabel* MessageLabel() const { return message_; }
    QGroupBox* RadioGroup() const { return group_; }
    QList<QRadioButton*> RadioButtons() const { return radios_; }
    QListWidget* List() const { return list_; }
    TKrButton* OkButton() const { return ok_; }
    TKrButton* CancelButton() const { return cancel_; }

private:
    TFChoice& dialog_;
    QLabel* message_;
    QGroupBox* group_;
    QButtonGroup* buttons_;
    QList<QRadioButton*> radios_;
    QListWidget* list_;
    TKrButton* ok_;
    TKrButton* cancel_;
};

class tInfoChoiceWindow : public tKrForm {
    Q_OBJECT
public:
    explicit tInfoChoiceWindow(TFInfoChoice& Dialog);

    // Fits a file-name label into the window: a smaller font, then
    // well-known long folder names as "...", then characters cut after the
    // "...". The room is the window's width less the label's left and 9.
    void FitFileNameLabel(QLabel& Label);

    QLabel* MessageLabel() const { return message_; }
    QLabel* SourceHeading() const { return sourceHeading_; }
    QLabel* SourceName() const { return sourceName_; }
    QLabel* DestHeading() const { return destHeading_; }
    QLabel* DestName() const { return destName_; }
    QList<QRadioButton*> RadioButtons() const { return radios_; }
    QCheckBox* SkipFutureBox() const { return skipFuture_; }
    TKrButton* OkButton() const { return ok_; }
    TKrButton* CancelButton() const { return cancel_; }

protected:
    void FormShow() override;

private:
    void showSelection();

    TFInfoChoice& dialog_;
    QLabel* message_;
    QLabel *sourceHeading_, *sourceName_, *sourceSize_, *sourceDate_;
    QLabel *destHeading_, *destName_, *destSize_, *destDate_;
    QGroupBox* group_;
    QButtonGroup* buttons_;
    QList<QRadioButton*> radios_;
    QCheckBox* skipFuture_;
    TKrButton* ok_;
    TKrButton* cancel_;
    bool updating_ = false;
};
