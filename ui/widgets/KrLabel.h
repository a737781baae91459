#pragma once
// A fixed-size label that fits a long text, usually a path, by a smaller
// font and an ellipsis in the middle.
#include <QLabel>
#include <QString>

class TKrLabel : public QLabel {
    Q_OBJECT

public:
    explicit TKrLabel(QWidget* Parent = nullptr);

    // Remembers Text and shows it fitted into the label's bounds.
    void SetFittedCaption(const QString& Text);
    // The full text last given to SetFittedCaption.
    const QString& FullCaption() const { return FFullCaption; }

private:
    QString FFullCaption;
};

namespace KrLabel {

// Shows Text in Label within the label's current bounds (a label narrower
// than 20 pixels first takes the width its parent offers): in the small
// font when the normal one does not fit, and with "…" in place of the
// middle when that does not fit either, cut at a "/" or a blank near the
// middle where there is one.
void FitCaption(QLabel& Label, const QString& Text);

inline int IfThenInt(bool Flag, int A, int B) {
    return Flag ? A : B;
}

} // namespace KrLabel
