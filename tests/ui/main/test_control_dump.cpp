/*
 * Builds a small tree of named widgets in chosen states and checks the text DumpControls makes of
 * it. One expected string pins the format at once: a Name=value line for each control, in name
 * order, with a [disabled] mark where it applies. A second call checks that a given prefix goes in
 * front of the first line.
 */
#include "ui/main/ControlDump.h"

#include "tests/ui/widgets/WindowsTestSupport.h"
#include "ui/widgets/RadioGroup.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>

namespace {

// Hands the widget back with its own type, so that creating, naming and setting it fit into one
// expression.
template <class T> T* named(T* W, const char* Name) {
    W->setObjectName(QString::fromLatin1(Name));
    return W;
}

TEST(ControlDump, OneSortedLinePerNamedControl) {
    QWidget root;
    auto* grey = named(new QCheckBox(&root), "cbSubfolders");
    grey->setTristate(true);
    // Qt's own value for this state is 1, but the dump writes 0, 1 and 2 for off, on and grey.
    grey->setCheckState(Qt::PartiallyChecked);
    named(new QRadioButton(&root), "rbMoveFiles")->setChecked(true);
    auto* group = named(new QGroupBox(&root), "cbEmail");
    group->setCheckable(true);
    named(new QCheckBox(group), "cbEmailEmpty")->setChecked(true);
    // Unchecking a checkable group box disables its children, so cbEmailEmpty keeps its 1 but gets
    // the mark, while cbEmail itself stays enabled.
    group->setChecked(false);
    named(new TRadioGroup(QStringLiteral("R"), {QStringLiteral("a"), QStringLiteral("b")}, &root),
          "rgConflict")
        ->SetItemIndex(1);
    auto* combo = named(new QComboBox(&root), "cbFileMasks");
    combo->setEditable(true);
    // The list has no items, so the index is -1 and the typed text follows the bar.
    combo->setEditText(QStringLiteral("*.txt"));
    named(new QLineEdit(QStringLiteral("10"), &root), "edWaitMins")->setEnabled(false);
    named(new QPlainTextEdit(QStringLiteral("a\nb"), &root), "edRecipients");
    named(new QSpinBox(&root), "udDENY")->setValue(3);
    auto* date = named(new QDateEdit(&root), "dtMinDate");
    date->setDate(QDate(1900, 1, 1));
    auto* time = named(new QTimeEdit(&root), "pickTime");
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    // The display format hides the seconds, yet the dump must give them: 22:00:30.
    time->setTime(QTime(22, 0, 30));
    named(new QLabel(QStringLiteral("Letzter Start: nie"), &root), "lbLastRun");
    auto* tabs = named(new QTabWidget(&root), "PageControl3");
    tabs->addTab(named(new QWidget, "tsBasic"), QStringLiteral("Einfach"));
    new QCheckBox(&root); // no name: not listed

    // Capitals sort before small letters, which puts PageControl3 ahead of cbEmail.
    EXPECT_EQ(DumpControls(root).toStdString(), ("PageControl3=tsBasic\n"
                                                 "cbEmail=0\n"
                                                 "cbEmailEmpty=1 [disabled]\n"
                                                 "cbFileMasks=-1|*.txt\n"
                                                 "cbSubfolders=2\n"
                                                 "dtMinDate=1900-01-01\n"
                                                 "edRecipients=a\\nb\n"
                                                 "edWaitMins=10 [disabled]\n"
                                                 "lbLastRun=Letzter Start: nie\n"
                                                 "pickTime=22:00:30\n"
                                                 "rbMoveFiles=1\n"
                                                 "rgConflict=1\n"
                                                 "udDENY=3\n"));
    EXPECT_TRUE(
        DumpControls(root, QStringLiteral("TFX.")).startsWith(QLatin1String("TFX.PageControl3=tsBasic\n")));
}

} // namespace
