#pragma once
// An edit field that owns its caption label and keeps it beside it.
#include "ui/widgets/AutoLabel.h"

#include <QLineEdit>

class tKrLabeledEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit tKrLabeledEdit(QWidget* Parent = nullptr);
    ~tKrLabeledEdit() override;

    AL_AutoLabel* AutoLabel() const { return FAutoLabel; }

protected:
    // Enabling, showing, moving or sizing the edit carries its label along.
    void changeEvent(QEvent* Event) override;
    void moveEvent(QMoveEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    AL_AutoLabel* FAutoLabel;
    bool FDestroying = false;
};
