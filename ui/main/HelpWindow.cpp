/*
 * Shows the help pages in a single reusable window and finds the page that belongs to a control. A
 * request passes from Show to ShowPage, where PageFor replaces an unknown context by the
 * introduction before the HTML is loaded; clicked links take the same path. ContextOf supplies the
 * context by reading a property that SetContext stored on a control or one of its parents.
 */
#include "ui/main/HelpWindow.h"

#include "ui/main/HelpPages.h"
#include "ui/widgets/BrowserLinks.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const char ContextProperty[] = "tmxHelpContext";
// Becomes null when the window is deleted, for instance together with its owner; Show then makes a
// new one.
QPointer<THelpWindow> helpWindow;

// A window of its own beside the program's: assistive tools see a window
// with its title, as they see the program's dialogs.
QAccessibleInterface* helpWindowAccessible(const QString& ClassName, QObject* Object) {
    // Null tells Qt that this factory does not handle the object, so the search goes on elsewhere.
    if (ClassName != QLatin1String("THelpWindow")) return nullptr;
    if (auto* w = qobject_cast<THelpWindow*>(Object)) return new QAccessibleWidget(w, QAccessible::Window);
    return nullptr;
}

} // namespace

THelpWindow::THelpWindow(QWidget* Owner) : QWidget(Owner, Qt::Window) {
    // The static's initialiser runs once per process, so a second window does not install the
    // factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(helpWindowAccessible);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName(QStringLiteral("FHelp"));
    setWindowTitle(QStringLiteral("Tallowmere Hilfe"));
    setAccessibleName(windowTitle());
    resize(560, 460);
    auto* layout = new QVBoxLayout(this);
    Browser = new QTextBrowser(this);
    Browser->setObjectName(QStringLiteral("Browser"));
    Browser->setAccessibleName(QStringLiteral("Hilfetext"));
    // Links between the pages are "help:CONTEXT"; nothing leaves the program.
    Browser->setOpenLinks(false);
    connect(Browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& Link) {
        // "help:210" has the path "210". A path that is no number gives 0 and so the introduction;
        // other schemes are ignored.
        if (Link.scheme() == QLatin1String("help")) ShowPage(Link.path().toInt());
    });
    BrowserLinks::Expose(*Browser);
    layout->addWidget(Browser, 1);
    auto* buttons = new QHBoxLayout;
    btContents = new QPushButton(QStringLiteral("&Inhalt"), this);
    btContents->setObjectName(QStringLiteral("btContents"));
    btContents->setAccessibleName(QStringLiteral("Inhalt"));
    btClose = new QPushButton(QStringLiteral("&Schließen"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    btClose->setAccessibleName(QStringLiteral("Schließen"));
    buttons->addWidget(btContents);
    buttons->addStretch(1);
    buttons->addWidget(btClose);
    layout->addLayout(buttons);
    connect(btContents, &QPushButton::clicked, this, [this] { ShowPage(HelpWindow::IntroductionContext); });
    connect(btClose, &QPushButton::clicked, this, &QWidget::close);
}

void THelpWindow::ShowPage(int Context) {
    // Keeps the page really shown: after ShowPage(42), Context() answers 10.
    context_ = HelpWindow::PageFor(Context);
    Browser->setHtml(HelpWindow::PageHtml(context_));
    BrowserLinks::PageChanged(*Browser);
}

namespace HelpWindow {

QList<int> Contexts() {
    return HelpPages::Contexts();
}

int PageFor(int Context) {
    return HelpPages::Contexts().contains(Context) ? Context : IntroductionContext;
}

QString PageHtml(int Context) {
    return HelpPages::Html(PageFor(Context));
}

THelpWindow* Show(int Context, QWidget* Owner) {
    // Owner counts only when the window is made. Closing merely hides it, so later calls reuse it.
    if (!helpWindow) helpWindow = new THelpWindow(Owner);
    helpWindow->ShowPage(Context);
    // show() alone would leave a minimised window minimised.
    if (helpWindow->isMinimized())
        helpWindow->showNormal();
    else
        helpWindow->show();
    helpWindow->raise();
    helpWindow->activateWindow();
    return helpWindow;
}

THelpWindow* Current() {
    return helpWindow;
}

void SetContext(QWidget* Control, int Context) {
    // Setting an invalid QVariant removes the dynamic property, so ContextOf looks further out
    // again.
    Control->setProperty(ContextProperty, Context > 0 ? QVariant(Context) : QVariant());
}

int ContextOf(const QWidget* Control) {
    // The walk also crosses window borders, from a dialog to its parent. A null Control skips the
    // loop and gives the introduction.
    for (const QWidget* w = Control; w; w = w->parentWidget()) {
        bool ok = false;
        const int context = w->property(ContextProperty).toInt(&ok);
        if (ok && context > 0) return context;
    }
    return IntroductionContext;
}

} // namespace HelpWindow
