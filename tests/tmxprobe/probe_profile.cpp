// profile: save, load, build or delete a stored profile in the settings
// store (an INI file or the key store). Fields are given and printed as
// name=value (see tests/support/ProfileFields.h).
#include "tests/tmxprobe/Probe.h"

#include "base/KrutilsSettings.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/support/ProfileFields.h"

namespace {

// Works on one stored profile without running it: selectStore picks the settings store and finds
// the name, then the verb decides what happens to a tSyncProfileBase of that name. save and record
// both load first and lay the given fields over the result; save writes it back, while record only
// prints the built option record. Errors thrown by the store are turned into a failure message in
// one place.
const char* Usage = "profile save|load|record|delete (--ini FILE | --registry) NAME [FIELD=VALUE ...]";

int profileCmd(const QStringList& args) {
    if (args.size() < 3) return probe::fail(Usage);
    const QString verb = args.at(0);
    // Parses from index 1, behind the verb, and returns the index of the profile name, or a
    // negative number if the store options are wrong.
    const int at = probe::selectStore(args, 1);
    if (at < 0) return probe::fail(Usage);
    if (args.size() <= at) return probe::fail(Usage);
    Krutils::RegistryKeyPath = "Software\\Tallowmere";
    SyncProfileBaseClass::RunsWithoutWindows = true;
    const QByteArray name = args.at(at).toUtf8();

    tSyncProfileBase profile(name);
    const auto applyFields = [&]() -> int {
        // The fields start right behind the name and are applied in order, so a repeated field
        // keeps its last value. The first bad one ends the command; as save stores only
        // afterwards, nothing is written then.
        for (int i = at + 1; i < args.size(); ++i) {
            // Split at the first equals sign, so A=b=c sets field A to b=c. An argument without a
            // sign, or with nothing before it, gives no field and is reported as unknown.
            const qsizetype eq = args.at(i).indexOf(QLatin1Char('='));
            const testsupport::ProfileField* f =
                eq > 0 ? testsupport::findProfileField(args.at(i).left(eq)) : nullptr;
            if (!f) return probe::fail("unknown field: " + args.at(i));
            if (!f->set(profile, args.at(i).mid(eq + 1))) return probe::fail("bad value: " + args.at(i));
        }
        return 0;
    };
    try {
        if (verb == QLatin1String("save")) {
            // An edit of the stored profile: the given fields change.
            profile.LoadFromStorage();
            if (int rc = applyFields()) return rc;
            if (!profile.SaveToStorage()) return probe::fail(profile.LastStoreError);
            return 0;
        }
        if (verb == QLatin1String("load")) {
            // The fields are printed even if nothing was loaded; the loaded= line and the exit
            // code tell the two cases apart.
            const bool loaded = profile.LoadFromStorage();
            probe::out(QStringLiteral("loaded=") + (loaded ? QLatin1Char('1') : QLatin1Char('0')));
            for (const testsupport::ProfileField& f : testsupport::profileFields())
                probe::out(f.name + QLatin1Char('=') + f.get(profile));
            return loaded ? 0 : 1;
        }
        if (verb == QLatin1String("record")) {
            // The result is not checked, so a name that is not stored still gives a record, made
            // from the new object's values and the given fields.
            profile.LoadFromStorage();
            if (int rc = applyFields()) return rc;
            probe::outBytes(profile.BuildOptionRecord(true));
            return 0;
        }
        if (verb == QLatin1String("delete")) {
            SyncProfileBaseClass::DeleteStoredProfile(name);
            return 0;
        }
    } catch (const Exception& e) {
        return probe::fail(e.message());
    }
    // Reached only by an unknown verb, since each branch above returns.
    return probe::fail(Usage);
}

} // namespace

TMX_PROBE("profile", "save|load|record|delete (--ini FILE | --registry) NAME [FIELD=VALUE ...]", profileCmd);
