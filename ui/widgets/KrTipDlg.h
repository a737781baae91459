#pragma once
// The tip of the day: a window that shows one tip, drawn at random, with
// "Nächster" to go on through the tips and a box for showing tips at start.
// The tips come from a string pool or from numbered program texts.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class TKrButton;

// A list of texts other objects refer to (the tips of the language data).
class TElStringPool : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    QStringList Items;
};

class TKrTipForm : public QDialog {
    Q_OBJECT

public:
    explicit TKrTipForm(QWidget* Owner = nullptr);

    QLabel* Label1; // the heading
    QLabel* TipText;
    QLabel* TipNumLabel;
    QCheckBox* NextTimeCB;
    TKrButton* NextBtn;
    TKrButton* OkBtn;

    // The range of tips and the one shown: pool indexes, or text numbers.
    std::int32_t FirstTip = 0;
    std::int32_t CurrentTip = 0;
    std::int32_t LastTip = -1;
    QPointer<TElStringPool> StringPool;
    // Numbered texts when there is no pool.
    QString (*NumberedText)(std::int32_t Id) = nullptr;
    bool ShowTipNumber = true;

    // Shows CurrentTip and its number.
    void ShowTip();
    // "Nächster": the next tip, after the last the first again.
    void NextBtnClick();
};

class TKrTipDialog : public QObject {
    Q_OBJECT

public:
    explicit TKrTipDialog(QObject* Owner = nullptr);

    // The window's box for showing tips at start, read back after it closed.
    bool ShowNextTime = false;
    bool ShowTipNumber = true;
    // Qt draws every control in the platform's style; kept for the settings
    // that carry it.
    bool UseXPThemes = true;

    // The range of text numbers used without a pool. A negative start and an
    // end below the start are ignored; a start above the end makes the range
    // run from the end to the start.
    std::int32_t StartID() const { return FStartID; }
    std::int32_t EndID() const { return FEndID; }
    void SetStartID(std::int32_t Value);
    void SetEndID(std::int32_t Value);

    // Forgotten when the pool is destroyed.
    TElStringPool* StringPool() const { return FStringPool; }
    void SetStringPool(TElStringPool* Pool) { FStringPool = Pool; }

    // Shows the tip window modally; ShowNextTime follows its box afterwards.
    void Execute(QWidget* Owner = nullptr);
    // Shows the tip window without waiting for it; once it is closed
    // ShowNextTime follows its box and Closed runs.
    void Open(QWidget* Owner, std::function<void()> Closed);

private:
    std::unique_ptr<TKrTipForm> makeForm(QWidget* Owner) const;

    std::int32_t FStartID = 10001;
    std::int32_t FEndID = 10001;
    QPointer<TElStringPool> FStringPool;
};

namespace KrTipDlg {

// When set, they replace the window's caption and heading (the main window
// sets "Tallowmere Tipp" and "  Wussten Sie schon ...").
extern QString WindowCaption;
extern QString HeadingText;

// The program's numbered texts, the tips when no pool is set; none gives
// empty tips.
using TNumberedText = QString (*)(std::int32_t Id);
extern TNumberedText NumberedText;

} // namespace KrTipDlg
