#pragma once
// Small makers of named controls for the option dialogs: every control
// carries the name the profile's transfers use and an accessible name (its
// caption, or its label's), so that both find it.
#include <QCheckBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace DialogMaking {

template <class T> T* Named(T* Control, const char* Name, const QString& Accessible) {
    Control->setObjectName(QString::fromLatin1(Name));
    QString text = Accessible;
    text.remove(u'&');
    Control->setAccessibleName(text.trimmed());
    return Control;
}

inline QCheckBox* CheckBox(const char* Name, const QString& Caption, bool Checked, QWidget* Parent) {
    auto* b = Named(new QCheckBox(Caption, Parent), Name, Caption);
    b->setChecked(Checked);
    return b;
}

inline QLabel* Label(const char* Name, const QString& Text, QWidget* Parent) {
    auto* l = new QLabel(Text, Parent);
    l->setTextFormat(Qt::PlainText);
    if (Name) l->setObjectName(QString::fromLatin1(Name));
    QString text = Text;
    text.remove(u'&');
    l->setAccessibleName(text.simplified());
    return l;
}

// A wide edit of at most 255 characters, named after its label.
inline QLineEdit* Edit(const char* Name, const QString& LabelText, QWidget* Parent) {
    auto* e = Named(new QLineEdit(Parent), Name, LabelText);
    e->setMaxLength(255);
    e->setMinimumWidth(320);
    return e;
}

inline QPushButton* Button(const char* Name, const QString& Caption, QWidget* Parent) {
    return Named(new QPushButton(Caption, Parent), Name, Caption);
}

// A folder button beside an edit: "..." in a narrow button, named for
// assistive tools after the edit's label.
inline QPushButton* FolderButton(const char* Name, const QString& EditLabel, QWidget* Parent) {
    auto* b = Named(new QPushButton(QStringLiteral("..."), Parent), Name, EditLabel + QStringLiteral(" ..."));
    b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + 24);
    return b;
}

// The window's font as designed.
inline void DesignedFont(QWidget& Form) {
    Form.setFont(QFont(QStringLiteral("Tahoma"), 8));
}

// OK and Cancel at the right edge.
inline QHBoxLayout* ButtonRow(QPushButton* Ok, QPushButton* Cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(Ok);
    row->addWidget(Cancel);
    return row;
}

} // namespace DialogMaking
