/*
 * Shows the state of a host object in a window and passes the user's actions back to it. Refresh
 * is the centre: it takes one snapshot from the host and brings title, texts, buttons and grid
 * into line with it, on a timer and directly after a button or cell was used. The window remembers
 * just the grid's model, its kind and the highlighted row, which the cell delegate reads while
 * painting. The exported function at the end hands out a table with two entry points: one creates
 * the application object, which must exist before the other opens a window.
 */
#include "ui/main/ServiceWindow.h"

#include "kit/PowerStringGrid.h"
#include "ui/main/ProfileGridColumns.h"
#include "ui/main/ServiceWindowModule.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace ServiceWindow {

namespace {

// The title at the start, and again whenever the host's state carries an empty caption.
const QString DesignCaption = QStringLiteral("Brindlewick Service");

// A caption as a screen reader says it: without its accelerator.
QString spoken(QString Caption) {
    // After a removal the loop steps past the character that moved into the gap, so a doubled
    // ampersand leaves one: "&Start" becomes "Start", and "A && B" becomes "A & B".
    for (int i = 0; i < Caption.size(); ++i)
        if (Caption.at(i) == QLatin1Char('&')) Caption.remove(i, 1);
    return Caption;
}

// The profile grid's cell drawing: the highlighted row blue on white, a link
// ("[b]") underlined and blue, two lines split by the character 1 each
// without wrapping, a single text wrapped.
class CellDelegate : public QStyledItemDelegate {
public:
    CellDelegate(const TServiceWindow& Window, QObject* Parent) : QStyledItemDelegate(Parent), window_(Window) {}

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        QString text = Index.data(TPowerStringGrid::RawTextRole).toString();
        const QRect rect = Option.rect;
        // CurrentRow counts from 1 and model rows from 0: a CurrentRow of 3 highlights model row
        // 2. Zero or less highlights nothing.
        const bool highlighted = window_.CurrentRow() > 0 && Index.row() + 1 == window_.CurrentRow();
        QColor background = highlighted ? QColor(Qt::blue) : Option.palette.color(QPalette::Base);
        QColor colour = highlighted ? QColor(Qt::white) : Option.palette.color(QPalette::Text);
        QFont font = Option.font;
        // The marker is cut off before the separator is looked up, so it is never drawn and the
        // positions below fit the remaining text. On the highlighted row a link stays white, since
        // blue would vanish into the background.
        if (text.startsWith(QLatin1String("[b]"))) {
            text.remove(0, 3);
            font.setUnderline(true);
            if (!highlighted) colour = QColor(Qt::blue);
        }
        // The painter is shared with the other cells, so its font and pen are put back after the
        // text.
        Painter->save();
        Painter->fillRect(rect, background);
        Painter->setFont(font);
        Painter->setPen(colour);
        const int sep = text.indexOf(QChar(1));
        if (sep < 0) {
            Painter->drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        } else {
            // With a font 16 pixels high the band is 18. In a cell rectangle from 0 to 33 the
            // first line then covers 2 to 19, and the second takes 20 to 33, whatever is left down
            // to the cell's edge.
            const int band = QFontMetrics(font).height() + 2;
            const QRect first(rect.left() + 2, rect.top() + 2, rect.width() - 2, band);
            const QRect second(rect.left() + 2, first.bottom() + 1, rect.width() - 2,
                               rect.bottom() - first.bottom());
            Painter->drawText(first, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text.left(sep));
            Painter->drawText(second, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text.mid(sep + 1));
        }
        Painter->restore();
        // Where the keyboard is: the link of the last column is reached by
        // moving there and pressing Enter or Space.
        if (Option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.initFrom(Option.widget);
            focus.rect = rect.adjusted(1, 1, -1, -1);
            focus.backgroundColor = background;
            const QStyle* style = Option.widget ? Option.widget->style() : QApplication::style();
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, Painter, Option.widget);
        }
    }

private:
    const TServiceWindow& window_;
};

// The grid: no cell is ever selected; a click, or Enter or Space on the
// current cell, goes to the window. Its columns follow its width.
class GridView : public QTableView {
public:
    using QTableView::QTableView;
    // Plain callbacks instead of signals, as the class has no Q_OBJECT. Either may be empty, which
    // is tested before each call.
    std::function<void(const QModelIndex&)> OnActivate;
    std::function<void()> OnResize;

protected:
    void resizeEvent(QResizeEvent* Event) override {
        // The base class goes first, so the columns are fitted to the view after it has dealt with
        // its new size.
        QTableView::resizeEvent(Event);
        if (OnResize) OnResize();
    }
    void keyPressEvent(QKeyEvent* Event) override {
        const int key = Event->key();
        // The key is used up here, so the table's own handling of Enter and Space does not run as
        // well. Without a current cell, and for other keys such as the arrows, the base class
        // takes over.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
            if (OnActivate) OnActivate(currentIndex());
            return;
        }
        QTableView::keyPressEvent(Event);
    }
};

void showText(QLabel& Label, const QString& Text) {
    // Refresh calls this again and again; leaving an unchanged text alone keeps what the user has
    // selected in the label.
    if (Label.text() != Text) Label.setText(Text);
}

} // namespace

// The window keeps a reference to Host, which must therefore outlive it. The grid starts hidden
// and without a model, and the timer is set up but not started: Refresh and ShowForm do the rest.
TServiceWindow::TServiceWindow(ServiceWindowLink::THost& Host) : host_(Host) {
    setObjectName(QStringLiteral("FSyncMain"));
    setWindowTitle(DesignCaption);
    resize(655, 400);

    auto* client = new QWidget(this);
    setCentralWidget(client);
    lbStatus = new QLabel(QStringLiteral("Scheduler is inactive."), client);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    lbStatus->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lbStatus->setWordWrap(true);
    Label1 = new QLabel(QStringLiteral("Status Text"), client);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Label1->setWordWrap(true);

    const QString schedulerCaption = QStringLiteral("&Start Scheduler");
    btScheduler = new QPushButton(schedulerCaption, client);
    btScheduler->setObjectName(QStringLiteral("btScheduler"));
    btScheduler->setAccessibleName(spoken(schedulerCaption));
    Exit1 = new QPushButton(QStringLiteral("Quit"), client);
    Exit1->setObjectName(QStringLiteral("Exit1"));
    Exit1->setAccessibleName(QStringLiteral("Quit"));

    auto* grid = new GridView(client);
    grdProfiles = grid;
    grdProfiles->setObjectName(QStringLiteral("grdProfiles"));
    grdProfiles->setAccessibleName(QStringLiteral("Profile"));
    grdProfiles->setItemDelegate(new CellDelegate(*this, grdProfiles));
    grdProfiles->setSelectionMode(QAbstractItemView::NoSelection);
    grdProfiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdProfiles->setWordWrap(true);
    grdProfiles->verticalHeader()->hide();
    grdProfiles->verticalHeader()->setDefaultSectionSize(34);
    grdProfiles->horizontalHeader()->setDefaultSectionSize(120);
    grdProfiles->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grdProfiles->horizontalHeader()->setSectionsClickable(false);
    grdProfiles->hide();
    // The host counts rows from 1 and columns from 0, so the first model row is reported as row 1.
    // Mouse and keyboard both end in cellClick.
    connect(grdProfiles, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& Index) { cellClick(Index.column(), Index.row() + 1); });
    grid->OnActivate = [this](const QModelIndex& Index) { cellClick(Index.column(), Index.row() + 1); };
    grid->OnResize = [this] { sizeColumns(); };

    // The refresh straight after the call shows its effect at once instead of at the next timer
    // tick.
    connect(btScheduler, &QPushButton::clicked, this, [this] {
        host_.SchedulerButtonClick();
        Refresh();
    });
    connect(Exit1, &QPushButton::clicked, this, [this] {
        host_.QuitClick();
        Refresh();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btScheduler);
    buttons->addWidget(Exit1);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(client);
    layout->addWidget(lbStatus);
    layout->addWidget(Label1);
    layout->addLayout(buttons);
    layout->addWidget(grdProfiles, 1);
    // Without the grid the lines stay at the top.
    layout->addStretch(0);
    // Refresh changes the stretch of the layout's last item, so the stretch added above must stay
    // last; anything new has to go in before it.
    layout_ = layout;

    refreshTimer_.setInterval(RefreshInterval);
    refreshTimer_.callOnTimeout([this] { Refresh(); });
}

TServiceWindow::~TServiceWindow() {
    refreshTimer_.stop();
}

void TServiceWindow::ShowForm(bool Minimized) {
    // Filling the window before it appears keeps the placeholder texts from the constructor off
    // the screen.
    Refresh();
    if (Minimized)
        showMinimized();
    else
        show();
    refreshTimer_.start();
}

void TServiceWindow::Refresh() {
    // One snapshot serves the whole pass, so the texts, buttons and grid shown together come from
    // the same call.
    const ServiceWindowLink::TFormState s = host_.State();
    if (s.Closed) {
        refreshTimer_.stop();
        hide();
        return;
    }
    const QString title = s.Caption.isEmpty() ? DesignCaption : s.Caption;
    if (windowTitle() != title) setWindowTitle(title);
    showText(*lbStatus, s.Status);
    showText(*Label1, s.Info);
    // An empty line says nothing and would only leave a gap.
    lbStatus->setVisible(!s.Status.isEmpty());
    Label1->setVisible(!s.Info.isEmpty());

    btScheduler->setVisible(s.SchedulerButtonVisible);
    // An empty caption leaves the previous one in place. The accessible name was set explicitly
    // and does not follow the text, so it has to change along with it.
    if (btScheduler->text() != s.SchedulerButtonCaption && !s.SchedulerButtonCaption.isEmpty()) {
        btScheduler->setText(s.SchedulerButtonCaption);
        btScheduler->setAccessibleName(spoken(s.SchedulerButtonCaption));
    }
    btScheduler->setEnabled(s.SchedulerButtonEnabled);
    Exit1->setEnabled(s.QuitEnabled);

    QAbstractItemModel* model = s.GridVisible ? host_.Grid() : nullptr;
    // Setting a model resets the view's current cell, so it is done only when the model differs.
    // The view does not take ownership of it.
    if (model != model_.data()) {
        grdProfiles->setModel(model);
        model_ = model;
    }
    // Must be set before sizeColumns runs, which chooses the column layout by it.
    threadsGrid_ = s.ThreadsGrid;
    grdProfiles->setVisible(model != nullptr);
    // With a grid the trailing stretch is 0 and the grid gets the spare height; without one it is
    // 1 and takes that height itself.
    layout_->setStretch(layout_->count() - 1, model ? 0 : 1);
    // The texts change with every refresh: the columns follow them.
    if (model) sizeColumns();
    if (currentRow_ != s.CurrentRow) {
        currentRow_ = s.CurrentRow;
        // The highlight is drawn by the delegate and is no part of the model, so no model signal
        // would repaint it. The whole viewport is redrawn because the old row and the new one both
        // change.
        grdProfiles->viewport()->update();
    }
}

void TServiceWindow::cellClick(int Col, int Row) {
    host_.GridCellClick(Col, Row);
    Refresh();
}

void TServiceWindow::sizeColumns() {
    // Resizing the grid also leads here, possibly before there is a model. Both layouts below are
    // made for exactly five columns.
    if (!model_ || model_->columnCount() != 5) return;
    QHeaderView* header = grdProfiles->horizontalHeader();
    if (threadsGrid_) {
        // The threads: profile, start, status, both progress lines, control.
        // Each as wide as its texts; the progress lines take the rest.
        header->setFixedHeight(19);
        // The final 3 is the index, counted from 0, of the column with the progress lines.
        FitColumnsToText(*grdProfiles, *grdProfiles->horizontalHeader(), {120, 60, 120, 120, 60}, 3);
        return;
    }
    // The scheduler's profiles: the folders take what the others leave.
    header->setFixedHeight(17);
    FitProfileGridColumns(*grdProfiles, grdProfiles->logicalDpiX());
}

void TServiceWindow::closeEvent(QCloseEvent* Event) {
    // The form decides: a thread-mode worker with runs stays open.
    if (host_.CloseRequest()) {
        // A window that has been closed needs no more state from the host. After a refusal the
        // timer keeps running and the window stays current.
        refreshTimer_.stop();
        Event->accept();
    } else {
        Event->ignore();
    }
}

// The window comes back hidden and belongs to the caller; ShowForm brings it up and starts the
// refreshes.
std::unique_ptr<ServiceWindowLink::TWindow> Open(ServiceWindowLink::THost& Host) {
    return std::make_unique<TServiceWindow>(Host);
}

namespace {

// QApplication keeps referring to Argc and Argv, so both must stay valid as long as the returned
// object lives.
std::unique_ptr<QCoreApplication> startWindows(int& Argc, char** Argv) {
    auto application = std::make_unique<QApplication>(Argc, Argv);
    // The form ends the program when it closes, not the last window.
    application->setQuitOnLastWindowClosed(false);
    return application;
}

// Filled by position: the order here must match the order of the fields in TModule.
const TModule module{ModuleInterface, &startWindows, &Open};

} // namespace

} // namespace ServiceWindow

// C linkage and default visibility keep the plain name findable in the built library. The result
// points to a static object, which the caller must not free and which is gone once the library is
// unloaded.
extern "C" __attribute__((visibility("default"))) const ServiceWindow::TModule* tmx_service_window_module() {
    return &ServiceWindow::module;
}
