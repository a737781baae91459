// The preview's popup menu and its keys: changing the actions of the
// selected entries (the totals follow at once), taking rows out of the run,
// excluding files by mask or extension, selecting folders and subtrees, the
// filtered items, printing and help. The work on single files lives in
// SyncStatusFileOps.cpp; its items are made here.
#include "app/SyncMainFormBase.h"
#include "app/TmxProfile.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/SysUtilsW.h"
#include "kit/Progress.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffEntries.h"
#include "ui/main/HelpWindow.h"
#include "ui/main/PreviewPrint.h"
#include "ui/main/SyncStatus.h"
#include "ui/main/SyncStatusGrid.h"
#include "ui/widgets/GetInput.h"
#include "ui/widgets/ShowStuff.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>

#include <utility>

namespace {

// The commands that change entries, run from the menu or from MenuKey, follow one course:
// PopupMenu1Popup computes which items are enabled and checked, SelectedRows gives one unbroken
// range of grid rows, RowEntry leads from a row to its entry, and PopupMenu1EndPopup enables items
// again afterwards. A grid row number is also the index into Profile->PreviewRows, so a row has to
// leave both together. The totals are kept by difference: UpdateTotals takes an entry out under
// its old action and puts it in under the new one, while FQuietTotals holds back the labels during
// a batch.
constexpr int HelpContextPreview = 210;

// The action column as the grid keeps it for an action the menu sets.
QString actionColumnText(int Action) {
    // The two directions are stored as single characters, 232 for right and 231 for left, which
    // ActionGlyphs turns into arrows when the cell is drawn. An action not listed, such as
    // cmUndetermined, leaves the column empty.
    switch (Action) {
    case cmLeftToRight:
        return QString(QChar(232));
    case cmRightToLeft:
        return QString(QChar(231));
    case cmConflict:
        return QStringLiteral("KONFLIKT");
    case cmMove:
        return QStringLiteral("VERSCH");
    case cmDelete:
        return QStringLiteral("LÖSCH");
    default:
        return QString();
    }
}

// One side is enough: an entry that is a folder on the left or on the right counts as a folder, so
// it stays out of the totals and out of the removal by extension.
bool isFolder(const TFileListEntry& E) {
    return E.IsFolderLeft || E.IsFolderRight;
}

// The entry's folder and name as one relative path ("/a" + "b" = "/a/b").
QString folderOfFolderEntry(const TFileListEntry& E) {
    return Krutils::NormalizePath(SyncFileStuff::GetEntryFolderW(E) + QLatin1Char('/') +
                                  SyncFileStuff::GetEntryNameW(E, false));
}

QString exclusionQuestion(const QString& What) {
    return QStringLiteral("Soll der Ausschluss der Erweiterung \"") + What +
           QStringLiteral("\" im Profil gespeichert werden?");
}

// Asks yes/no/cancel (default no): 1 yes, 0 no, -1 cancel.
int askSaveExclusion(const QString& Question) {
    // The question itself returns only yes or no, so a cancel looks like a no until
    // LastAnswerWasCancel is read. That flag belongs to the last question asked and must be read
    // before another one is put.
    const bool yes = Krutils::AskQuestionW(Question, false, true);
    if (Krutils::LastAnswerWasCancel) return -1;
    return yes ? 1 : 0;
}

// A right click on the grid opens the menu without selecting the row under
// the mouse.
class RightClickFilter : public QObject {
public:
    explicit RightClickFilter(QObject* Parent) : QObject(Parent) {}
    // Returning true swallows the event, so the view never sees the right button and keeps its
    // selection. The type is tested before the cast, because only these mouse events may be
    // treated as a QMouseEvent. The context menu event is of another type and passes through.
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        // The context menu event that follows reaches the window.
        if ((Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::MouseButtonDblClick ||
             Event->type() == QEvent::MouseButtonRelease) &&
            static_cast<QMouseEvent*>(Event)->button() == Qt::RightButton)
            return true;
        return QObject::eventFilter(Watched, Event);
    }
};

} // namespace

// ---- The menu ----

void TFSyncStatus::createMenu() {
    QMenu* m = PopupMenu1;
    // The caption is what the user sees; the object name is a fixed identifier that does not
    // change when the caption is rewritten by PopupMenu1Popup.
    const auto item = [this](QMenu* Menu, const char* Name, const QString& Caption,
                             const QKeySequence& Key = QKeySequence()) {
        QAction* a = Menu->addAction(Caption);
        a->setObjectName(QString::fromLatin1(Name));
        if (!Key.isEmpty()) {
            // Shown in the menu; the keys themselves come through MenuKey.
            a->setShortcut(Key);
            // With the widget context the shortcut answers only while a widget holding the action
            // has the focus. The key is therefore shown in the menu without competing with
            // MenuKey, which would otherwise share the same keys with the actions.
            a->setShortcutContext(Qt::WidgetShortcut);
            a->setShortcutVisibleInContextMenu(true);
        }
        (void)this;
        return a;
    };
    // The submenu and the action that stands for it in the parent menu are two objects. Both get
    // the name, and it is the action that is hidden or disabled later on.
    const auto submenu = [m](const char* Name, const QString& Caption) {
        QMenu* s = m->addMenu(Caption);
        s->setObjectName(QString::fromLatin1(Name));
        s->menuAction()->setObjectName(QString::fromLatin1(Name));
        return s;
    };
    // The order of the items matters to PopupMenu1Popup, which goes through them by position: this
    // caption item must stay first, mnAlternates second and acHelp1 last, because those three are
    // left out of its loops. New items belong between them.
    ThisItemShowsWhichFileIsBeingAffected1 = item(m, "ThisItemShowsWhichFileIsBeingAffected1", QString());
    ThisItemShowsWhichFileIsBeingAffected1->setEnabled(false);
    mnAlternates = submenu("mnAlternates", QStringLiteral("Alternative Versionen auf der rechten Seite"));
    mnAlternates->menuAction()->setVisible(false);
    m->addSeparator();
    mnCompare = item(m, "mnCompare", QStringLiteral("Dateien vergleichen..."), Qt::Key_F11);
    sbmnOpenFiles = submenu("sbmnOpenFiles", QStringLiteral("Öffnen"));
    mnOpenLeft = item(sbmnOpenFiles, "mnOpenLeft", QStringLiteral("Datei(en) links"));
    mnOpenRight = item(sbmnOpenFiles, "mnOpenRight", QStringLiteral("Datei(en) rechts"));
    mnOpenBoth = item(sbmnOpenFiles, "mnOpenBoth", QStringLiteral("Datei(en) auf beiden Seiten"));
    WhyConflict1 = item(m, "WhyConflict1", QStringLiteral("Why Conflict?"));
    WhyConflict1->setVisible(false);
    // The item of the filtered items was made with the window; it moves here.
    m->removeAction(mnSeeFiltered);
    m->addAction(mnSeeFiltered);
    m->addSeparator();
    SelectAll1 =
        item(m, "SelectAll1", QStringLiteral("&Alles markieren"), QKeySequence(Qt::CTRL | Qt::Key_A));
    acClearSelection1 = item(m, "acClearSelection1", QStringLiteral("Auswahl auf&heben"), Qt::Key_F2);
    SelectAllItemsInThisFolder1 =
        item(m, "SelectAllItemsInThisFolder1", QStringLiteral("Gesamten &Ordner markieren"), Qt::Key_F3);
    SelectAllItemsInThisSubTree1 =
        item(m, "SelectAllItemsInThisSubTree1", QStringLiteral("Gesamten &Teilbaum markieren"), Qt::Key_F4);
    m->addSeparator();
    RemoveFromList1 = item(m, "RemoveFromList1", QStringLiteral("Von der Liste ent&fernen"), Qt::Key_F5);
    RemoveAllFilesWithThisExtension1 =
        item(m, "RemoveAllFilesWithThisExtension1",
             QStringLiteral("Alle Dateien dieses &Typs von der Liste entfernen..."),
             QKeySequence(Qt::CTRL | Qt::Key_F5));
    mnNewExclusionMask = item(m, "mnNewExclusionMask", QStringLiteral("Neue Ausschlussmaske anwenden..."));
    m->addSeparator();
    ReverttoDefaultAction1 = item(m, "ReverttoDefaultAction1",
                                  QStringLiteral("Auf &ursprüngliche Aktion zurücksetzen"), Qt::Key_F6);
    LeaveAlone1 = item(m, "LeaveAlone1", QStringLiteral("&Keine Aktion"), Qt::Key_F7);
    CopyRighttoLeft1 =
        item(m, "CopyRighttoLeft1", QStringLiteral("Kopieren von rechts nach &links"), Qt::Key_F8);
    CopyLefttoRight1 =
        item(m, "CopyLefttoRight1", QStringLiteral("Kopieren von links nach &rechts"), Qt::Key_F9);
    MovetoFolderXXX1 = item(m, "MovetoFolderXXX1", QStringLiteral("&Verschieben"));
    Delete1 = item(m, "Delete1", QStringLiteral("L&öschen"), QKeySequence(Qt::CTRL | Qt::Key_D));
    // Radio items: at most one is checked, none when the selected entries differ.
    auto* radio = new QActionGroup(this);
    radio->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction* a : {LeaveAlone1, CopyRighttoLeft1, CopyLefttoRight1, MovetoFolderXXX1, Delete1}) {
        a->setCheckable(true);
        radio->addAction(a);
    }
    m->addSeparator();
    sbmnDeleteNow = submenu("sbmnDeleteNow", QStringLiteral("Sofort löschen"));
    DeleteNowLeft = item(sbmnDeleteNow, "DeleteNowLeft", QStringLiteral("Nur links"));
    DeleteNowRight = item(sbmnDeleteNow, "DeleteNowRight", QStringLiteral("Nur rechts"));
    DeleteNowBoth = item(sbmnDeleteNow, "DeleteNowBoth", QStringLiteral("Auf beiden Seiten"));
    sbmnRenameNow = submenu("sbmnRenameNow", QStringLiteral("Sofort umbenennen"));
    RenameLeft = item(sbmnRenameNow, "RenameLeft", QStringLiteral("Nur links"));
    RenameRight = item(sbmnRenameNow, "RenameRight", QStringLiteral("Nur rechts"));
    RenameBoth = item(sbmnRenameNow, "RenameBoth", QStringLiteral("Auf beiden Seiten"));
    m->addSeparator();
    Print1 = item(m, "Print1", QStringLiteral("Drucken..."));
    EditPaths1 = item(m, "EditPaths1", QStringLiteral("Pfade ändern..."));
    acHelp1 = item(m, "acHelp1", QStringLiteral("Hilfe"), Qt::Key_F1);

    // Every command computes the menu's rules itself (a key may come while
    // the menu is closed), so the menu's items run the same handlers.
    const auto on = [this](QAction* A, void (TFSyncStatus::*Handler)()) {
        connect(A, &QAction::triggered, this, Handler);
    };
    on(SelectAll1, &TFSyncStatus::acSelAllExecute);
    on(acClearSelection1, &TFSyncStatus::acClearSelectionExecute);
    on(SelectAllItemsInThisFolder1, &TFSyncStatus::SelectAllItemsInThisFolder1Click);
    on(SelectAllItemsInThisSubTree1, &TFSyncStatus::SelectAllItemsInThisSubTree1Click);
    on(RemoveFromList1, &TFSyncStatus::RemoveFromList1Click);
    on(RemoveAllFilesWithThisExtension1, &TFSyncStatus::acRemoveThisExtensionExecute);
    on(mnNewExclusionMask, &TFSyncStatus::acNewExclusionMaskExecute);
    on(ReverttoDefaultAction1, &TFSyncStatus::ReverttoDefaultAction1Click);
    on(LeaveAlone1, &TFSyncStatus::LeaveAlone1Click);
    on(CopyRighttoLeft1, &TFSyncStatus::CopyRighttoLeft1Click);
    on(CopyLefttoRight1, &TFSyncStatus::CopyLefttoRight1Click);
    on(MovetoFolderXXX1, &TFSyncStatus::MovetoFolderXXX1Click);
    on(Delete1, &TFSyncStatus::Delete1Click);
    on(mnSeeFiltered, &TFSyncStatus::acSeeFilteredExecute);
    on(Print1, &TFSyncStatus::acPrintExecute);
    on(acHelp1, &TFSyncStatus::acHelpExecute);
    // The file operations: the side is the item's.
    const auto sides = [this](QAction* A, void (TFSyncStatus::*Operation)(bool, bool), bool Left,
                              bool Right) {
        connect(A, &QAction::triggered, this,
                [this, Operation, Left, Right] { (this->*Operation)(Left, Right); });
    };
    on(mnCompare, &TFSyncStatus::CompareFiles);
    sides(mnOpenLeft, &TFSyncStatus::OpenFiles, true, false);
    sides(mnOpenRight, &TFSyncStatus::OpenFiles, false, true);
    sides(mnOpenBoth, &TFSyncStatus::OpenFiles, true, true);
    on(WhyConflict1, &TFSyncStatus::WhyConflict);
    sides(DeleteNowLeft, &TFSyncStatus::DeleteNow, true, false);
    sides(DeleteNowRight, &TFSyncStatus::DeleteNow, false, true);
    sides(DeleteNowBoth, &TFSyncStatus::DeleteNow, true, true);
    sides(RenameLeft, &TFSyncStatus::RenameNow, true, false);
    sides(RenameRight, &TFSyncStatus::RenameNow, false, true);
    sides(RenameBoth, &TFSyncStatus::RenameNow, true, true);
    on(EditPaths1, &TFSyncStatus::EditPaths);

    // The rules are computed before the menu is shown and undone when it hides. Picking an item
    // hides the menu as well, which is one more reason why the handlers compute the rules again
    // for themselves.
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TFSyncStatus::PopupMenu1Popup);
    connect(PopupMenu1, &QMenu::aboutToHide, this, &TFSyncStatus::PopupMenu1EndPopup);
    // Mouse events of an item view arrive at its viewport, not at the view, so the filter has to
    // sit there. The window is the filter's parent and deletes it.
    GridView->viewport()->installEventFilter(new RightClickFilter(this));
    OnKey = [this](QKeyEvent& Event) { return MenuKey(Event); };
}

void TFSyncStatus::btMenuClick() {
    // The position is taken in the button's own coordinates, five pixels right of its right edge
    // and level with its bottom, and then mapped to the screen. The call to popup returns at once,
    // without waiting for a choice.
    PopupMenu1->popup(btMenu->mapToGlobal(QPoint(btMenu->width() + 5, btMenu->height())));
}

// Accepting the event keeps it from travelling on to a parent widget, which could otherwise react
// to the same request.
void TFSyncStatus::contextMenuEvent(QContextMenuEvent* Event) {
    PopupMenu1->popup(Event->globalPos());
    Event->accept();
}

// Returns true when the key was used up, and false to leave it to whoever comes next. The
// modifiers are masked to the four real ones, so a key from the number pad is not refused for its
// keypad flag. Plain keys and Ctrl alone go on; Shift, Alt, Meta or Ctrl together with another
// modifier end here.
bool TFSyncStatus::MenuKey(QKeyEvent& Event) {
    const Qt::KeyboardModifiers mods =
        Event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool ctrl = mods == Qt::ControlModifier;
    if (mods != Qt::NoModifier && !ctrl) return false;
    void (TFSyncStatus::*handler)() = nullptr;
    // A and D count only with Ctrl, F5 has a meaning with and without it, and the inner switch
    // takes the remaining function keys without Ctrl only. A plain A leaves the handler null, so
    // the function returns false and the letter stays free for others.
    switch (Event.key()) {
    case Qt::Key_A:
        if (ctrl) handler = &TFSyncStatus::acSelAllExecute;
        break;
    case Qt::Key_D:
        if (ctrl) handler = &TFSyncStatus::Delete1Click;
        break;
    case Qt::Key_F5:
        handler = ctrl ? &TFSyncStatus::acRemoveThisExtensionExecute : &TFSyncStatus::RemoveFromList1Click;
        break;
    default:
        if (ctrl) return false;
        switch (Event.key()) {
        case Qt::Key_F1:
            handler = &TFSyncStatus::acHelpExecute;
            break;
        case Qt::Key_F2:
            handler = &TFSyncStatus::acClearSelectionExecute;
            break;
        case Qt::Key_F3:
            handler = &TFSyncStatus::SelectAllItemsInThisFolder1Click;
            break;
        case Qt::Key_F4:
            handler = &TFSyncStatus::SelectAllItemsInThisSubTree1Click;
            break;
        case Qt::Key_F6:
            handler = &TFSyncStatus::ReverttoDefaultAction1Click;
            break;
        case Qt::Key_F7:
            handler = &TFSyncStatus::LeaveAlone1Click;
            break;
        case Qt::Key_F8:
            handler = &TFSyncStatus::CopyRighttoLeft1Click;
            break;
        case Qt::Key_F9:
            handler = &TFSyncStatus::CopyLefttoRight1Click;
            break;
        case Qt::Key_F10:
            handler = &TFSyncStatus::btMenuClick;
            break;
        case Qt::Key_F11:
            // The comparison keeps the state of the menu's last computation.
            if (mnCompare->isEnabled())
                handler = &TFSyncStatus::CompareFiles;
            else
                return true;
            break;
        default:
            break;
        }
    }
    if (!handler) return false;
    (this->*handler)();
    return true;
}

// ---- Selection ----

TFileListEntry* TFSyncStatus::RowEntry(int Row) const {
    // The way leads from the grid row to an index in PreviewRows and from there to FileList. Row
    // 0, the headings, and each number out of range give null, as does a negative index. Loops
    // that walk up or down the rows rely on this null to stop at the ends. The pointer is
    // borrowed: FileList owns the entry.
    if (!Profile || Row < 1 || Row >= Grid->RowCount()) return nullptr;
    if (std::size_t(Row) >= Profile->PreviewRows.size()) return nullptr;
    const std::int32_t index = Profile->PreviewRows[std::size_t(Row)];
    if (index < 0 || std::size_t(index) >= Profile->FileList.size()) return nullptr;
    return Profile->FileList[std::size_t(index)].get();
}

// Model rows count from 0 and grid rows from 1, hence the + 1. No selection gives 0 and 0 with
// true. Model rows 2, 3 and 4 give 3..5, and three rows fill that range, so the result is true;
// rows 2 and 4 alone also give 3..5, but two rows do not fill it, and the result is false.
bool TFSyncStatus::selectedRange(int& Top, int& Bottom) const {
    Top = Bottom = 0;
    const QModelIndexList rows = GridView->selectionModel()->selectedRows();
    if (rows.isEmpty()) return true;
    Top = Bottom = rows.first().row() + 1;
    for (const QModelIndex& i : rows) {
        Top = std::min(Top, i.row() + 1);
        Bottom = std::max(Bottom, i.row() + 1);
    }
    // Every command acts on Top..Bottom: a row between them that the user
    // did not select would be acted on unasked.
    return rows.size() == Bottom - Top + 1;
}

// When no row is selected, the current row stands in for the selection. A selection with gaps
// leaves both numbers at -1. The numbers may be set although the result is false, namely when a
// row at either end has no entry; callers that only need the position therefore also accept top >=
// 1. A result of true means that Profile is set and that both end rows have entries.
bool TFSyncStatus::SelectedRows(int& Top, int& Bottom) const {
    Top = Bottom = -1;
    int top = 0, bottom = 0;
    if (!selectedRange(top, bottom)) return false;
    if (top >= 1) {
        Top = top;
        Bottom = bottom;
    } else {
        const QModelIndex current = GridView->currentIndex();
        if (current.isValid()) Top = Bottom = current.row() + 1;
    }
    return Top >= 1 && RowEntry(Bottom) != nullptr && RowEntry(Top) != nullptr;
}

// Out of range numbers are pulled in rather than refused: with five data rows, SelectRows(7, 7)
// selects row 5. Callers use this after removing rows, when the wanted row may no longer exist.
void TFSyncStatus::SelectRows(int Top, int Bottom) {
    QItemSelectionModel* model = GridView->selectionModel();
    const int last = Grid->RowCount() - 1;
    // The upper bound is never below 1, because std::clamp requires its low bound not to exceed
    // its high one, and last is 0 when only the headings are left. Bottom is clamped against the
    // new Top, so the range cannot turn round.
    Top = std::clamp(Top, 1, std::max(last, 1));
    Bottom = std::clamp(Bottom, Top, std::max(last, 1));
    if (last < 1) {
        model->clearSelection();
        return;
    }
    const QItemSelection range(Grid->index(Top - 1, 0), Grid->index(Bottom - 1, Grid->columnCount() - 1));
    // The current cell is moved with NoUpdate, so this step leaves the selection alone; the next
    // one then replaces the old selection with whole rows.
    model->setCurrentIndex(Grid->index(Top - 1, 1), QItemSelectionModel::NoUpdate);
    model->select(range, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// ---- The menu's rules ----

void TFSyncStatus::PopupMenu1Popup() {
    // The alternates belong to one entry, so they are emptied and hidden each time and filled
    // again only for a single entry that has some.
    mnAlternates->menuAction()->setVisible(false);
    mnAlternates->clear();
    int top = 0, bottom = 0;
    const bool valid = SelectedRows(top, bottom);
    acClearSelection1->setEnabled(top >= 1 && top < bottom);
    SelectAll1->setEnabled(Grid->RowCount() > 1);
    const QList<QAction*> items = PopupMenu1->actions();
    if (!valid) {
        // Only the header, the alternates and Help keep their state (and
        // the filtered items, which need no selection).
        for (int i = 2; i + 1 < items.size(); ++i)
            items[i]->setEnabled(items[i] == mnSeeFiltered);
    } else {
        for (int i = 2; i + 1 < items.size(); ++i)
            items[i]->setEnabled(true);
        bool anyLeft = false, anyRight = false;
        // All five checks are cleared before the new ones are set, since the user's click on a
        // checkable item has already toggled it. The checks then follow from the entries' actions
        // alone, and changeAction can trust them to tell whether there is anything to change.
        for (QAction* a : {CopyLefttoRight1, CopyRighttoLeft1, LeaveAlone1, MovetoFolderXXX1, Delete1})
            a->setChecked(false);
        // With a single entry the items carry its name and follow its own two sides: a copy needs
        // the side it copies from, and a deletion needs the entry to exist on at least one side.
        if (top == bottom) {
            TFileListEntry& e = *RowEntry(top);
            const QString name = SyncFileStuff::GetEntryNameW(e, false);
            ItemCaption = name;
            const bool present = e.Lexists || e.Rexists;
            RemoveAllFilesWithThisExtension1->setEnabled(present);
            if (present) {
                sbmnDeleteNow->setTitle(QStringLiteral("Sofort löschen: ") + name + QLatin1Char(' '));
                sbmnRenameNow->setTitle(QStringLiteral("Jetzt umbenennen: ") + name + QLatin1Char(' '));
                if (e.AltNames && !e.AltNames->isEmpty()) {
                    mnAlternates->menuAction()->setVisible(true);
                    AddAlternateItems(*mnAlternates, e);
                }
            } else {
                sbmnDeleteNow->setTitle(QStringLiteral("(gelöscht)"));
                sbmnRenameNow->setTitle(QStringLiteral("Sofort umbenennen"));
            }
            CopyLefttoRight1->setChecked(e.Action == cmLeftToRight);
            CopyLefttoRight1->setEnabled(e.Lexists);
            CopyRighttoLeft1->setChecked(e.Action == cmRightToLeft);
            CopyRighttoLeft1->setEnabled(e.Rexists);
            MovetoFolderXXX1->setChecked(e.Action == cmMove);
            Delete1->setChecked(e.Action == cmDelete);
            Delete1->setEnabled(present);
            // This is the check for every action other than the two copies, the move and the
            // deletion, so a conflict shows as no action too.
            LeaveAlone1->setChecked(e.Action != cmLeftToRight && e.Action != cmRightToLeft &&
                                    e.Action != cmMove && e.Action != cmDelete);
            LeaveAlone1->setEnabled(present);
            anyLeft = e.Lexists && !e.IsFolderLeft;
            anyRight = e.Rexists && !e.IsFolderRight;
            mnCompare->setEnabled(e.Lexists && e.Rexists);
            // One text serves two purposes. If it begins with a slash and the entry is no
            // conflict, it is the target folder, shown without the slash and cut to 255
            // characters: "/old/docs" appears as "old/docs". For a conflict, a text that is not
            // empty makes WhyConflict1 visible.
            const QString note = SyncFileStuff::GetEntryMovedFolder(e);
            if (!note.isEmpty() && note.startsWith(QLatin1Char('/')) && e.Action != cmConflict) {
                MovetoFolderXXX1->setText(QStringLiteral("&Verschieben nach: ") + note.mid(1, 255));
                MovetoFolderXXX1->setEnabled(true);
            } else {
                MovetoFolderXXX1->setText(QStringLiteral("&Verschieben"));
                MovetoFolderXXX1->setEnabled(false);
            }
            WhyConflict1->setVisible(e.Action == cmConflict && !note.isEmpty());
        } else {
            const int n = bottom - top + 1;
            const QString entries = QString::number(n) + QStringLiteral(" Einträge");
            ItemCaption = entries;
            sbmnDeleteNow->setTitle(QStringLiteral("Sofort löschen (") + entries + QLatin1Char(')'));
            sbmnRenameNow->setTitle(QStringLiteral("Sofort umbenennen (") + entries + QLatin1Char(')'));
            // Each check holds while every entry has its action.
            bool toRight = true, toLeft = true, deleted = true, moved = true, alone = true;
            MovetoFolderXXX1->setEnabled(true);
            WhyConflict1->setVisible(false);
            const TFileListEntry* first = RowEntry(top);
            const QString firstMoved = SyncFileStuff::GetEntryMovedFolder(*first);
            // The first entry's target is the provisional caption; the loop replaces it as soon as
            // an entry has another target or none.
            MovetoFolderXXX1->setText(QStringLiteral("&Verschieben nach: ") + firstMoved.mid(1));
            bool anyPresent = false;
            for (int row = top; row <= bottom; ++row) {
                const TFileListEntry* e = RowEntry(row);
                if (!e) continue;
                anyPresent = anyPresent || e->Lexists || e->Rexists;
                anyLeft = anyLeft || (e->Lexists && !e->IsFolderLeft);
                anyRight = anyRight || (e->Rexists && !e->IsFolderRight);
                const QString movedTo = SyncFileStuff::GetEntryMovedFolder(*e);
                // The caption can only step down. Targets "/a", "/b", none, "/c" give first the
                // folder a, then the text for different folders, then the plain disabled item. The
                // test of isEnabled keeps "/c" from bringing the caption for different folders
                // back.
                if (MovetoFolderXXX1->isEnabled() && movedTo != firstMoved)
                    MovetoFolderXXX1->setText(QStringLiteral("&Verschieben in andere Ordner"));
                if (movedTo.isEmpty()) {
                    MovetoFolderXXX1->setEnabled(false);
                    MovetoFolderXXX1->setText(QStringLiteral("&Verschieben"));
                }
                moved = moved && e->Action == cmMove;
                toRight = toRight && e->Action == cmLeftToRight;
                toLeft = toLeft && e->Action == cmRightToLeft;
                deleted = deleted && e->Action == cmDelete;
                alone = alone && e->Action != cmLeftToRight && e->Action != cmRightToLeft &&
                        e->Action != cmMove && e->Action != cmDelete;
            }
            CopyLefttoRight1->setChecked(toRight);
            CopyRighttoLeft1->setChecked(toLeft);
            Delete1->setChecked(deleted);
            MovetoFolderXXX1->setChecked(moved);
            LeaveAlone1->setChecked(alone);
            if (!anyPresent) {
                sbmnDeleteNow->setTitle(QStringLiteral("(alle gelöscht)"));
                sbmnRenameNow->setTitle(QStringLiteral("Sofort umbenennen"));
            }
            Delete1->setEnabled(anyPresent);
            LeaveAlone1->setEnabled(anyPresent);
            RemoveAllFilesWithThisExtension1->setEnabled(anyPresent);
            CopyLefttoRight1->setEnabled(anyLeft);
            CopyRighttoLeft1->setEnabled(anyRight);
            // The comparison takes the first selected row: it needs both of its sides.
            mnCompare->setEnabled(first->Lexists && first->Rexists);
        }
        // The two flags cover the whole range and count files only, not folders. The items for
        // both sides need a file on each side, though not in the same entry: one entry with only a
        // left file and another with only a right file are enough.
        for (QAction* a : {DeleteNowLeft, RenameLeft, mnOpenLeft})
            a->setEnabled(anyLeft);
        for (QAction* a : {DeleteNowRight, RenameRight, mnOpenRight})
            a->setEnabled(anyRight);
        for (QAction* a : {DeleteNowBoth, RenameBoth, mnOpenBoth})
            a->setEnabled(anyLeft && anyRight);
        for (QMenu* s : {sbmnOpenFiles, sbmnRenameNow, sbmnDeleteNow})
            s->menuAction()->setEnabled(anyLeft || anyRight);
        for (QAction* a : {SelectAllItemsInThisFolder1, SelectAllItemsInThisSubTree1, RemoveFromList1})
            a->setEnabled(true);
    }
    ThisItemShowsWhichFileIsBeingAffected1->setText(ItemCaption);
    // Without a selection there is no file to name: no blank, nameless item.
    ThisItemShowsWhichFileIsBeingAffected1->setVisible(!ItemCaption.isEmpty());
    EditPaths1->setEnabled(true);
}

void TFSyncStatus::PopupMenu1EndPopup() {
    // The items are enabled for the time the menu is closed. MovetoFolderXXX1, Delete1 and
    // mnCompare are not among them and keep their last state; MenuKey reads that state for the
    // comparison.
    for (QAction* a :
         {SelectAllItemsInThisFolder1, SelectAllItemsInThisSubTree1, CopyLefttoRight1, CopyRighttoLeft1,
          LeaveAlone1, ReverttoDefaultAction1, RemoveFromList1, acHelp1, acClearSelection1, SelectAll1})
        a->setEnabled(true);
}

// ---- Totals ----

void TFSyncStatus::UpdateTotals(const TFileListEntry& E, int Delta, bool AlsoShown) {
    // Delta is -1 to take the entry out and +1 to put it in. The function reads E.Action, so the
    // first call must come before the action changes and the second one after it. Folders do not
    // count at all.
    if (!Profile || isFolder(E)) return;
    TPreviewStatistics& s = Profile->PreviewStatistics;
    const std::int64_t L = E.SizeLeft, R = E.SizeRight;
    // AlsoShown is for entries that leave the preview altogether, and the callers pair it with a
    // Delta of -1: the bytes are always subtracted. An entry on one side counts with that side's
    // size, one on both sides with the mean, so sizes 100 and 50 take away 75.
    if (AlsoShown) {
        s.ShownCount += Delta;
        if (s.ShownBytes >= 0) {
            s.ShownBytes -= L == 0 ? R : R == 0 ? L : (L + R) / 2;
            if (s.ShownBytes < 0) s.ShownBytes = -1;
        }
    }
    // A byte total that falls below zero becomes -1, and -1 is a lasting mark: the tests for >= 0
    // around the sums keep later calls from adding to it.
    const auto clampBytes = [](std::int64_t& V) {
        if (V < 0) V = -1;
    };
    switch (E.Action) {
    case cmLeftToRight:
        s.ActionCount += Delta;
        s.LeftToRightCount += Delta;
        // Copying moves all of L, but the file it replaces gives its room back. With 300 on the
        // left and 100 on the right, the bytes grow by 300 and the space needed by only 200. The
        // space is never kept below zero.
        if (s.LeftToRightBytes >= 0) {
            s.LeftToRightBytes += Delta * L;
            s.LeftToRightSpaceNeeded += Delta * (L - R);
        }
        clampBytes(s.LeftToRightBytes);
        if (s.LeftToRightSpaceNeeded < 0) s.LeftToRightSpaceNeeded = 0;
        break;
    case cmRightToLeft:
        s.ActionCount += Delta;
        s.RightToLeftCount += Delta;
        if (s.RightToLeftBytes >= 0) {
            s.RightToLeftBytes += Delta * R;
            s.RightToLeftSpaceNeeded += Delta * (R - L);
        }
        clampBytes(s.RightToLeftBytes);
        if (s.RightToLeftSpaceNeeded < 0) s.RightToLeftSpaceNeeded = 0;
        break;
    case cmMove:
        s.ActionCount += Delta;
        // A move is booked on one side only: on the left if the file exists there, otherwise on
        // the right.
        if (E.Lexists) {
            s.MovedLeftCount += Delta;
            if (s.MovedLeftBytes >= 0) s.MovedLeftBytes += Delta * L;
            clampBytes(s.MovedLeftBytes);
        } else {
            s.MovedRightCount += Delta;
            if (s.MovedRightBytes >= 0) s.MovedRightBytes += Delta * R;
            clampBytes(s.MovedRightBytes);
        }
        break;
    case cmDelete:
        s.ActionCount += Delta;
        // A deletion is booked on the side that has the file. If both have it, each side's count
        // and bytes get their own share, while the common DeleteBytes takes the mean: sizes 100
        // and 50 add 75 to it, but 100 to the left and 50 to the right.
        if (!E.Rexists) {
            s.DeleteLeftCount += Delta;
            if (s.DeleteBytes >= 0) {
                s.DeleteBytes += Delta * L;
                s.DeleteLeftBytes += Delta * L;
                clampBytes(s.DeleteLeftBytes);
            }
        } else if (!E.Lexists) {
            s.DeleteRightCount += Delta;
            if (s.DeleteBytes >= 0) {
                s.DeleteBytes += Delta * R;
                s.DeleteRightBytes += Delta * R;
                clampBytes(s.DeleteRightBytes);
            }
        } else {
            s.DeleteLeftCount += Delta;
            s.DeleteRightCount += Delta;
            if (s.DeleteBytes >= 0) {
                s.DeleteBytes += (Delta * (L + R)) / 2;
                s.DeleteLeftBytes += Delta * L;
                s.DeleteRightBytes += Delta * R;
                clampBytes(s.DeleteLeftBytes);
                clampBytes(s.DeleteRightBytes);
            }
        }
        break;
    // Entries with an action not listed above, such as cmConflict or cmUndetermined, belong to no
    // action total, so taking them out or putting them in changes nothing here.
    default:
        break;
    }
    if (!FQuietTotals) Profile->ShowPreviewTotals();
}

// ---- Changing actions ----

void TFSyncStatus::changeAction(QAction* Item, int Action) {
    // The rules are computed first, so the tests below see the state of the present selection even
    // if the call came from a key. An item that is already checked means that each entry has this
    // action, and nothing is done.
    PopupMenu1Popup();
    int top = 0, bottom = 0;
    if (SelectedRows(top, bottom) && Item->isEnabled() && !Item->isChecked()) {
        // The labels are rewritten once, after the last row.
        FQuietTotals = true;
        for (int row = top; row <= bottom; ++row) {
            TFileListEntry* e = RowEntry(row);
            if (!e) continue;
            // The entry leaves the totals under its old action here and comes back under the new
            // one below. Changing e->Action before this line would take it out of the wrong total.
            UpdateTotals(*e, -1, false);
            // Giving a conflict a direction drops its text, but FirstAction is set to cmConflict,
            // so ReverttoDefaultAction1Click can make the entry a conflict again.
            if ((Action == cmLeftToRight || Action == cmRightToLeft) && e->Action == cmConflict) {
                e->InfoText.clear();
                e->FirstAction = cmConflict;
            }
            e->Action = TEntryAction(Action);
            if (Action != cmUndetermined) UpdateTotals(*e, +1, false);
            Grid->SetCell(4, row, actionColumnText(Action).toUtf8());
        }
        FQuietTotals = false;
        // Profile needs no test here, because SelectedRows returns true only if RowEntry found
        // entries, and that requires a profile.
        Profile->ShowPreviewTotals();
        for (QAction* a : {CopyLefttoRight1, CopyRighttoLeft1, LeaveAlone1, MovetoFolderXXX1, Delete1})
            a->setChecked(a == Item);
        // The box for deletions may be disabled because the run had none. The first deletion
        // chosen by hand enables it, with the middle state; a box that is already enabled keeps
        // the state the user gave it.
        if (Action == cmDelete && !cbFilesToDelete->isEnabled()) {
            // No rebuild: the deletions are in the rows already.
            ChangingControls = true;
            cbFilesToDelete->setCheckState(Qt::PartiallyChecked);
            cbFilesToDelete->setEnabled(true);
            lbDelete->setEnabled(true);
            ChangingControls = false;
        }
    }
    PopupMenu1EndPopup();
    GridView->viewport()->update();
}

void TFSyncStatus::CopyLefttoRight1Click() {
    changeAction(CopyLefttoRight1, cmLeftToRight);
}

void TFSyncStatus::CopyRighttoLeft1Click() {
    changeAction(CopyRighttoLeft1, cmRightToLeft);
}

void TFSyncStatus::LeaveAlone1Click() {
    changeAction(LeaveAlone1, cmUndetermined);
}

void TFSyncStatus::MovetoFolderXXX1Click() {
    changeAction(MovetoFolderXXX1, cmMove);
}

void TFSyncStatus::Delete1Click() {
    changeAction(Delete1, cmDelete);
}

void TFSyncStatus::ReverttoDefaultAction1Click() {
    PopupMenu1Popup();
    int top = 0, bottom = 0;
    // Unlike changeAction, this may give each row a different action, so the column text is made
    // from the entry's own action after the change. No check mark is consulted, as the item has
    // none.
    if (SelectedRows(top, bottom) && ReverttoDefaultAction1->isEnabled()) {
        FQuietTotals = true;
        for (int row = top; row <= bottom; ++row) {
            TFileListEntry* e = RowEntry(row);
            if (!e) continue;
            UpdateTotals(*e, -1, false);
            e->Action = e->FirstAction;
            UpdateTotals(*e, +1, false);
            Grid->SetCell(4, row, actionColumnText(e->Action).toUtf8());
        }
        FQuietTotals = false;
        Profile->ShowPreviewTotals();
        // The entries have new actions now, so the rules are computed a second time to bring the
        // check marks in line with them.
        PopupMenu1Popup();
    }
    PopupMenu1EndPopup();
    GridView->viewport()->update();
}

// ---- Removing rows ----

void TFSyncStatus::RemoveFromList1Click() {
    // The entries stay in FileList and lose only their rows. With Action and FirstAction both at
    // cmNot, no default action is left to go back to.
    PopupMenu1Popup();
    int top = 0, bottom = 0;
    if (SelectedRows(top, bottom) && RemoveFromList1->isEnabled()) {
        const int firstVisible = GridView->TopRow();
        QList<int> rows;
        FQuietTotals = true;
        for (int row = top; row <= bottom; ++row) {
            if (TFileListEntry* e = RowEntry(row)) {
                // The totals need the old action, so this call has to come before the entry is set
                // to cmNot.
                UpdateTotals(*e, -1, true);
                e->Action = e->FirstAction = cmNot;
            }
            rows << row;
        }
        FQuietTotals = false;
        auto& previewRows = Profile->PreviewRows;
        // The end of an erase range is exclusive, hence bottom + 1: rows 3 to 5 are erased from
        // index 3 up to, but not including, index 6. Index 0 stands for the headings and is never
        // touched, because top is at least 1.
        previewRows.erase(previewRows.begin() + top, previewRows.begin() + bottom + 1);
        Profile->PreviewRowCount = std::max(Profile->PreviewRowCount - std::int32_t(rows.size()), 0);
        Grid->RemoveRows(rows);
        // The row that followed the removed ones has moved up to top and is selected. If the
        // removed rows were the last ones, SelectRows falls back to the new last row.
        SelectRows(top, top);
        int first = firstVisible;
        // The view stays where it was unless the selection would then have no row above it: with
        // top at 10 and the first visible row at 10, the view goes back to row 9.
        if (top - 1 < first) first = top - 1;
        GridView->SetTopRow(std::max(first, 1));
        Profile->ShowPreviewTotals();
    }
    PopupMenu1EndPopup();
    GridView->viewport()->update();
}

// Takes one row out and keeps the selection on the same entries as far as possible. The labels are
// not rewritten here; that is left to the caller, who may remove several rows in turn.
void TFSyncStatus::RemoveRow(int Row) {
    TFileListEntry* e = RowEntry(Row);
    if (!e) return;
    int top = 0, bottom = 0;
    const bool selected = SelectedRows(top, bottom) || top >= 1;
    const int firstVisible = GridView->TopRow();
    // The old value is put back instead of false, since a caller may have silenced the totals
    // already and would otherwise find them switched on again.
    const bool quiet = std::exchange(FQuietTotals, true);
    UpdateTotals(*e, -1, true);
    FQuietTotals = quiet;
    e->Action = e->FirstAction = cmNot;
    auto& previewRows = Profile->PreviewRows;
    previewRows.erase(previewRows.begin() + Row);
    Profile->PreviewRowCount = std::max(Profile->PreviewRowCount - 1, 0);
    Grid->RemoveRows({Row});
    if (selected) {
        // With 5..8 selected, removing row 6 gives 5..7 and removing row 3 gives 4..7. If the only
        // selected row goes, the numbers stay and the next row takes its place. Top has to be
        // adjusted first, because the second test compares bottom with the new top.
        if (top > Row) --top;
        if (bottom >= Row && bottom > top) --bottom;
        SelectRows(top, bottom);
    }
    int first = firstVisible;
    if (Row - 1 < first) first = Row - 1;
    GridView->SetTopRow(std::max(first, 1));
}

void TFSyncStatus::ApplyExclusion(int ProgressBase, const QString& Mask, bool SaveInProfile,
                                  bool IsExtension) {
    if (!Profile) return;
    // Processing messages can close the window or take its profile away, so the guarded pointer is
    // tested after each such call. Once it is null, no member may be touched, and the function
    // returns at once.
    QPointer<TFSyncStatus> self(this);
    GridView->hide();
    SyncMainFormBase::ProcessMessagesUnlessThreadMode();
    if (!self || !Profile) return;
    // One pass: the matching rows are taken out together, and the selection
    // and the first visible row end where removing them one by one would
    // leave them.
    const int rowsAtStart =
        int(std::min<std::size_t>(Profile->PreviewRows.size(), std::size_t(Grid->RowCount())));
    int top = 0, bottom = 0;
    const bool selected = SelectedRows(top, bottom) || top >= 1;
    int first = GridView->TopRow();
    QList<int> removed;
    int tested = 0;
    for (int row = 1; row < rowsAtStart; ++row) {
        // The progress moves every 20 rows, from ProgressBase to ProgressBase + 100: with 200 data
        // rows the first step adds 20 * 100 / 200 = 10. The divisor is held at 1 or more.
        if (++tested % 20 == 0) {
            TFProgress::UpdateProgress(nullptr, ProgressBase + tested * 100 / std::max(rowsAtStart - 1, 1));
            SyncMainFormBase::ProcessMessagesUnlessThreadMode();
            if (!self || !Profile) return;
        }
        TFileListEntry* e = RowEntry(row);
        if (!e) continue;
        bool matches;
        if (IsExtension) {
            matches = !isFolder(*e) &&
                      SysUtilsW::ExtractFileExtW(QString::fromLatin1(SyncFileStuff::GetEntryNameA(*e, false)))
                              .compare(Mask, Qt::CaseInsensitive) == 0;
        } else {
            // The mask is tried against the bare name as well as the full relative path. Joining
            // the parts can double a slash, which NormalizePath removes. Folders can match here,
            // unlike with an extension.
            const QString name = SyncFileStuff::GetEntryNameW(*e, false);
            const QString path = Krutils::NormalizePath(
                QLatin1Char('/') + SyncFileStuff::GetEntryFolderW(*e) + QLatin1Char('/') + name);
            matches = SyncFileStuff::MatchesMaskList(name, path, Mask, QString());
        }
        if (!matches) continue;
        const bool quiet = std::exchange(FQuietTotals, true);
        UpdateTotals(*e, -1, true);
        FQuietTotals = quiet;
        e->Action = e->FirstAction = cmNot;
        // Its number once the rows before it are gone.
        const int current = row - int(removed.size());
        if (selected) {
            if (top > current) --top;
            if (bottom >= current && bottom > top) --bottom;
        }
        if (current - 1 < first) first = current - 1;
        first = std::max(first, 1);
        removed << row;
    }
    if (!removed.isEmpty()) {
        auto& previewRows = Profile->PreviewRows;
        // The kept rows are moved down in one pass, which relies on removed being in ascending
        // order. With rows 1 to 6 and 2 and 5 removed, 3 goes to 2, 4 to 3 and 6 to 4; the size is
        // then cut to 5, with the headings at index 0.
        std::size_t to = std::size_t(removed.front());
        int next = 0;
        for (std::size_t from = to; from < previewRows.size(); ++from) {
            if (next < removed.size() && std::size_t(removed[next]) == from) {
                ++next;
                continue;
            }
            previewRows[to++] = previewRows[from];
        }
        previewRows.resize(to);
        Profile->PreviewRowCount = std::max(Profile->PreviewRowCount - std::int32_t(removed.size()), 0);
        Grid->RemoveRows(removed);
        if (selected) SelectRows(top, bottom);
        GridView->SetTopRow(first);
    }
    GridView->show();
    GridView->SetTopRow(first);
    if (!SaveInProfile) return;
    // An extension becomes a mask by a leading star: ".tmp" is stored as "*.tmp".
    const QString mask = IsExtension ? QStringLiteral("*") + Mask : Mask;
    QString& masks = Profile->ExcludeMasks;
    // Whole items: "*.tmp1" does not hold "*.tmp".
    bool held = false;
    for (const QString& part : masks.split(QRegularExpression(QStringLiteral("[;\r\n]"))))
        if (part.trimmed().compare(mask, Qt::CaseInsensitive) == 0) held = true;
    if (held) return;
    const QString trimmed = masks.trimmed();
    // An empty list or one of the two words for none is replaced, since a mask appended to such a
    // word would leave the word in the list as if it were a mask. Otherwise "*.bak" becomes
    // "*.bak;*.tmp".
    if (trimmed.isEmpty() || trimmed.compare(QLatin1String("(none)"), Qt::CaseInsensitive) == 0 ||
        trimmed.compare(QLatin1String("(keine)"), Qt::CaseInsensitive) == 0)
        masks = mask;
    else
        masks += QLatin1Char(';') + mask;
    // The main window is refreshed only if it shows this very profile; otherwise it would switch
    // its display to another one.
    if (RunWindows::Host && RunWindows::Host->CurrentProfileName() == Profile->ProfileName.toUtf8())
        Profile->ShowInMainForm();
}

void TFSyncStatus::acNewExclusionMaskExecute() {
    PopupMenu1Popup();
    bool cancelled = false;
    QString value;
    GetInput::InputDialog(QStringLiteral("Neue Ausschlussmaske angeben"), 255, cancelled, QString(),
                          QString(), QString(), QString(), nullptr, nullptr, false, value);
    const QString mask = value.trimmed();
    if (!cancelled && !mask.isEmpty()) {
        // Three outcomes: yes applies the mask and saves it, no applies it to this preview only,
        // and cancel does neither.
        const int save = askSaveExclusion(exclusionQuestion(mask));
        if (save >= 0) {
            TFProgress::StartCount(nullptr, 100);
            QPointer<TFSyncStatus> self(this);
            ApplyExclusion(0, mask, save == 1, false);
            TFProgress::StopProgress(Progress::FProgress);
            // The window may have gone while the rows were tested. Nothing after this line may run
            // then, not even the closing of the rules.
            if (!self) return;
            if (Profile) Profile->ShowPreviewTotals();
        }
    }
    PopupMenu1EndPopup();
    GridView->viewport()->update();
}

void TFSyncStatus::acRemoveThisExtensionExecute() {
    PopupMenu1Popup();
    int top = 0, bottom = 0;
    // Without a usable selection there is no extension to take, so the rules are closed again and
    // no question is asked.
    if (!SelectedRows(top, bottom) || !RemoveAllFilesWithThisExtension1->isEnabled()) {
        PopupMenu1EndPopup();
        GridView->viewport()->update();
        return;
    }
    const QString question =
        top == bottom
            ? exclusionQuestion(
                  SysUtilsW::ExtractFileExtW(SyncFileStuff::GetEntryNameW(*RowEntry(top), false)))
            : QStringLiteral("Soll der Ausschluss dieser Erweiterungen im Profil gespeichert werden?");
    const int save = askSaveExclusion(question);
    if (save < 0) {
        PopupMenu1EndPopup();
        return;
    }
    // The extensions are gathered before the first pass, because each pass removes rows and the
    // range top..bottom no longer fits afterwards. One that occurs twice is kept twice; its second
    // pass finds no matching rows left.
    QStringList extensions;
    for (int row = top; row <= bottom; ++row) {
        const TFileListEntry* e = RowEntry(row);
        if (!e || isFolder(*e)) continue;
        const QString extension =
            SysUtilsW::ExtractFileExtW(QString::fromLatin1(SyncFileStuff::GetEntryNameA(*e, false)))
                .trimmed();
        if (!extension.isEmpty()) extensions << extension;
    }
    QPointer<TFSyncStatus> self(this);
    GridView->hide();
    // Each extension has 100 steps: with three of them the scale is 300, and the second pass runs
    // from 100 to 200.
    TFProgress::StartCount(nullptr, int(extensions.size()) * 100);
    for (int k = 0; k < extensions.size(); ++k) {
        TFProgress::UpdateProgress(nullptr, k * 100);
        // A pass that fails with an exception is given up, and the remaining extensions still get
        // their turn.
        try {
            ApplyExclusion(k * 100, extensions[k], save == 1, true);
        } catch (const std::exception&) {
        }
        if (!self) return;
    }
    TFProgress::StopProgress(Progress::FProgress);
    // Needed even if ApplyExclusion shows the grid itself: with no extensions, or after a pass
    // that threw, the grid would stay hidden.
    GridView->show();
    if (Profile) Profile->ShowPreviewTotals();
    PopupMenu1EndPopup();
    GridView->viewport()->update();
}

// ---- Selecting rows ----

void TFSyncStatus::acSelAllExecute() {
    PopupMenu1Popup();
    // Needs no selected entry: the key works with nothing selected yet.
    if (Grid->RowCount() > 1) {
        const QModelIndex current = GridView->currentIndex();
        GridView->selectAll();
        // Only a missing current cell is set, to the first data row, and NoUpdate keeps the full
        // selection. An existing one stays, so selecting all does not move the user's place.
        if (!current.isValid())
            GridView->selectionModel()->setCurrentIndex(Grid->index(0, 1), QItemSelectionModel::NoUpdate);
    }
    PopupMenu1EndPopup();
    GridView->viewport()->update();
}

void TFSyncStatus::acClearSelectionExecute() {
    PopupMenu1Popup();
    int top = 0, bottom = 0;
    SelectedRows(top, bottom);
    // The selection shrinks to its first row instead of vanishing, so there is still a row for the
    // next command. A selection with gaps gives -1 and is left as it is.
    if (top >= 1) SelectRows(top, top);
    PopupMenu1EndPopup();
    GridView->viewport()->update();
}

void TFSyncStatus::SelectAllItemsInThisFolder1Click() {
    PopupMenu1Popup();
    int top = 0, bottom = 0;
    if (SelectedRows(top, bottom) && SelectAllItemsInThisFolder1->isEnabled()) {
        const TFileListEntry& e = *RowEntry(top);
        // The first selected row decides. If it is a folder on the left, its own contents are
        // meant, so "b" in "/a" stands for "/a/b"; otherwise it is the folder the entry lies in.
        const QString folder = e.IsFolderLeft ? folderOfFolderEntry(e) : SyncFileStuff::GetEntryFolderW(e);
        // Only neighbouring rows are found, as the search stops at the first row that does not
        // fit. A folder row ends it too, and so does the null that RowEntry gives beyond either
        // end.
        const auto inFolder = [&](int Row) {
            const TFileListEntry* x = RowEntry(Row);
            return x && !x->IsFolderLeft && SyncFileStuff::GetEntryFolderW(*x) == folder;
        };
        const int start = top;
        while (inFolder(top - 1))
            --top;
        // The downward search starts again from the first row, so rows of another folder at the
        // end of the old selection are dropped. The starting row itself is always kept, even if it
        // is the folder's own row, which inFolder would refuse.
        bottom = start;
        while (inFolder(bottom + 1))
            ++bottom;
        SelectRows(top, bottom);
    }
    PopupMenu1EndPopup();
    GridView->viewport()->update();
}

void TFSyncStatus::SelectAllItemsInThisSubTree1Click() {
    PopupMenu1Popup();
    int top = 0, bottom = 0;
    if (SelectedRows(top, bottom) && SelectAllItemsInThisSubTree1->isEnabled()) {
        const TFileListEntry& e = *RowEntry(top);
        const QString folder = e.IsFolderLeft ? folderOfFolderEntry(e) : SyncFileStuff::GetEntryFolderW(e);
        // Whole folder names: "/a/b2" does not lie in "/a/b".
        const auto inTree = [&](int Row) {
            const TFileListEntry* x = RowEntry(Row);
            if (!x) return false;
            const QString f = SyncFileStuff::GetEntryFolderW(*x);
            // The slash is appended only if the folder does not end in one: for the root "/" a
            // second slash would match nothing.
            return f == folder || f.startsWith(folder.endsWith(u'/') ? folder : folder + QLatin1Char('/'));
        };
        const int start = top;
        while (inTree(top - 1))
            --top;
        // The folder's own row lies in its parent, so inTree does not accept it. It is recognised
        // by folder and name together: above the rows of "/a/b" stands "b" in "/a". This is tested
        // once, after the upward search has stopped.
        if (const TFileListEntry* above = RowEntry(top - 1); above && folderOfFolderEntry(*above) == folder)
            --top;
        bottom = start;
        while (inTree(bottom + 1))
            ++bottom;
        SelectRows(top, bottom);
    }
    PopupMenu1EndPopup();
    GridView->viewport()->update();
}

// ---- Filtered items, printing, help ----

void TFSyncStatus::acSeeFilteredExecute() {
    if (Profile) {
        std::unique_ptr<TFShowStuff> viewer = ShowStuff::CreateTextViewer(
            QStringLiteral("Gefiltert (durch Filter, nicht durch Maske)"), true, false);
        // The dialog gets the items one to a line as plain text, and exec waits until it is
        // closed, so the viewer lives long enough and is deleted on leaving the block.
        viewer->Memo1->setPlainText(Profile->SkippedItems.join(QLatin1Char('\n')));
        viewer->exec();
    }
}

void TFSyncStatus::acPrintExecute() {
    PreviewPrint::Execute(this, PrintInput());
}

// Collects a copy of everything the printing needs, so the result does not depend on the grid
// later on. The widths are pixels, and GridWidth gives the scale they belong to.
TPreviewPrintInput TFSyncStatus::PrintInput() const {
    TPreviewPrintInput input;
    input.Caption = windowTitle();
    input.GridWidth = GridView->width();
    for (int c = 0; c < TSyncStatusGrid::ColumnCount; ++c)
        input.ColumnWidths[std::size_t(c)] = GridView->columnWidth(c);
    // Starts at 0, so the first row of the result holds the headings. The texts are those stored,
    // not those of DrawnText: directions are still characters and files are not indented. The
    // array's 7 has to agree with ColumnCount.
    for (int row = 0; row < Grid->RowCount(); ++row) {
        std::array<QString, 7> cells;
        for (int c = 0; c < TSyncStatusGrid::ColumnCount; ++c)
            cells[std::size_t(c)] = Grid->Text(c, row);
        input.Rows << cells;
    }
    return input;
}

void TFSyncStatus::acHelpExecute() {
    // The help window is given the main window where there is one, and this window otherwise. The
    // cast is needed because Host is not known here as a widget.
    HelpWindow::Show(HelpContextPreview, RunWindows::Host ? dynamic_cast<QWidget*>(RunWindows::Host) : this);
}
