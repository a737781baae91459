#pragma once
// The results window of attended runs ("Ergebnisse"): the counts per side,
// errors and conflicts, the files that could not be processed and the last
// message. While it shows it waits for ZIP packages the receiving side has
// not unpacked yet and then sends the run's report e-mail; OK sends a
// waiting report at once. One window per process, kept to the end.
#include "app/RunWindows.h"
#include "ui/widgets/KrForm.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>

class QHideEvent;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class tProfile;
namespace SyncEmail {
class TProgressBarRef;
}

class TFCopyingResult : public tKrForm, public TResultsAccess {
    Q_OBJECT
public:
    explicit TFCopyingResult(QWidget* Owner = nullptr);
    ~TFCopyingResult() override;

    // ---- Controls ----
    QLabel* lbLeft;
    QLabel* LMDSimpleLabel2;
    QLabel* LMDSimpleLabel1;
    QLabel* lbAddedL;
    QLabel* lbAddedR;
    QLabel* lbMoved;
    QLabel* lbMovedL;
    QLabel* lbMovedR;
    QLabel* lbDeleted;
    QLabel* lbDeletedL;
    QLabel* lbDeletedR;
    QLabel* lbRenamed;
    QLabel* lbFilesRenamedL;
    QLabel* lbFilesRenamedR;
    QLabel* lbFoldersCreated;
    QLabel* lbFoldersCreatedL;
    QLabel* lbFoldersCreatedR;
    QLabel* lbFoldersRemoved;
    QLabel* lbFoldersRemovedL;
    QLabel* lbFoldersRemovedR;
    QLabel* lbSecurityUpdates;
    QLabel* lbConflicts;
    QLabel* lbErrors;
    QLabel* lbLastError;
    QLabel* lbUnpacked;
    QLabel* lbEmail;
    QProgressBar* ProgressBar1;
    QLabel* Label1;
    QPlainTextEdit* RichEdit1;
    QPushButton* btOK;
    QLabel* lbCountDown;
    // Polls the pending ZIP packages.
    QTimer Timer1;
    // Sends the report e-mail.
    QTimer EmailTimer;

    // The packages of the profile's run not yet unpacked at the receiving
    // side, and the report's send; tests replace them.
    std::function<std::int32_t(tProfile&)> CountPendingPackages;
    std::function<void(tProfile&, SyncEmail::TProgressBarRef*)> SendReportEmail;

    // ---- Handlers and helpers ----
    void Timer1Timer();
    void EmailTimerTimer();
    void btOKClick();
    void FitErrorsLabel();
    void FitLastErrorLabel();
    // lbUnpacked shows the packages handed over but not yet unpacked.
    void UpdatePendingPackages();

    // ---- TResultsAccess ----
    void SetText(const char* Label, const QString& Text) override;
    QString Text(const char* Label) const override;
    void SetVisible(const char* Label, bool On) override;
    bool Visible(const char* Label) const override;
    void SetLastMessage(const QString& Text) override;
    QString LastMessage() const override;
    void AddUnprocessedLine(const QString& Line) override;
    void ClearUnprocessed() override;
    QStringList UnprocessedLines() const override;
    void SetWindowEnabled(bool On) override;
    std::int32_t ShowModalWindow() override;

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* Event) override;

private:
    QLabel* label(const char* Name) const;
    // The e-mail step of EmailTimerTimer and btOKClick.
    void sendReport();
    // Shrinks Label's caption until it fits the memo's width.
    void fitLabel(QLabel& Label, bool SmallFontOnlyForLatin1);
};

namespace CopyingResult {

// The process's results window, created on first use (null in thread mode).
TFCopyingResult* CopyingResultForm();
// The window when it exists, without creating it.
TFCopyingResult* ExistingForm();
// Frees the window (the end of the program, tests).
void FreeForm();

} // namespace CopyingResult
