// mainwindow: the main window built offscreen over a settings store, its
// pending timers run, every question answered with its default and every
// name prompt cancelled (but the one of "save-as"); then it is dumped,
// closed, or the shown profile is saved under another name.
#include "tests/tmxprobe/Probe.h"

#include "app/ProfileGrid.h"
#include "base/Exceptions.h"
#include "base/QuestionHooks.h"
#include "profile/SyncProfileBaseClass.h"
#include "ui/main/OptionDialogs.h"
#include "ui/main/SyncMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTreeWidget>

#include <stdexcept>

namespace {

// Drives a real main window from the command line: mainwindowCmd checks all arguments, builds an
// offscreen QApplication and a ProbeWindow, and calls settle after each step that may start
// timers. dump only reads the window, while save-as goes through the window's own SaveProfileAs
// with the name planted in TypedName. Every command that gets that far ends by closing the window,
// and a refused close is a failure.
const char* Usage = "mainwindow (--ini FILE | --registry) [--page N] dump|close|save-as NAME";

class ProbeWindow : public TFSyncMain {
public:
    using TFSyncMain::TFSyncMain;
    // The name typed at the next name prompt; the prompts after it are
    // cancelled.
    QString TypedName;
    // Hands out TypedName once: it is cleared on the first call, so a second prompt gets an empty
    // name and returns false, which stands for cancel. With dump and close it is never filled, so
    // the first prompt is cancelled as well.
    bool AskProfileName(const QString&, const QString&, QString& Value) override {
        Value = TypedName;
        TypedName.clear();
        return !Value.isEmpty();
    }
};

// Runs the events and the window's pending one-shot timers.
void settle(ProbeWindow& Window) {
    QElapsedTimer clock;
    clock.start();
    // The events run at least once, even with the timer idle, because showing the window may be
    // what starts it. The five-second limit keeps a timer that is restarted again and again from
    // hanging the command.
    do {
        QApplication::processEvents();
    } while (Window.DisplayTimer.isActive() && clock.elapsed() < 5000);
    // One more pass for events that were posted while the last timer was handled.
    QApplication::processEvents();
}

QString cellText(const QByteArray& Cell) {
    QString text = QString::fromUtf8(Cell);
    // A cell may hold character 1 as its line separator; printed as a visible \n it keeps each
    // grid row on one output line.
    text.replace(QChar(1), QStringLiteral("\\n"));
    return text;
}

void dump(ProbeWindow& Window) {
    probe::out(QStringLiteral("caption=") + Window.windowTitle());
    const int page = Window.PageControl1->currentIndex();
    // currentIndex is -1 when the tab widget has no page; the line is then printed with an empty
    // title.
    probe::out(QStringLiteral("page=%1 %2")
                   .arg(page)
                   .arg(page >= 0 ? Window.PageControl1->tabText(page) : QString()));
    if (Window.cbProfile)
        for (QTreeWidgetItem* item : Window.cbProfile->AllItems()) {
            // Only leaves are printed. A group shows up as the prefix of its children, as in
            // tree=Group/Name, and just the direct parent is named.
            if (item->childCount() > 0) continue;
            const QString group = item->parent() ? item->parent()->text(0) + QStringLiteral("/") : QString();
            probe::out(QStringLiteral("tree=") + group + item->text(0));
        }
    if (TProfileGrid* grid = Window.ProfileGrid)
        for (int row = 0; row < grid->RowCount(); ++row) {
            QStringList cells;
            for (int col = 0; col < TProfileGrid::ColumnCount; ++col)
                cells << cellText(grid->Cell(col, row));
            probe::out(QStringLiteral("grid=%1:").arg(row) + cells.join(QLatin1Char('|')));
        }
}

int mainwindowCmd(const QStringList& args) {
    QStringList arguments;
    int at = 0;
    // value() yields an empty string past the end of the list, so missing arguments fail the
    // comparisons here and below instead of reading out of range.
    if (args.value(at) == QLatin1String("--ini") && args.size() > at + 1) {
        arguments << QStringLiteral("/INI=") + args.at(at + 1);
        at += 2;
    } else if (args.value(at) == QLatin1String("--registry")) {
        ++at;
    } else {
        return probe::fail(Usage);
    }
    // -1 means that no page was asked for, and the window stays on the page it opened with.
    int page = -1;
    if (args.value(at) == QLatin1String("--page")) {
        bool ok = false;
        page = args.value(at + 1).toInt(&ok);
        if (!ok) return probe::fail(Usage);
        at += 2;
    }
    const QString command = args.value(at);
    const QString name = args.value(at + 1);
    // at now stands on the command, so the count must match exactly: save-as needs one argument
    // after it, dump and close none. For --ini F --page 2 dump, at is 4 and the size must be 5.
    if (command == QLatin1String("save-as") ? args.size() != at + 2
                                            : (args.size() != at + 1 || (command != QLatin1String("dump") &&
                                                                         command != QLatin1String("close"))))
        return probe::fail(Usage);

    // The platform plugin is chosen while QApplication is constructed, so this has to be set
    // before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and uses argv for its whole life, so both must
    // outlive app.
    static int argc = 1;
    static char program[] = "tmxprobe";
    static char* argv[] = {program, nullptr};
    QApplication app(argc, argv);
    Krutils::AnswerQuestionsWithDefault = true;
    try {
        // Installed before the window is constructed, so the factory is in place for whatever the
        // constructor creates.
        OptionDialogs::InstallFactory();
        ProbeWindow window(arguments);
        window.show();
        settle(window);
        // A refused start is expected to close the window by itself, perhaps only once more events
        // have run. It exits with 1 if it did, and with an error message if the window is still
        // visible.
        if (window.StartRefused) {
            settle(window);
            return window.isVisible() ? probe::fail(QStringLiteral("a refused start left the window open"))
                                      : 1;
        }
        if (page >= 0) {
            if (page >= window.PageControl1->count())
                return probe::fail(QStringLiteral("no page %1").arg(page));
            window.SwitchMainPage(window.PageControl1->widget(page));
            settle(window);
        }
        int code = 0;
        if (command == QLatin1String("dump")) {
            dump(window);
        } else if (command == QLatin1String("save-as")) {
            window.TypedName = name;
            if (!window.SaveProfileAs()) code = probe::fail(QStringLiteral("not saved"));
        }
        // An error code from save-as wins over the message about a window that stayed open.
        if (!window.close()) return code ? code : probe::fail(QStringLiteral("the window stayed open"));
        return code;
    } catch (const Exception& e) {
        return probe::fail(e.message());
    } catch (const std::logic_error& e) {
        return probe::fail(QString::fromUtf8(e.what()));
    }
}

} // namespace

TMX_PROBE("mainwindow", "(--ini FILE | --registry) [--page N] dump|close|save-as NAME", mainwindowCmd);
