#pragma once
// The backend of the UI kit that shows real windows: it creates the progress
// window of a progress object, runs the question and choice windows on the
// core's dialog objects and shows the plain boxes. The rules stay in the
// core (kit); the windows here only show its state and report clicks.
#include "base/KrutilsMessages.h"
#include "kit/KitBackend.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QDialog;

class tWidgetsBackend : public KitBackend::tKitBackend {
public:
    bool ShowsWindows() const override { return true; }
    bool ApplicationTerminating() const override;
    std::unique_ptr<KitBackend::tProgressView> CreateProgressView(TFProgress& Progress) override;
    std::unique_ptr<KitBackend::tProgressView> CreateListProgressView(TFListProgress& Progress) override;
    KitBackend::FormRef ActiveForm() override;
    int QuestionBox(const QString& Text, const QString& Caption, bool WithCancel, bool DefaultYes,
                    bool QuestionIcon) override;
    void RunDecision(TFDecision& Dialog) override;
    bool RunChoice(TFChoice& Dialog) override;
    bool RunInfoChoice(TFInfoChoice& Dialog) override;

    // The window the progress and question windows place themselves over;
    // without one they use the available screen area.
    void SetMainWindow(QWidget* Window) { mainWindow_ = Window; }
    QRect MainWindowFrame() const;

    // The program is ending (set by the shell before its last clean-up).
    void SetTerminating(bool Terminating) { terminating_ = Terminating; }

    // Runs one of this backend's modal windows: answers scripted through
    // TMX_TEST_CLICKS are clicked once it shows.
    static int RunModal(QDialog& Window);

private:
    QPointer<QWidget> mainWindow_;
    bool terminating_ = false;
};

namespace WidgetsBackend {

// The backend of this process (made on first use).
tWidgetsBackend& Instance();

// Installs the windows for the calling thread, which must be the thread of
// the QApplication: the kit's backend, the base library's box hook and its
// before-box hook, and the text prompt's hook.
void InstallWindows();
// Goes back to the headless behaviour (tests).
void UninstallWindows();

// The base library's box hook: warnings captioned as given with the warning
// icon, questions with the question icon and Yes as default; owned by the
// active window. 1 = Yes, 0 = No, -1 = Cancel.
int MessageBox(const QString& Text, const QString& Caption, Krutils::TBoxKind Kind);

// The captions of the controls a test run clicks in each modal window, in
// order, from TMX_TEST_CLICKS ("Caption|Caption", accelerators left out). Read
// only while TALLOWMERE_HOME is set, so that an installed program never
// clicks by itself.
QStringList ScriptedClicks();

} // namespace WidgetsBackend
