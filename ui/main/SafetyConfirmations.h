#pragma once
// The special safety confirmation before a run deletes many files: what
// would be deleted on each side, and three answers. Left alone, the run
// goes on without its deletions after two minutes.
#include "engine/run/SyncProfileRun.h"
#include "ui/widgets/KrForm.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class TFSafetyConfirmations : public tKrForm {
    Q_OBJECT

public:
    // The answers (the dialog's results).
    static constexpr int ConfirmResult = 1;
    static constexpr int CancelResult = 2;
    static constexpr int NoDeletionsResult = 5;
    // Seconds until the countdown answers NoDeletionsResult.
    static constexpr int CountdownSeconds = 120;

    explicit TFSafetyConfirmations(QWidget* Parent = nullptr);

    // The captions and lists of Content, and the columns laid out for the
    // sides it shows.
    void SetContent(const tSyncProfileRun::TSafetyDialogContent& Content);
    // One tick of the countdown (Timer1 calls it every second; tests call
    // it directly).
    void Timer1Timer();
    // Ticks so far.
    int Ticks() const { return FTicks; }

    // Escape and the close box do not run the profile.
    void reject() override;
    // Every answer ends the countdown.
    void done(int Result) override;

    QLabel *lbProfileName, *Label2, *Label3;
    QLabel *lbLeftSide, *lbRightSide, *lbLeftFiles, *lbRightFiles, *lbLeftFolders, *lbRightFolders;
    QLabel* lbSeconds;
    QPlainTextEdit *memLeftFiles, *memLeftFolders, *memRightFiles, *memRightFolders;
    QPushButton *btConfirm, *btNoDeletions, *btCancel;
    QTimer* Timer1;

protected:
    void FormShow() override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void layoutColumns();
    void setLabel(QLabel* Label, const QString& Text);

    int FTicks = 0;
    bool FShowLeft = true, FShowRight = true;
};

namespace SafetyConfirmations {

// Shows the confirmation modally: 1 confirm the deletions, 5 run without
// them (also when its countdown ends), 2 do not run.
std::int32_t Show(const tSyncProfileRun::TSafetyDialogContent& Content, QWidget* Parent);

} // namespace SafetyConfirmations
