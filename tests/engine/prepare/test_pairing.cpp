// The passes that pair entries by name (moved files, the flat right side)
// look partners up by name instead of comparing every entry with every
// other. On random lists they must decide exactly what comparing every
// pair in list order decides: the rule as written, kept here as the
// reference.
#include "engine/prepare/SyncProfilePrep.h"
#include "profile/EntryFlags.h"
#include "profile/SyncFileStuffHelpers.h"
#include "tests/support/EntryBuilder.h"
#include "tests/support/FileListText.h"
#include "tests/support/HeadlessHost.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cstdlib>

using namespace EntryFlags;
using testsupport::DefaultEntryTime;
using testsupport::E;
using testsupport::HeadlessHost;

namespace {

// Runs FindMovedFiles and MatchFlatRightSide against plain double loops that apply the same rules
// to every pair. Both hosts get the same random list from the same seed; one goes through the
// engine's pass, the other through the loop here, and the two results are compared as text. List
// order is part of the rule, because a pair made early takes its entries away from later ones, so
// a change to a rule in the engine has to be made here at the same step.
constexpr FileTime64 Second = 10'000'000;

bool folder(const TFileListEntry& X) {
    return X.IsFolderLeft || X.IsFolderRight;
}

// Up to and including 2 s apart always matches; beyond that the profile's tolerances decide. The
// random times lie 3 s apart, so two different draws are not equal by the 2 s rule alone.
bool timesMatch(const tSyncProfilePrep& P, FileTime64 A, FileTime64 B, bool Imprecise) {
    return P.IgnoreTimestamp || std::llabs(A - B) <= 2 * Second ||
           SyncFileStuff::FileTimesMatch(A, B, P.IgnoreSmallTimeDifferences, P.IgnoreExactHourDifferences,
                                         Imprecise, P.MaxHourDifference, P.MaxSecondsDifference);
}

// Takes a counted deletion back once: the flag is cleared, so a second call does nothing, and the
// counters stop at zero. It goes by the sides that exist now, so it must run before an entry's
// Lexists or Rexists is changed.
void uncount(tSyncProfilePrep& P, TFileListEntry& X) {
    if (!(X.Flags & DeletionCounted)) return;
    if (X.Rexists && P.SmartTrackingDeletionsRight > 0) --P.SmartTrackingDeletionsRight;
    if (X.Lexists && P.SmartTrackingDeletionsLeft > 0) --P.SmartTrackingDeletionsLeft;
    X.Flags &= ~DeletionCounted;
}

// Every entry against every other, in list order.
void pairwiseMovedFiles(tSyncProfilePrep& P) {
    TFileList& l = P.FileList;
    const std::size_t n = l.size();
    std::vector<char> paired(n, 0);
    // Each pair uses up one left-only and one right-only file, so the smaller count bounds the
    // pairs: with 5 left and 2 right the search ends after 2.
    const std::int32_t limit = std::min(P.Counters.RightOnlyFiles, P.Counters.LeftOnlyFiles);
    std::int32_t pairs = 0;
    for (std::size_t i = 0; i < n && pairs < limit; ++i) {
        TFileListEntry& a = *l[i];
        if (paired[i] || a.Action == cmMove || folder(a) || a.Lexists == a.Rexists) continue;
        // Only the searching entry is held to this. An entry with cmNot and no counted deletion
        // can still be found as the partner b, so it matters which of the two comes first in the
        // list.
        if (a.Action == cmNot && !(a.Flags & DeletionCounted)) continue;
        for (std::size_t j = 0; j < n; ++j) {
            TFileListEntry& b = *l[j];
            if (j == i || paired[j] || b.Action == cmMove || folder(b) || b.Name != a.Name) continue;
            if (a.Rexists ? !(b.Lexists && !b.Rexists) : !(b.Rexists && !b.Lexists)) continue;
            const bool imprecise = (a.Flags & ImpreciseTime) != 0;
            const bool same = a.Rexists ? P.SizesEqual(b.SizeLeft, a.SizeRight) &&
                                              timesMatch(P, a.TimeRight, b.TimeLeft, imprecise)
                                        : P.SizesEqual(a.SizeLeft, b.SizeRight) &&
                                              timesMatch(P, a.TimeLeft, b.TimeRight, imprecise);
            if (!same) continue;
            // FirstAction stays cmMove even where mode 2 below sets Action back to cmNot.
            a.Action = a.FirstAction = b.Action = b.FirstAction = cmMove;
            uncount(P, a);
            uncount(P, b);
            a.InfoText = b.Folder.isEmpty() ? QByteArray("/") : b.Folder;
            b.InfoText = a.Folder.isEmpty() ? QByteArray("/") : a.Folder;
            // The test for cmMove is not enough to keep a pair out of later ones, since mode 2 may
            // have set one half back to cmNot.
            paired[i] = paired[j] = 1;
            if (P.MovedFileMode == 2) {
                // True when only the side on which the entry does not exist is marked as changed.
                const auto adjust = [](const TFileListEntry& X) -> std::uint8_t {
                    return X.Rexists ? (X.Lexistchanged && !X.Rexistchanged)
                                     : (X.Rexistchanged && !X.Lexistchanged);
                };
                a.State[2] = adjust(a);
                b.State[2] = adjust(b);
                // If either half is marked, just one keeps cmMove: a when a is marked, even if b
                // is too, otherwise b. With neither marked both keep it.
                if (!a.State[2] && b.State[2]) a.Action = cmNot;
                if (a.State[2]) b.Action = cmNot;
            }
            ++pairs;
            break;
        }
    }
}

void pairwiseFlatRightSide(tSyncProfilePrep& P) {
    TFileList& l = P.FileList;
    for (std::size_t i = 0; i < l.size(); ++i) {
        TFileListEntry& p = *l[i];
        // Tested once for each p. The inner loop goes on after p has taken over a right side, so a
        // later q can still change its action.
        if (!p.LeftPresent || p.RightPresent || p.IsFolderLeft) continue;
        for (std::size_t j = 0; j < l.size(); ++j) {
            TFileListEntry& q = *l[j];
            if (j == i || q.IsFolderRight || q.Name != p.Name || !q.RightPresent) continue;
            const bool equal = P.SizesEqual(p.SizeLeft, q.SizeRight) &&
                               timesMatch(P, p.TimeLeft, q.TimeRight, (p.Flags & ImpreciseTime) != 0);
            // The file in the base folder is the one the flat right side really holds. If it
            // equals p nothing needs copying to the right for p; if it differs and also exists on
            // the left, two left files claim one name.
            if (q.Folder.isEmpty() && q.Rexists) {
                if (equal) {
                    p.Action = cmNot;
                    uncount(P, p);
                    uncount(P, q);
                    // A base file about to be copied to the right would overwrite the content that
                    // p matches, hence the conflict.
                    q.Action = q.Action == cmLeftToRight ? cmConflict : cmNot;
                } else if (q.Lexists) {
                    p.Action = cmConflict;
                    p.InfoText = "File exists in several folders on the left, but the right side is flat.";
                }
                // Taken over whether equal or not. From here p counts as present on the right, so
                // a later D2/a can meet D1/a as its q and become a conflict in the branch below if
                // it differs from the right side D1/a took over.
                p.Rexists = q.Rexists;
                p.RightPresent = q.RightPresent;
                p.TimeRight = q.TimeRight;
                p.SizeRight = q.SizeRight;
            } else if (!q.Folder.isEmpty() && !equal && q.Lexists) {
                p.Action = cmConflict;
                p.InfoText = "File exists in several folders on the left, but the right side is flat.";
            }
        }
    }
}

// A list of few names in few folders, so that names repeat across folders
// and sides, with sizes and times that often but not always agree.
void randomList(HeadlessHost& H, QRandomGenerator& R) {
    const QStringList names{"a", "b", "c", "same", "x.doc"};
    const TEntryAction actions[] = {cmNot, cmLeftToRight, cmRightToLeft, cmDelete, cmConflict};
    std::vector<E> entries;
    const int folders = 1 + int(R.bounded(6));
    for (int f = 0; f <= folders; ++f) {
        const QString dir = f == 0 ? QString() : QStringLiteral("D%1/").arg(f);
        if (f > 0) entries.push_back(E(dir).Left().Right());
        const int files = int(R.bounded(8));
        QStringList used;
        for (int k = 0; k < files; ++k) {
            const QString name = names[int(R.bounded(names.size()))];
            if (used.contains(name)) continue;
            used << name;
            E e(dir + name);
            // 0 is left only, 1 right only, 2 both sides.
            const int sides = int(R.bounded(3));
            const std::int64_t size = R.bounded(3);
            const FileTime64 time = DefaultEntryTime() + FileTime64(R.bounded(3)) * 3 * Second;
            if (sides != 1) e.Left(size, time);
            // About one right side in four is a byte larger and one in four 60 s later, so near
            // misses occur as well as matches.
            if (sides != 0)
                e.Right(R.bounded(4) == 0 ? size + 1 : size, R.bounded(4) == 0 ? time + 60 * Second : time);
            e.Do(actions[R.bounded(5)]);
            if (R.bounded(4) == 0) e.Flags(DeletionCounted);
            if (R.bounded(3) == 0) e->Lexistchanged = true;
            if (R.bounded(3) == 0) e->Rexistchanged = true;
            entries.push_back(e);
        }
    }
    testsupport::SetFileList(H, entries);
    // The moved-files loop takes its limit from these counts; left at zero it would not pair
    // anything.
    for (const auto& e : H.FileList) {
        if (folder(*e) || e->Lexists == e->Rexists) continue;
        ++(e->Lexists ? H.Counters.LeftOnlyFiles : H.Counters.RightOnlyFiles);
    }
    H.Counters.LeftItemsFound = H.Counters.RightItemsFound = 1;
    // Low enough that taking deletions back can reach the floor at zero.
    H.SmartTrackingDeletionsLeft = H.SmartTrackingDeletionsRight = 3;
}

// Whatever a pass may change has to appear in this text, or a difference in it would go unnoticed.
QString state(const tSyncProfilePrep& P) {
    QStringList out;
    for (const auto& e : P.FileList)
        out << testsupport::EntryLine(*e) + QStringLiteral(" first=%1 moved=%2 adjust=%3 flags=%4")
                                                .arg(int(e->FirstAction))
                                                .arg(QString::fromUtf8(e->InfoText))
                                                .arg(int(e->State[2]))
                                                .arg(e->Flags);
    out << QStringLiteral("counts %1 %2")
               .arg(P.SmartTrackingDeletionsLeft)
               .arg(P.SmartTrackingDeletionsRight);
    return out.join(QLatin1Char('\n'));
}

} // namespace

TEST(Pairing, IndexedPassesDecideAsEveryPairWould) {
    // A fixed seed makes every run draw the same lists, so a seed printed on failure can be
    // replayed.
    QRandomGenerator seeds(20261214);
    int movedLists = 0, flatChanges = 0;
    for (int round = 0; round < 400; ++round) {
        const quint32 seed = seeds.generate();
        for (const bool flat : {false, true}) {
            HeadlessHost indexed(nullptr), reference(nullptr);
            for (HeadlessHost* h : {&indexed, &reference}) {
                // Made anew for each host from the same seed, so both get identical lists.
                QRandomGenerator r(seed);
                h->IncludeSubfolders = true;
                // An even seed gives mode 1, an odd one mode 2.
                h->MovedFileMode = std::uint8_t(1 + seed % 2);
                h->IgnoreTimestamp = seed % 7 == 0;
                randomList(*h, r);
            }
            const QString before = state(reference);
            auto scope = indexed.EnterRunThread();
            if (flat) {
                indexed.MatchFlatRightSide();
                pairwiseFlatRightSide(reference);
                if (state(reference) != before) ++flatChanges;
            } else {
                indexed.FindMovedFiles();
                pairwiseMovedFiles(reference);
                // The partner's folder is written with a leading slash, so this finds lists in
                // which at least one pair was made.
                if (state(reference).contains(QStringLiteral("moved=/"))) ++movedLists;
            }
            ASSERT_EQ(state(indexed), state(reference)) << "seed " << seed << (flat ? " flat" : " moved");
        }
    }
    // The lists exercised both passes, not only their early exits.
    EXPECT_GT(movedLists, 50);
    EXPECT_GT(flatChanges, 100);
}
