/*
 * Builds two dialogs of fixed size in which the user picks one of several texts; the second also
 * shows the details of two files and a check box. The choice is kept in dialog_ and not in the
 * widgets: their signals call its Select or SetSkipFuture, while the two buttons only accept or
 * reject the window. In the second dialog showSelection copies that state back to the widgets, and
 * FormShow, once the window is shown, clears the check box and fits the file names.
 */
#include "ui/widgets/ChoiceWindows.h"

#include "base/KrGenericTextConsts.h"
#include "kit/Choice.h"
#include "kit/InfoChoice.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/ScreenMetrics.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr Qt::WindowFlags DialogFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
// A choice needs this much more than its text: the radio mark and margins.
constexpr int ChoiceMargin = 40;
// The small font of long file names on screens below 110 dots per inch.
constexpr char SmallFontName[] = "Arial";

void setDesignFont(QWidget& W) {
    QFont f = W.font();
    f.setPointSize(8);
    W.setFont(f);
}

TKrButton* button(QWidget* Parent, const QString& Caption, const QRect& Bounds) {
    auto* b = new TKrButton(Caption, Parent);
    b->SetBounds(Bounds.x(), Bounds.y(), Bounds.width(), Bounds.height());
    return b;
}

QLabel* label(QWidget* Parent, int X, int Y, bool Bold = false) {
    auto* l = new QLabel(Parent);
    // Messages and file names are shown letter for letter; by default QLabel would take text that
    // looks like HTML as markup.
    l->setTextFormat(Qt::PlainText);
    l->move(X, Y);
    if (Bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

void setLabel(QLabel* L, const QString& Text) {
    L->setText(Text);
    L->setAccessibleName(Text);
    // A wrapping label keeps the geometry its caller gave it; the others grow or shrink to their
    // text.
    if (!L->wordWrap()) L->adjustSize();
}

// The radio buttons of Group, one per choice, in a column.
QList<QRadioButton*> fillRadios(QGroupBox* Group, QButtonGroup* Buttons, QList<QRadioButton*> Old,
                                const QStringList& Choices) {
    for (QRadioButton* r : Old) {
        Buttons->removeButton(r);
        delete r;
    }
    QList<QRadioButton*> radios;
    for (int i = 0; i < Choices.size(); ++i) {
        auto* r = new QRadioButton(Choices[i], Group);
        r->setAccessibleName(Choices[i]);
        Group->layout()->addWidget(r);
        // The button's id is the index of its choice, so idToggled can pass it straight to Select.
        Buttons->addButton(r, i);
        radios << r;
    }
    return radios;
}

int widestChoice(const QWidget& W, const QStringList& Choices) {
    int widest = 0;
    for (const QString& c : Choices)
        widest = std::max(widest, W.fontMetrics().horizontalAdvance(c));
    return widest;
}

// An Index that matches no button leaves them all unchecked. Every button that changes sends
// idToggled, so a caller with that signal already connected needs a guard such as updating_.
void selectRadio(QButtonGroup* Buttons, const QList<QRadioButton*>& Radios, int Index) {
    // A group that allows no selection for a moment: Index -1 clears it.
    Buttons->setExclusive(false);
    for (int i = 0; i < Radios.size(); ++i)
        Radios[i]->setChecked(i == Index);
    Buttons->setExclusive(true);
}

} // namespace

tChoiceWindow::tChoiceWindow(TFChoice& Dialog)
    : tKrForm(QStringLiteral("FChoice"), QApplication::activeWindow()), dialog_(Dialog) {
    setWindowFlags(DialogFlags);
    SetDialogBorder(true);
    setDesignFont(*this);
    // Measured after setDesignFont, because the choices inherit that font. A widest choice of 300
    // pixels gives 300 + 40 - 242 = 98 extra, so the window is 495 wide and the group 340.
    const int extra = std::max(0, widestChoice(*this, dialog_.Choices) + ChoiceMargin - 242);
    // The screen limits the growth but never pushes the width below 397: with 450 available, the
    // 495 becomes 450; with 300 available, it becomes 397.
    const int width = std::min(397 + extra, std::max(397, ScreenMetrics::AvailableArea().width()));
    const int grow = width - 397;
    setFixedSize(width, 207);

    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    message_->setGeometry(10, 8, 375 + grow, 74);
    message_->setText(dialog_.Message);
    message_->setAccessibleName(dialog_.Message);

    // The choices widen with the window, so that the longest can be read.
    group_ = new QGroupBox(KrGenericTextConsts::txtChoices(), this);
    group_->setAccessibleName(group_->title().trimmed());
    group_->setGeometry(10, 88, 242 + grow, 102);
    group_->setLayout(new QVBoxLayout);
    group_->layout()->setContentsMargins(8, 4, 4, 4);
    group_->layout()->setSpacing(0);
    buttons_ = new QButtonGroup(this);
    list_ = new QListWidget(this);
    list_->setGeometry(8, 88, 244 + grow, 103);
    list_->setAccessibleName(group_->accessibleName());

    // Both controls exist at the same place, and the one not used is hidden. The list_ stays empty
    // in radio mode, and radios_ in list mode.
    if (dialog_.UseList) {
        list_->addItems(dialog_.Choices);
        if (dialog_.Selected >= 0) list_->setCurrentRow(dialog_.Selected);
        group_->hide();
        list_->setFocus();
    } else {
        radios_ = fillRadios(group_, buttons_, {}, dialog_.Choices);
        selectRadio(buttons_, radios_, dialog_.Selected);
        list_->hide();
        // Selected serves as an index here, so unless it is negative it must be smaller than the
        // number of choices.
        if (dialog_.Selected >= 0) radios_[dialog_.Selected]->setFocus();
    }
    // Connected after the first selection has been set, so setting up the widgets above does not
    // call Select.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int Row) { dialog_.Select(Row); });
    // Toggled, not clicked: a screen reader checks a radio without clicking it.
    connect(buttons_, &QButtonGroup::idToggled, this, [this](int Id, bool On) {
        // A change of radio sends two signals, one for the button going off; only the one going on
        // counts.
        if (On) dialog_.Select(Id);
    });

    ok_ = button(this, KrGenericTextConsts::txtOK(), QRect(276 + grow, 107, 89, 25));
    ok_->setDefault(true);
    cancel_ = button(this, QStringLiteral("Abbrechen"), QRect(276 + grow, 147, 89, 25));
    // Otherwise this button would become the default when it gets the focus, and Enter would no
    // longer mean OK.
    cancel_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    setWindowTitle(KrGenericTextConsts::txtConfirmationNeeded());
    setAccessibleName(windowTitle());
}

tInfoChoiceWindow::tInfoChoiceWindow(TFInfoChoice& Dialog)
    : tKrForm(QStringLiteral("FInfoChoice"), QApplication::activeWindow()), dialog_(Dialog) {
    setWindowFlags(DialogFlags);
    SetDialogBorder(true);
    setDesignFont(*this);
    setWindowTitle(KrGenericTextConsts::txtConfirmationNeeded());
    setAccessibleName(windowTitle());
    // As in the other dialog, with its own base sizes: a widest choice of 250 gives 75 extra, a
    // window of 445 and a group of 290, if the screen has room.
    const int extra = std::max(0, widestChoice(*this, dialog_.Choices) + ChoiceMargin - 215);
    const int width = std::min(370 + extra, std::max(370, ScreenMetrics::AvailableArea().width()));
    setFixedSize(width, 260);

    message_ = label(this, 24, 6, true);
    // Wrapping has to be on before setLabel, which would otherwise replace the size given here
    // with that of the text.
    message_->setWordWrap(true);
    message_->setGeometry(24, 6, 321 + (width - 370), 25);
    setLabel(message_, dialog_.Message);
    sourceHeading_ = label(this, 24, 36, true);
    sourceName_ = label(this, 24, 50);
    sourceSize_ = label(this, 24, 64);
    sourceDate_ = label(this, 155, 64);
    destHeading_ = label(this, 24, 84, true);
    destName_ = label(this, 24, 98);
    destSize_ = label(this, 24, 112);
    destDate_ = label(this, 155, 112);
    setLabel(sourceHeading_, dialog_.SourceFileHeading);
    setLabel(sourceName_, dialog_.SourceFilename);
    setLabel(sourceSize_, dialog_.SourceSize);
    setLabel(sourceDate_, dialog_.SourceDate);
    setLabel(destHeading_, dialog_.DestFileHeading);
    setLabel(destName_, dialog_.DestFilename);
    setLabel(destSize_, dialog_.DestSize);
    setLabel(destDate_, dialog_.DestDate);

    group_ = new QGroupBox(this);
    group_->setGeometry(24, 134, 215 + (width - 370), 96);
    group_->setLayout(new QVBoxLayout);
    group_->layout()->setContentsMargins(8, 2, 4, 2);
    group_->layout()->setSpacing(0);
    // The group has no title, so a screen reader gets the question as its name.
    group_->setAccessibleName(dialog_.Message);
    buttons_ = new QButtonGroup(this);
    radios_ = fillRadios(group_, buttons_, {}, dialog_.Choices);
    // Toggled, not clicked: a screen reader checks a radio without clicking it.
    connect(buttons_, &QButtonGroup::idToggled, this, [this](int Id, bool On) {
        // Signals caused by showSelection itself are not input of the user and must not reach
        // dialog_.
        if (updating_ || !On) return;
        dialog_.Select(Id);
        // Shows the state dialog_ holds after Select, which decides over what was clicked.
        showSelection();
    });

    skipFuture_ = new QCheckBox(QString::fromUtf8(InfoChoice::SkipFutureCaption), this);
    skipFuture_->setGeometry(24, 232, 225 + 40, 17);
    skipFuture_->setAccessibleName(skipFuture_->text());
    connect(skipFuture_, &QCheckBox::toggled, this, [this](bool On) {
        if (updating_) return;
        dialog_.SetSkipFuture(On);
        showSelection();
    });

    ok_ = button(this, QStringLiteral("OK"), QRect(257 + (width - 370), 153, 89, 25));
    ok_->setDefault(true);
    cancel_ = button(this, QStringLiteral("Abbrechen"), QRect(257 + (width - 370), 193, 89, 25));
    cancel_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    showSelection();
}

// Copies the selection and the check mark from dialog_ to the widgets. updating_ is set around it
// because both changes send toggled signals, whose handlers would otherwise write back and call
// this method again.
void tInfoChoiceWindow::showSelection() {
    updating_ = true;
    selectRadio(buttons_, radios_, dialog_.Selected);
    skipFuture_->setChecked(dialog_.SkipFuture);
    updating_ = false;
}

void tInfoChoiceWindow::FormShow() {
    // Cleared at each showing and before showSelection, so the box starts without a mark.
    dialog_.SkipFuture = false;
    showSelection();
    FitFileNameLabel(*sourceName_);
    FitFileNameLabel(*destName_);
}

// Makes a file name fit on its line in steps, each taken only if the text is still too wide: a
// smaller font, "..." for two long folder names, then a cut in the path.
void tInfoChoiceWindow::FitFileNameLabel(QLabel& Label) {
    // Leaves 9 pixels free at the right edge: a window of 370 and a label at 24 give 337.
    const int room = width() - Label.x() - 9;
    QString text = Label.text();
    // Measures the current text in the label's current font, so each step has to set the font or
    // change the text before asking again.
    auto fits = [&] { return Label.fontMetrics().horizontalAdvance(text) <= room; };
    QFont f = font();
    Label.setFont(f);
    if (!fits()) {
        f.setPointSize(7);
        bool latin1 = true;
        for (QChar c : text)
            latin1 = latin1 && c.unicode() <= 0xFF;
        // The other family is used only for names whose characters all lie within Latin-1; other
        // names keep the window's family at the smaller size.
        if (ScreenMetrics::LogicalDpi() < 110 && latin1) f.setFamily(QString::fromUtf8(SmallFontName));
        Label.setFont(f);
    }
    if (!fits()) {
        for (const char* folder : {"Documents and Settings", "Dokumente und Einstellungen"})
            text.replace(QString::fromLatin1(folder), QStringLiteral("..."), Qt::CaseInsensitive);
    }
    if (!fits()) {
        // Dots from the folder step are used again, so the name gets no second gap.
        int dots = text.indexOf(QStringLiteral("..."));
        if (dots < 0) {
            // Paths here are separated by "/": the cut starts after the first
            // one from the third character on, so the root stays readable.
            const int slash = text.indexOf(u'/', 2);
            dots = slash >= 0 ? slash + 1 : std::min<int>(2, text.size());
            text.insert(dots, QStringLiteral("..."));
        }
        // Characters go one by one from just behind the dots: "C:/Data/long.txt" becomes
        // "C:/...Data/long.txt" and, once five are gone, "C:/...long.txt". The end of the name
        // thus lasts longest. The loop also stops when nothing is left behind the dots, even if
        // the rest is still too wide.
        const int cut = dots + 3;
        while (!fits() && cut < text.size())
            text.remove(cut, 1);
    }
    // Only the visible text is shortened; the accessible name keeps the full one from setLabel.
    Label.setText(text);
    Label.adjustSize();
}
