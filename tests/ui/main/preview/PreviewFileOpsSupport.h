#pragma once
// The preview's work on single files, tested on the trees of an attended
// run: answers for the text prompts, the choice and the question windows,
// the warnings shown, and stub programs that record their arguments.
#include "tests/ui/main/preview/PreviewWindowSupport.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class TFSyncStatus;

namespace previewtest {

class PreviewFileOpsFixture : public PreviewRunFixture {
public:
    // The warnings shown, in order.
    static QStringList Warnings;

protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the profile attended; Act works on its preview, which is then
    // cancelled (nothing is copied).
    void InPreview(const std::function<void(TFSyncStatus&)>& Act);
    // The grid row whose name column is Name (0: none).
    static int RowOf(const TFSyncStatus& W, const QString& Name);
    // Selects the grid rows Top..Bottom.
    static void Select(TFSyncStatus& W, int Top, int Bottom);

    // The text prompts to come are answered in turn: a text is typed and
    // OK clicked, a null text clicks Cancel. Their prompts and presets are
    // recorded.
    void AnswerPrompts(const QStringList& Answers);
    QStringList Prompts, Presets;

    // The setting "DiffTool" for the run.
    void SetDiffTool(const QString& Command);
    // A shell script in Stubs that writes its argument count and then each
    // argument on a line of its own (NUL-free) into Out; Extra runs after.
    QString MakeRecorder(const QString& Name, const QString& Out, const QString& Extra = QString());
    // The lines Out holds once it is complete (waits up to 5 s).
    static QStringList WaitForLines(const QString& Out);
    QTemporaryDir Stubs;
};

} // namespace previewtest
