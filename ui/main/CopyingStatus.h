#pragma once
// The copying status window of a running profile ("Synchronisations-
// Fortschritt"): the run fills its controls; the window itself only reacts
// to the user (cancel with a question, pause, speed limit, database-safe
// mode off, close and minimise).
#include "app/RunWindows.h"
#include "ui/widgets/KrForm.h"
#include "ui/widgets/KrLabel.h"

#include <QProgressBar>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// A progress bar with a 64-bit range: where the range exceeds what the bar
// holds, range and position are shifted down together, so the bar still
// shows the right fraction.
class TCopyingStatusBar : public QProgressBar {
    Q_OBJECT
public:
    explicit TCopyingStatusBar(QWidget* Parent = nullptr);
    void SetRange64(std::int64_t Minimum, std::int64_t Maximum);
    // Kept within the range.
    void SetPosition64(std::int64_t Position);
    std::int64_t Minimum64() const { return FMin; }
    std::int64_t Maximum64() const { return FMax; }
    std::int64_t Position64() const { return FPos; }

private:
    void apply();
    std::int64_t FMin = 0, FMax = 100, FPos = 0;
    int FShift = 0;
};

class TFCopyingStatus : public tKrForm, public TCopyingStatusAccess {
    Q_OBJECT
public:
    explicit TFCopyingStatus(QWidget* Owner = nullptr);
    ~TFCopyingStatus() override;

    // ---- Controls (named as the run reaches them) ----
    QFrame* Panel1;
    TKrLabel* lbCopying;
    TKrLabel* lbFileNumber;
    TCopyingStatusBar* pbFileNumber;
    TKrLabel* lbTotalBytes;
    TCopyingStatusBar* pbTotalBytes;
    TKrLabel* lbTime;
    TKrLabel* Label2;
    TKrLabel* lbFromDir;
    TKrLabel* Label3;
    TKrLabel* lbToDir;
    QGroupBox* GroupBox1;
    QPlainTextEdit* Memo1;
    TKrLabel* lbBytes;
    TCopyingStatusBar* pbBytes;
    QCheckBox* cbSpeedLimit;
    QLabel* lbErrors;
    QPushButton* btDatabaseModeOff;
    QPushButton* btPause;
    QPushButton* btCancel;
    TKrLabel* lbCopyingZIPPackage;
    TCopyingStatusBar* pbCopyingZIPPackage;

    // The sleep between two pumps of the pause loop; tests replace it.
    std::function<void(int Milliseconds)> PauseSleep;

    // ---- Handlers ----
    void btCancelClick();
    void btPauseClick();
    void btDatabaseModeOffClick();
    // Whether the close box may close the window.
    bool FormCloseQuery();
    void FormClose();
    void FormHide();
    // The window lost the focus or changed its state: minimised, the whole
    // program goes to the tray.
    void FormDeactivate();

    // ---- TCopyingStatusAccess ----
    void SetText(const char* Control, const QString& Text) override;
    void FitText(const char* Control, const QString& Text) override;
    QString Text(const char* Control) const override;
    void SetVisible(const char* Control, bool On) override;
    bool Visible(const char* Control) const override;
    void SetEnabled(const char* Control, bool On) override;
    bool Enabled(const char* Control) const override;
    void SetChecked(const char* Control, bool On) override;
    bool Checked(const char* Control) const override;
    void SetBarRange(const char* Bar, std::int64_t Minimum, std::int64_t Maximum) override;
    void SetBarPosition(const char* Bar, std::int64_t Position) override;
    std::int64_t BarMaximum(const char* Bar) const override;
    std::int64_t BarPosition(const char* Bar) const override;
    ProgressDisplay::tProgressBar* Bar(const char* Bar) override;
    TRunLabel* Label(const char* Control) override;
    QStringList* MemoLines() override;
    void SetMemoLines(const QStringList& List) override;
    void ShowErrorLine(const QString& Text) override;
    void ShowWindow() override;
    bool WindowShowing() const override;
    void HideWindow() override;
    void Release() override;

    // Shows lines the run added to MemoLines since the last showing (the
    // window does this on a short timer while it shows).
    void RefreshMemo();

public slots:
    // Esc is the Cancel button.
    void reject() override;

protected:
    void FormShow() override;
    void closeEvent(QCloseEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    QWidget* control(const char* Name) const;
    TCopyingStatusBar* bar(const char* Name) const;
    void setCaption(QWidget* Control, const QString& Text);

    QStringList FMemoLines;
    // The list as the memo last showed it: shared with FMemoLines until the
    // run changes that.
    QStringList FShownLines;
    QTimer FMemoTimer;
    bool FClosing = false;
    std::map<std::string, std::unique_ptr<ProgressDisplay::tProgressBar>> FBarAdapters;
    std::map<std::string, std::unique_ptr<TRunLabel>> FLabelAdapters;
};

namespace CopyingStatus {

// A new window for the run (not shown); the caller keeps it in
// RunWindows::CopyingStatus and frees it with RunWindows::FreeCopyingStatus.
TCopyingStatusAccess* Create(QWidget* Parent);

// "Soll der Vorgang abgebrochen werden?" (default No); yes at once while
// the question is already open.
bool ConfirmCancel();

} // namespace CopyingStatus
