// Random changes through whole runs. A seeded generator creates, modifies,
// deletes and moves files, renames folders, renames entries to a name that
// differs only in case (another name on this file system) and swaps files
// for folders and back, on both sides of a two-way SmartTracking profile
// that carries deletions over, detects unchanged files and makes different
// new files of one name a conflict, and on the source of an exact mirror.
// After every round's run:
// - nothing is lost: every content the user wrote since the last run, and
//   every content that was there and that the user neither deleted nor
//   overwrote on a side, is still on a side (the deleted-files folders,
//   where the two-way profile deletes into, keep it from being lost, but
//   the user kept it on a side, so that fails as well);
// - without conflicts both sides are equal (names, types, bytes); a
//   conflict needs changes on both sides, and the sides differ at most at
//   its path, which the user then settles by copying the left tree over the
//   right one;
// - the mirror's destination equals its source (what `rsync -a --delete`
//   would make of it) and the source is untouched;
// - the next run has nothing to do and changes nothing.
//
// The suite runs 20 rounds per profile. A failure names the seed, the round,
// the round's operations and the paths in question. Replay it with
//   TMX_PROPERTY_SEED=<seed> TMX_PROPERTY_ROUNDS=<round>
//     build/test/tests/engine/run/test_run --gtest_filter='RandomRounds.*'
// TMX_PROPERTY_LOG=1 adds both trees and the failing run's log;
// TMX_PROPERTY_OPS=create,modify,delete,move,rename,case,swap limits the
// operations (a seed then gives other rounds). The long variant, 300 rounds
// per profile unless TMX_PROPERTY_ROUNDS says otherwise:
//   build/test/tests/engine/run/test_run --gtest_also_run_disabled_tests
//     --gtest_filter='RandomRounds.DISABLED_*'
#include "platform/Fs.h"
#include "profile/FileListEntry.h"
#include "tests/support/FileListText.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <map>
#include <random>
#include <set>

using namespace testsupport;

namespace {

constexpr FileTime64 Second = 10'000'000;

struct Node {
    bool Folder = false;
    QByteArray Content;
    FileTime64 Time = 0;
};
// A side's tree by relative path ("P/a").
using Tree = std::map<QString, Node>;

void scanInto(const QString& Base, const QString& Rel, Tree& Out) {
    platform::DirReader reader;
    if (!reader.open(Rel.isEmpty() ? Base : Base + QLatin1Char('/') + Rel)) return;
    std::vector<platform::DirEntry> entries;
    for (platform::DirEntry e; reader.next(e);)
        if (e.name != QLatin1String(".") && e.name != QLatin1String("..")) entries.push_back(e);
    for (const platform::DirEntry& e : entries) {
        const QString path = Rel.isEmpty() ? e.name : Rel + QLatin1Char('/') + e.name;
        Node& n = Out[path];
        n.Folder = e.info.isDirectory() && !e.info.isSymlink();
        n.Time = e.info.lastWriteTime;
        if (n.Folder)
            scanInto(Base, path, Out);
        else
            n.Content = readAll(Base + QLatin1Char('/') + path);
    }
}

Tree scan(const QString& Base) {
    Tree t;
    scanInto(Base, QString(), t);
    return t;
}

void addContents(const Tree& T, std::set<QByteArray>& Out) {
    for (const auto& [path, n] : T)
        if (!n.Folder) Out.insert(n.Content);
}

// The first line of a generated content names the round and the write.
QString tag(const QByteArray& Content) {
    const qsizetype end = Content.indexOf('\n');
    return QString::fromUtf8(end < 0 ? Content : Content.left(end));
}

QString describe(const Tree& T, const QString& Path) {
    const auto it = T.find(Path);
    if (it == T.end()) return QStringLiteral("missing");
    if (it->second.Folder) return QStringLiteral("folder");
    return QStringLiteral("file \"%1\"").arg(tag(it->second.Content));
}

// Paths whose name, type or bytes differ; with Times also the time of files.
QStringList differences(const Tree& A, const Tree& B, const char* NameA, const char* NameB,
                        bool Times = false) {
    std::set<QString> paths;
    for (const auto& [p, n] : A)
        paths.insert(p);
    for (const auto& [p, n] : B)
        paths.insert(p);
    QStringList out;
    for (const QString& p : paths) {
        const auto a = A.find(p), b = B.find(p);
        const bool same = a != A.end() && b != B.end() && a->second.Folder == b->second.Folder &&
                          a->second.Content == b->second.Content &&
                          (!Times || a->second.Folder || a->second.Time == b->second.Time);
        if (!same)
            out << QStringLiteral("%1: %2 %3, %4 %5")
                       .arg(p, QLatin1String(NameA), describe(A, p), QLatin1String(NameB), describe(B, p));
    }
    return out;
}

int envInt(const char* Name, int Default) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(Name, &ok);
    return ok ? v : Default;
}

const QStringList FileNames = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c.txt"),
                               QStringLiteral("Ab"), QStringLiteral("z")};
const QStringList FolderNames = {QStringLiteral("P"), QStringLiteral("Q"), QStringLiteral("r"),
                                 QStringLiteral("S")};
const QString InitialTree = QStringLiteral("P/a=init P/a, P/b=init P/b, P/Q/c.txt=init P/Q/c.txt, "
                                           "r/z=init r/z, Ab=init Ab, S/");

class RandomRounds : public TwoSidedFixture {
protected:
    void SetUp() override {
        TwoSidedFixture::SetUp();
        CopyPhase = true;
        Profile().DatabaseNotOnLeft = Profile().DatabaseNotOnRight = true;
        // An unattended run may do what the changes call for.
        Profile().MayDeleteFiles = true;
        Profile().OverwriteNewer = true;
        Profile().CreateEmptyFolders = true;
        Seed = std::uint32_t(envInt("TMX_PROPERTY_SEED", 44));
        Random.seed(Seed);
        // Edits happen after the last run, as a user's do.
        Clock = platform::fileTimeFromUnix(QDateTime::currentSecsSinceEpoch(), 0);
        const QString ops = qEnvironmentVariable("TMX_PROPERTY_OPS");
        if (!ops.isEmpty()) Allowed = ops.split(QLatin1Char(','));
    }

    QString DeletedFolder(TSide S) const {
        return Root() + (S == sdLeft ? QStringLiteral("/deleted-left") : QStringLiteral("/deleted-right"));
    }

    int Rounds(int Default) const { return envInt("TMX_PROPERTY_ROUNDS", Default); }

    // ---- the generator ----

    std::uint32_t Below(std::size_t N) { return std::uint32_t(Random() % N); }

    static QString Join(const QString& Parent, const QString& Name) {
        return Parent.isEmpty() ? Name : Parent + QLatin1Char('/') + Name;
    }

    // Paths is what the operation changed on the side.
    void Note(TSide S, const QString& Text, const QStringList& Paths) {
        for (const QString& p : Paths)
            Touched[S == sdLeft ? 0 : 1].insert(p);
        Ops << (S == sdLeft ? QStringLiteral("L ") : QStringLiteral("R ")) + Text;
    }

    // A new content, unique in the test; Size when it can hold the tag.
    QByteArray NewContent(TSide S, qsizetype Size = -1) {
        QByteArray c = QStringLiteral("r%1 %2%3\n")
                           .arg(Round)
                           .arg(S == sdLeft ? QLatin1Char('L') : QLatin1Char('R'))
                           .arg(++Written)
                           .toUtf8();
        const qsizetype size = Size > c.size() ? Size : c.size() + qsizetype(Below(40));
        return c + QByteArray(size - c.size(), 'x');
    }

    void WriteNew(TSide S, const QString& Path, const QByteArray& Content) {
        Clock += 7 * Second;
        Write(S, Path, Content, Clock);
        Origin[Content] = (S == sdLeft ? QStringLiteral("written on the left as ")
                                       : QStringLiteral("written on the right as ")) +
                          Path;
        Required.insert(Content);
    }

    // What the user removes on a side is no longer owed.
    void Drop(const Tree& T, const QString& Path) {
        for (const auto& [p, n] : T)
            if (!n.Folder && (p == Path || p.startsWith(Path + QLatin1Char('/')))) Required.erase(n.Content);
    }

    QString AnyFolder(const Tree& T, int MaxDepth) {
        QStringList folders = {QString()};
        for (const auto& [p, n] : T)
            if (n.Folder && p.count(QLatin1Char('/')) < MaxDepth) folders << p;
        return folders[Below(std::size_t(folders.size()))];
    }

    // Empty when the side has no entry of the kind.
    QString AnyEntry(const Tree& T, int Kind /* 0 any, 1 file, 2 folder */) {
        QStringList paths;
        for (const auto& [p, n] : T)
            if (Kind == 0 || (Kind == 2) == n.Folder) paths << p;
        return paths.isEmpty() ? QString() : paths[Below(std::size_t(paths.size()))];
    }

    bool Create(TSide S, const Tree& T) {
        const QString parent = AnyFolder(T, 2);
        if (Below(4) == 0) {
            const QString folder = Join(parent, FolderNames[Below(std::size_t(FolderNames.size()))]);
            if (T.count(folder)) return false;
            if (Below(2)) {
                EXPECT_TRUE(platform::forceDirectories(Base(S) + QLatin1Char('/') + folder));
                Note(S, QStringLiteral("create empty folder %1/").arg(folder), {folder});
                return true;
            }
            const QString file = Join(folder, FileNames[Below(std::size_t(FileNames.size()))]);
            const QByteArray c = NewContent(S);
            WriteNew(S, file, c);
            Note(S, QStringLiteral("create %1 \"%2\"").arg(file, tag(c)), {file});
            return true;
        }
        const QString file = Join(parent, FileNames[Below(std::size_t(FileNames.size()))]);
        if (T.count(file)) return false;
        const QByteArray c = NewContent(S);
        WriteNew(S, file, c);
        Note(S, QStringLiteral("create %1 \"%2\"").arg(file, tag(c)), {file});
        return true;
    }

    bool Modify(TSide S, const Tree& T) {
        const QString file = AnyEntry(T, 1);
        if (file.isEmpty()) return false;
        const QByteArray& old = T.at(file).Content;
        // Now and then the same size: only the time tells.
        const QByteArray c = NewContent(S, Below(3) == 0 ? old.size() : -1);
        Drop(T, file);
        WriteNew(S, file, c);
        Note(S, QStringLiteral("modify %1 \"%2\" -> \"%3\"").arg(file, tag(old), tag(c)), {file});
        return true;
    }

    bool Delete(TSide S, const Tree& T) {
        const QString path = AnyEntry(T, 0);
        if (path.isEmpty()) return false;
        Drop(T, path);
        Remove(S, path);
        Note(S, QStringLiteral("delete %1%2").arg(path, T.at(path).Folder ? QStringLiteral("/") : QString()),
             {path});
        return true;
    }

    bool Move(TSide S, const Tree& T) {
        const QString file = AnyEntry(T, 1);
        if (file.isEmpty()) return false;
        const QString to = Join(AnyFolder(T, 3), FileNames[Below(std::size_t(FileNames.size()))]);
        if (T.count(to)) return false;
        Rename(S, file, to);
        Note(S, QStringLiteral("move %1 -> %2").arg(file, to), {file, to});
        return true;
    }

    bool RenameFolder(TSide S, const Tree& T) {
        const QString folder = AnyEntry(T, 2);
        if (folder.isEmpty()) return false;
        const qsizetype cut = folder.lastIndexOf(QLatin1Char('/'));
        const QString to =
            Join(cut < 0 ? QString() : folder.left(cut), FolderNames[Below(std::size_t(FolderNames.size()))]);
        if (T.count(to)) return false;
        Rename(S, folder, to);
        Note(S, QStringLiteral("rename folder %1/ -> %2/").arg(folder, to), {folder, to});
        return true;
    }

    bool RenameCase(TSide S, const Tree& T) {
        const QString path = AnyEntry(T, 0);
        if (path.isEmpty()) return false;
        const qsizetype cut = path.lastIndexOf(QLatin1Char('/')) + 1;
        QString to = path;
        const QChar first = to[cut];
        to[cut] = first.isUpper() ? first.toLower() : first.toUpper();
        if (to == path || T.count(to)) return false;
        Rename(S, path, to);
        Note(S, QStringLiteral("rename %1 -> %2 (case only)").arg(path, to), {path, to});
        return true;
    }

    bool Swap(TSide S, const Tree& T) {
        const QString path = AnyEntry(T, 0);
        if (path.isEmpty()) return false;
        const bool folder = T.at(path).Folder;
        Drop(T, path);
        Remove(S, path);
        const QByteArray c = NewContent(S);
        if (folder) {
            WriteNew(S, path, c);
            Note(S, QStringLiteral("swap folder %1/ for file \"%2\"").arg(path, tag(c)), {path});
        } else {
            WriteNew(S, Join(path, QStringLiteral("i")), c);
            Note(S, QStringLiteral("swap file %1 for folder %1/ with i \"%2\"").arg(path, tag(c)), {path});
        }
        return true;
    }

    // One operation on the side, chosen by weight among those that apply.
    void Operate(TSide S) {
        struct Kind {
            const char* Name;
            int Weight;
            bool (RandomRounds::*Do)(TSide, const Tree&);
        };
        static const Kind kinds[] = {
            {"create", 3, &RandomRounds::Create},       {"modify", 3, &RandomRounds::Modify},
            {"delete", 2, &RandomRounds::Delete},       {"move", 2, &RandomRounds::Move},
            {"rename", 1, &RandomRounds::RenameFolder}, {"case", 1, &RandomRounds::RenameCase},
            {"swap", 1, &RandomRounds::Swap},
        };
        const Tree t = scan(Base(S));
        // A grown tree shrinks again.
        const int deleteBoost = t.size() > 30 ? 6 : 0;
        int total = 0;
        for (const Kind& k : kinds)
            if (Allowed.isEmpty() || Allowed.contains(QLatin1String(k.Name)))
                total += k.Weight + (k.Do == &RandomRounds::Delete ? deleteBoost : 0);
        for (int attempt = 0; attempt < 20 && total > 0; ++attempt) {
            int pick = int(Below(std::size_t(total)));
            for (const Kind& k : kinds) {
                if (!Allowed.isEmpty() && !Allowed.contains(QLatin1String(k.Name))) continue;
                pick -= k.Weight + (k.Do == &RandomRounds::Delete ? deleteBoost : 0);
                if (pick < 0) {
                    if ((this->*k.Do)(S, t)) return;
                    break;
                }
            }
        }
    }

    // The round's changes: every content on a side is owed unless the user
    // removes it.
    void Change(bool BothSides) {
        if (qEnvironmentVariableIsSet("TMX_PROPERTY_LOG"))
            TreesBefore = QStringLiteral("left:\n%1\nright:\n%2").arg(Describe(sdLeft), Describe(sdRight));
        Ops.clear();
        Touched[0].clear();
        Touched[1].clear();
        Required.clear();
        Origin.clear();
        for (TSide s : {sdLeft, sdRight}) {
            if (s == sdRight && !BothSides) continue;
            for (const auto& [p, n] : scan(Base(s)))
                if (!n.Folder && !Origin.count(n.Content)) {
                    Required.insert(n.Content);
                    Origin[n.Content] = QStringLiteral("held before the round by %1").arg(p);
                }
        }
        const int left = 1 + int(Below(3));
        for (int i = 0; i < left; ++i)
            Operate(sdLeft);
        if (BothSides)
            for (int i = int(Below(4)); i > 0; --i)
                Operate(sdRight);
    }

    // ---- the checks ----

    void Fail(const char* Profile, const QStringList& Problems) {
        QString text =
            QStringLiteral("seed %1, %2, round %3 (replay: TMX_PROPERTY_SEED=%1 TMX_PROPERTY_ROUNDS=%3)\n")
                .arg(Seed)
                .arg(QLatin1String(Profile))
                .arg(Round);
        text += QStringLiteral("operations:\n  ") + Ops.join(QStringLiteral("\n  ")) + QLatin1Char('\n');
        text += QStringLiteral("result: ") + QString::fromUtf8(ResultText()) + QLatin1Char('\n');
        text += Problems.join(QLatin1Char('\n'));
        if (qEnvironmentVariableIsSet("TMX_PROPERTY_LOG")) {
            // The log file holds every run of the test: the last one is in question.
            const QByteArray log = RunLogText();
            const qsizetype last = log.lastIndexOf("Logbuch für Profil");
            text += QStringLiteral("\nbefore the round:\n") + TreesBefore +
                    QStringLiteral("\nnow:\nleft:\n%1\nright:\n%2\nrun log:\n%3")
                        .arg(Describe(sdLeft), Describe(sdRight),
                             QString::fromUtf8(last < 0 ? log : log.mid(last)));
        }
        ADD_FAILURE() << text.toStdString();
    }

    QStringList ConflictPaths() {
        QStringList out;
        for (const auto& e : Host().FileList)
            if (e->Included && e->Action == cmConflict) out << EntryPath(*e);
        return out;
    }

    QStringList RunProblems() {
        QStringList out;
        if (!Built()) out << QStringLiteral("the file list was not built");
        if (Host().ErrorOccurred || ResultText().startsWith("UNVOLLSTÄNDIG"))
            out << QStringLiteral("the run reported errors");
        return out;
    }

    // The next run has nothing to do and changes nothing.
    bool NextRunDoesNothing(const char* Profile) {
        const Tree l = scan(Left()), r = scan(Right());
        Run();
        QStringList problems;
        if (ResultText() != QByteArray("Es gab nichts zu tun.")) {
            problems << QStringLiteral("the next run did something:");
            for (const auto& e : Host().FileList)
                if (e->Included && e->Action != cmNot && e->Action != cmUndetermined)
                    problems << QStringLiteral("  ") + EntryLine(*e);
        }
        problems << differences(l, scan(Left()), "left before", "after", true);
        problems << differences(r, scan(Right()), "right before", "after", true);
        if (problems.isEmpty()) return true;
        problems.prepend(QStringLiteral("(in the run after the round's run)"));
        Fail(Profile, problems);
        return false;
    }

    // One two-way round; false after a failure.
    bool TwoWayRound() {
        const char* profile = "two-way";
        Change(true);
        Run();
        const Tree l = scan(Left()), r = scan(Right());
        QStringList problems = RunProblems();
        std::set<QByteArray> now;
        addContents(l, now);
        addContents(r, now);
        // What the run deletes or replaces goes into the deleted-files
        // folders: that keeps it, but the user kept it on a side.
        std::set<QByteArray> moved;
        addContents(scan(DeletedFolder(sdLeft)), moved);
        addContents(scan(DeletedFolder(sdRight)), moved);
        for (const QByteArray& c : Required) {
            if (now.count(c)) continue;
            if (moved.count(c))
                problems << QStringLiteral(
                                "\"%1\" (%2) is gone from both sides, only the deleted-files folder has it")
                                .arg(tag(c), Origin[c]);
            else
                problems << QStringLiteral("lost \"%1\" (%2)").arg(tag(c), Origin[c]);
        }
        const QStringList conflicts = ConflictPaths();
        if (!conflicts.isEmpty())
            problems << QStringLiteral("conflicts: ") + conflicts.join(QStringLiteral(", "));
        // A conflict needs changes on both sides.
        for (QString c : conflicts) {
            if (c.endsWith(QLatin1Char('/'))) c.chop(1);
            const auto changed = [&](int Side) {
                for (const QString& t : Touched[Side])
                    if (t == c || t.startsWith(c + QLatin1Char('/')) || c.startsWith(t + QLatin1Char('/')))
                        return true;
                return false;
            };
            if (!changed(0) || !changed(1))
                problems << QStringLiteral("a conflict at %1 though only the %2 side changed it")
                                .arg(c, QLatin1String(changed(0) ? "left" : "right"));
        }
        for (const QString& d : differences(l, r, "left", "right")) {
            const QString path = d.left(d.indexOf(QStringLiteral(": ")));
            bool conflicting = false;
            for (QString c : conflicts) {
                if (c.endsWith(QLatin1Char('/'))) c.chop(1);
                conflicting = conflicting || path == c || path.startsWith(c + QLatin1Char('/'));
            }
            if (!conflicting) problems << QStringLiteral("the sides differ at ") + d;
        }
        const bool failed = problems.size() > (conflicts.isEmpty() ? 0 : 1);
        if (failed) {
            Fail(profile, problems);
            return false;
        }
        if (!conflicts.isEmpty()) {
            // The user settles the conflicts: the left tree wins.
            Ops << QStringLiteral("(conflicts settled: the left tree copied over the right one)");
            EXPECT_TRUE(run(QStringLiteral("rm"), {QStringLiteral("-rf"), Right()}));
            EXPECT_TRUE(run(QStringLiteral("cp"), {QStringLiteral("-a"), Left(), Right()}));
            Run();
            problems = RunProblems();
            if (!ConflictPaths().isEmpty())
                problems << QStringLiteral("conflicts remain after settling them");
            problems << differences(scan(Left()), scan(Right()), "left", "right");
            if (!problems.isEmpty()) {
                problems.prepend(QStringLiteral("(in the run after settling the conflicts)"));
                Fail(profile, problems);
                return false;
            }
        }
        return NextRunDoesNothing(profile);
    }

    // One mirror round; false after a failure.
    bool MirrorRound() {
        const char* profile = "exact mirror";
        Change(false);
        const Tree source = scan(Left());
        Run();
        QStringList problems = RunProblems();
        const QStringList conflicts = ConflictPaths();
        if (!conflicts.isEmpty())
            problems << QStringLiteral("conflicts: ") + conflicts.join(QStringLiteral(", "));
        problems << differences(source, scan(Left()), "source before", "after", true);
        problems << differences(source, scan(Right()), "source", "destination");
        if (!problems.isEmpty()) {
            Fail(profile, problems);
            return false;
        }
        return NextRunDoesNothing(profile);
    }

    void TwoWayRounds(int Count) {
        tSyncProfileBase& p = Profile();
        p.LeftToRight = p.RightToLeft = true;
        p.SmartTracking = p.SmartTrackingCopy1 = true;
        // A file changed on both sides is a conflict; a deletion on one
        // side deletes on the other.
        p.BothChangedMode = 0;
        p.DeletionMode = 1;
        // Different new files of one name (a move on one side onto a name
        // the other side created) are a conflict: with newer-wins the older
        // file would be replaced, which the profile allows but the check
        // counts as lost.
        p.BothNewConflict = true;
        // A file changed on one side only is carried over even when the
        // other side's copy has the newer time (a move or a restore brings
        // an older time along); without these, the newer file wins.
        p.DetectUnchangedLeft = p.DetectUnchangedRight = true;
        // A run deletes only into the deleted-files folders with these
        // settings (the run driver refuses them otherwise).
        p.MoveDeletedFiles = true;
        p.DeletedFilesFolderLeft = DeletedFolder(sdLeft);
        p.DeletedFilesFolderRight = DeletedFolder(sdRight);
        Build(sdLeft, InitialTree);
        Build(sdRight, InitialTree);
        RecordSyncedState();
        for (Round = 1; Round <= Count && !HasFailure(); ++Round)
            if (!TwoWayRound()) break;
    }

    void MirrorRounds(int Count) {
        Profile().ExactMirror = true;
        Build(sdLeft, InitialTree);
        Build(sdRight, QString());
        Run();
        ASSERT_EQ(differences(scan(Left()), scan(Right()), "source", "destination"), QStringList());
        for (Round = 1; Round <= Count && !HasFailure(); ++Round)
            if (!MirrorRound()) break;
    }

    std::uint32_t Seed = 0;
    std::mt19937 Random;
    QStringList Allowed;
    int Round = 0, Written = 0;
    FileTime64 Clock = 0;
    QStringList Ops;
    QString TreesBefore;
    std::set<QByteArray> Required;
    std::set<QString> Touched[2];
    std::map<QByteArray, QString> Origin;
};

} // namespace

TEST_F(RandomRounds, TwoWaySmartTrackingLosesNothingAndConverges) {
    TwoWayRounds(Rounds(20));
}

TEST_F(RandomRounds, ExactMirrorEqualsItsSource) {
    MirrorRounds(Rounds(20));
}

TEST_F(RandomRounds, DISABLED_ManyTwoWayRounds) {
    TwoWayRounds(Rounds(300));
}

TEST_F(RandomRounds, DISABLED_ManyMirrorRounds) {
    MirrorRounds(Rounds(300));
}
