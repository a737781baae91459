/*
 * Shows the state of a TFListProgress, and of the walk it may hold, in a window of fixed width.
 * Refresh copies the controls and panel texts into the widgets and ends with readWalk, which a
 * timer also calls so that the figures move on between two refreshes. In the other direction, the
 * two boxes and Cancel call back into the TFListProgress. Most labels are found again by the
 * object name the constructor gave them. Once FreeControls has run, freed_ keeps Show, Refresh and
 * readWalk away from the deleted widgets.
 */
#include "ui/widgets/ListProgressWindow.h"

#include "kit/ListProgress.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/ScreenMetrics.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// The designed client area; the bar and the buttons hang at its bottom.
constexpr int ClientWidth = 477;
// BarTop and ButtonTop hold for DesignClientHeight; the difference to the current height is added
// wherever they are used.
constexpr int BarTop = 169;
constexpr int ButtonTop = 193;
constexpr int ButtonWidth = 97;
constexpr int ButtonHeight = 21;
// The walk is read this often while it runs between two pumps.
constexpr int WalkReadMs = 250;

QString u8(const char* Text) {
    return QString::fromUtf8(Text);
}

} // namespace

tListProgressWindow::tListProgressWindow(TFListProgress& Progress, QWidget* Parent)
    : tProgressForm(Progress, QStringLiteral("FListProgress"), Parent), progress_(Progress) {
    // CustomizeWindowHint drops the default decorations, so the window gets just the ones listed,
    // without buttons to minimize or maximize it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // As the shared progress window: only the position comes back.
    RestoreSize = false;
    SetDialogBorder(true);
    setModal(false);
    QFont f = font();
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans")});
    f.setPointSize(8);
    setFont(f);

    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("ProgressBar1"));
    bar_->setTextVisible(false);
    bar_->setAccessibleName(u8(Progress::Caption));

    label1_ = label("Label1", 8, 8, QString());
    // label() sizes a label to its text, which is still empty here; the fixed width makes room for
    // the texts Refresh sets later.
    label1_->setFixedWidth(ClientWidth - 16);

    // The server and the file show only while a walk tells them.
    const bool hidden = false;
    QLabel* serverLb = label("lbServerLb", 8, 27, u8(ListProgress::ServerLabel), hidden);
    // A value label starts empty, so it takes its caption as the accessible name.
    label("lbServer", 50, 27, QString(), hidden)->setAccessibleName(serverLb->text());
    QLabel* pathLb = label("ElLabel2", 8, 46, u8(ListProgress::PathLabel));
    QLabel* path = label("lbPath", 50, 46, QString());
    path->setAccessibleName(pathLb->text());
    path->setWordWrap(true);
    path->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    path->setFixedSize(419, 51);
    QLabel* fileLb = label("lbFileLb", 8, 65, u8(ListProgress::FileLabel), hidden);
    QLabel* file = label("lbFile", 50, 65, QString(), hidden);
    file->setAccessibleName(fileLb->text());
    file->setWordWrap(true);
    file->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    file->setFixedSize(419, 45);

    struct tCounter {
        const char *Caption, *Label, *Counter;
        int Left, CounterLeft, Top;
        bool Visible;
    };
    const tCounter counters[] = {
        {ListProgress::EntriesFoundLabel, "ElLabel5", "lbEntriesFound", 8, 159, 116, true},
        {ListProgress::FilteredLabel, "ElLabel6", "lbFiltered", 8, 159, 135, true},
        {ListProgress::EntriesAddedLabel, "ElLabel7", "lbEntriesAdded", 8, 159, 154, true},
        {ListProgress::ParsedLabel, "lbParsedLb", "lbParsed", 8, 159, 186, false},
        {ListProgress::ParsingFoundFilesLabel, "lbParsingFoundFilesLb", "lbParsingFoundFiles", 8, 159, 205,
         false},
        {ListProgress::ParsingFoundFoldersLabel, "ElLabel10", "lbParsingFoundFolders", 8, 159, 224, true},
        {ListProgress::FilesToParseLabel, "ElLabel11", "lbFilesToParse", 8, 159, 243, true},
        {ListProgress::DownloadedLabel, "lbDownloadedLb", "lbDownloaded", 280, 412, 186, false},
        {ListProgress::LocalUsedLabel, "lbLocalUsedLb", "lbLocalUsed", 280, 412, 205, false},
        {ListProgress::MissingLabel, "ElLabel13", "lbMissing", 280, 412, 224, true},
    };
    // Another font may make a caption wider than designed: the column of
    // counters beside it then moves right rather than under it.
    std::vector<QLabel*> captions;
    // The captions are all created and measured before a counter is placed, since the widest one
    // decides its column. A caption at 8 that is 170 wide moves the left column from 159 to 182 (8
    // + 170 + 4).
    int leftColumn = 159, rightColumn = 412;
    for (const tCounter& c : counters) {
        captions.push_back(label(c.Label, c.Left, c.Top, u8(c.Caption), c.Visible));
        // The designed CounterLeft only tells the two columns apart here; the real position is the
        // one worked out in this loop.
        int& column = c.CounterLeft == 159 ? leftColumn : rightColumn;
        column = std::max(column, captions.back()->x() + captions.back()->width() + 4);
    }
    for (std::size_t i = 0; i < std::size(counters); ++i) {
        const tCounter& c = counters[i];
        const int left = c.CounterLeft == 159 ? leftColumn : rightColumn;
        QLabel* counter = label(c.Counter, left, c.Top, QStringLiteral("0"), c.Visible);
        // The width ends 4 pixels before the right captions at 280, or before the window's edge:
        // 117 and 61 pixels at the designed positions.
        counter->setFixedWidth(c.CounterLeft == 159 ? 280 - 4 - left : ClientWidth - left - 4);
        counter->setAccessibleName(captions[i]->text());
    }

    parseIndex_ = new QCheckBox(u8(ListProgress::ParseIndexPagesBox), this);
    parseIndex_->setObjectName(QStringLiteral("cbParseIndexPages"));
    parseIndex_->setAccessibleName(parseIndex_->text());
    parseIndex_->setChecked(true);
    parseIndex_->adjustSize();
    parseIndex_->move(8, 303);
    parseHTML_ = new QCheckBox(u8(ListProgress::ParseHTMLBox), this);
    parseHTML_->setObjectName(QStringLiteral("cbParseHTML"));
    parseHTML_->setAccessibleName(parseHTML_->text());
    parseHTML_->setChecked(true);
    parseHTML_->adjustSize();
    parseHTML_->move(192, 303);
    // Connected after setChecked, so the initial ticks are not reported to progress_; later
    // changes are.
    connect(parseIndex_, &QCheckBox::toggled, this, [this](bool On) { progress_.SetParseIndexPages(On); });
    connect(parseHTML_, &QCheckBox::toggled, this, [this](bool On) { progress_.SetParseHTML(On); });

    // The buttons come last in the tab order, as they stand at the bottom.
    setTabOrder(parseHTML_, skip_);
    setTabOrder(skip_, cancel_);

    // Only prepared here: Show and Refresh start it when there is a walk, Hide and FreeControls
    // stop it.
    walkTimer_ = new QTimer(this);
    walkTimer_->setInterval(WalkReadMs);
    connect(walkTimer_, &QTimer::timeout, this, [this] { readWalk(); });

    Refresh();
}

tListProgressWindow::~tListProgressWindow() = default;

// Creates a label under the name by which Label() finds it. It is sized to its text once, here;
// where the text changes later, the caller has to fix the size or adjust it again.
QLabel* tListProgressWindow::label(const char* Name, int Left, int Top, const QString& Text, bool Visible) {
    auto* l = new QLabel(Text, this);
    l->setObjectName(QString::fromLatin1(Name));
    // Server, path and file names are shown as they are, even when they look like markup.
    l->setTextFormat(Qt::PlainText);
    l->setAccessibleName(Text);
    l->move(Left, Top);
    l->adjustSize();
    l->setVisible(Visible);
    return l;
}

// Searches the children on each call, so the names used in readWalk and Refresh must match those
// given in the constructor exactly.
QLabel* tListProgressWindow::Label(const char* Name) const {
    return findChild<QLabel*>(QString::fromLatin1(Name));
}

// Takes over the height progress_ asks for and moves the bar along: 20 pixels more than designed
// put it at 189. The buttons are not moved here; Refresh places them right afterwards.
void tListProgressWindow::layoutForHeight() {
    clientHeight_ = progress_.ClientHeight();
    setFixedSize(ClientWidth, clientHeight_);
    const int down = clientHeight_ - TFListProgress::DesignClientHeight;
    bar_->setGeometry(8, BarTop + down, 464, 17);
}

void tListProgressWindow::readWalk() {
    if (freed_) return;
    tListWalk* walk = progress_.Walk();
    for (const char* name : {"lbServerLb", "lbServer"})
        Label(name)->setVisible(walk != nullptr);
    parseHTML_->setVisible(walk != nullptr);
    parseIndex_->setVisible(walk != nullptr);
    // Without a walk the counters and the file keep what they showed last.
    if (!walk) return;
    const tListWalk::tFigures f = walk->Read();
    Label("lbServer")->setText(f.Server);
    Label("lbServer")->adjustSize();
    // The file labels stay hidden until a first name arrives; an empty name later leaves the last
    // one standing.
    if (!f.File.isEmpty()) {
        Label("lbFile")->setText(f.File);
        Label("lbFile")->show();
        Label("lbFileLb")->show();
    }
    // Counters hidden at first appear with their label once they count.
    const struct {
        const char *Label, *Counter;
        int Value;
        bool Always;
    } counters[] = {
        {"lbParsedLb", "lbParsed", f.Parsed, false},
        {"lbParsingFoundFilesLb", "lbParsingFoundFiles", f.FilesFound, false},
        {"ElLabel10", "lbParsingFoundFolders", f.FoldersFound, true},
        {"ElLabel11", "lbFilesToParse", f.FilesToParse, true},
        {"lbDownloadedLb", "lbDownloaded", f.Downloaded, false},
        {"lbLocalUsedLb", "lbLocalUsed", f.LocalUsed, false},
        {"ElLabel13", "lbMissing", f.Missing, true},
    };
    for (const auto& c : counters) {
        QLabel* counter = Label(c.Counter);
        counter->setText(QString::number(c.Value));
        // Nothing hides a counter again, so one that has appeared stays and can show 0 later.
        if (c.Always || c.Value > 0) {
            counter->show();
            Label(c.Label)->show();
        }
    }
    // Without the blockers, ticking the boxes to match the walk would emit toggled and send the
    // values just read back to progress_ as if the user had clicked.
    const QSignalBlocker b1(parseHTML_), b2(parseIndex_);
    parseHTML_->setChecked(f.ParseHTML);
    parseIndex_->setChecked(f.ParseIndexPages);
}

void tListProgressWindow::Refresh() {
    if (freed_) return;
    const TFProgress::tControls& c = progress_.Controls;
    setWindowTitle(c.Caption);
    if (clientHeight_ != progress_.ClientHeight()) layoutForHeight();
    const int down = clientHeight_ - TFListProgress::DesignClientHeight;

    bar_->setVisible(c.BarVisible);
    // A BarMax below BarMin is raised to it, so the range is never reversed.
    bar_->setRange(c.BarMin, std::max(c.BarMin, c.BarMax));
    // QProgressBar ignores a value outside its range and would keep the old one; clamped, a
    // position of 120 in a range up to 100 shows as full.
    bar_->setValue(std::clamp(c.BarPosition, bar_->minimum(), bar_->maximum()));
    label1_->setVisible(c.LabelVisible);
    label1_->setText(c.LabelText);
    label1_->setAccessibleName(c.LabelText);

    skip_->SetCaption(c.SkipCaption);
    skip_->setVisible(c.SkipVisible);
    skip_->SetBounds(c.SkipLeft, ButtonTop + down, ButtonWidth, ButtonHeight);
    cancel_->SetCaption(c.CancelCaption);
    cancel_->setVisible(c.CancelVisible);
    cancel_->SetBounds(c.CancelLeft, ButtonTop + down, ButtonWidth, ButtonHeight);

    const TFListProgress::tPanel& p = progress_.Panel;
    Label("lbPath")->setText(p.Path);
    const struct {
        const char* Name;
        const QString& Text;
    } lists[] = {
        {"lbEntriesFound", p.EntriesFound}, {"lbFiltered", p.Filtered}, {"lbEntriesAdded", p.EntriesAdded}};
    for (const auto& l : lists)
        Label(l.Name)->setText(l.Text);
    readWalk();
    // Catches a walk that began after the window was shown. A running timer is left alone, since
    // starting it again with each Refresh would keep putting off its next reading.
    if (isVisible() && progress_.Walk() && !walkTimer_->isActive()) walkTimer_->start();
}

void tListProgressWindow::FormShow() {
    tProgressForm::FormShow();
    // Placed anyway, whatever position was stored: there is no main window
    // to stand over yet, so it stands in the middle of the screen.
    const QRect area = ScreenMetrics::AvailableArea();
    // The offset of the area counts too, as it need not begin at 0. In an area 1920 wide starting
    // at 0, the 477 wide window goes to 721.
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
}

void tListProgressWindow::Show() {
    if (freed_) return;
    // Filled and sized before it appears, so the window does not come up with old contents.
    Refresh();
    show();
    raise();
    // Needed besides the start in Refresh, which ran while the window could still be hidden and
    // then leaves the timer alone.
    if (progress_.Walk()) walkTimer_->start();
}

void tListProgressWindow::Hide() {
    walkTimer_->stop();
    hide();
}

// Empties the window but keeps the window object. The timer is no widget and so survives, which
// lets Hide still stop it afterwards.
void tListProgressWindow::FreeControls() {
    freed_ = true;
    walkTimer_->stop();
    // Only direct children are listed, as deeper ones go with their parents. deleteLater waits for
    // the event loop, so a button whose click is still being handled is not deleted under its own
    // handler.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        w->deleteLater();
}

bool tListProgressWindow::IsActiveForm() const {
    return isActiveWindow();
}

// The list's Cancel also tells the HTTP walk.
void tListProgressWindow::CancelClicked() {
    progress_.CancelButtonClick();
}

namespace ListProgressWindow {

// The window gets no parent, so the returned pointer is its only owner.
std::unique_ptr<KitBackend::tProgressView> Create(TFListProgress& Progress) {
    return std::make_unique<tListProgressWindow>(Progress);
}

} // namespace ListProgressWindow
