// The preview's work on single files, before the run starts: open, delete
// or rename them now, hand a pair to the compare program (server files are
// fetched into the private temporary folder first), change both base
// folders, show another stored version of a right file, and tell why a row
// is a conflict. Each acts on the selected rows and keeps the entry, its row
// and the totals in step.
#include "ui/main/SyncStatus.h"

#include "app/SyncMainFormBase.h"
#include "app/TmxMainFormCommon.h"
#include "app/TmxProfile.h"
#include "base/KrExecAndWait.h"
#include "base/KrutilsDates.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "engine/run/CopyPhase.h"
#include "kit/Choice.h"
#include "kit/Progress.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Fs.h"
#include "platform/Locations.h"
#include "platform/Processes.h"
#include "profile/EntryFlags.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncFileStuffEntries.h"
#include "profile/SyncFileStuffHelpers.h"
#include "profile/SyncFileStuffNames.h"
#include "profile/SyncProfileBaseClass.h"
#include "remote/SyncFTPTraverser.h"
#include "ui/main/SyncStatusGrid.h"
#include "ui/widgets/GetInput.h"
#include "ui/widgets/KrLabel.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPointer>

#include <algorithm>
#include <exception>

namespace {

// OpenFiles shows it at once for each refused side, while RenameNow notes the case in its loop and
// shows it a single time at the end.
const QString RemoteRefused =
    QStringLiteral("Diese Funktion ist nicht möglich bei Dateien auf FTP- und ähnlichen Servern");

// The side text of the questions.
QString sideText(bool Left, bool Right) {
    // With both arguments false the text would name the right side, so the callers first skip rows
    // where neither side has a file to act on.
    if (Left && Right) return QStringLiteral("beide Seiten");
    return Left ? QStringLiteral("der linken Seite") : QStringLiteral("der rechten Seite");
}

// The lines that name the files left alone because they changed after the
// list was made ("gelöscht", "umbenannt"); empty when there are none.
QString changedFilesText(const QStringList& Paths, const QString& Done) {
    // The empty result lets both callers append it to their closing message without a test of
    // their own.
    if (Paths.isEmpty()) return QString();
    constexpr int Shown = 10;
    QString text = QStringLiteral("\r\nSeit dem Erstellen der Dateiliste geändert, daher nicht ") + Done +
                   QLatin1Char(':');
    // At most ten paths are listed so that the message box stays readable. With 13 changed files,
    // ten are named and the last line reads "... (3 weitere)".
    for (qsizetype i = 0; i < Paths.size() && i < Shown; ++i)
        text += QStringLiteral("\r\n") + Paths.at(i);
    if (Paths.size() > Shown) text += QStringLiteral("\r\n... (%1 weitere)").arg(Paths.size() - Shown);
    return text;
}

} // namespace

// ---- Selection and paths ----

bool TFSyncStatus::fileOpsSelection(std::int32_t& Top, std::int32_t& Bottom) const {
    // Rows count as in the grid's store, where row 0 holds the headings, so a usable selection
    // starts at 1. Callers may use Top and Bottom only after a true result: a false one can leave
    // them at 0 or at a range that leads to no entry.
    Top = Bottom = 0;
    if (!Profile || FEmptyGrid) return false;
    int top = 0, bottom = 0;
    if (!selectedRange(top, bottom) || top < 1) return false;
    Top = top;
    Bottom = bottom;
    const auto& shown = Profile->PreviewRows;
    // Just the last row is checked against the list here. Rows in between may still lead to no
    // entry, which is why the loops of the callers skip a null from fileOpsEntry.
    return Top >= 1 && std::size_t(Bottom) < shown.size() && shown[std::size_t(Bottom)] >= 0 &&
           std::size_t(shown[std::size_t(Bottom)]) < Profile->FileList.size();
}

// Goes from the grid row through PreviewRows to the index in FileList, checking both bounds. The
// entry stays owned by the list, so the pointer must not be kept once the list is rebuilt or
// freed.
TFileListEntry* TFSyncStatus::fileOpsEntry(std::int32_t Row) const {
    if (!Profile || Row < 1 || std::size_t(Row) >= Profile->PreviewRows.size()) return nullptr;
    const std::int32_t index = Profile->PreviewRows[std::size_t(Row)];
    if (index < 0 || std::size_t(index) >= Profile->FileList.size()) return nullptr;
    return Profile->FileList[std::size_t(index)].get();
}

// Joins base, folder and name of the entry itself and not Profile->LeftPath, so EditPaths has to
// write a changed base into each entry as well.
QString TFSyncStatus::EntryLeftFile(const TFileListEntry& E) const {
    return Krutils::NormalizePath(SyncFileStuff::GetEntryLeftBase(E) + u'/' +
                                  SyncFileStuff::GetEntryFolderW(E) + u'/' +
                                  SyncFileStuff::GetEntryNameW(E, false));
}

// The right side may keep a file under a stored name that differs from the listed one. In that
// case the name is built again from the entry's flags and its right size and time, so a change of
// SizeRight or TimeRight can make the same entry point to another stored file.
QString TFSyncStatus::EntryRightFile(const TFileListEntry& E) const {
    const bool server =
        Profile && dynamic_cast<SyncFTPTraverser::tKrFTPFolderTraverse*>(Profile->RightTraverser.get());
    const QString name = SyncFileStuff::GetEntryNameW(E, false);
    QString stored = name;
    // One set bit of the mask is enough to have the name encoded. Without any of them the right
    // file carries the plain name.
    if ((E.Flags & 0x798) != 0) {
        stored = SyncFileStuff::EncodeDestinationName(name, E.Flags, E.Flags2, E.SizeRight, E.TimeRight,
                                                      SyncFileStuff::PathDelimiterFor(server), E.SizeRight);
        // A name that no stored file may carry: the plain one is the best guess.
        if (stored.isEmpty()) stored = name;
    }
    // The folder part is the same as on the left; base and file name are what can differ between
    // the two sides.
    return Krutils::NormalizePath(SyncFileStuff::GetEntryRightBase(E) + u'/' +
                                  SyncFileStuff::GetEntryFolderW(E) + u'/' + stored);
}

// The store takes bytes, so text is handed over as UTF-8. Columns 2 and 3 are time and size of the
// left side, 5 and 6 those of the right, 4 is the action and 1 the name.
void TFSyncStatus::fileOpsSetCell(std::int32_t Col, std::int32_t Row, const QString& Text) {
    Grid->SetCell(Col, Row, Text.toUtf8());
}

// Takes the entry out of the totals, as a change of its action does.
void TFSyncStatus::fileOpsUncount(TFileListEntry& E) {
    UpdateTotals(E, -1, false);
}

// The row describes only the other side's file from now on.
void TFSyncStatus::fileOpsSideGone(TFileListEntry& E, std::int32_t Row, bool Right, const QString& Mark) {
    // Has to come first: the totals must be reduced while the entry still has the action and the
    // file marks it had until now. The lines below overwrite both.
    fileOpsUncount(E);
    (Right ? E.Rexists : E.Lexists) = false;
    fileOpsSetCell(4, Row, QString());
    // The mark takes the place of the file's time and the size is blanked. For a deleted right
    // file, column 5 reads "(gelöscht)" and column 6 is empty, while columns 2 and 3 go on showing
    // the left file.
    fileOpsSetCell(Right ? 5 : 2, Row, Mark);
    fileOpsSetCell(Right ? 6 : 3, Row, QString());
    E.InfoText.clear();
    // Both actions are cleared, so neither the current one nor the first one still asks for work
    // on a pair that no longer exists.
    E.Action = cmNot;
    E.FirstAction = cmNot;
}

void TFSyncStatus::fileOpsDone() {
    // Cell colours are worked out from the entry while painting. A changed action sends no signal
    // of its own, so the visible part is repainted as a whole.
    GridView->viewport()->update();
}

// ---- Open ----

void TFSyncStatus::OpenFiles(bool Left, bool Right) {
    std::int32_t top = 0, bottom = 0;
    if (!fileOpsSelection(top, bottom)) return;
    // A refused side is just switched off; the other one is still opened when it was asked for
    // too.
    if (Left && Krutils::IsRemoteURL(Profile->LeftPath)) {
        Krutils::ShowWarningW(RemoteRefused);
        Left = false;
    }
    if (Right && Krutils::IsRemoteURL(Profile->RightPath)) {
        Krutils::ShowWarningW(RemoteRefused);
        Right = false;
    }
    const std::int32_t n = bottom - top + 1;
    // A single row opens without a question. From two rows on the user confirms first, since each
    // file may start a program window.
    if (n > 1 && !Krutils::AskQuestion(QStringLiteral("Öffnen: %1 Datei(en)?").arg(n).toUtf8(), false, false))
        return;
    for (std::int32_t row = top; row <= bottom; ++row) {
        const TFileListEntry* e = fileOpsEntry(row);
        if (!e) continue;
        // The desktop's opener takes the path as one argument: a name is
        // never split, expanded or run.
        if (Left) platform::openDocument(EntryLeftFile(*e));
        if (Right) platform::openDocument(EntryRightFile(*e));
    }
    fileOpsDone();
}

// ---- Delete ----

void TFSyncStatus::DeleteNow(bool Left, bool Right) {
    // Deletes file by file, left before right, and asks per row until the user chooses "all".
    // Files that fail or have changed keep their row as it is, and the closing message counts what
    // really went.
    std::int32_t top = 0, bottom = 0;
    if (!fileOpsSelection(top, bottom)) return;
    // The question and the message handling below can let the window be destroyed. The guarded
    // pointer then turns null, and it must be tested before any member, Profile included, is
    // touched.
    QPointer<TFSyncStatus> self(this);
    TFProgress* progress = Progress::ProgressForm();
    TFProgress::StartText(progress, QStringLiteral("Deleting ... please wait"), true);
    // Clears a cancel left over from an earlier use of the same form, which would otherwise end
    // this run before its first file.
    if (progress) progress->Cancelled.store(0);
    const auto cancelled = [&] {
        // Waiting messages are handled first, so that a click on the cancel button has reached the
        // flag when it is read. Only afterwards are the window and the profile tested, as they may
        // have gone during that very call.
        SyncMainFormBase::ProcessMessagesUnlessThreadMode();
        return !self || !Profile || (progress && progress->Cancelled.load() != 0);
    };
    int count = 0;
    bool all = false, stop = false;
    QStringList changed;
    for (std::int32_t row = top; row <= bottom && !stop; ++row) {
        TFileListEntry* e = fileOpsEntry(row);
        if (!e) continue;
        // Only a side that was asked for and still has its file counts. A row with neither passes
        // without a question.
        const bool left = Left && e->Lexists, right = Right && e->Rexists;
        if (!left && !right) continue;
        if (!all) {
            TFChoice choice;
            const std::int32_t answer =
                choice.Choose(QStringLiteral("Möchten Sie ") + SyncFileStuff::GetEntryNameW(*e, false) +
                                  QStringLiteral(" löschen von ") + sideText(left, right) + u'?',
                              {QStringLiteral("Ja, JETZT löschen."), QStringLiteral("Nein, überspringen."),
                               QStringLiteral("Ja, alle markierten Dateien löschen.")},
                              2);
            // The run may have freed the window or its list meanwhile.
            if (!self || !Profile) {
                TFProgress::StopProgress(progress);
                return;
            }
            // 0 ends the loop but keeps what was deleted so far, 2 skips this row, 3 deletes it
            // and drops the question for the rows after it. 1 simply falls through to the
            // deletion.
            if (answer == 0) break;
            if (answer == 2) continue;
            if (answer == 3) all = true;
        }
        // false stands for left and true for right. The cancel test runs before each side, so a
        // cancel between the two leaves the right file in place.
        for (const bool side : {false, true}) {
            if (!(side ? right : left)) continue;
            if (cancelled()) {
                stop = true;
                break;
            }
            TDeleteOptions options;
            // Whether deleted files go to the recycle bin follows the profile's own setting, as
            // read for each file.
            options.RecycleBin = Profile->RecycleDeleted;
            const QString path = side ? EntryRightFile(*e) : EntryLeftFile(*e);
            const QString base =
                side ? SyncFileStuff::GetEntryRightBase(*e) : SyncFileStuff::GetEntryLeftBase(*e);
            // What the user saw listed is what may go: a file written
            // since stays, as the run leaves it.
            if (Profile->ChangedSinceListed(path, base, true, side ? e->SizeRight : e->SizeLeft,
                                            side ? e->TimeRight : e->TimeLeft)) {
                changed << path;
                continue;
            }
            // Any result but 0 means the file was not deleted: it is not counted and the row stays
            // as it was.
            if (Profile->DeleteSideFile(path, base, side, side ? e->TimeRight : e->TimeLeft, options, {}) !=
                0)
                continue;
            // Counts files and not rows: a row deleted on both sides adds two.
            ++count;
            fileOpsSideGone(*e, row, side, QStringLiteral("(gelöscht)"));
        }
    }
    // The form is reached through a local pointer and not through the window, so it can be closed
    // before the window is tested.
    TFProgress::StopProgress(progress);
    if (!self) return;
    // Gives back the folder that was kept held from one file to the next. It has to wait until the
    // loop has ended.
    if (Profile) Profile->ReleaseHeldFolder();
    fileOpsDone();
    Krutils::ShowWarningW((count == 1
                               ? QStringLiteral("Eine Datei wurde gelöscht.")
                               : QString::number(count) + QStringLiteral(" Dateien wurden gelöscht.")) +
                          changedFilesText(changed, QStringLiteral("gelöscht")));
}

// ---- Rename ----

void TFSyncStatus::RenameNow(bool Left, bool Right) {
    // Asks for a new name row by row and uses it for each wanted side that has the file. A side
    // can be passed over or fail by itself, so the result is kept per side and decides afterwards
    // how the row looks.
    std::int32_t top = 0, bottom = 0;
    if (!fileOpsSelection(top, bottom)) return;
    QPointer<TFSyncStatus> self(this);
    int count = 0;
    std::uint32_t lastError = 0;
    bool remoteMet = false;
    QStringList changed;
    // Starts from a clean error value, so that an older error of the thread does not show up in
    // the closing message.
    platform::setLastError(0);
    for (std::int32_t row = top; row <= bottom; ++row) {
        TFileListEntry* e = fileOpsEntry(row);
        if (!e) continue;
        const bool left = Left && e->Lexists, right = Right && e->Rexists;
        if (!left && !right) continue;
        const QString old = SyncFileStuff::GetEntryNameW(*e, false);
        bool cancelledInput = false;
        QString name;
        GetInput::InputDialog(QStringLiteral("Bitte geben Sie den neuen Namen ein für ") + old +
                                  QStringLiteral(" auf ") + sideText(left, right),
                              255, cancelledInput, old, QString(), QString(), QString(), nullptr, nullptr,
                              false, name);
        if (!self || !Profile) return;
        // Cancel ends the whole operation, but rows already renamed stay renamed. An empty or
        // unchanged name only skips its own row.
        if (cancelledInput) break;
        if (name.isEmpty() || name == old) continue;
        // Indexed by the side flag: element 0 is the left side, element 1 the right.
        bool renamed[2] = {false, false};
        for (const bool side : {false, true}) {
            if (!(side ? right : left)) continue;
            if (Krutils::IsRemoteURL(side ? Profile->RightPath : Profile->LeftPath)) {
                remoteMet = true;
                continue;
            }
            const QString base =
                side ? SyncFileStuff::GetEntryRightBase(*e) : SyncFileStuff::GetEntryLeftBase(*e);
            const QString folder = Krutils::NormalizePath(base + u'/' + SyncFileStuff::GetEntryFolderW(*e));
            // A name is one item of the folder: "/", NUL, "." and ".." are
            // refused (123), and an existing item is never replaced (183).
            const QString target = Krutils::JoinChildName(folder, name);
            const QString source = Krutils::JoinChildName(folder, old);
            if (target.isEmpty() || source.isEmpty()) {
                // No system call has failed at this point, so the error is set by hand to give the
                // closing message a reason.
                lastError = platform::ERROR_INVALID_NAME;
                continue;
            }
            // Both names are reached through the folder held as the run
            // holds it: a folder swapped for a link since the scan cannot
            // lead the rename out of the base.
            const QString heldSource = Profile->HeldPathOf(base, folder, source);
            // The second path is not asked for when the first one failed, so the last error read
            // below still belongs to the first failure.
            const QString heldTarget =
                heldSource.isEmpty() ? QString() : Profile->HeldPathOf(base, folder, target);
            if (heldSource.isEmpty() || heldTarget.isEmpty()) {
                lastError = platform::lastError();
                continue;
            }
            // Compares with the size and time in the list before anything is renamed. A file
            // written since then keeps its name and is reported at the end.
            if (Profile->ChangedSinceListed(source, base, true, side ? e->SizeRight : e->SizeLeft,
                                            side ? e->TimeRight : e->TimeLeft)) {
                changed << source;
                continue;
            }
            if (!platform::renameNoReplace(heldSource, heldTarget)) {
                // Read straight after the failure, because a later system call may overwrite it.
                // The other side is still tried.
                lastError = platform::lastError();
                continue;
            }
            ++count;
            renamed[side] = true;
        }
        if (!renamed[0] && !renamed[1]) continue;
        // One side renamed while the other keeps its file under the old
        // name: the row describes only that other file from now on.
        const bool side = renamed[1];
        // With exactly one side renamed, side names that one. If only the right file was renamed
        // and a left one exists, the right cells are marked and the entry keeps the old name for
        // the left file. If both were renamed, or the other side had no file, the entry and column
        // 1 take the new name.
        if (renamed[0] != renamed[1] && (side ? e->Lexists : e->Rexists)) {
            fileOpsSideGone(*e, row, side, QStringLiteral("(umbenannt)"));
        } else {
            fileOpsSetCell(1, row, name);
            SyncFileStuff::SetEntryName(*e, name);
        }
    }
    // Must be read before the held folder is released and the grid repainted, as both may change
    // the thread's last error.
    const std::uint32_t pending = platform::lastError();
    if (self && Profile) Profile->ReleaseHeldFolder();
    fileOpsDone();
    if (remoteMet) Krutils::ShowWarningW(RemoteRefused);
    QString text;
    if (count == 1)
        text = QStringLiteral("Eine Datei wurde umbenannt.");
    else if (count > 1)
        text = QString::number(count) + QStringLiteral(" Dateien wurden umbenannt.");
    else {
        // An error noted at a failed step goes before the value left pending by the calls of the
        // loop.
        const QString error = QString::fromUtf8(
            Krutils::SysErrorText(int(lastError != 0 ? lastError : pending), {}, {}, false));
        text = QStringLiteral("0 Dateien wurden umbenannt.");
        // The files left alone follow on lines of their own.
        if (changed.isEmpty() || !error.isEmpty()) text += QStringLiteral("\r\n") + error;
    }
    Krutils::ShowWarningW(text + changedFilesText(changed, QStringLiteral("umbenannt")));
}

// ---- Compare ----

bool TFSyncStatus::DownloadForCompare(QString& Path, KrFolderTraverse::tKrFolderTraverse* Traverser) {
    // Path goes in as the server address and comes back as the local copy, but only on success. On
    // false it is unchanged, the user has been told why, and no copy is left for the caller to
    // remove.
    auto* server = dynamic_cast<SyncFTPTraverser::tKrFTPFolderTraverse*>(Traverser);
    const QString folder = platform::privateTempDir();
    if (!server || folder.isEmpty()) {
        // The address may carry a user name and password, so these are taken out before it appears
        // in a message.
        Krutils::ShowWarningW(QStringLiteral("Download von ") +
                              SyncProfileBaseClass::StripUrlCredentials(Path) + QStringLiteral(":\r\n") +
                              QString::fromUtf8(Krutils::LastErrorText(true, 5)));
        return false;
    }
    // Takes what follows the last separator of either kind. In "/docs/a.txt" the cut is 5 and the
    // name "a.txt"; with no separator the cut is -1 and the whole text is used.
    const qsizetype cut = std::max(Path.lastIndexOf(u'/'), Path.lastIndexOf(u'\\'));
    QString local = Krutils::NormalizePath(folder + u'/' + Path.mid(cut + 1));
    // The name is taken for this copy at once: nobody else may put a file
    // (or a link) there between the test and the download.
    platform::OpenOptions create;
    create.access = platform::Access::Write;
    // CreateNew fails when the name exists, which makes the test and the taking of the name one
    // step. Mode 0600 leaves the copy to the current user alone.
    create.disposition = platform::Disposition::CreateNew;
    create.noFollow = true;
    create.createMode = 0600;
    for (;;) {
        const int fd = platform::openFile(local, create);
        if (fd >= 0) {
            platform::closeFile(fd);
            break;
        }
        const std::uint32_t error = platform::lastError();
        // Only a name already in use is worth another try. Any other error, such as a full disk,
        // would come back for each name and keep the loop running forever.
        if (error != platform::ERROR_FILE_EXISTS && error != platform::ERROR_ALREADY_EXISTS) {
            Krutils::ShowWarningW(QStringLiteral("Download von ") +
                                  SyncProfileBaseClass::StripUrlCredentials(Path) + QStringLiteral(":\r\n") +
                                  QString::fromUtf8(Krutils::SysErrorText(int(error), {}, {}, true)));
            return false;
        }
        // A taken "a.txt" becomes "a.txt$", then "a.txt$$", until a free name is found.
        local += u'$';
    }
    TFProgress* progress = Progress::ProgressForm();
    TFProgress::StartText(progress, QStringLiteral("Download von"), false);
    bool ok = false;
    QString error;
    try {
        server->GetFile(Path, local, -1, false, false, -1, nullptr);
        // Reached only when GetFile did not throw. Either handler leaves ok false and just keeps
        // the text, so that the progress form is closed before the message opens.
        ok = true;
    } catch (const std::exception& Failure) {
        error = QString::fromUtf8(Failure.what());
    } catch (...) {
        error = QString::fromUtf8(Krutils::LastErrorText(true, 5));
    }
    TFProgress::StopProgress(progress);
    if (!ok) {
        // The placeholder created above, or a part of the download, would otherwise stay in the
        // temporary folder.
        platform::deleteFile(local);
        Krutils::ShowWarningW(QStringLiteral("Download von ") +
                              SyncProfileBaseClass::StripUrlCredentials(Path) + QStringLiteral(":\r\n") +
                              error);
        return false;
    }
    Path = local;
    return true;
}

// Works on the first selected row, even when more are selected. Server files are replaced by local
// copies first, so the compare program gets two local paths in either case.
void TFSyncStatus::CompareFiles() {
    const auto takeFocus = [this] {
        activateWindow();
        GridView->setFocus();
    };
    // The setting is split into the program and its arguments here, before anything is fetched, so
    // a missing setting costs no download.
    const QStringList tool = platform::splitCommandLine(TmxMainFormCommon::DiffToolCommand());
    if (tool.isEmpty() || tool.first().isEmpty()) {
        Krutils::ShowWarningW(QStringLiteral(
            "Bitte geben Sie den Pfad zur Dateivergleichs-Software auf dem Registerblatt Optionen an."));
        takeFocus();
        return;
    }
    std::int32_t top = 0, bottom = 0;
    if (!fileOpsSelection(top, bottom)) return;
    const TFileListEntry* e = fileOpsEntry(top);
    if (!e) return;
    QString left = EntryLeftFile(*e), right = EntryRightFile(*e);
    const auto remoteSide = [this](bool Right) {
        // Either sign is enough: a path that reads as a server address, or a traverser of the
        // server kind.
        return Krutils::IsRemoteURL(Right ? Profile->RightPath : Profile->LeftPath) ||
               dynamic_cast<SyncFTPTraverser::tKrFTPFolderTraverse*>(
                   (Right ? Profile->RightTraverser : Profile->LeftTraverser).get()) != nullptr;
    };
    const bool leftRemote = remoteSide(false), rightRemote = remoteSide(true);
    QPointer<TFSyncStatus> self(this);
    if (leftRemote && !DownloadForCompare(left, Profile->LeftTraverser.get())) return;
    // The download shows a progress form, so the window or the profile may be gone afterwards. The
    // right side reads Profile again and needs this test.
    if (!self || !Profile) return;
    if (rightRemote && !DownloadForCompare(right, Profile->RightTraverser.get())) {
        // The left copy was fetched only for this comparison, which will not take place now.
        if (leftRemote) platform::deleteFile(left);
        return;
    }
    // The program and its own arguments as the setting gives them; the two
    // files follow as two arguments of their own and never pass a shell.
    QStringList args = tool.mid(1);
    args << left << right;
    const QByteArray program = platform::encodeFileName(tool.first());
    if (!leftRemote && !rightRemote) {
        KrExecAndWait::ExecuteAndWait("#" + program, args, true, 0, false, false, {}, false);
    } else {
        KrExecAndWait::ExecuteAndWait("!" + program, args, true, 600, true, false, {}, true);
        if (!self) return;
        // By now the paths of fetched sides name the temporary copies. Only these are offered for
        // deletion; a local file on the other side is never touched.
        for (const auto& [downloaded, path] : {std::pair{leftRemote, left}, std::pair{rightRemote, right}})
            if (downloaded &&
                Krutils::AskQuestion(
                    (QStringLiteral("Heruntergeladene Datei löschen ") + path + u'?').toUtf8(), true, false))
                platform::deleteFile(path);
    }
    if (self) takeFocus();
}

// ---- Base folders ----

void TFSyncStatus::EditPaths() {
    // Asks for the left folder, then for the right one. Cancelling the second question keeps a
    // left path that was already changed.
    if (!Profile) return;
    QPointer<TFSyncStatus> self(this);
    for (const bool right : {false, true}) {
        QString& path = right ? Profile->RightPath : Profile->LeftPath;
        QByteArray credentials;
        QString shown;
        // The question shows the path without its user name and password. They are held back here
        // and put into the new path again below.
        SyncProfileBaseClass::SplitUrlCredentials(path, credentials, shown);
        bool cancelled = false;
        QString answer;
        GetInput::InputDialog(right ? QStringLiteral("Hier können Sie den rechten Pfad ändern:")
                                    : QStringLiteral("Hier können Sie den linken Pfad ändern:"),
                              255, cancelled, shown, QString(), QString(), QString(), nullptr, nullptr, false,
                              answer);
        if (!self || !Profile) return;
        answer = answer.trimmed();
        if (cancelled) return;
        // An empty answer keeps the old path: on the left the right question still follows, on the
        // right there is nothing more to ask.
        if (answer.isEmpty()) {
            if (right) return;
            continue;
        }
        (right ? lbRightBaseFolder : lbLeftBaseFolder)->SetFittedCaption(answer);
        path = SyncProfileBaseClass::JoinUrlCredentials(answer, credentials);
        // The run works on the expanded form, as the list was built from it.
        QString& expanded = right ? Profile->RightPathExpanded : Profile->LeftPathExpanded;
        expanded = SyncFileStuff::ExpandPathMacros(path, Profile->StartTime);
        // Converted once before the loop, as each entry gets the same base.
        const QByteArray packed = SysUtilsW::PackWide(expanded);
        for (const auto& e : Profile->FileList) {
            if (!e) continue;
            (right ? e->RightBase : e->LeftBase) = packed;
            // Both sides are read again before the run acts on the entry.
            e->Flags2 |= 0x40u | 0x10000000u;
        }
        // A side that turned from a folder into a server or back needs the
        // other kind of traverser.
        auto& traverser = right ? Profile->RightTraverser : Profile->LeftTraverser;
        const bool serverTraverser = dynamic_cast<SyncFTPTraverser::tKrFTPFolderTraverse*>(traverser.get());
        // If a folder is replaced by a server address, the old traverser is not of the server kind
        // while the new path is remote, so it is renewed. The argument is true for the left side.
        // Without a traverser there is nothing to replace.
        if (traverser && serverTraverser != Krutils::IsRemoteURL(expanded)) Profile->RenewTraverser(!right);
    }
}

// ---- Alternate versions ----

void TFSyncStatus::AddAlternateItems(QMenu& Menu, TFileListEntry& E) {
    if (!E.AltNames || E.AltNames->isEmpty()) return;
    // Sorts the entry's own list and not a copy, because the numbers given to the menu items are
    // later used as positions in that same list.
    E.AltNames->sort();
    const QStringList& names = *E.AltNames;
    // Runs backwards, so the name that sorts last is on top. With three names the items carry 3, 2
    // and 1; counting from 1 leaves 0 free to mean "no number given".
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        bool matches = false;
        const QString caption = SyncFileStuff::DescribeDestinationName(names.at(i), E.TimeRight, E.SizeRight,
                                                                       true, true, matches);
        QAction* item = Menu.addAction(caption);
        item->setData(int(i + 1));
        item->setCheckable(true);
        // The tick marks the version whose time and size match those the entry has now.
        item->setChecked(matches);
        connect(item, &QAction::triggered, this,
                [this, item] { ChooseAlternateVersion(item->data().toInt()); });
    }
}

// Without a number of its own it takes the one stored in the menu item that sent the signal.
// Exactly one row must be selected, since the number belongs to one entry's list of names.
void TFSyncStatus::ChooseAlternateVersion(std::int32_t Index) {
    if (Index <= 0) {
        if (auto* item = qobject_cast<QAction*>(sender())) Index = item->data().toInt();
    }
    std::int32_t top = 0, bottom = 0;
    if (Index <= 0 || !fileOpsSelection(top, bottom) || top != bottom) return;
    if (TFileListEntry* e = fileOpsEntry(top)) ApplyAlternateVersion(Index, *e, top);
    fileOpsDone();
}

void TFSyncStatus::ApplyAlternateVersion(std::int32_t Index, TFileListEntry& E, std::int32_t Row) {
    if (!E.AltNames || Index < 1 || Index > E.AltNames->size()) return;
    // The item starts with the entry's present size and time, and decoding the stored name then
    // fills in what that name carries.
    SysUtilsW::TSearchRecW item =
        SyncFileStuff::MakeListedItem(E.AltNames->at(Index - 1), E.SizeRight, E.TimeRight);
    std::uint32_t marker = 0;
    SyncFileStuff::DecodeDestinationName(item, marker, true, true);
    // EntryRightFile builds an encoded name from these two values, so opening, deleting or
    // comparing the right file afterwards works on the chosen version. The action of the entry is
    // left as it is.
    E.SizeRight = item.Size;
    E.TimeRight = item.FindData.ftLastWriteTime;
    QString time;
    // Seconds are left out under the same condition that makes the grid compare the two times less
    // precisely for its colours.
    const bool seconds = !(Profile && Profile->IgnoreSeconds) && !(E.Flags & EntryFlags::ImpreciseTime);
    Krutils::FileTimeToText(E.TimeRight, seconds, false, time);
    fileOpsSetCell(5, Row, time);
    fileOpsSetCell(6, Row, SyncFileStuff::FormatSize(false, E.SizeRight));
}

// ---- Conflicts ----

void TFSyncStatus::WhyConflict() {
    std::int32_t top = 0, bottom = 0;
    if (!fileOpsSelection(top, bottom) || top != bottom) return;
    const TFileListEntry* e = fileOpsEntry(top);
    if (!e) return;
    QString text = QStringLiteral("No conflict.");
    if (e->Action == cmConflict) {
        // For a conflict, the entry's moved-folder field is read as the text of the reason.
        text = SyncFileStuff::GetEntryMovedFolder(*e);
        if (text.isEmpty()) text = QStringLiteral("Unknown reason.");
    }
    Krutils::ShowWarningW(text);
}
