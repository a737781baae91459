// Progress on standard error: in place on a terminal, throttled lines
// elsewhere, whole lines for messages and results.
#include "app/TerminalProgress.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Stands in for the terminal and the clock: output collects in writes, and time moves only when a
// test changes now.
struct Capture {
    QList<QByteArray> writes;
    double now = 0;
    // Both callbacks hold this Capture's address, so it must stay in place and outlive the
    // returned object; the tests declare it first.
    std::unique_ptr<TTerminalProgress> make(bool Terminal, int Columns) {
        return std::make_unique<TTerminalProgress>([this](const QByteArray& B) { writes << B; }, Terminal,
                                                   Columns, [this] { return now; });
    }
};

} // namespace

TEST(TerminalProgress, PlainLinesAreThrottledAndOnlyForChanges) {
    Capture c;
    auto t = c.make(false, 0);
    t->BeginRun(QStringLiteral("Docs"));
    // The clock moves after each call, so the updates fall at 0 to 0.99 s.
    for (int i = 0; i < 100; ++i) {
        t->SetAction(QStringLiteral("Kopiere f%1").arg(i));
        c.now += 0.01;
    }
    EXPECT_GE(c.writes.size(), 2);
    EXPECT_LE(c.writes.size(), 3) << "one second of updates gives a few lines";
    for (const QByteArray& w : c.writes)
        EXPECT_TRUE(w.startsWith("Docs:  Kopiere f") && w.endsWith('\n'));

    const qsizetype before = c.writes.size();
    c.now += 10;
    t->SetAction(QStringLiteral("Kopiere f99"));
    EXPECT_EQ(c.writes.size(), before + 1) << "the last state is shown once time allows";
    // Enough time has passed again, so only the unchanged text can hold this write back.
    c.now += 10;
    t->SetAction(QStringLiteral("Kopiere f99"));
    EXPECT_EQ(c.writes.size(), before + 1) << "an unchanged text is not repeated";

    t->EndRun({QStringLiteral("Docs: 3 kopiert")});
    EXPECT_EQ(c.writes.last(), QByteArray("Docs: 3 kopiert\n"));
}

TEST(TerminalProgress, OnATerminalOneLineIsRewrittenInPlace) {
    Capture c;
    auto t = c.make(true, 30);
    t->BeginRun(QStringLiteral("Docs"));
    t->SetPhase(QStringLiteral("Vorbereitung, Schritt 1 von 2"));
    // Moves the clock on so that the throttle cannot swallow the second update.
    c.now += 1;
    t->SetAction(QStringLiteral("Kopiere ein/sehr/langer/Pfad/bis/zur/Datei.txt"));
    ASSERT_EQ(c.writes.size(), 2);
    for (const QByteArray& w : c.writes) {
        // The return goes to column one and ESC[K erases the rest, so a shorter text leaves no
        // remains.
        EXPECT_TRUE(w.startsWith('\r') && w.endsWith("\x1b[K")) << w.constData();
        EXPECT_FALSE(w.contains('\n'));
        // Drops the one-byte return and the three-byte erase sequence, then counts decoded
        // characters, not bytes: at most 29 of 30 columns.
        EXPECT_LE(QString::fromUtf8(w.mid(1, w.size() - 4)).size(), 29) << "fits the terminal";
    }
    EXPECT_TRUE(c.writes.last().contains("Datei.txt")) << "the end of a long line is kept";

    t->Message(QStringLiteral("Fehler bei a.txt"));
    EXPECT_EQ(c.writes.last(), QByteArray("\r\x1b[KFehler bei a.txt\n")) << "the progress line gives way";
    c.now += 1;
    t->SetTime(QStringLiteral("Zeit: 0:01"));
    EXPECT_TRUE(c.writes.last().startsWith('\r'));
    t->EndRun({QStringLiteral("Docs: Es gab nichts zu tun.")});
    EXPECT_EQ(c.writes.last(), QByteArray("\r\x1b[KDocs: Es gab nichts zu tun.\n"));
}
