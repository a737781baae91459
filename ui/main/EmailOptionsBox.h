#pragma once
// The e-mail group of the Options page: whether and when run reports go out
// by e-mail. Each click stores the program setting "EmailOptions" at once.
#include <QWidget>

#include <cstdint>
#include <functional>

class QCheckBox;
class QGroupBox;
class QPushButton;
class TFSyncMainCommon;

class TEmailOptionsBox : public QWidget {
    Q_OBJECT

public:
    // Updating is the window's flag: while it is set, the boxes' clicks
    // store nothing.
    TEmailOptionsBox(TFSyncMainCommon& Main, const bool& Updating, QWidget* Parent = nullptr);

    QGroupBox* cbEmail;
    QCheckBox* cbScheduledEmail;
    QCheckBox* cbManualEmail;
    QCheckBox* cbEmailLogfile;
    QCheckBox* cbEmailEmpty;
    QCheckBox* cbEmailOnlyWhenError;
    QCheckBox* cbEmailWhenFileReplaced;
    QCheckBox* cbEmailConflict;
    QPushButton* btEmailSettings;

    // Replaces the e-mail settings dialog that btEmailSettings opens
    // (tests).
    std::function<void()> ShowEmailSettings;

    // The eight boxes copied into the window's EmailOnFlags (and its
    // EmailOptions); the bit set they form.
    std::int32_t CollectEmailOptions();
    // The boxes as the window's EmailOnFlags hold them; stores nothing.
    void ShowEmailOptions();
    // The boxes' enabled states from the group's box and the error box.
    void UpdateEmailOptionControls();

    // The click handler of the group's box and of the seven boxes.
    void cb_EmailClick();
    void btEmailSettingsClick();

private:
    QCheckBox* box(int Bit) const;

    TFSyncMainCommon& main_;
    const bool& updating_;
    bool showing_ = false;
};
