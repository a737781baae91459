#pragma once
// A label with letter-case conversion, a suffix and an optional dot leader
// ("Name . . . . :"), drawn by itself so that the shown text can differ from
// the caption it keeps.
#include <QLabel>
#include <QString>

#include <functional>

class QFont;

enum class CL_CharCase { ccNormal, ccUpperCase, ccLowerCase, ccProperCase };

class CL_CustomLabel;
// May change the text and the font a label is about to draw.
using CL_GetLabelEvent = std::function<void(CL_CustomLabel& Sender, QString& AText, QFont& AFont)>;

class CL_CustomLabel : public QLabel {
    Q_OBJECT

public:
    explicit CL_CustomLabel(QWidget* Parent = nullptr);

    bool DotLeader() const { return FDotLeader; }
    void SetDotLeader(bool On);
    const QString& Suffix() const { return FSuffix; }
    void SetSuffix(const QString& Suffix);
    bool SuffixBeforeDots() const { return FSuffixBeforeDots; }
    void SetSuffixBeforeDots(bool On);
    CL_CharCase CharCase() const { return FCharCase; }
    void SetCharCase(CL_CharCase Case);
    CL_GetLabelEvent OnGetLabel;
    // Fired by a click; without it a click focuses the focus control.
    std::function<void()> OnClick;

    // The caption ("&" marks the accelerator); also the accessible name.
    QString Caption() const { return text(); }
    void SetCaption(const QString& Caption);
    // Sizing to the text (on at creation).
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool On);
    // The edit that a click and the accelerator go to.
    QWidget* FocusControl() const { return buddy(); }
    void SetFocusControl(QWidget* Control);
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool On);
    void SetLabelAlignment(Qt::Alignment Alignment);
    void SetLabelWordWrap(bool On);
    void SetLabelFont(const QFont& Font);

    // The text as drawn, without dots: letter case, then the suffix where
    // it goes when no dots are drawn.
    QString ShownText() const;
    // The dot run drawn beside the text in Width pixels, or empty.
    QString DotRun(int Width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    virtual void DoGetLabel(QString& Text, QFont& Font);
    // Something about the label's looks or place changed.
    virtual void LabelChanged() {}

protected:
    void paintEvent(QPaintEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void moveEvent(QMoveEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    // Sizes the label to its text while AutoSize is on.
    void AdjustBounds();

private:
    bool dotsDrawn() const;
    QString casedText(QFont& Font) const;
    int textFlags() const;
    void restyled();

    bool FDotLeader = false;
    QString FSuffix;
    bool FSuffixBeforeDots = false;
    CL_CharCase FCharCase = CL_CharCase::ccNormal;
    bool FAutoSize = true;
    bool FShowAccelChar = true;
};

// All lower case, capitals at the start and after a blank or punctuation
// ("hALLO wELT-nEU" becomes "Hallo Welt-Neu").
QString ProperCase(const QString& Text);
