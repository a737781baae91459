#include "app/RunSeam.h"

#include "app/ProfileRunLock.h"
#include "app/TmxProfile.h"
#include "base/Exceptions.h"
#include "platform/ErrorCodes.h"

#include <type_traits>

namespace RunSeam {

const QByteArray ExecuteMissingText =
    QByteArrayLiteral("Dieses Programm kann noch keine Profile ausführen: der Ablauf eines Laufs "
                      "ist in dieser Version noch nicht eingebaut.");

namespace {

// Execute may answer whether the run succeeded; a run driver that does not
// leaves the answer to the profile's state afterwards.
template <class P> bool callExecute(P& Profile, bool Unattended, bool Scheduled, bool AllowPreview) {
    using Result = decltype(Profile.Execute(Unattended, Scheduled, AllowPreview));
    if constexpr (std::is_same_v<Result, bool>) {
        return Profile.Execute(Unattended, Scheduled, AllowPreview);
    } else {
        Profile.Execute(Unattended, Scheduled, AllowPreview);
        return true;
    }
}

// Two runs of one profile, in two processes or threads, would write the same
// files and reference database: the second one does not start.
void takeRunLock(ProfileRunLock::TProfileRunLock& Lock, const tProfile& Profile) {
    if (Lock.Acquire(Profile.ProfileName.toUtf8())) return;
    const std::uint32_t error = platform::lastError();
    if (error == platform::ERROR_SHARING_VIOLATION)
        throw Exception(QString::fromUtf8(ProfileRunLock::AlreadyRunningText));
    throw Exception(QString::fromUtf8(ProfileRunLock::NoLockText) + ProfileRunLock::LockPath(Profile.ProfileName.toUtf8()) +
                    QStringLiteral(" (") + platform::errorText(error) + QLatin1Char(')'));
}

} // namespace

#ifdef TMX_ENGINE_EXECUTE

// Enabling the seam before the engine overrides Execute would run the empty
// Execute of the profile model and report every run as done.
static_assert(!std::is_same_v<decltype(&tSyncProfileRun::Execute), decltype(&tSyncProfileBase::Execute)>,
              "TMX_ENGINE_EXECUTE needs the run driver's Execute in the engine");

bool ExecuteAvailable() {
    return true;
}

bool Execute(tProfile& Profile, bool Unattended, bool Scheduled, bool AllowPreview) {
    ProfileRunLock::TProfileRunLock lock;
    takeRunLock(lock, Profile);
    const bool answered = callExecute(Profile, Unattended, Scheduled, AllowPreview);
    // A failed preparation or command before the run leaves the run state
    // at "nothing carried out": a failure too.
    return answered && !Profile.RunIncomplete();
}

#else

bool ExecuteAvailable() {
    return false;
}

bool Execute(tProfile& Profile, bool Unattended, bool Scheduled, bool AllowPreview) {
    (void)Unattended, (void)Scheduled, (void)AllowPreview;
    (void)&callExecute<tProfile>;
    ProfileRunLock::TProfileRunLock lock;
    takeRunLock(lock, Profile);
    throw Exception(QString::fromUtf8(ExecuteMissingText));
}

#endif

#ifdef TMX_ENGINE_EXECUTE

bool VerifyAfterRun(tProfile& Profile, bool Unattended) {
    if (Profile.VerificationDone) return true;
    try {
        // The run's state decides the exit code; the verification only
        // reads both sides again.
        const std::uint8_t state = Profile.RunState;
        const QByteArray result = Profile.LastResult;
        Profile.Reset();
        Profile.VerifySides(Unattended, false, nullptr);
        Profile.RunState = state;
        Profile.LastResult = result;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

#else

bool VerifyAfterRun(tProfile& Profile, bool Unattended) {
    (void)Profile, (void)Unattended;
    return false;
}

#endif

} // namespace RunSeam
