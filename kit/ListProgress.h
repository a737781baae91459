#pragma once
// The progress window of a file-list build: the shared progress window with
// a panel of counters (the folder being read, the file being examined, what
// the scan found, filtered out and added) and, while a side is read over
// HTTP, the walk's own counters and the two check boxes that steer it.
//
// The preparation makes one per build, puts it into Progress::FProgress
// while the list is built, so that every progress call of the build lands in
// it, and frees it afterwards. The walk's state belongs to the HTTP module,
// which this library does not know: the preparation hands it over behind
// tListWalk.
#include "kit/Progress.h"

#include <QString>
#include <memory>

// An HTTP walk as the list window shows it. Read and written on the GUI
// thread while the walk runs on the same thread between two pumps.
class tListWalk {
public:
    struct tFigures {
        QString Server, Status, Path, File;
        int Parsed = 0, FilesFound = 0, FoldersFound = 0, FilesToParse = 0, Downloaded = 0, LocalUsed = 0,
            Missing = 0;
        bool ParseHTML = true, ParseIndexPages = true;
    };
    virtual ~tListWalk() = default;
    virtual tFigures Read() const = 0;
    virtual void SetParseHTML(bool On) = 0;
    virtual void SetParseIndexPages(bool On) = 0;
    // The user pressed Cancel: the walk skips this folder's pages, a second
    // press all further pages.
    virtual void CancelPressed() = 0;
};

class TFListProgress : public TFProgress {
public:
    TFListProgress();
    ~TFListProgress() override;

    // The panel, as the preparation last wrote it. The three list counters
    // are texts: "0" as designed, empty from the moment the window shows
    // until the scan first writes them.
    struct tPanel {
        QString Path;
        QString EntriesFound = QStringLiteral("0"), Filtered = QStringLiteral("0"),
                EntriesAdded = QStringLiteral("0");
    };
    tPanel Panel;

    // Client height of the designed window, and with a walk's panel.
    static constexpr int DesignClientHeight = 223;
    static constexpr int WalkClientHeight = 331;
    int ClientHeight() const { return walk_ ? WalkClientHeight : DesignClientHeight; }

    // The walk whose counters and check boxes the window shows (nullptr:
    // none). It must outlive its use here or be detached first.
    void AttachWalk(tListWalk* Walk);
    tListWalk* Walk() const { return walk_; }

    // What the scan writes (each refreshes the view).
    void SetPath(const QString& Path);
    void SetListCounters(std::int64_t Found, std::int64_t Filtered, std::int64_t Added);

    // The Cancel button: stops the scan and tells the walk.
    void CancelButtonClick();
    // The check boxes.
    void SetParseHTML(bool On);
    void SetParseIndexPages(bool On);

    // Runs as the window appears, after the shared window's own handler.
    void FormShow();

private:
    class tShowHook;
    explicit TFListProgress(tShowHook* Hook);

    tShowHook* hook_;
    tListWalk* walk_ = nullptr;
};

namespace ListProgress {

inline constexpr const char Caption[] = "Fortschritt Erstellung der Dateiliste";
inline constexpr const char ServerLabel[] = "Server:";
inline constexpr const char PathLabel[] = "Pfad:";
inline constexpr const char FileLabel[] = "Datei:";
inline constexpr const char EntriesFoundLabel[] = "Ordner und Dateien:";
inline constexpr const char FilteredLabel[] = "Gefiltert (ignoriert):";
inline constexpr const char EntriesAddedLabel[] = "Zur Dateiliste hinzugefügt:";
inline constexpr const char ParsedLabel[] = "Analysiert:";
inline constexpr const char ParsingFoundFilesLabel[] = "Durch Analyse gef. Dateien:";
inline constexpr const char ParsingFoundFoldersLabel[] = "Durch Analyse gef. Ordner:";
inline constexpr const char FilesToParseLabel[] = "Noch zu analysieren:";
inline constexpr const char DownloadedLabel[] = "Heruntergeladene Webseiten:";
inline constexpr const char LocalUsedLabel[] = "Analysierte lokale Dateien:";
inline constexpr const char MissingLabel[] = "Fehlende Dateien:";
inline constexpr const char ParseIndexPagesBox[] = "Index-Seiten analysieren";
inline constexpr const char ParseHTMLBox[] = "Alle HTML-Dateien analysieren";

// The list window that is Progress::FProgress right now, if any.
TFListProgress* Current();

} // namespace ListProgress
