/*
 * Lets a test work in the preview while the attended run that opened it is still going on.
 * InPreview arms a timer and then starts the run, during which the timer calls the test's
 * function. Modal prompts are answered in a similar way, so AnswerPrompts must be called before
 * the action that raises them. Hooks, warnings and the compare program setting outlast a fixture
 * object, hence the resets in SetUp and TearDown.
 */
#include "tests/ui/main/preview/PreviewFileOpsSupport.h"

#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "base/QuestionHooks.h"
#include "kit/Decision.h"
#include "tests/ui/widgets/ModalAnswers.h"
#include "ui/main/SyncStatus.h"
#include "ui/main/SyncStatusGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

namespace previewtest {

// Static because the message hook is a plain function with no fixture to reach.
QStringList PreviewFileOpsFixture::Warnings;

namespace {

int recordWarning(const QString& Text, const QString&, Krutils::TBoxKind Kind) {
    if (Kind == Krutils::TBoxKind::Warning) PreviewFileOpsFixture::Warnings << Text;
    return 0;
}

} // namespace

void PreviewFileOpsFixture::SetUp() {
    PreviewRunFixture::SetUp();
    ASSERT_TRUE(Stubs.isValid());
    Warnings.clear();
    // The program's questions, as the interactive program asks them.
    Krutils::AnswerQuestionsWithDefault = false;
    Decision::Install();
    Krutils::MessageBoxHook = &recordWarning;
    // Files that differ only in content are copied left to right.
    Profile().LeftToRight = true;
}

void PreviewFileOpsFixture::TearDown() {
    Krutils::MessageBoxHook = nullptr;
    Krutils::OnAskQuestion = nullptr;
    SetDiffTool(QString());
    PreviewRunFixture::TearDown();
}

void PreviewFileOpsFixture::InPreview(const std::function<void(TFSyncStatus&)>& Act) {
    PreviewSeen = false;
    WhenPreviewShows([Act](TFSyncStatus& W) {
        Act(W);
        // A failed ASSERT in Act leaves only Act, so the click still ends the preview.
        W.btCancel->click();
    });
    RunAttended();
    EXPECT_TRUE(PreviewSeen);
}

int PreviewFileOpsFixture::RowOf(const TFSyncStatus& W, const QString& Name) {
    for (int row = 1; row < W.RowCount(); ++row)
        if (W.Cell(1, row).trimmed() == Name) return row;
    return 0;
}

void PreviewFileOpsFixture::Select(TFSyncStatus& W, int Top, int Bottom) {
    QItemSelectionModel* s = W.GridView->selectionModel();
    s->clearSelection();
    // Grid rows count from 1, model rows from 0: Top 2 and Bottom 4 select model rows 1 to 3.
    const QModelIndex top = W.Grid->index(Top - 1, 0), bottom = W.Grid->index(Bottom - 1, 6);
    s->select(QItemSelection(top, bottom), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void PreviewFileOpsFixture::AnswerPrompts(const QStringList& Answers) {
    if (Answers.isEmpty()) return;
    const QString answer = Answers.first();
    const QStringList rest = Answers.mid(1);
    modalanswers::WhenModalShows([this, answer, rest](QWidget& Prompt) {
        QString text;
        for (const QLabel* l : Prompt.findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty()) text += l->text();
        Prompts << text;
        auto* edit = Prompt.findChild<QLineEdit*>();
        Presets << (edit ? edit->text() : QString());
        // Armed before the click below, since closing this prompt may open the next at once.
        AnswerPrompts(rest);
        // Null cancels, while an empty but non-null text clears the field and clicks OK.
        if (answer.isNull()) {
            if (auto* b = modalanswers::Control<QPushButton>(Prompt, QStringLiteral("Abbrechen"))) b->click();
            return;
        }
        if (edit) edit->setText(answer);
        if (auto* b = modalanswers::Control<QPushButton>(Prompt, QStringLiteral("OK"))) b->click();
    });
}

void PreviewFileOpsFixture::SetDiffTool(const QString& Command) {
    Krutils::WriteSetting("DiffTool", Command.toUtf8(), "Main");
    Main.ReadProgramSettings();
}

QString PreviewFileOpsFixture::MakeRecorder(const QString& Name, const QString& Out, const QString& Extra) {
    const QString path = Stubs.path() + u'/' + Name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n"
            "{ echo $#; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
            QFile::encodeName(Out) + ".part'\n" + Extra.toUtf8() + "\nmv '" + QFile::encodeName(Out) +
            ".part' '" + QFile::encodeName(Out) + "'\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QStringList PreviewFileOpsFixture::WaitForLines(const QString& Out) {
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(Out) && t.elapsed() < 5000) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    QFile f(Out);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    // Only the piece after the final newline goes: a count of 1 followed by an empty argument
    // still yields two lines.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

} // namespace previewtest
