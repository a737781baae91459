// A two-way SmartTracking run killed with SIGKILL at random moments of its
// copy phase: every file on either side holds its old or its new content,
// the reference database still loads, and the next run brings both sides
// to the same newest state without losing a change.
#include "platform/Fs.h"
#include "profile/SyncSimpleMemDatabase.h"
#include "tests/support/FsFixtures.h"
#include "tests/support/TwoSidedFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

constexpr int Files = 40, ChangedPerSide = 15, Added = 4;
constexpr qsizetype FileSize = 48 * 1024;

QByteArray content(const QString& Name, char Version) {
    QByteArray b(FileSize, Version);
    const QByteArray tag = Name.toUtf8() + ":" + Version;
    b.replace(0, tag.size(), tag);
    return b;
}

// What a file may hold after a killed run, and what it must hold in the end.
struct Expected {
    QByteArray Old, New;
    bool New_only = false; // added by this round on one side
};

class KilledPhase : public TwoSidedFixture {
protected:
    void SetUp() override {
        TwoSidedFixture::SetUp();
        CopyPhase = true;
        Profile().RightToLeft = true;
        Profile().SmartTracking = true;
        Profile().DatabaseNotOnLeft = Profile().DatabaseNotOnRight = true;
        run(QStringLiteral("rm"), {QStringLiteral("-rf"), DatabasePath()});
    }

    QString NameOf(int I) const {
        return QStringLiteral("D%1/f%2").arg(I % 3).arg(I, 2, 10, QLatin1Char('0'));
    }

    // Both sides in the synced state (recorded by a run when Record).
    void Synced(bool Record) {
        Build(sdLeft, QString());
        Build(sdRight, QString());
        for (int i = 0; i < Files; ++i) {
            Write(sdLeft, NameOf(i), content(NameOf(i), 'o'));
            Write(sdRight, NameOf(i), content(NameOf(i), 'o'));
        }
        if (!Record) return;
        Run();
        ASSERT_EQ(StoredResultText(), QByteArray("Es gab nichts zu tun.")) << RunLogText().constData();
    }

    // Changes on both sides since then; the table of what each name holds.
    std::map<QString, Expected> Change() {
        std::map<QString, Expected> e;
        const FileTime64 later = DefaultFixtureTime() + FileTime64(3600) * 10000000 * 3;
        for (int i = 0; i < Files; ++i) {
            const QString n = NameOf(i);
            e[n] = Expected{content(n, 'o'), content(n, 'o')};
            const bool left = i < ChangedPerSide, right = i >= Files - ChangedPerSide;
            if (left || right) {
                e[n].New = content(n, left ? 'L' : 'R');
                Write(left ? sdLeft : sdRight, n, e[n].New, later);
            }
        }
        for (int i = 0; i < Added; ++i) {
            const QString l = QStringLiteral("NewL/n%1").arg(i), r = QStringLiteral("NewR/m%1").arg(i);
            e[l] = Expected{QByteArray(), content(l, 'L'), true};
            e[r] = Expected{QByteArray(), content(r, 'R'), true};
            Write(sdLeft, l, e[l].New, later);
            Write(sdRight, r, e[r].New, later);
        }
        return e;
    }

    // Runs the engine in a child that tells the parent when its copy phase
    // begins ('C') and when the run is over ('E'); the parent kills it
    // DelayUs after 'C' (never, when negative). The microseconds from 'C'
    // to 'E', or -1 when the child was killed first.
    double RunInChild(long DelayUs) {
        int fds[2];
        if (::pipe(fds) != 0) return -2;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            BeforeCopyPhase = [&](HeadlessHost&) {
                if (::write(fds[1], "C", 1) != 1) ::_exit(3);
            };
            Run();
            if (::write(fds[1], "E", 1) != 1) ::_exit(3);
            ::_exit(0);
        }
        ::close(fds[1]);
        char c = 0;
        double elapsed = -1;
        if (::read(fds[0], &c, 1) == 1 && c == 'C') {
            const auto start = std::chrono::steady_clock::now();
            if (DelayUs >= 0) {
                ::usleep(useconds_t(DelayUs));
                ::kill(pid, SIGKILL);
            }
            if (::read(fds[0], &c, 1) == 1 && c == 'E')
                elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                              .count();
        }
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return elapsed;
    }

    void ExpectOldOrNew(const std::map<QString, Expected>& E, int Trial) {
        for (const auto& [name, e] : E) {
            for (TSide side : {sdLeft, sdRight}) {
                const QString path = Base(side) + QLatin1Char('/') + name;
                const bool there = platform::getAttributes(path) != platform::INVALID_FILE_ATTRIBUTES;
                const QByteArray got = there ? readAll(path) : QByteArray();
                const bool ok = e.New_only ? (!there || got == e.New) : (got == e.Old || got == e.New);
                EXPECT_TRUE(ok) << "trial " << Trial << " " << (side == sdLeft ? "left " : "right ")
                                << name.toStdString() << " holds " << got.left(12).toStdString();
            }
        }
    }
};

} // namespace

TEST_F(KilledPhase, EveryFileIsOldOrNewAndTheNextRunConvergesWithoutLoss) {
    Synced(true);
    const QByteArray syncedDatabase = readAll(DatabasePath());
    ASSERT_FALSE(syncedDatabase.isEmpty());
    // How long an undisturbed copy phase (with the database save) takes
    // here at least.
    double phase = 0;
    for (int i = 0; i < 3; ++i) {
        Synced(false);
        writeAll(DatabasePath(), syncedDatabase);
        Change();
        const double t = RunInChild(-1);
        ASSERT_GT(t, 0);
        phase = i == 0 ? t : std::min(phase, t);
    }

    std::mt19937 random(20261214);
    int killedInPhase = 0;
    for (int trial = 0; trial < 50; ++trial) {
        Synced(false);
        writeAll(DatabasePath(), syncedDatabase);
        const std::map<QString, Expected> expected = Change();
        const long delay = std::uniform_int_distribution<long>(0, long(phase))(random);
        if (RunInChild(delay) < 0) ++killedInPhase;
        ExpectOldOrNew(expected, trial);

        SyncSimpleMemDatabase::tSyncSimpleMemDatabase db;
        db.LockOnLoad = false;
        EXPECT_TRUE(db.LoadFromFile(DatabasePath(), false)) << "trial " << trial;

        // The next run finishes the job: both sides equal, every change kept.
        BeforeCopyPhase = nullptr;
        Run();
        for (const auto& [name, e] : expected) {
            EXPECT_EQ(readAll(Left() + QLatin1Char('/') + name), e.New)
                << "trial " << trial << " " << name.toStdString();
            EXPECT_EQ(readAll(Right() + QLatin1Char('/') + name), e.New)
                << "trial " << trial << " " << name.toStdString();
        }
        if (HasFailure()) break;
    }
    std::printf("killed inside the copy phase: %d of 50 (phase %.0f us)\n", killedInPhase, phase);
    // Most kills landed inside the copy phase.
    EXPECT_GT(killedInPhase, 25);
}
