#include "platform/Trash.h"

#include "platform/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

bool deleteItem(const QString& Path, bool ToTrash) {
    if (Path.isEmpty() || Path.contains(QChar(0)) || QFile::encodeName(Path) != encodeFileName(Path))
        return false;
    const QFileInfo info(Path);
    if (!info.exists() && !info.isSymLink()) return false;
    if (ToTrash) return QFile::moveToTrash(Path);
    if (info.isDir() && !info.isSymLink()) return QDir(Path).removeRecursively();
    return QFile::remove(Path);
}

} // namespace platform
