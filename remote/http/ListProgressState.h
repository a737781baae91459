#pragma once
// What the file-list progress window shows and lets the user change while
// the HTTP source walks a site: two check boxes that steer the walk (parse
// every web page found; read the index pages of folders), Cancel (skip this
// folder's pages) and the skip state (no more pages at all), the counters
// and a few texts. The walk reads and writes it; a window can show it and
// flip the check boxes from another thread at any time.
#include <QString>
#include <atomic>
#include <mutex>

class TListProgressState {
public:
    // The check boxes ("cbParseHTML", "cbParseIndexPages").
    std::atomic<bool> ParseHTML{true};
    std::atomic<bool> ParseIndexPages{true};
    // Cancel was pressed; the walk clears it when it has acted on it.
    std::atomic<bool> CancelPressed{false};
    // No further pages are parsed and no file information is fetched.
    std::atomic<bool> Skip{false};

    // Counters ("lbMissing", "lbParsed", ...).
    std::atomic<int> Missing{0}, Parsed{0}, Downloaded{0}, LocalUsed{0}, FoldersFound{0}, FilesFound{0},
        FilesToParse{0};

    // Texts: the Cancel button's caption, the server, the status line, the
    // current folder and the current file.
    enum class TText { CancelCaption, Server, Status, Path, File };
    void SetText(TText Which, const QString& Text) {
        std::lock_guard<std::mutex> lock(mutex_);
        texts_[int(Which)] = Text;
    }
    QString Text(TText Which) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_[int(Which)];
    }

    // Back to the start of a run (the check boxes keep their state).
    void ResetCounters() {
        for (std::atomic<int>* c :
             {&Missing, &Parsed, &Downloaded, &LocalUsed, &FoldersFound, &FilesFound, &FilesToParse})
            *c = 0;
        CancelPressed = false;
        Skip = false;
    }

private:
    mutable std::mutex mutex_;
    QString texts_[5];
};
