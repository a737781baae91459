#pragma once
// The files a run makes for itself, at names the program chooses: the
// private temporary folder, where the ZIP and encrypted files of single
// files, intermediate downloads and packages on their way are built, and
// the folder at the top of the right base that packages are handed over in.
// Nothing here takes a name below a base: a caller names the kind of folder
// (and, in the temporary folder, a bare name of its own making), the folder
// is found and held here, and every step goes through the held folder.
#include "platform/FsAt.h"
#include "platform/PinnedPath.h"

#include <QString>
#include <QStringList>

namespace platform {
struct FileInfo;
struct OpenOptions;
} // namespace platform

namespace PackageFiles {

// The folder that the receiving service on the right side unpacks from.
inline constexpr const char* HandOverFolderName = "Incoming Brindlewick Packages";

// ---- The private temporary folder ----

// The private temporary folder (platform::privateTempDir: the running
// account's own, 0700, never a link), held from the first step that needs
// it until this object goes.
class TempFolder {
public:
    // False with the last error set, its text naming the folder and what is
    // wrong with it.
    bool hold();
    bool isHeld() const { return folder_.isOpen(); }
    // Its path, as the log names the files in it (empty until held).
    const QString& path() const { return path_; }
    int descriptor() const { return folder_.descriptor(); }

    // Claims a fresh file named after Name (a bare name): Name, else
    // "1-Name", "2-Name", ..., whichever nothing holds yet (runs in other
    // processes share the folder and may handle a file of the same name at
    // the same moment). Created exclusively, 0600, never through a link,
    // and open for reading and writing: the descriptor, with the file's path
    // in Path; -1 with the last error set.
    int claim(const QString& Name, QString& Path);
    // The name of Path, a file directly in this folder (a path claim gave),
    // for the descriptor forms of platform/FsAt.h. Invalid, with error 87,
    // for every other path.
    platform::HeldName at(const QString& Path);

private:
    platform::PinnedPath folder_;
    QString path_;
};

// Whether Path names a file directly in the private temporary folder (a
// file the run made there), by its path alone.
bool isTempFile(const QString& Path);
// One step on a file the run made in the private temporary folder (Path as
// TempFolder::claim gave it), through the folder held for that step.
int openTempFile(const QString& Path, const platform::OpenOptions& Options, platform::FileInfo* Status = nullptr);
bool deleteTempFile(const QString& Path);

// ---- Packages at the top of the right base ----

// The folder packages go to: the right base itself, or the hand-over folder
// at its top (HandOver), as the log names it. A server's URL stays a URL.
QString packageFolder(const QString& RightBase, bool HandOver);

// Makes the package folder where missing and holds it as any folder below
// the base is held: a link on the way is refused, never followed, unless
// the profile follows links on purpose (FollowLinks). False with the last
// error set.
bool holdPackageFolder(platform::PinnedPath& Folder, const QString& RightBase, bool HandOver, bool FollowLinks);

// Takes the packages that are gone off Names (packages handed over, by their
// names in the package folder): what stays is still waiting there. The
// folder is held as holdPackageFolder holds it, but never made; when it
// cannot be held, no package counts as waiting.
void keepWaitingPackages(QStringList& Names, const QString& RightBase, bool HandOver, bool FollowLinks);

} // namespace PackageFiles
