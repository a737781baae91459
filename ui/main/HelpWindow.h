#pragma once
// The program's help: short HTML pages of its own, one per help context,
// shown in one help window. Controls carry their help context as a property;
// the context help of the main window looks it up from the focused control
// outwards.
#include <QWidget>

class QTextBrowser;
class QPushButton;

class THelpWindow : public QWidget {
    Q_OBJECT

public:
    explicit THelpWindow(QWidget* Owner = nullptr);

    // Shows the page of Context (the introduction for a context without one).
    void ShowPage(int Context);
    int Context() const { return context_; }

    QTextBrowser* Browser;
    QPushButton *btContents, *btClose;

private:
    int context_ = 0;
};

namespace HelpWindow {

// The context of the introduction, shown for every context without a page.
inline constexpr int IntroductionContext = 10;

// The page shown for Context: Context itself when it has one, else 10.
int PageFor(int Context);
// The HTML text of PageFor(Context).
QString PageHtml(int Context);
// Every context with a page, in ascending order.
QList<int> Contexts();

// Opens the help window (one for the program, made on first use as a window
// of Owner) on the page of Context and brings it to the front.
THelpWindow* Show(int Context, QWidget* Owner = nullptr);
// The help window while it exists.
THelpWindow* Current();

// A control's own help context (0 clears it).
void SetContext(QWidget* Control, int Context);
// The help context of Control, else of its nearest parent that has one; 10
// when none has one.
int ContextOf(const QWidget* Control);

} // namespace HelpWindow
