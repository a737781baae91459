#pragma once
// A resizable modal window that shows a read-only text, with OK, Cancel and
// two optional extra buttons: the preview shows the filtered items in it and
// the execution of a run shows lists in it.
#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QPlainTextEdit;
class TKrButton;

class TFShowStuff : public QDialog {
    Q_OBJECT

public:
    explicit TFShowStuff(QWidget* Owner = nullptr);

    QPlainTextEdit* Memo1;
    // Closes with Cancel.
    TKrButton* btCancel;
    // Hidden until a caller captions and shows them; both close with OK.
    TKrButton* btOne;
    TKrButton* btTwo;
    // The default button; closes with OK.
    TKrButton* btOK;

    // 0 after OK or Cancel, 1 after btOne, 2 after btTwo.
    std::int32_t Choice = 0;

protected:
    void showEvent(QShowEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    // Fits the window to the memo and the buttons as the caller left them,
    // then anchors them.
    void FormShow();
    void centreOk();
    void closeWith(std::int32_t Which, bool Ok);

    // Distances to the right and bottom edges, kept from the first showing.
    struct TAnchors {
        int MemoRight, MemoBottom, ButtonBottom, CancelRight;
    };
    std::optional<TAnchors> FAnchors;
};

namespace ShowStuff {

// A new text viewer with Caption, btOne and btTwo hidden and OK and Cancel
// shown as asked. The caller fills Memo1, may caption and show btOne and
// btTwo, runs it with exec() and reads Choice.
std::unique_ptr<TFShowStuff> CreateTextViewer(const QString& Caption, bool ShowOK, bool ShowCancel);

} // namespace ShowStuff
