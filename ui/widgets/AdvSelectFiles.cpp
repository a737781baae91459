/*
 * Lets the user tick single files of a folder, shown together with the matching folder of the
 * other side, and returns the choice as text. Go works out the two folders, stores profile and
 * selection in members and runs the dialog modally; FormShow then fills the list and sets the
 * ticks from the stored text. After OK, Go turns the ticks back into text: "*" for all, "-" for
 * none, otherwise the names joined by "|". The ticks live in the list's model, so they can be set
 * only after the list has been filled.
 */
#include "ui/widgets/AdvSelectFiles.h"

#include "base/KrutilsDrives.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "platform/Volumes.h"
#include "ui/widgets/FileExplorerW.h"
#include "ui/widgets/KrButton.h"
#include "ui/widgets/ScreenMetrics.h"

#include <QHash>
#include <QResizeEvent>
#include <QSet>
#include <algorithm>
#include <exception>
#include <optional>

namespace {

constexpr int kClientWidth = 537;
constexpr int kClientHeight = 326;
// The attribute bit by which lvFilesAddFile recognises entries that need ProcessHiddenFiles.
constexpr std::uint32_t kHiddenBit = 0x80000;
constexpr qsizetype kMaxNameLength = 300;

// A side compares names ignoring case only on a file system that does so.
bool ignoresCase(const QString& Base) {
    // Whenever the file system cannot be determined (no path, a remote URL, no mount found) the
    // answer is false, so names are then compared exactly.
    if (Base.isEmpty() || Krutils::IsRemoteURL(Base)) return false;
    platform::MountEntry M;
    return platform::mountOf(Base, M) && platform::isCaseInsensitiveFileSystem(M.fsType);
}

// The list keeps its folders with a closing "/" and ignores a repeat of the
// same text, so each folder is handed over in one form.
QString withoutClosingSlash(QString Path) {
    // The length test keeps the root "/" from becoming empty; "/a//" becomes "/a".
    while (Path.size() > 1 && Path.endsWith(QLatin1Char('/')))
        Path.chop(1);
    return Path;
}

// The part of Folder below Base ("" for Base itself), or nothing when Folder
// is not Base or below it. A sibling that merely shares the prefix ("/a/bc"
// for "/a/b") is not below it.
std::optional<QString> restBelow(const QString& Folder, const QString& Base, Qt::CaseSensitivity Cs) {
    const QString B = withoutClosingSlash(Base);
    const QString F = withoutClosingSlash(Folder);
    if (B.isEmpty() || !F.startsWith(B, Cs)) return std::nullopt;
    // The root needs its own case: for "/home" the general way would cut off "/" and leave "home",
    // which has no leading slash and would be refused like a sibling.
    if (B == QLatin1String("/")) return F.mid(1);
    // "/a/b/c" below "/a/b" leaves "/c", while "/a/bc" leaves "c" and is refused. The leading
    // slash stays in the result.
    const QString Rest = F.mid(B.size());
    if (Rest.isEmpty() || Rest.startsWith(QLatin1Char('/'))) return Rest;
    return std::nullopt;
}

QString counterpart(const QString& OtherBase, const QString& Rest) {
    // Rest may bring its own slash: "/r" and "/c" are joined to "/r//c" before NormalizePath gets
    // them.
    return Krutils::NormalizePath(OtherBase + QLatin1Char('/') + Rest);
}

} // namespace

TFAdvSelectFiles::TFAdvSelectFiles(QWidget* Owner) : tKrForm(QStringLiteral("FAdvSelectFiles"), Owner) {
    setWindowTitle(QStringLiteral("Select Files"));
    QFont F(QStringLiteral("Tahoma"));
    F.setPointSize(8);
    setFont(F);
    resize(kClientWidth, kClientHeight);

    lvFiles = new TMFileExplorerW(this);
    lvFiles->setObjectName(QStringLiteral("lvFiles"));
    lvFiles->setAccessibleName(QStringLiteral("Dateien"));
    lvFiles->Model().setCheckBoxes(true);
    lvFiles->SetShowDirectories(false);
    lvFiles->SetFileType(FileExplorer::ftReadOnly);
    lvFiles->SetMask(QStringLiteral("*.*"));
    lvFiles->SetSortColumn(0);
    lvFiles->SetOnAddFile(
        [this](const QString& Name, std::uint32_t Attr) { return lvFilesAddFile(Name, Attr); });

    auto MakeButton = [this](const char* Name, const QString& Caption, int Left, int Width) {
        auto* B = new TKrButton(Caption, this);
        B->setObjectName(QLatin1String(Name));
        B->SetBounds(Left, 299, Width, 21);
        // In a dialog Qt makes push buttons auto-default, so Enter would press the focused one.
        // Switched off, Enter goes to the default button btOK.
        B->setAutoDefault(false);
        return B;
    };
    btAll = MakeButton("btAll", QStringLiteral("&Alle"), 8, 29);
    btNone = MakeButton("btNone", QStringLiteral("&Keine"), 50, 43);
    btMatching = MakeButton("btMatching", QStringLiteral("&Dateien auf beiden Seiten"), 105, 136);
    btRefresh = MakeButton("btRefresh", QStringLiteral("Ak&tualisieren"), 258, 72);
    btOK = MakeButton("btOK", QStringLiteral("&OK"), 352, 75);
    btCancel = MakeButton("btCancel", QStringLiteral("Ab&brechen"), 444, 75);
    btOK->setDefault(true);
    // The German captions may outgrow the designed widths: such a button
    // widens and pushes the ones right of it along, keeping their gaps.
    int MinLeft = 0;
    // Goes from left to right, since each button's place depends on the end of the one before. If
    // btAll needs 50 instead of 29, MinLeft becomes 8 + 50 + 8 = 66 and btNone moves from 50 to
    // 66; at the designed widths MinLeft is 45 and btNone stays.
    for (TKrButton* B : {btAll, btNone, btMatching, btRefresh, btOK, btCancel}) {
        const int Left = std::max(B->Left(), MinLeft);
        const int Width =
            std::max(B->Width(), B->fontMetrics().horizontalAdvance(TKrButton::PlainCaption(B->text())) + 12);
        B->SetBounds(Left, B->Top(), Width, B->Height());
        MinLeft = Left + Width + 8;
    }
    connect(btAll, &QPushButton::clicked, this, &TFAdvSelectFiles::btAllClick);
    connect(btNone, &QPushButton::clicked, this, &TFAdvSelectFiles::btNoneClick);
    connect(btMatching, &QPushButton::clicked, this, &TFAdvSelectFiles::btMatchingClick);
    connect(btRefresh, &QPushButton::clicked, this, &TFAdvSelectFiles::btRefreshClick);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    const int Dpi = ScreenMetrics::LogicalDpi();
    // Multiplies before dividing, as Dpi / 96 alone would drop the fraction: 144 dpi gives 805 x
    // 489, not 537 x 326. Qt enlarges a smaller window to its minimum, so the size fixed below
    // already includes this.
    setMinimumSize(kClientWidth * Dpi / 96, kClientHeight * Dpi / 96);
    // The designed border is fixed; it may be sized except under Wine, whose
    // window managers mishandle it.
    if (Krutils::RunningUnderWine) setFixedSize(size());
    DoCreate();
}

// Qt holds the resize event back until the dialog is shown, so the list and the buttons exist by
// then. At the designed height of 326 the buttons land on 299, where the constructor puts them,
// and the list ends at 288.
void TFAdvSelectFiles::resizeEvent(QResizeEvent* Event) {
    tKrForm::resizeEvent(Event);
    // The list follows all four edges, the buttons the left and bottom.
    const int W = width(), H = height();
    lvFiles->setGeometry(8, 8, std::max(0, W - 16), std::max(0, H - 46));
    for (TKrButton* B : {btAll, btNone, btMatching, btRefresh, btOK, btCancel})
        B->SetTop(H - 27);
}

// Decides whether the list takes up a file. Without a mask function every name passes the first
// test. It reads FProfile, which Go must therefore set before the list is filled.
bool TFAdvSelectFiles::lvFilesAddFile(const QString& Name, std::uint32_t Attributes) const {
    if (FProfile.MatchesFileMasks && !FProfile.MatchesFileMasks(Name)) return false;
    if ((Attributes & kHiddenBit) && !FProfile.ProcessHiddenFiles) return false;
    return true;
}

// Selection is both input and result. It changes only after OK; Cancel leaves the caller's text
// untouched.
void TFAdvSelectFiles::Go(const QString& Folder, const QString& LeftBase, const QString& RightBase,
                          QString& Selection, const TSelectFilesProfile& Profile, bool IsLeftSide,
                          bool IncludeHidden) {
    // The letters mark how far the work has come and appear in the warning if an exception is
    // thrown.
    FStep = QStringLiteral("A");
    try {
        FProfile = Profile;
        FLeftIgnoresCase = ignoresCase(LeftBase);
        FRightIgnoresCase = ignoresCase(RightBase);
        lvFiles->SetFileType(IncludeHidden
                                 ? FileExplorer::ftReadOnly | FileExplorer::ftHidden | FileExplorer::ftSystem
                                 : FileExplorer::ftReadOnly);
        setWindowTitle(QStringLiteral("Dateiauswahl für ") + Folder);
        // Second stays empty when Folder does not lie below its own side's base; the list then
        // gets Folder alone as its first directory. With the bases "/l" and "/r", the left folder
        // "/l/x" gives the rest "/x" and its counterpart below "/r".
        QString First = Folder, Second;
        if (IsLeftSide) {
            const auto Cs = FLeftIgnoresCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
            if (const auto Rest = restBelow(Folder, LeftBase, Cs)) Second = counterpart(RightBase, *Rest);
        } else {
            const auto Cs = FRightIgnoresCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
            if (const auto Rest = restBelow(Folder, RightBase, Cs)) {
                // The left side's names always carry "L", the right side's "R".
                Second = Folder;
                First = counterpart(LeftBase, *Rest);
            }
        }
        lvFiles->SetDirectory(withoutClosingSlash(First));
        lvFiles->SetDirectory2(withoutClosingSlash(Second));
        // Handed over through the member because FormShow, which applies it while exec() runs,
        // takes no parameters.
        FSelection = Selection;
        FStep = QStringLiteral("B");
        const int Result = exec();
        FStep = QStringLiteral("C");
        if (Result != QDialog::Accepted) return;
        const auto& Items = lvFiles->Model().items();
        // Only listed entries count, so files kept out by the filter do not prevent "*". An empty
        // list also counts as all, because all_of is true for no elements.
        const bool All = std::all_of(Items.begin(), Items.end(), [](const auto& I) { return I.checked; });
        if (All) {
            Selection = QStringLiteral("*");
        } else {
            Selection = SelectionText();
            if (Selection.isEmpty()) Selection = QStringLiteral("-");
        }
    } catch (const std::exception& E) {
        Krutils::ShowWarningW(QStringLiteral("Exception in TFAdvSelectFiles.Go, ") + FStep +
                              QLatin1Char(' ') + QString::fromUtf8(E.what()));
    }
}

void TFAdvSelectFiles::FormShow() {
    FStep = QStringLiteral("D");
    try {
        lvFiles->SetShowDirectories(false);
        FStep = QStringLiteral("E");
        // The rows must exist before ApplySelection can tick them.
        lvFiles->UpdateFileList();
        FStep = QStringLiteral("F");
        ApplySelection(FSelection);
        FStep = QStringLiteral("G");
        btOK->setFocus();
        FStep = QStringLiteral("H");
    } catch (const std::exception& E) {
        Krutils::ShowWarningW(QStringLiteral("Exception in TFAdvSelectFiles.FormShow, ") + FStep +
                              QLatin1Char(' ') + QString::fromUtf8(E.what()));
    }
}

// Only adds ticks and never removes one. Empty text, "*" and "-" name no files, so the ticks then
// stay as UpdateFileList left them.
void TFAdvSelectFiles::ApplySelection(const QString& Text) {
    if (Text.isEmpty() || Text == QLatin1String("*") || Text == QLatin1String("-")) return;
    // Exact names for every side; folded names only for a side that ignores
    // case, so that "File.txt" never ticks "file.txt" on a Linux file system.
    QSet<QString> Exact, Folded;
    for (const QString& Name : Text.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        Exact.insert(Name);
        Folded.insert(Name.toCaseFolded());
    }
    auto& M = lvFiles->Model();
    for (int Row = 0; Row < M.items().size(); ++Row) {
        const auto& It = M.item(Row);
        const QString Name = It.name();
        bool Hit = Exact.contains(Name);
        if (!Hit) {
            const bool OnLeft = It.caption.startsWith(FileExplorer::kLeftMark) ||
                                It.caption.startsWith(FileExplorer::kBothMark);
            const bool OnRight = It.caption.startsWith(FileExplorer::kRightMark) ||
                                 It.caption.startsWith(FileExplorer::kBothMark);
            // Every side on which the file exists must ignore case. If only the left does,
            // "file.txt" ticks a "File.txt" found on the left alone, but not one present on both
            // sides.
            const bool IgnoreCase = (!OnLeft || FLeftIgnoresCase) && (!OnRight || FRightIgnoresCase);
            Hit = IgnoreCase && Folded.contains(Name.toCaseFolded());
        }
        if (Hit) M.setChecked(Row, true);
    }
}

// Writes the same name() that ApplySelection compares, without the side marks of the caption. With
// nothing ticked the text is empty; Go turns that into "-".
QString TFAdvSelectFiles::SelectionText() const {
    QStringList Names;
    for (const auto& It : lvFiles->Model().items())
        if (It.checked) Names << It.name().left(kMaxNameLength);
    return Names.join(QLatin1Char('|'));
}

void TFAdvSelectFiles::setAllChecked(bool On) {
    auto& M = lvFiles->Model();
    for (int Row = 0; Row < M.items().size(); ++Row)
        M.setChecked(Row, On);
}

void TFAdvSelectFiles::btAllClick() {
    setAllChecked(true);
}

void TFAdvSelectFiles::btNoneClick() {
    setAllChecked(false);
}

void TFAdvSelectFiles::btMatchingClick() {
    auto& M = lvFiles->Model();
    // Sets each row either way, so files present on one side only lose their tick.
    for (int Row = 0; Row < M.items().size(); ++Row)
        M.setChecked(Row, M.item(Row).caption.startsWith(FileExplorer::kBothMark));
}

void TFAdvSelectFiles::btRefreshClick() {
    // The ticks are saved as names because filling the list anew may change the rows. Even with
    // everything ticked this gives names and not "*", which ApplySelection would pass over; names
    // that have since vanished are dropped.
    const QString Text = SelectionText();
    lvFiles->UpdateFileList();
    ApplySelection(Text);
}
