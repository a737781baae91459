#pragma once
// The report the page device prints into: one RTF document per page,
// shown at the end in a modal print preview (page-width zoom, print, PDF).
// One report per process, kept until the next print starts it anew.
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

class QWidget;

// One page of the report: a rich-text object named "RichPage" + page number,
// placed at RichLeft, RichTop (pixels at 96 per inch) on the paper.
struct TReportPage {
    QString Name;
    QByteArray Rtf;
};

class TFQelPrint {
public:
    static constexpr int RichLeft = 24;
    static constexpr int RichTop = 33;
    // Exact line spacing of a page in twips (RTF "\sl" takes it negative).
    static constexpr int LineSpacing = 230;

    // The report of the process, made on first use.
    static TFQelPrint& Instance();

    // No pages, no page being built.
    void ResetReport();
    // Ends the page being built, adds a page and writes its RTF header.
    void NewPage();
    // One chunk of device output (attribute sequences included).
    void WriteText(const QByteArray& Text);
    // Closes the page being built; a page that holds nothing but blanks and
    // line ends is dropped.
    void EndPage();
    // Ends the open page and shows the report modally over Parent (nothing
    // when there are no pages). A failure is shown in a warning box, then
    // with its own message.
    void Finish(QWidget* Parent);

    bool PageOpen() const { return pageOpen_; }
    bool PageEmpty() const { return pageEmpty_; }
    std::int32_t PageCount() const { return pageCount_; }
    const QList<TReportPage>& Pages() const { return pages_; }

    // The RTF that starts every page (Courier New, exact line spacing,
    // normal size).
    static QByteArray PageHeader();

private:
    TFQelPrint() = default;

    QByteArray rtfText_;
    bool pageEmpty_ = true;
    bool pageOpen_ = false; // the "current view"
    std::int32_t pageCount_ = 0;
    QList<TReportPage> pages_;
};
