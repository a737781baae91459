/*
 * Builds the folders and the file on disk before the profile that points to them is stored.
 * Calling it again for the same name works: mkpath accepts existing folders and opening the file
 * truncates it.
 */
#include "tests/ui/main/OneFileProfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace profiletest {

QString Side(const QString& Dir, const QString& Name, const char* Which) {
    return Dir + u'/' + Name + u'-' + QLatin1String(Which);
}

void StoreOneFileProfile(const QString& Dir, const QString& Name,
                         const std::function<void(tSyncProfileBase&)>& Change) {
    ASSERT_TRUE(QDir().mkpath(Side(Dir, Name, "left")));
    ASSERT_TRUE(QDir().mkpath(Side(Dir, Name, "right")));
    QFile file(Side(Dir, Name, "left") + QStringLiteral("/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    file.close();
    tSyncProfileBase p(Name.toUtf8());
    p.LeftPath = Side(Dir, Name, "left");
    p.RightPath = Side(Dir, Name, "right");
    p.LeftToRight = true;
    p.RightToLeft = false;
    p.IncludeSubfolders = true;
    // The default Change is empty, and calling an empty std::function would throw.
    if (Change) Change(p);
    ASSERT_TRUE(p.SaveToStorage()) << p.LastStoreError.toStdString();
}

} // namespace profiletest
