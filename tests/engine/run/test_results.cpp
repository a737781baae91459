// The statistics text of a run and the timing of copied files.
#include "engine/run/SyncResults.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// The expected texts use a decimal comma, as in "3,0 MB", so the German locale is set before each
// test. The default locale belongs to the whole process, so TearDown sets the C locale for
// whatever runs next.
class Results : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
    tSyncResults r;
};

} // namespace

TEST_F(Results, LinesAppearOnlyForWhatHappened) {
    // With every figure at zero the text is still one line break, not empty.
    EXPECT_EQ(r.GetSummaryText(), QByteArray("\r\n"));

    r.FilesWithErrors = 2;
    EXPECT_EQ(r.GetSummaryText(), QByteArray("Fehler bei 2 Dateien.\r\n\r\n"));
    r.FilesWithErrors = 0;
    r.Conflicts = 1;
    EXPECT_EQ(r.GetSummaryText(), QByteArray("Konflikte bei Dateien: 1\r\n\r\n"));
    r.Conflicts = 0;

    r.FilesAddedRight = 3;
    r.BytesAddedRight = 3 * 1048576;
    r.FilesReplacedRight = 1;
    r.FilesReplacedLeft = 2;
    r.FilesDeletedLeft = 1;
    r.BytesDeletedLeft = 2048;
    // Sizes are scaled by 1024: 3 * 1048576 bytes read as 3,0 MB and 2048 bytes as 2,0 kB. The
    // order is fixed, with added and deleted files before replaced ones.
    EXPECT_EQ(r.GetSummaryText(), QByteArray("Rechts hinzugefügt: 3 (3,0 MB)\r\n"
                                             "Links gelöscht: 1 (2,0 kB)\r\n"
                                             "Rechts ersetzte Dateien: 1\r\n"
                                             "Links ersetzte Dateien: 2\r\n"
                                             "\r\n"));
    // A compressed destination shows both sizes.
    r.DestBytesRight = 1048576;
    EXPECT_TRUE(r.GetSummaryText().startsWith("Rechts hinzugefügt: 3 (3,0 MB / 1,0 MB)\r\n"));

    // The counter lives outside r, so a fresh r does not clear it. Reset has to, or later
    // summaries would still end with this line.
    FtpRestartAttempts = 3;
    EXPECT_TRUE(r.GetSummaryText().endsWith("\r\nFTP-Neustartversuche           : 3"));
    r.Reset();
    EXPECT_EQ(FtpRestartAttempts.load(), 0);
    EXPECT_EQ(r.GetSummaryText(), QByteArray("\r\n"));
}

TEST_F(Results, TimingCountsSmallFilesOnlyForTimes) {
    r.RecordFileTiming(0, true, 5000); // no measurable time: nothing
    EXPECT_EQ(r.FilesTimed, 0);
    r.RecordFileTiming(0.5, true, 1000); // below 1 kB: times, no rates
    EXPECT_EQ(r.SlowestRate, tSyncResults::Unmeasured);
    EXPECT_EQ(r.FastestRate, 0);
    EXPECT_EQ(r.ShortestCopyTime, 0.5);
    r.RecordFileTiming(2.0, true, 4096);
    EXPECT_EQ(r.SlowestRate, 2048);
    EXPECT_EQ(r.FastestRate, 2048);
    EXPECT_EQ(r.FilesTimed, 2);
    // The small file does count here: 1000 + 4096 = 5096, though it left both rates untouched.
    EXPECT_EQ(r.BytesTimed, 5096);
    // The average time is (0.5 + 2.0) / 2 = 1.25 s, shown as 1,3. All three rates read 2,0 kB/sec,
    // as 4096 bytes in 2 s are 2048 a second.
    EXPECT_EQ(r.GetSummaryText(),
              QByteArray("\r\n"
                         "Durchschnittszeit pro Datei    : 1,3 s\r\n"
                         "Kürzeste Kopierzeit einer Datei: 0,5 s\r\n"
                         "Längste Kopierzeit einer Datei : 2,0 s\r\n"
                         "\r\n"
                         "Durchschnittliche Transferrate : 2,0 kB/sec\r\n"
                         "Langsamste Transferrate        : 2,0 kB/sec\r\n"
                         "Schnellste Transferrate        : 2,0 kB/sec\r\n"
                         "Für die schnellste/langsamste Transferrate wurden nur Dateien ab 1kb "
                         "berücksichtigt.\r\n"));
}

TEST_F(Results, PartialUpdatingSavingsAreShown) {
    r.Partial.Saved = 800000;
    r.Partial.Written = 200000;
    // 800000 / 1024 = 781.25 is shown as 781,3 and 200000 / 1024 = 195.31 as 195,3.
    EXPECT_EQ(r.GetSummaryText(),
              QByteArray("\r\n"
                         "Durch partielles Kopieren gesparter Transferumfang: 781,3 kB\r\n"
                         "Verbleibender tatsächlicher Transfer              : 195,3 kB\r\n"
                         "\r\n"));
}
