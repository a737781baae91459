#pragma once
// A framed group of radio buttons chosen by index, as the option dialogs
// keep their one-of-several settings (conflicts, deletions, move mode).
#include <QGroupBox>
#include <QList>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QRadioButton;
class QVBoxLayout;

class TRadioGroup : public QGroupBox {
    Q_OBJECT

public:
    explicit TRadioGroup(const QString& Caption, const QStringList& Items, QWidget* Parent = nullptr);

    // The chosen item; -1 when none is.
    int ItemIndex() const;
    // Chooses Index (-1 or out of range: none). Emits Changed when the
    // choice changes, as a click does.
    void SetItemIndex(int Index);
    int Count() const { return int(buttons_.size()); }
    QRadioButton* Button(int Index) const { return buttons_.value(Index); }
    // Replaces the items' captions (their count stays).
    void SetItems(const QStringList& Items);

signals:
    // The choice changed: by a click, the keyboard, an assistive tool's
    // action on an item, or SetItemIndex.
    void Changed(int Index);

private:
    void chosen(int Index);

    QList<QRadioButton*> buttons_;
    QButtonGroup* group_;
    QVBoxLayout* layout_;
    int chosen_ = -1;
};
