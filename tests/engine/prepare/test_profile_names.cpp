// Profile names as they may be stored: cut and trimmed as typed names are,
// and short enough that every file a run names after the profile can be
// made.
#include "base/KrutilsDates.h"
#include "base/KrutilsPaths.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "platform/FileNames.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using SyncProfilePrep::FitProfileName;

TEST(ProfileNames, ShortNamesAreOnlyTrimmed) {
    EXPECT_EQ(FitProfileName(QStringLiteral("  Docs / Bilder: 2024\t")), QStringLiteral("Docs / Bilder: 2024\t"));
    EXPECT_EQ(FitProfileName(QStringLiteral("   ")), QString());
    EXPECT_EQ(FitProfileName(QString(100, u'x')), QString(100, u'x'));
}

TEST(ProfileNames, LongNamesKeepEveryFileNamedAfterTheProfilePossible) {
    QTemporaryDir dir(QDir(testsupport::testHome()).filePath(QStringLiteral("names-XXXXXX")));
    ASSERT_TRUE(dir.isValid());
    const TDateTime now = Krutils::EncodeDateTime(QDate(2024, 12, 31), QTime(23, 59, 58));
    struct Case {
        const char* what;
        QString typed;
    };
    const Case cases[] = {
        {"300 plain letters", QString(300, u'a')},
        {"300 umlauts, two bytes each", QString(300, u'ä')},
        {"characters outside the basic plane", QString(120, u'b') + QString::fromUtf8("😀").repeated(100)},
        {"slashes and colons made valid", QStringLiteral("A/B:C ").repeated(60)},
        {"a blank at the cut", QString(183, u'c') + QStringLiteral("     ") + QString(100, u'd')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = FitProfileName(c.typed);
        ASSERT_FALSE(name.isEmpty());
        EXPECT_TRUE(c.typed.startsWith(name));
        EXPECT_EQ(name, name.trimmed());
        EXPECT_FALSE(name.back().isHighSurrogate());
        // Cut no more than the files need.
        EXPECT_GT(platform::encodeFileName(name).size(), 150);

        const QString file = Krutils::MakeValidFileName(name);
        const QString database = file + QStringLiteral(".syncdb");
        const QString log =
            SyncProfilePrep::RunLogFileName(dir.path(), 3, name, now, 12, 10) + QStringLiteral(".syncdb-dump.txt");
        for (const QString& path :
             {dir.filePath(database), dir.filePath(QLatin1Char('.') + database + QStringLiteral(".journal")),
              dir.filePath(QLatin1Char('.') + database + QStringLiteral(".lock")),
              dir.filePath(database + QStringLiteral(".zip")), dir.filePath(database + QStringLiteral(".damaged")),
              SyncProfilePrep::RunLogFileName(dir.path(), 2, name, now, 1, 1), log}) {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.mid(dir.path().size()).toStdString() << ": "
                                                     << f.errorString().toStdString();
            f.remove();
        }
    }
}
