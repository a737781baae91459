// ask: a question as a process without a display answers it (the default at
// once, also with a countdown, or the remembered answer of a numbered one).
// selection: the folder selection text codec.
#include "tests/tmxprobe/Probe.h"

#include "base/RunLogHook.h"

#include "base/KrutilsMessages.h"
#include "base/KrutilsSettings.h"
#include "base/QuestionHooks.h"
#include "kit/Decision.h"
#include "kit/FolderSelection.h"
#include "platform/FileNames.h"

namespace {

// Asks a question through the decision layer and shows the answer it gives, and converts folder
// selection text to and from its stored form. For a question the settings store, the decision
// handler and the run log are put in place first; afterwards the answer and the lists of skipped
// questions are printed. The selection command either builds a line from its parts, takes one
// apart, or sorts a whole text by kind and lists its entries. Decoding prints what it could read
// before it reports an error.
void printRunLogLine(const QByteArray& line) {
    probe::out(QStringLiteral("runlog=") + QString::fromUtf8(line));
}

// Compares in upper case, so "j" and "Yes" are accepted. When the text is not recognised, value
// keeps what it held and the result is false.
bool parseYesNo(const QString& s, bool& value) {
    const QString u = s.toUpper();
    if (u == "J" || u == "Y" || u == "1" || u == "YES" || u == "JA") return value = true, true;
    if (u == "N" || u == "0" || u == "NO" || u == "NEIN") return value = false, true;
    return false;
}

int askCmd(const QStringList& argsIn) {
    static const char* usage = "ask [--ini FILE] QUESTION DEFAULT(J|N) COUNTDOWN [QUESTIONNO KIND]";
    QStringList args = argsIn;
    Krutils::RegistryKeyPath = "Software\\Tallowmere";
    // Recognised just as the first argument and then cut off, so QUESTION is at index 0 with or
    // without it. The store has to be in place before the question is asked, as remembered answers
    // come from the settings.
    if (args.size() >= 2 && args.at(0) == QLatin1String("--ini")) {
        Krutils::SettingsIniFile = std::make_unique<TKrIniFile>(args.at(1));
        args = args.mid(2);
    }
    // Four arguments are refused because QUESTIONNO and KIND belong together.
    if (args.size() != 3 && args.size() != 5) return probe::fail(usage);
    // ok2 and ok3 start as true because their arguments may be absent; ok1 starts as false because
    // COUNTDOWN is required.
    bool defaultYes = false, ok1 = false, ok2 = true, ok3 = true;
    if (!parseYesNo(args.at(1), defaultYes)) return probe::fail(usage);
    const int countdown = args.at(2).toInt(&ok1);
    int questionNo = 0, kind = 0;
    if (args.size() == 5) {
        questionNo = args.at(3).toInt(&ok2);
        kind = args.at(4).toInt(&ok3);
    }
    // KIND is narrowed to eight bits below, where 256 would silently become 0, hence the range
    // test.
    if (!ok1 || !ok2 || !ok3 || kind < 0 || kind > 255) return probe::fail(usage);

    Decision::Install();
    // Static because CurrentRunLog keeps the address and is not reset here; an ordinary local
    // would leave it dangling after the return.
    static const RunLogHook::TRunLogWriter writer = printRunLogLine;
    RunLogHook::CurrentRunLog = &writer;
    const QByteArray question = platform::encodeFileName(args.at(0));
    int answer;
    // The numbered form calls AskDecision directly, since the AskQuestion call has no place for a
    // number and kind. Its integer is printed as it comes, while the plain form is reduced to 1 or
    // 0.
    if (args.size() == 5)
        answer =
            Decision::AskDecision(question, defaultYes, false, {}, countdown, questionNo, std::uint8_t(kind));
    else
        answer = Krutils::AskQuestion(question, defaultYes, false, countdown) ? 1 : 0;
    probe::out(QStringLiteral("answer=%1").arg(answer));
    probe::out(QStringLiteral("SkippedQuestions=") + QString::fromUtf8(Decision::SkippedQuestions()));
    probe::out(QStringLiteral("SkippedQuestionsAnswers=") +
               QString::fromUtf8(Decision::SkippedQuestionsAnswers()));
    return 0;
}

int selectionCmd(const QStringList& args) {
    using namespace FolderSelection;
    static const char* usage = "selection encode PATH [MARKS] [FILE...] | selection decode LINE | "
                               "selection split TEXT   (MARKS: any of * ? and n = no own files, or -)";
    if (args.size() < 2) return probe::fail(usage);
    const QString verb = args.at(0);
    if (verb == QLatin1String("encode")) {
        TSelectionLine line;
        line.Path = PathToLineForm(args.at(1));
        const QString marks = args.size() > 2 ? args.at(2) : QString();
        // "-" sets nothing and just fills the MARKS position, so that file names can follow:
        // "encode P - a.txt" selects a.txt without any mark.
        for (QChar c : marks) {
            if (c == '*')
                line.AllSubfolders = true;
            else if (c == '?')
                line.ObsoleteFiles = true;
            else if (c == 'n')
                line.HasFilePart = true;
            else if (c != '-')
                return probe::fail(usage);
        }
        // Named files win over the "n" mark. With "n" and no names the line gets the NoOwnFiles
        // text, and with neither it has no file part at all.
        if (args.size() > 3) {
            line.HasFilePart = true;
            line.FileSelection = FileSelectionFromNames(args.mid(3));
        } else if (line.HasFilePart) {
            line.FileSelection = QString::fromLatin1(NoOwnFiles);
        }
        probe::out(BuildLine(line));
        return 0;
    }
    if (verb == QLatin1String("decode") && args.size() == 2) {
        TSelectionLine line;
        QString error;
        const bool lineOk = ParseLine(args.at(1), line, &error);
        bool pathOk = true, filesOk = true;
        probe::out(QStringLiteral("path=") + LineFormToPath(line.Path, &pathOk));
        QString marks;
        // Marks are rebuilt from the flags in a fixed order, so the output is "*?" when both are
        // set.
        if (line.AllSubfolders) marks += '*';
        if (line.ObsoleteFiles) marks += '?';
        probe::out(QStringLiteral("marks=") + marks);
        if (line.HasFilePart) {
            const QStringList names = NamesFromFileSelection(line.FileSelection, &filesOk);
            // Tells an empty file part from a missing one: the first prints "nofiles", the second
            // prints nothing.
            if (names.isEmpty()) probe::out(QStringLiteral("nofiles"));
            for (const QString& n : names)
                probe::out(QStringLiteral("file=") + n);
        }
        // The parse error comes first; the complaint about a bad percent sequence is made just for
        // a line that parsed.
        if (!lineOk) return probe::fail(error);
        if (!pathOk || !filesOk)
            return probe::fail(QStringLiteral("\"%\" without two hex digits kept as it is"));
        return 0;
    }
    if (verb == QLatin1String("split") && args.size() == 2) {
        const TSplitSelectionText s = SplitSelectionText(args.at(1));
        switch (s.Kind) {
        case TSelectionTextKind::Everything:
            probe::out("kind=everything");
            return 0;
        case TSelectionTextKind::Legacy:
            probe::out("kind=legacy");
            // Legacy entries are read from the whole argument again, since this form is not
            // divided into a left and a right half.
            for (const TLegacyEntry& e : ReadLegacySelectionText(args.at(1)))
                probe::out((e.ObsoleteFiles ? QStringLiteral("obsolete=") : QStringLiteral("entry=")) +
                           e.Path);
            return 0;
        case TSelectionTextKind::NoHalves:
            probe::out("kind=nohalves");
            return 0;
        // The one kind that leaves the switch; the others have printed their result and returned.
        case TSelectionTextKind::Halves:
            break;
        }
        probe::out("kind=halves");
        bool ok = true;
        QString error;
        for (const QString& l : ReadCommaText(s.Left, &ok, &error))
            probe::out(QStringLiteral("left=") + l);
        // The error text is passed on just while the left half read well, so a message about the
        // left half is not overwritten by one about the right.
        for (const QString& l : ReadCommaText(s.Right, &ok, ok ? &error : nullptr))
            probe::out(QStringLiteral("right=") + l);
        return ok ? 0 : probe::fail(error);
    }
    return probe::fail(usage);
}

} // namespace

TMX_PROBE("ask", "[--ini FILE] QUESTION DEFAULT(J|N) COUNTDOWN [QUESTIONNO KIND]", askCmd);
TMX_PROBE("selection", "encode PATH [MARKS] [FILE...] | decode LINE | split TEXT", selectionCmd);
