#pragma once
// Files whose content decides what this process does with its rights (the
// settings: INI files and key stores) and the folders of its local sockets
// are used only when no other account can change them: the file itself, or a
// folder on the way to it, that another account owns or that its group or
// everybody may write could be made to say anything, and a command stored
// in it would run as this process's account (root for the service).
//
// The rule is the one ssh applies to its configuration. "Us" is the
// effective account of this process; root is trusted as well, since it can
// change anything anyway. Every folder in which a name of the path is looked
// up, the one holding each symbolic link on the way included, and the final
// file (the link's target) must be owned by us or root and writable by
// neither group nor others. The one exception are sticky folders open to
// everybody, such as /tmp: owned by us or root, they keep others from
// removing or renaming an entry they do not own, so an entry there is
// accepted when it exists and is owned by us or root (a file then must itself
// be closed to others, as every file must). A name that does not exist yet
// in such a folder is refused: anybody could create it first.
//
// A path that cannot be looked up further (missing, not a folder, no search
// right) is accepted when everything examined up to that point is: nothing
// can be read from it, and what this process creates there is its own.
#include <QString>

#include <sys/types.h>

namespace platform {

struct PathTrust {
    bool trusted = true;
    // The file or folder at fault, as the path that reaches it.
    QString culprit;
    // Its owner, which is neither us nor root (foreignOwner).
    uid_t owner = 0;
    bool foreignOwner = false;
    // The culprit is a symbolic link (owned by another account).
    bool link = false;
    // Group or others may write it.
    bool openToOthers = false;
    // Missing, in a sticky folder open to everybody.
    bool missingInSharedFolder = false;
    // More symbolic links on the way than the kernel would follow.
    bool tooManyLinks = false;
};

// Examines path (following symbolic links, as opening it would) by the rule
// above. A relative path is taken below the current folder.
PathTrust checkTrustedPath(const QString& path);

// A German line for the user: which settings are not used, what is at fault
// and the command that fixes it.
QString untrustedPathText(const QString& file, const PathTrust& trust);

} // namespace platform
