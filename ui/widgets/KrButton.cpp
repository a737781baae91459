/*
 * Keeps a button's accessible name in step with its caption and converts the windows' bounds to
 * Qt's larger geometry.
 */
#include "ui/widgets/KrButton.h"

TKrButton::TKrButton(const QString& Caption, QWidget* Parent) : QPushButton(Parent) {
    SetCaption(Caption);
}

void TKrButton::SetCaption(const QString& Caption) {
    setText(Caption);
    setAccessibleName(PlainCaption(Caption));
}

void TKrButton::SetBounds(int Left, int Top, int Width, int Height) {
    setGeometry(Left - 1, Top - 1, Width + 2, Height + 2);
}

QString TKrButton::PlainCaption(const QString& Caption) {
    QString plain;
    plain.reserve(Caption.size());
    for (qsizetype i = 0; i < Caption.size(); ++i) {
        // Skips the mark and copies the next character unexamined: "A&&B" gives "A&B", while a
        // final "&" stays.
        if (Caption[i] == u'&' && i + 1 < Caption.size()) ++i;
        plain += Caption[i];
    }
    return plain;
}
