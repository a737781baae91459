/*
 * Holds the help texts in one table keyed by help context and turns an entry into a complete HTML
 * document on request. Html looks a context up and wraps its body, adding the link back to the
 * introduction, while Contexts lists the keys of the same table, so a new entry becomes known to
 * both at once. The table is built on first use and not changed afterwards. The tips are a
 * separate list with no tie to the contexts.
 */
#include "ui/main/HelpPages.h"

#include <map>

namespace {

// Every page starts with its heading and ends with the way back to the
// contents; links between pages are "help:CONTEXT".
const QString Footer = QStringLiteral("<hr><p><a href=\"help:10\">Zurück zur Einleitung</a></p>");

// Gives access to the page table. It is a function with a local static, so the table is built when
// first asked for and not during program start; the language makes that first construction happen
// once even with several threads. Callers get a const reference, which rules out operator[] and
// with it the accidental insertion of an empty page for an unknown context. The reference stays
// valid until the statics are destroyed at program end.
const std::map<int, QString>& pages() {
    // Each value is only the inside of the body, from its h2 heading on; the html and body tags
    // and the footer are added by Html and must not be repeated here. The number in a "help:" link
    // has to be a key of this table: "help:210" on page 200 opens the entry 210, whereas a number
    // without an entry would lead the help window to the introduction. Keys must be unique,
    // because the map keeps just one of two entries with the same key and gives no error. Entry 10
    // must exist, as it is the fallback page.
    static const std::map<int, QString> texts{
        {10, QStringLiteral(
                 "<h2>Einleitung</h2>"
                 "<p>Tallowmere hält zwei Ordner gleich oder sichert einen Ordner in einen anderen. Die "
                 "beiden Seiten heißen <b>links</b> und <b>rechts</b>; jede kann ein lokaler Ordner, ein "
                 "Netzwerkpfad oder ein entfernter Server sein.</p>"
                 "<p>Alle Einstellungen einer Synchronisation stehen in einem <b>Profil</b>. Ein Profil "
                 "kann von Hand, über die Kommandozeile oder vom Timer gestartet werden.</p>"
                 "<h3>Die Bereiche des Fensters</h3><ul>"
                 "<li><a href=\"help:100\">Profile bearbeiten</a>: Pfade, Richtungen und Optionen eines "
                 "Profils.</li>"
                 "<li><a href=\"help:500\">Übersicht Profile</a>: mehrere Profile auf einmal "
                 "starten.</li>"
                 "<li><a href=\"help:1000\">Timer</a>: Profile zu festen Zeiten ausführen.</li>"
                 "<li><a href=\"help:1500\">Optionen</a>: Einstellungen des Programms.</li></ul>"
                 "<h3>Während eines Laufs</h3><ul>"
                 "<li><a href=\"help:200\">Synchronisations-Vorschau</a> und ihre "
                 "<a href=\"help:210\">Befehle</a>.</li>"
                 "<li><a href=\"help:8000\">Fortschritt und Ergebnisse</a>.</li></ul>"
                 "<h3>Infobereich</h3>"
                 "<p>Das Programm zeigt ein Symbol im Infobereich der Taskleiste. Ein Klick darauf "
                 "versteckt das Fenster oder holt es zurück; das Kontextmenü startet und stoppt den Timer "
                 "und wählt, wie viele Sprechblasen-Infos erscheinen (<i>alle</i>, <i>mittel</i>, "
                 "<i>wenige</i>). Hat die Arbeitsumgebung keinen Infobereich, wird das Fenster nur "
                 "minimiert und es erscheinen keine Sprechblasen.</p>")},
        {100, QStringLiteral(
                  "<h2>Profile bearbeiten</h2>"
                  "<p>Wählen Sie oben ein Profil aus oder legen Sie mit <b>Neu</b> eines an. Geben Sie "
                  "den linken und den rechten Pfad an und wählen Sie die Richtung: von links nach rechts, "
                  "von rechts nach links oder in beide Richtungen.</p>"
                  "<p>Die Register darunter enthalten die Optionen des Profils: Masken für Dateien und "
                  "Ordner, Modi (z.&nbsp;B. exakte Spiegelung oder verschobene Dateien), Dateizugriff, "
                  "Filter, Vergleich, Termin und das Verhalten bei beaufsichtigten und unbeaufsichtigten "
                  "Läufen.</p>"
                  "<p><b>Speichern</b> legt das Profil ab, <b>Starten</b> startet es sofort mit den "
                  "gezeigten Einstellungen, auch wenn sie noch nicht gespeichert sind.</p>"
                  "<p>Tipp: Setzen Sie den Cursor in ein Feld und wählen Sie <i>Hilfe &gt; "
                  "Kontextbezogene Hilfe</i> (F1), um die passende Seite zu öffnen.</p>")},
        {200,
         QStringLiteral("<h2>Synchronisations-Vorschau</h2>"
                        "<p>Vor dem Kopieren zeigt die Vorschau jede Datei, die der Lauf anfassen würde: den "
                        "Namen, Datum und Größe links, die geplante Aktion und Datum und Größe rechts.</p>"
                        "<p>Prüfen Sie besonders die Löschungen. Mit <b>Start</b> führt "
                        "das Programm die Liste aus, <b>Abbrechen</b> beendet den Lauf, ohne etwas zu "
                        "ändern.</p>"
                        "<p>Die Befehle zum Ändern einzelner Zeilen stehen auf der Seite "
                        "<a href=\"help:210\">Befehle der Vorschau</a>.</p>")},
        {210, QStringLiteral(
                  "<h2>Befehle der Vorschau</h2>"
                  "<p>Markieren Sie eine oder mehrere Zeilen und öffnen Sie mit der rechten Maustaste oder "
                  "mit <b>Menü -&gt;</b> das Menü der Vorschau. Dort können Sie die Aktion einer Zeile "
                  "ändern (z.&nbsp;B. in die andere "
                  "Richtung kopieren oder nichts tun), Dateien vom Lauf ausnehmen oder die beiden Fassungen "
                  "einer Datei vergleichen.</p>"
                  "<p>Die Filter links (<i>Status</i>, <i>Dat. vorhanden</i>, <i>Verschobene</i>) blenden "
                  "Zeilen ein oder aus; sie ändern nicht, was ausgeführt wird.</p>")},
        {500,
         QStringLiteral("<h2>Übersicht Profile</h2>"
                        "<p>Haken Sie die Profile an, die zusammen laufen sollen, und starten Sie sie mit "
                        "<b>Starten</b>. Ein Klick auf eine Gruppe hakt alle Profile der Gruppe an.</p><ul>"
                        "<li><b>Unbeaufsichtigt</b>: keine Vorschau und keine Fragen.</li>"
                        "<li><b>Keine leere Vorschau</b>, <b>Keine Ergebnisse anzeigen</b>, "
                        "<b>Keine Fehler anzeigen</b>: weniger Fenster während des Laufs.</li>"
                        "<li><b>gleichzeitig</b>: jedes Profil läuft in einem eigenen Prozess, alle zur "
                        "gleichen Zeit.</li></ul>"
                        "<p>Mit <b>Bearbeiten</b> öffnen Sie das markierte Profil im Bereich "
                        "<a href=\"help:100\">Profile bearbeiten</a>.</p>")},
        {1000, QStringLiteral(
                   "<h2>Timer</h2>"
                   "<p>Der Timer startet Profile zu den Zeiten, die im Register <i>Termin</i> des Profils "
                   "stehen. Die Liste zeigt für jedes Profil den nächsten Start und das Ergebnis des "
                   "letzten Laufs.</p><ul>"
                   "<li><b>Timer starten</b> / <b>Timer anhalten</b>: schaltet den Timer ein oder "
                   "aus.</li>"
                   "<li><b>Aktivität für heute beenden</b>: heute startet kein Profil mehr.</li>"
                   "<li><b>Profil und Timer anhalten</b>: bricht den laufenden Lauf ab und hält danach den "
                   "Timer an.</li></ul>"
                   "<p>Der Timer läuft nur, solange das Programm läuft. Verstecken Sie das Fenster im "
                   "Infobereich, dann arbeitet er im Hintergrund weiter und meldet sich mit "
                   "Sprechblasen.</p>")},
        {1500,
         QStringLiteral("<h2>Optionen</h2>"
                        "<p>Hier stehen die Einstellungen, die für alle Profile gelten:</p><ul>"
                        "<li><b>Beim Programmstart</b>: den Timer-Status wiederherstellen, nur das Fenster "
                        "zeigen oder immer den Timer starten und das Fenster minimieren.</li>"
                        "<li><b>Puffergröße</b> und <b>Speicher für Dateilisten</b>: mehr Speicher macht "
                        "große Läufe schneller.</li>"
                        "<li><b>Ordner für Protokolldateien</b>: wohin die Protokolle der Läufe "
                        "geschrieben werden.</li></ul>"
                        "<p>Wie viele Sprechblasen erscheinen, wählen Sie im Kontextmenü des Symbols im "
                        "Infobereich; ToolTip-Hinweise schalten Sie im Menü <i>Hilfe</i> ein und aus.</p>")},
        {8000, QStringLiteral(
                   "<h2>Fortschritt und Ergebnisse</h2>"
                   "<p>Während ein Profil kopiert, zeigt das Fenster <i>Synchronisations-Fortschritt</i> "
                   "die aktuelle Datei, die Ordner und den Fortschritt nach Dateien und Bytes.</p><ul>"
                   "<li><b>Pause</b> hält den Lauf an, <b>Weiter</b> setzt ihn fort.</li>"
                   "<li><b>Abbrechen</b> fragt nach und beendet den Lauf.</li>"
                   "<li><b>Tempolimit</b> begrenzt die Übertragungsrate.</li>"
                   "<li>Dateien, auf die das Programm gerade nicht zugreifen kann, stehen in der Liste "
                   "unten; es wartet eine Weile auf sie.</li></ul>"
                   "<p>Minimieren Sie das Fenster, versteckt sich das Programm im Infobereich; jede "
                   "Frage holt es zurück. Am Ende fasst das Fenster <i>Ergebnisse</i> zusammen, was "
                   "kopiert, gelöscht oder übersprungen wurde.</p>")},
    };
    // Returned by reference, so that a lookup does not copy the map. The iterators Html compares
    // come from two separate calls of pages() and match only because both calls refer to this one
    // object.
    return texts;
}

} // namespace

namespace HelpPages {

// Builds the full document for one context. Html(210) gives the opening tags, the stored body, the
// footer and the closing tags; Html(42) gives an empty string, since 42 has no entry. There is no
// fallback here: choosing the introduction for an unknown context is the job of
// HelpWindow::PageFor, which has to run first when a page must be shown in any case.
QString Html(int Context) {
    // find leaves the table alone when the context is missing; the iterator is good only after the
    // comparison with end() on the next line.
    const auto it = pages().find(Context);
    if (it == pages().end()) return QString();
    // The introduction gets no footer, because that link would lead back to the page itself. The
    // 10 here, the "help:10" in Footer, the key in the table and HelpWindow::IntroductionContext
    // all mean the same page and have to change together.
    return QStringLiteral("<html><body>") + it->second + (Context == 10 ? QString() : Footer) +
           QStringLiteral("</body></html>");
}

// Collects the keys into a new list on each call, so the caller may change its copy freely.
// HelpWindow::PageFor searches this list to decide whether a context has a page, which makes the
// table the single source for that decision.
QList<int> Contexts() {
    QList<int> contexts;
    // A std::map is walked in key order, and this gives the ascending order the header promises
    // without sorting: 10, 100, 200, 210, 500, 1000, 1500, 8000. With an unordered container the
    // list would need a sort of its own.
    for (const auto& [context, text] : pages())
        contexts << context;
    return contexts;
}

// Returns the tips as a newly built list that is never empty. A tip has no key, only its position,
// so inserting one in the middle moves all later ones up by one; adding at the end leaves the
// existing positions alone.
QStringList Tips() {
    // The tips are written without HTML tags, unlike the pages, and so put captions in quotation
    // marks instead of bold type. Adjacent string pieces are joined without a gap: a piece that
    // continues must bring its own space, as in "holt es " followed by "zurück.". Several tips
    // repeat what a page says, for example F1 on page 100 and the preview on page 200, so a change
    // of such a function touches both texts.
    return {
        QStringLiteral("Ein Klick auf das Symbol im Infobereich versteckt das Programm oder holt es "
                       "zurück. Der Timer arbeitet im Hintergrund weiter."),
        QStringLiteral("Mit der Schaltfläche \"Starten\" starten Sie das gezeigte Profil mit seinen "
                       "aktuellen Einstellungen, auch wenn Sie sie noch nicht gespeichert haben."),
        QStringLiteral("Im Bereich \"Übersicht Profile\" starten Sie mehrere angehakte Profile "
                       "nacheinander oder mit \"gleichzeitig\" alle auf einmal."),
        QStringLiteral("Die Vorschau zeigt vor dem Kopieren jede geplante Aktion. Prüfen Sie dort vor "
                       "allem die Löschungen."),
        QStringLiteral("Profile, deren Namen mit demselben Wort beginnen, erscheinen in den Listen als "
                       "Gruppe."),
        QStringLiteral("Im Kontextmenü des Symbols im Infobereich legen Sie unter \"Sprechblasen-Infos\" "
                       "fest, wie viele Meldungen erscheinen."),
        QStringLiteral("Beim Kopieren begrenzt \"Tempolimit\" die Übertragungsrate, damit das Netzwerk "
                       "für andere frei bleibt."),
        QStringLiteral("Setzen Sie den Cursor in ein Feld und drücken Sie F1: Die Hilfe öffnet die "
                       "passende Seite."),
        QStringLiteral("Mit dem Kommandozeilenparameter /RUN=Profilname startet das Programm ein Profil "
                       "gleich beim Start."),
    };
}

} // namespace HelpPages
