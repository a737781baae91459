// The options page: program-wide settings, each written as soon as it
// changes; where the settings are stored, and the switch between stores;
// export and import of all settings.
#include "ui/main/OptionsPage.h"

#include "app/ServiceRecordCodec.h"
#include "app/SettingsExport.h"
#include "app/SyncEmail.h"
#include "app/SyncPipeClient.h"
#include "app/SyncScheduler.h"
#include "base/KrutilsDrives.h"
#include "base/KrutilsMessages.h"
#include "base/KrutilsPaths.h"
#include "base/KrutilsSettings.h"
#include "base/SysUtilsW.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "platform/Processes.h"
#include "profile/SyncFileStuff.h"
#include "profile/SyncProfileBaseClass.h"
#include "ui/main/DialogControls.h"
#include "ui/main/EmailOptionsBox.h"
#include "ui/main/FolderBrowse.h"
#include "ui/main/MainSettings.h"
#include "ui/main/ProfilePages.h"
#include "ui/main/SyncMain.h"
#include "ui/widgets/HLLabel.h"
#include "ui/widgets/KrTipDlg.h"
#include "ui/widgets/RadioGroup.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using DialogControls::Named;

namespace {

const QByteArray IniNotSaved =
    QByteArrayLiteral("Die Einstellungen konnten nicht in der INI-Datei gespeichert werden.");
const QByteArray RestartAfterImport =
    QByteArrayLiteral("Um den Import abzuschließen, muss das Programm nun neu gestartet werden.");
const QByteArray FullPathPrompt = QByteArrayLiteral("Bitte geben Sie den vollständigen Pfad an:");
const QString IniFilter = QStringLiteral("INI Files (*.ini)");

QByteArray number(std::int64_t Value) {
    return QByteArray::number(qlonglong(Value));
}

// A file name from the dialog, or typed in full where no dialog can be
// shown; empty when none was given.
QString askFile(TFSyncMain& Main, const QString& Title, const QString& Filter, const QString& Start,
                bool Save, bool MustExist) {
    QString chosen;
    if (Krutils::ShellAvailable) {
        if (!Main.ChooseOptionsFile(Title, Filter, Start, Save, MustExist, chosen)) return QString();
        return chosen;
    }
    QByteArray typed;
    if (!Krutils::AskForText(FullPathPrompt, 250, false, typed)) return QString();
    return QString::fromUtf8(typed.trimmed());
}

} // namespace

// ---- Building ----

void TFSyncMain::buildOptionsControls() {
    auto* columns = new QHBoxLayout(tsOptions);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);

    // Logging.
    rgLogging = Named(new TRadioGroup(QStringLiteral(" Logbuch "),
                                      {QStringLiteral("keins"), QStringLiteral("eine gemeinsame Datei"),
                                       QStringLiteral("eigene Datei pro Profil"),
                                       QStringLiteral("eigene Datei für jeden Start")},
                                      tsOptions),
                      "rgLogging", QStringLiteral("Logbuch"));
    auto* logLayout = qobject_cast<QVBoxLayout*>(rgLogging->layout());
    cbAbbreviatedLogs =
        DialogControls::CheckBox(rgLogging, "cbAbbreviatedLogs", QStringLiteral("Verkürztes Logbuch"));
    cbLogTiming = DialogControls::CheckBox(rgLogging, "cbLogTiming", QStringLiteral("Mit Timing-Info"));
    auto* logBoxes = new QHBoxLayout;
    logBoxes->addWidget(cbAbbreviatedLogs);
    logBoxes->addWidget(cbLogTiming);
    logBoxes->addStretch(1);
    const QString logPathCaption = QStringLiteral("Ordner für Logdateien");
    auto* logPathLabel = DialogControls::Label(rgLogging, nullptr, logPathCaption);
    edLogPath = DialogControls::Edit(rgLogging, "edLogPath", logPathCaption);
    btBrowseLogPath = DialogControls::FolderButton(rgLogging, "btBrowseLogPath", logPathCaption);
    auto* logPath = new QHBoxLayout;
    logPath->addWidget(edLogPath, 1);
    logPath->addWidget(btBrowseLogPath);
    hllLogPath = Named(new THotLinkLabel(rgLogging), "hllLogPath", SystemTexts::OpenInFileManager);
    hllLogPath->setText(SystemTexts::OpenInFileManager);
    cbKeepLogFiles =
        DialogControls::CheckBox(rgLogging, "cbKeepLogFiles", QStringLiteral("Anzahl Logdateien begrenzen:"));
    edKeepLogFiles = DialogControls::Edit(rgLogging, "edKeepLogFiles",
                                          QStringLiteral("Anzahl Logdateien begrenzen:"), 6, 50);
    lbKeepLogFiles = DialogControls::Label(rgLogging, "lbKeepLogFiles", QStringLiteral("pro Profil"));
    auto* keep = new QHBoxLayout;
    keep->addWidget(cbKeepLogFiles);
    keep->addWidget(edKeepLogFiles);
    keep->addWidget(lbKeepLogFiles);
    keep->addStretch(1);
    if (logLayout) {
        logLayout->addLayout(logBoxes);
        logLayout->addWidget(logPathLabel);
        logLayout->addLayout(logPath);
        logLayout->addWidget(hllLogPath, 0, Qt::AlignLeft);
        logLayout->addLayout(keep);
    }
    left->addWidget(rgLogging);

    // Where the settings live.
    rgPrefsLocation = Named(new TRadioGroup(QStringLiteral(" Einstellungen speichern "),
                                            {QStringLiteral("Registrierung (benutzerspezifisch)"),
                                             QStringLiteral("eine INI-Datei für alle Benutzer"),
                                             QStringLiteral("getrennte INI-Datei für jeden Benutzer"),
                                             QStringLiteral("bestimmte INI-Datei...")},
                                            tsOptions),
                            "rgPrefsLocation", QStringLiteral("Einstellungen speichern"));
    // Named by what it shows: the file where the settings now live.
    lbIniFileLocation = new THotLinkLabel(rgPrefsLocation);
    lbIniFileLocation->setObjectName(QStringLiteral("lbIniFileLocation"));
    lbIniFileLocation->setWordWrap(true);
    lbIniFileLocation->setTextFormat(Qt::PlainText);
    btSavePrefs = DialogControls::Button<QPushButton>(rgPrefsLocation, "btSavePrefs",
                                                      QStringLiteral("Speichern in INI..."));
    btLoadPrefs = DialogControls::Button<QPushButton>(rgPrefsLocation, "btLoadPrefs",
                                                      QStringLiteral("Laden von INI..."));
    if (auto* prefsLayout = qobject_cast<QVBoxLayout*>(rgPrefsLocation->layout())) {
        prefsLayout->addWidget(lbIniFileLocation);
        auto* transfer = new QHBoxLayout;
        transfer->addWidget(btSavePrefs);
        transfer->addWidget(btLoadPrefs);
        transfer->addStretch(1);
        prefsLayout->addLayout(transfer);
    }
    left->addWidget(rgPrefsLocation);

    // The external compare program.
    auto* diff =
        Named(new QGroupBox(QStringLiteral(" Externes Programm zum Dateivergleich (Diff Tool) "), tsOptions),
              "gbDiffTool", QStringLiteral("Externes Programm zum Dateivergleich (Diff Tool)"));
    auto* diffRow = new QHBoxLayout(diff);
    edDiffTool = DialogControls::Edit(diff, "edDiffTool",
                                      QStringLiteral("Externes Programm zum Dateivergleich (Diff Tool)"));
    btBrowseDiffTool = DialogControls::FolderButton(
        diff, "btBrowseDiffTool", QStringLiteral("Externes Programm zum Dateivergleich (Diff Tool)"));
    diffRow->addWidget(edDiffTool, 1);
    diffRow->addWidget(btBrowseDiffTool);
    left->addWidget(diff);
    left->addStretch(1);

    // Start-up.
    auto* startup = Named(new QGroupBox(QStringLiteral(" Starteinstellungen "), tsOptions), "gbStartupOption",
                          QStringLiteral("Starteinstellungen"));
    auto* s = new QVBoxLayout(startup);
    rbStartupRestore =
        Named(new QRadioButton(QStringLiteral("Vorherigen Timer-Status wiederherstellen"), startup),
              "rbStartupRestore", QStringLiteral("Vorherigen Timer-Status wiederherstellen"));
    rbStartupNothing =
        Named(new QRadioButton(QStringLiteral("Keine besondere Aktion, nur das Programm zeigen"), startup),
              "rbStartupNothing", QStringLiteral("Keine besondere Aktion, nur das Programm zeigen"));
    rbStartupAlways =
        Named(new QRadioButton(QStringLiteral("Immer den Timer starten und Fenster minimieren"), startup),
              "rbStartupAlways", QStringLiteral("Immer den Timer starten und Fenster minimieren"));
    rbStartupRestore->setChecked(true);
    for (QRadioButton* r : {rbStartupRestore, rbStartupNothing, rbStartupAlways})
        s->addWidget(r);
    cbShowTips =
        DialogControls::CheckBox(startup, "cbShowTips", QStringLiteral("Tipps beim Programmstart anzeigen"));
    s->addWidget(cbShowTips);
    right->addWidget(startup);

    // Copying, memory and processes.
    auto* perf = Named(new QGroupBox(QStringLiteral(" Weitere "), tsOptions), "gbPerformance",
                       QStringLiteral("Weitere"));
    auto* grid = new QGridLayout(perf);
    auto numberRow = [perf, grid](int Row, const char* Name, const QString& Caption, const QString& Unit,
                                  QLabel** CaptionLabel, QLabel** UnitLabel) {
        auto* label = DialogControls::Label(perf, nullptr, Caption);
        QLineEdit* edit = DialogControls::Edit(perf, Name, Caption, 9, 70);
        auto* unit = DialogControls::Label(perf, nullptr, Unit);
        grid->addWidget(label, Row, 0);
        grid->addWidget(edit, Row, 1);
        grid->addWidget(unit, Row, 2);
        if (CaptionLabel) *CaptionLabel = label;
        if (UnitLabel) *UnitLabel = unit;
        return edit;
    };
    edBufSize = numberRow(0, "edBufSize", QStringLiteral("Kopierpuffergröße:"), QStringLiteral("kB"),
                          &lbBufSize, &lbBufSizeUnit);
    cbUseWindowsAPI = DialogControls::CheckBox(perf, "cbUseWindowsAPI", SystemTexts::UseSystemCopy);
    grid->addWidget(cbUseWindowsAPI, 1, 0, 1, 3);
    edMemSize = numberRow(2, "edMemSize", QStringLiteral("Maximaler Speicherverbrauch:"),
                          QStringLiteral("MB"), nullptr, nullptr);
    cbNeverSplitJobs = DialogControls::CheckBox(
        perf, "cbNeverSplitJobs", QStringLiteral("Profile nie wegen des Speicherbedarfs aufteilen"));
    grid->addWidget(cbNeverSplitJobs, 3, 0, 1, 3);
    edMaxThreads = numberRow(4, "edMaxThreads", QStringLiteral("Max. Anzahl laufender Profile pro Prozess:"),
                             QString(), nullptr, nullptr);
    edShutdownWait = numberRow(5, "edShutdownWait", QStringLiteral("Wartezeit vor dem Herunterfahren:"),
                               QStringLiteral("Sekunden"), nullptr, nullptr);
    grid->setColumnStretch(3, 1);
    right->addWidget(perf);

    // The e-mail group.
    EmailOptionsBox = new TEmailOptionsBox(*this, Updating, tsOptions);
    right->addWidget(EmailOptionsBox);
    right->addStretch(1);

    // The scheduler page's parallel jobs.
    cbSeparateProcess = DialogControls::CheckBox(tsScheduler, "cbSeparateProcess",
                                                 QStringLiteral("Profile gleichzeitig ausführen"));
    lbMaxSimultaneous =
        DialogControls::Label(tsScheduler, "lbMaxSimultaneous", QStringLiteral("max. gleichzeitige Jobs:"));
    edMaxSimultaneous = DialogControls::Edit(tsScheduler, "edMaxSimultaneous",
                                             QStringLiteral("max. gleichzeitige Jobs:"), 4, 50);
    edMaxSimultaneous->setText(QStringLiteral("3"));
    if (auto* schedLayout = qobject_cast<QVBoxLayout*>(tsScheduler->layout())) {
        auto* row = new QHBoxLayout;
        row->addWidget(cbSeparateProcess);
        row->addWidget(lbMaxSimultaneous);
        row->addWidget(edMaxSimultaneous);
        row->addStretch(1);
        schedLayout->addLayout(row);
    }

    connect(rgLogging, &TRadioGroup::Changed, this, [this] { rgLoggingClick(); });
    connect(cbAbbreviatedLogs, &QCheckBox::toggled, this, [this] { rgLoggingClick(); });
    connect(cbLogTiming, &QCheckBox::toggled, this, [this] { rgLoggingClick(); });
    connect(edLogPath, &QLineEdit::editingFinished, this, [this] { edLogPathExit(); });
    connect(btBrowseLogPath, &QPushButton::clicked, this, [this] { btBrowseLogPathClick(); });
    connect(hllLogPath, &THotLinkLabel::Clicked, this, [this] { hllLogPathClick(); });
    connect(cbKeepLogFiles, &QCheckBox::toggled, this, [this] { cbKeepLogFilesClick(); });
    connect(edKeepLogFiles, &QLineEdit::textChanged, this, [this] { cbKeepLogFilesClick(); });
    connect(rgPrefsLocation, &TRadioGroup::Changed, this, [this] { rgPrefsLocationClick(); });
    connect(lbIniFileLocation, &THotLinkLabel::Clicked, this, [this] { lbIniFileLocationClick(); });
    connect(btSavePrefs, &QPushButton::clicked, this, [this] { btSavePrefsClick(); });
    connect(btLoadPrefs, &QPushButton::clicked, this, [this] { btLoadPrefsClick(); });
    connect(edBufSize, &QLineEdit::textChanged, this, [this] { edBufSizeChange(); });
    connect(cbUseWindowsAPI, &QCheckBox::toggled, this, [this] { cbUseWindowsAPIClick(); });
    connect(edMemSize, &QLineEdit::textChanged, this, [this] { edMemSizeChange(); });
    connect(cbNeverSplitJobs, &QCheckBox::toggled, this, [this] { cbNeverSplitJobsClick(); });
    connect(edMaxThreads, &QLineEdit::textChanged, this, [this] { edMaxThreadsChange(); });
    connect(edShutdownWait, &QLineEdit::textChanged, this, [this] { edShutdownWaitChange(); });
    connect(edDiffTool, &QLineEdit::editingFinished, this, [this] { edDiffToolExit(); });
    connect(btBrowseDiffTool, &QPushButton::clicked, this, [this] { btBrowseDiffToolClick(); });
    connect(cbSeparateProcess, &QCheckBox::toggled, this, [this] { cbSeparateProcessClick(); });
    connect(edMaxSimultaneous, &QLineEdit::textChanged, this, [this] { cbSeparateProcessClick(); });
    // cbShowTips is connected with the tips (createTray).
}

// ---- Filling ----

void TFSyncMain::ShowProgramOptions() {
    const bool was = Updating;
    Updating = true;
    edLogPath->setText(LogFolder);
    edDiffTool->setText(TmxMainFormCommon::DiffToolCommand());
    rgLogging->SetItemIndex(((LoggingMode % 4) + 4) % 4);
    cbAbbreviatedLogs->setChecked(LoggingMode & 16);
    cbLogTiming->setChecked(LoggingMode & 32);
    cbKeepLogFiles->setChecked(KeepMaxLogs >= 0);
    if (KeepMaxLogs >= 0) edKeepLogFiles->setText(QString::number(KeepMaxLogs));
    cbKeepLogFilesClick();
    cbSeparateProcess->setChecked(SeparateProcesses > 0);
    if (SeparateProcesses > 0) edMaxSimultaneous->setText(QString::number(SeparateProcesses));
    lbMaxSimultaneous->setEnabled(SeparateProcesses > 0);
    edMaxSimultaneous->setEnabled(SeparateProcesses > 0);
    edMaxThreads->setText(QString::number(MaxThreadsPerProcess));
    edShutdownWait->setText(QString::number(ShutdownWaitSeconds));
    EmailOptionsBox->ShowEmailOptions();
    cbUseWindowsAPI->setChecked(SyncProfilePrep::GlobalUseWindowsAPI.load());
    cbUseWindowsAPIClick();
    cbNeverSplitJobs->setChecked(SyncProfilePrep::GlobalNeverSplitJobs.load());
    cbShowTips->setChecked(!SysUtilsW::JNToBool(MainSettings::Read("AvoidTip")));
    edBufSize->setText(QString::number(BufSizeKB));
    const QByteArray memSize = MainSettings::Read("MemSize");
    edMemSize->setText(memSize.isEmpty() ? QStringLiteral("150") : QString::fromUtf8(memSize));

    QByteArray startup;
    Krutils::ReadSetting("StartupOption", Krutils::RegistrySection, startup);
    if (startup.isEmpty()) startup = MainSettings::Read("StartupOption");
    switch (MainSettings::ToIntDef(startup, 1)) {
    case 2:
        rbStartupNothing->setChecked(true);
        break;
    case 4:
        rbStartupAlways->setChecked(true);
        break;
    default:
        rbStartupRestore->setChecked(true);
        break;
    }
    rgPrefsLocation->SetItemIndex(PrefsLocationIndex);
    lbIniFileLocation->setText(IniFileLocationText);
    lbIniFileLocation->setVisible(!IniFileLocationText.isEmpty());
    Updating = was;
}

// ---- Logging ----

void TFSyncMain::rgLoggingClick() {
    if (Updating) return;
    LoggingMode = rgLogging->ItemIndex() + (cbAbbreviatedLogs->isChecked() ? 16 : 0) +
                  (cbLogTiming->isChecked() ? 32 : 0);
    MainSettings::Write("Logging", number(LoggingMode));
}

void TFSyncMain::edLogPathExit() {
    const QString folder = edLogPath->text().trimmed();
    if (folder.isEmpty()) return;
    LogFolder = folder;
    MainSettings::Write("LogFolder", folder.toUtf8());
}

void TFSyncMain::btBrowseLogPathClick() {
    if (!Krutils::ShellAvailable) {
        Krutils::ShowWarningW(SystemTexts::FolderChoiceUnavailable);
        return;
    }
    QString chosen;
    if (!FolderBrowse::ChooseFolder(this, QStringLiteral("Bitte geben Sie den Ordner für Log-Dateien an:"),
                                    edLogPath->text(), chosen))
        return;
    edLogPath->setText(chosen);
    LogFolder = chosen;
    MainSettings::Write("LogFolder", chosen.toUtf8());
}

bool TFSyncMain::OpenFolderInFileManager(const QString& Folder) {
    return platform::openDocument(Folder);
}

void TFSyncMain::hllLogPathClick() {
    const QString folder = edLogPath->text().trimmed();
    edLogPath->setText(folder);
    if (folder.isEmpty()) return;
    if (!OpenFolderInFileManager(
            SyncFileStuff::ExpandPathMacros(folder, SyncProfileBaseClass::CurrentTime())))
        Krutils::ShowWarning("FEHLER: " + Krutils::LastErrorText(true, 0));
}

void TFSyncMain::cbKeepLogFilesClick() {
    const bool on = cbKeepLogFiles->isChecked();
    edKeepLogFiles->setEnabled(on);
    lbKeepLogFiles->setEnabled(on);
    if (Updating) return;
    KeepMaxLogs = on ? MainSettings::ToIntDef(edKeepLogFiles->text().toUtf8(), -1) : -1;
    MainSettings::Write("KeepMaxLogs", number(KeepMaxLogs));
}

// ---- Copying, memory and processes ----

void TFSyncMain::edBufSizeChange() {
    SetBufSize(edBufSize->text().toUtf8());
    const QString shown = QString::number(BufSizeKB);
    // Setting the same text again changes nothing, so this ends.
    if (edBufSize->text() != shown) edBufSize->setText(shown);
}

void TFSyncMain::cbUseWindowsAPIClick() {
    const bool on = cbUseWindowsAPI->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(lbBufSize), static_cast<QWidget*>(edBufSize),
                       static_cast<QWidget*>(lbBufSizeUnit)})
        w->setEnabled(!on);
    if (on == SyncProfilePrep::GlobalUseWindowsAPI.load()) return;
    SyncProfilePrep::GlobalUseWindowsAPI = on;
    MainSettings::Write("UseWindowsAPI", on ? "1" : "0");
}

void TFSyncMain::edMemSizeChange() {
    SetMemSize(edMemSize->text().toUtf8());
}

void TFSyncMain::cbNeverSplitJobsClick() {
    const bool on = cbNeverSplitJobs->isChecked();
    if (on == SyncProfilePrep::GlobalNeverSplitJobs.load()) return;
    SyncProfilePrep::GlobalNeverSplitJobs = on;
    MainSettings::Write("NeverSplitJobs", on ? "1" : "0");
}

void TFSyncMain::edMaxThreadsChange() {
    if (Updating) return;
    MaxThreadsPerProcess = MainSettings::ToIntDef(edMaxThreads->text().toUtf8(), 20);
    MainSettings::Write("MaxThreadsPerProcess", number(MaxThreadsPerProcess));
}

void TFSyncMain::edShutdownWaitChange() {
    if (Updating) return;
    ShutdownWaitSeconds = MainSettings::ToIntDef(edShutdownWait->text().toUtf8(), 300);
    MainSettings::Write("ShutdownWaitSecs", number(ShutdownWaitSeconds));
}

void TFSyncMain::cbSeparateProcessClick() {
    if (Updating) return;
    const bool on = cbSeparateProcess->isChecked();
    lbMaxSimultaneous->setEnabled(on);
    edMaxSimultaneous->setEnabled(on);
    const int count = MainSettings::ToIntDef(edMaxSimultaneous->text().toUtf8(), 3);
    if (Scheduler) {
        Scheduler->UseSeparateProcesses = on;
        Scheduler->MaxProcesses = count;
    }
    SeparateProcesses = on ? count : -1;
    MainSettings::Write("SeparateProcesses", number(SeparateProcesses));
}

// ---- Compare program ----

void TFSyncMain::edDiffToolExit() {
    const QString command = edDiffTool->text().trimmed();
    if (command.isEmpty()) return;
    TmxMainFormCommon::SetDiffToolCommand(command);
    MainSettings::Write("DiffTool", command.toUtf8());
}

void TFSyncMain::btBrowseDiffToolClick() {
    QString chosen;
    // Programs here carry no name ending of their own: every file is offered.
    if (!ChooseOptionsFile(QStringLiteral("Diff Tool"), QStringLiteral("Alle Dateien (*)"),
                           edDiffTool->text(), false, true, chosen))
        return;
    edDiffTool->setText(chosen);
    TmxMainFormCommon::SetDiffToolCommand(chosen);
    MainSettings::Write("DiffTool", chosen.toUtf8());
}

bool TFSyncMain::ChooseOptionsFile(const QString& Title, const QString& Filter, const QString& Start,
                                   bool Save, bool MustExist, QString& Chosen) {
    QFileDialog dialog(this, Title);
    dialog.setNameFilter(Filter);
    dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!Start.isEmpty()) {
        const qsizetype slash = Start.lastIndexOf(QLatin1Char('/'));
        if (Start.endsWith(QLatin1Char('/'))) {
            dialog.setDirectory(Start);
        } else if (slash >= 0) {
            dialog.setDirectory(Start.left(slash + 1));
            dialog.selectFile(Start.mid(slash + 1));
        } else {
            dialog.selectFile(Start);
        }
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    Chosen = dialog.selectedFiles().constFirst();
    return !Chosen.isEmpty();
}

void TFSyncMain::UpdateEmailOptionControls() {
    if (EmailOptionsBox) EmailOptionsBox->UpdateEmailOptionControls();
}

// ---- Where the settings live ----

void TFSyncMain::lbIniFileLocationClick() {
    if (rgPrefsLocation->ItemIndex() == 3)
        rgPrefsLocationClick();
    else
        rgPrefsLocation->SetItemIndex(3);
}

void TFSyncMain::rgPrefsLocationClick() {
    if (Updating || !isVisible()) return;
    // The window's and the e-mail settings stay with the store they belong to.
    SaveWindowSettings();
    SyncEmail::Form().SaveSettings();
    if (!TmxMainFormCommon::SettingsReadOnly.load() && Krutils::SettingsIniFile) {
        bool saved = true;
        try {
            Krutils::SettingsIniFile->UpdateFile();
        } catch (const std::exception&) {
            saved = false;
        }
        if (!saved && !UnattendedRuns) Krutils::ShowWarning(IniNotSaved);
    }

    QByteArray previousChoice;
    Krutils::ReadSetting("Preferences", Krutils::RegistrySection, previousChoice);
    TmxMainFormCommon::SettingsInIni = false;
    const int chosen = rgPrefsLocation->ItemIndex();
    if (chosen == 3) {
        QString start;
        if (Krutils::SettingsIniFile) {
            start = Krutils::SettingsIniFile->FileName();
            start = start.left(start.lastIndexOf(QLatin1Char('/')) + 1);
        }
        QString file =
            askFile(*this, QStringLiteral("Geben Sie die INI-Datei an:"), IniFilter, start, false, false);
        if (!file.isEmpty() && !file.startsWith(QLatin1Char('/')))
            file = Krutils::NormalizePath(SysUtilsW::GetCurrentDirW() + QLatin1Char('/') + file);
        if (!file.isEmpty()) {
            Krutils::WriteSetting("Preferences", file.toUtf8(), Krutils::RegistrySection);
            TmxMainFormCommon::SettingsInIni = true;
            lbIniFileLocation->setText(QStringLiteral("Aktuelle INI-Datei:\r\n") + file);
        } else {
            QByteArray previous;
            Krutils::ReadSetting("Preferences", Krutils::RegistrySection, previous);
            if (previous.size() <= 1) {
                // The group shows the store in use again once this click is over.
                PendingPrefsLocation = MainSettings::ToIntDef(previous, 1) + 1;
                DisplayTimer.start();
            }
        }
    } else if (chosen >= 0) {
        Krutils::WriteSetting("Preferences", QByteArray::number(chosen), Krutils::RegistrySection);
        TmxMainFormCommon::SettingsInIni = chosen == 1;
    }
    lbIniFileLocation->show();
    IniFileName.clear();
    Krutils::SettingsIniFile.reset();

    NewProfile(true);
    if (Pages) Pages->Held().Modified = false;

    Krutils::IniWritable = true;
    StartRefused = false;
    ChooseSettingsStore();
    if (StartRefused && !previousChoice.isEmpty()) {
        // The new place was refused (its file is not safe, or cannot be
        // used): the settings stay where they were, rather than every later
        // change going to a store the user did not choose.
        StartRefused = false;
        Krutils::SettingsIniFile.reset();
        Krutils::WriteSetting("Preferences", previousChoice, Krutils::RegistrySection);
        ChooseSettingsStore();
    }
    if (StartRefused) {
        // Not even the old place can be used: nothing may be saved.
        StartRefused = false;
        TmxMainFormCommon::SettingsReadOnly = true;
    }
    ApplyEditingLock();
    ReadProgramSettings();
    SyncEmail::Form().LoadSettings();
    ShowProgramOptions();

    RefreshLists(QByteArray(), false, false, SyncProfileBaseClass::CurrentTime(), false);
    if (SyncPipeClient::TdmSyncPipe* channel = ServiceChannel())
        channel->SendToService(ServiceRecordCodec::cmdRefresh, true);
    LoadSelectedProfile(SelectedProfileName());
}

// ---- Export and import ----

void TFSyncMain::BuildExportList(QList<QByteArray>& List) {
    SettingsExport::TKeyValues keys;
    const auto add = [&keys](const char* Key, const QByteArray& Value) {
        keys.append({QByteArray(Key), Value});
    };
    add("CurrentProfileName", CurrentProfile);
    add("CurrentState", schedulerRunning() ? QByteArray("J") : QByteArray("N"));
    add("CurrentTabSheet", number(PageControl1->currentIndex() - 1));
    const int startup = (rbStartupRestore->isChecked() ? 1 : 0) + (rbStartupNothing->isChecked() ? 2 : 0) +
                        (rbStartupAlways->isChecked() ? 4 : 0);
    add("StartupOption", number(startup));
    if (clbMultiple && clbMultiple->topLevelItemCount() > 0) {
        SaveOverviewState();
        add("CurrentMultCollapsedList", CurrentMultCollapsedList);
        add("CurrentMultChecks", CurrentMultChecks);
    }
    add("AvoidTip", cbShowTips->isChecked() ? QByteArray("N") : QByteArray("J"));
    // The stored number is already the next tip (it moves on when the tip
    // window closes); a number no tip has starts again with the first.
    const int tip = MainSettings::ToIntDef(MainSettings::Read("CurrentTip"), 0);
    const int tips = elstrTips ? int(elstrTips->Items.size()) : 0;
    add("CurrentTip", number(tip >= 0 && tip < tips ? tip : 0));
    add("LogFolder", edLogPath->text().toUtf8());
    add("Logging", number(rgLogging->ItemIndex() + (cbAbbreviatedLogs->isChecked() ? 16 : 0) +
                          (cbLogTiming->isChecked() ? 32 : 0)));
    add("EmailOptions", number(EmailOptionsBox->CollectEmailOptions()));
    SettingsExport::BuildExportList(keys, List);
}

void TFSyncMain::ImportSection(TKrMemIniFile& File, const QByteArray& Section,
                               Krutils::SettingsBatch& Batch) {
    SettingsExport::ImportSection(File, Section, Batch);
}

void TFSyncMain::btSavePrefsClick() {
    const QString name = askFile(*this, QStringLiteral("Speichern der Einstellungen in INI Datei:"),
                                 IniFilter, QString(), true, false);
    if (name.isEmpty()) return;
    if (const QString refused = SettingsExport::ExportRefusal(name); !refused.isEmpty()) {
        Krutils::ShowWarningW(refused);
        return;
    }
    std::unique_ptr<TKrMemIniFile> file;
    QList<QByteArray> list;
    try {
        file = Krutils::OpenIniFileWithRetry(name, true);
        if (!file) return;
        if (TmxMainFormCommon::SettingsInIni.load() && Krutils::SettingsIniFile) {
            std::unique_ptr<TKrMemIniFile> settings =
                Krutils::OpenIniFileWithRetry(Krutils::SettingsIniFile->FileName(), true);
            if (!settings) return;
            settings->GetStrings(list);
        } else {
            BuildExportList(list);
        }
    } catch (const std::exception&) {
        return;
    }
    file->SetStrings(list);
    QList<QByteArray> lines;
    file->GetStrings(lines);
    if (!SettingsExport::WriteExportFile(name, lines))
        Krutils::ShowWarning("FEHLER: " + Krutils::LastErrorText(true, 0));
}

void TFSyncMain::btLoadPrefsClick() {
    const QString name =
        askFile(*this, QStringLiteral("Profile von INI-Datei laden:"), IniFilter, QString(), false, true);
    if (name.isEmpty()) return;
    // The same rule as for the settings the program starts with: what
    // another account could have written is not read at all.
    if (const QString refused = SettingsExport::ImportRefusal(name); !refused.isEmpty()) {
        Krutils::ShowWarningW(refused);
        return;
    }
    std::unique_ptr<TKrMemIniFile> file;
    try {
        file = Krutils::OpenIniFileWithRetry(name, true);
    } catch (const std::exception&) {
        file.reset();
    }
    if (!file) return;
    Krutils::SettingsBatch batch;
    for (const char* section : SettingsExport::ImportSections)
        ImportSection(*file, section, batch);
    // One step for the store: a failure leaves it as it was.
    if (!batch.Commit()) {
        if (Krutils::SettingsIniFile)
            Krutils::ShowWarning(IniNotSaved);
        else
            Krutils::ShowWarning("FEHLER: " + batch.ErrorText());
    }
    Krutils::ShowWarning(RestartAfterImport);
    SettingsImported = true;
    close();
}
