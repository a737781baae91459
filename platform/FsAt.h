#pragma once
// The descriptor forms of the file steps: a name directly inside a folder the
// caller holds open. Nothing here walks a path string, so a folder that its
// owner swaps for a link after the caller reached it can never send a step
// elsewhere. Each fails with the last error set as its path form in
// platform/Fs.h does, and with 123 (invalid name) for a name that is empty,
// "." or "..", or holds a "/": a held name is one level, never a path.
#include "platform/BasicTypes.h"
#include "platform/Fs.h"

#include <QString>
#include <cstdint>

namespace platform {

class PinnedPath;

// One name in a held folder. The folder's descriptor is borrowed: whoever
// made the HeldName keeps the folder open while it is used.
struct HeldName {
    int folder = -1;
    QString name;

    HeldName() = default;
    HeldName(int Folder, QString Name) : folder(Folder), name(std::move(Name)) {}
    bool isValid() const { return folder >= 0 && !name.isEmpty(); }
};

// The name Name in the folder Folder holds (Folder must hold a folder).
HeldName heldChild(const PinnedPath& Folder, const QString& Name);

// The status of the name itself (a link is not followed).
bool statAt(const HeldName& at, FileInfo& out);
// The status of what the name leads to, through a link at the name (for a
// profile that follows links on purpose).
bool statTargetAt(const HeldName& at, FileInfo& out);
std::uint32_t getAttributesAt(const HeldName& at);
// As setAttributes: the mode goes to what was looked at, a link is left.
std::uint32_t setAttributesAt(const HeldName& at, std::uint32_t attributes);
// A link at the name is not followed; its own times are set.
bool setFileTimesAt(const HeldName& at, FileTime64 creation, FileTime64 lastAccess, FileTime64 lastWrite);
bool deleteFileAt(const HeldName& at);
bool removeDirectoryAt(const HeldName& at);
bool createDirectoryAt(const HeldName& at, unsigned mode = 0777);
// As openFile, from the folder's descriptor.
int openFileAt(const HeldName& at, const OpenOptions& options, FileInfo* status = nullptr);
// As holdItem: a descriptor that only keeps the item at the name alive.
int holdItemAt(const HeldName& at);
// As createUnnamedFile, in the folder held by `folder`.
int createUnnamedFileAt(int folder, unsigned mode);
// As linkUnnamedFile: 183 when the name is taken.
bool linkUnnamedFileAt(int fd, const HeldName& at);
// As moveFile between two held folders. Across file systems a file is
// copied from its descriptor (content, times and mode) and the source name
// deleted when MOVEFILE_COPY_ALLOWED is given; a folder or a link never is.
bool moveFileAt(const HeldName& from, const HeldName& to, unsigned flags);
// A rename that never replaces: 183 when the target is taken.
bool renameNoReplaceAt(const HeldName& from, const HeldName& to);

} // namespace platform
