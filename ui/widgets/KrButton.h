#pragma once
// The push button of the program's own windows. Its bounds as the windows
// give and read them lie one pixel inside the real ones on every side, so
// that a button designed at 190,31 sized 97 x 21 covers 189,30 sized 99 x 23.
#include <QPushButton>
#include <QString>

class TKrButton : public QPushButton {
    Q_OBJECT

public:
    explicit TKrButton(const QString& Caption = QString(), QWidget* Parent = nullptr);

    // The caption ("&" marks the accelerator); also the accessible name.
    void SetCaption(const QString& Caption);

    void SetBounds(int Left, int Top, int Width, int Height);
    void SetLeft(int Left) { SetBounds(Left, Top(), Width(), Height()); }
    void SetTop(int Top) { SetBounds(Left(), Top, Width(), Height()); }
    void SetWidth(int Width) { SetBounds(Left(), Top(), Width, Height()); }
    void SetHeight(int Height) { SetBounds(Left(), Top(), Width(), Height); }
    int Left() const { return x() + 1; }
    int Top() const { return y() + 1; }
    int Width() const { return width() - 2; }
    int Height() const { return height() - 2; }

    // A caption without its accelerator marks ("&&" stays one "&").
    static QString PlainCaption(const QString& Caption);
};
