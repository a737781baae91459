// run: a stored profile run headless through the engine's Execute; prints
// the result text and the run state. "/S" runs silently (nothing may be
// asked), "/M" unattended with the headless answers.
#include "tests/tmxprobe/Probe.h"

#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "base/QuestionHooks.h"
#include "profile/SyncProfileBaseClass.h"
#include "tests/support/HeadlessHost.h"

namespace {

// Turns the command line into process-wide settings, loads one stored profile into a ProbeHost and
// hands it to Execute, then prints the outcome. The INI store, the default answers and the
// windowless flag are statics, so runCmd sets them before the host is built and reads anything
// from the store. A failed argument check or load ends the command before Execute is reached.
const char* Usage = "run --ini FILE [--log FOLDER] PROFILE [/S] [/M]";

class ProbeHost : public testsupport::HeadlessHost {
public:
    using Base = testsupport::HeadlessHost;
    using Base::Base;
    // Set from /S after the profile is loaded and before Execute starts; SilentMode only hands it
    // on.
    bool Silent = false;
    bool SilentMode() override { return Silent; }
};

int runCmd(const QStringList& args) {
    QString ini, profile, logFolder;
    // /S sets both flags and /M only the second, so a silent run is always an unattended one too.
    bool silent = false, unattended = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // An --ini in last place has no value and fails this test. As it begins with -- it cannot
        // become the profile name either, so it ends in the usage error.
        if (a == QLatin1String("--ini") && i + 1 < args.size())
            ini = args.at(++i);
        else if (a == QLatin1String("--log") && i + 1 < args.size())
            logFolder = args.at(++i);
        else if (a.compare(QLatin1String("/S"), Qt::CaseInsensitive) == 0)
            silent = unattended = true;
        else if (a.compare(QLatin1String("/M"), Qt::CaseInsensitive) == 0)
            unattended = true;
        else if (profile.isEmpty() && !a.startsWith(QLatin1String("--")))
            profile = a;
        else
            return probe::fail(QString::fromUtf8(Usage));
    }
    if (ini.isEmpty() || profile.isEmpty()) return probe::fail(QString::fromUtf8(Usage));
    Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(ini);
    Krutils::RegistryKeyPath = "Software\\Tallowmere";
    Krutils::AnswerQuestionsWithDefault = true;
    SyncProfileBaseClass::RunsWithoutWindows = true;

    ProbeHost host(nullptr, profile.toUtf8());
    if (!host.LoadFromStorage()) return probe::fail(QStringLiteral("no stored profile ") + profile);
    host.Silent = silent;
    host.Logging = !logFolder.isEmpty();
    host.LogFolder = logFolder.toUtf8();
    host.StartTime = SyncProfileBaseClass::CurrentTime();
    const bool ok = host.Execute(unattended, false, false);
    probe::out(QStringLiteral("Ergebnis: ") + QString::fromUtf8(host.LastResult));
    probe::out(QStringLiteral("RunState: ") + QString::number(host.RunState));
    if (!host.RunLogPath().isEmpty()) probe::out(QStringLiteral("Logbuch: ") + host.RunLogPath());
    // Reached whether Execute succeeded or not, so the INI file is flushed after a failed run too.
    SyncProfileBaseClass::FlushIniFile();
    return ok ? 0 : 1;
}

} // namespace

TMX_PROBE("run", "--ini FILE [--log FOLDER] PROFILE [/S] [/M]", runCmd);
