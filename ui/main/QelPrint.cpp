#include "ui/main/QelPrint.h"

#include "base/KrutilsMessages.h"
#include "ui/main/PrintDevice.h"
#include "ui/main/RtfPages.h"

#include <QAction>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>

#include <stdexcept>

TFQelPrint& TFQelPrint::Instance() {
    static TFQelPrint report;
    return report;
}

QByteArray TFQelPrint::PageHeader() {
    // The sizes are in points, whatever the screen: the renderer paints at the
    // printer's resolution, so the sequences keep their values at 96 pixels
    // per inch.
    return QByteArrayLiteral(
               "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Courier "
               "New;}{\\f1\\fswiss\\fprq2\\fcharset0 Arial;}{\\f2\\froman\\fprq2\\fcharset0 Times New "
               "Roman;}}{\\colortbl ;\\red0\\green0\\blue0;}\\viewkind4\\uc1\\pard\\sl") +
           QByteArray::number(-LineSpacing) + QByteArrayLiteral("\\slmult0\\cf1\\lang1031\\f0") +
           PrintDevice::RtfDriver()[4];
}

void TFQelPrint::ResetReport() {
    rtfText_.clear();
    pageCount_ = 0;
    pageOpen_ = false;
    pageEmpty_ = true;
    pages_.clear();
}

void TFQelPrint::NewPage() {
    if (pageOpen_) EndPage();
    ++pageCount_;
    pages_.append(TReportPage{QStringLiteral("RichPage%1").arg(pageCount_), QByteArray()});
    pageOpen_ = true;
    rtfText_ = PageHeader();
    pageEmpty_ = true;
}

void TFQelPrint::WriteText(const QByteArray& Text) {
    if (Text == "\r") return;
    if (!pageOpen_) NewPage();
    if (pageEmpty_) {
        for (const char c : Text)
            if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') {
                pageEmpty_ = false;
                break;
            }
    }
    QByteArray escaped;
    escaped.reserve(Text.size() + 8);
    bool hashEscaped = false;
    for (const char c : Text) {
        switch (c) {
        case '\0':
            break;
        case '\x15':
            escaped.append("\\'f5");
            break;
        case '{':
        case '}':
            escaped.append('\\').append(c);
            break;
        case '#':
            // Only the first one of a chunk: what a "\#" shows is up to the
            // reader, so the rest stay plain.
            if (!hashEscaped) escaped.append('\\');
            hashEscaped = true;
            escaped.append(c);
            break;
        default:
            escaped.append(c);
        }
    }
    // CR LF and LF end a paragraph, a lone CR (a return to column 1) none.
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const char c = escaped.at(i);
        if (c == '\r') {
            if (i + 1 < escaped.size() && escaped.at(i + 1) == '\n') {
                rtfText_.append("\\par ");
                ++i;
            }
        } else if (c == '\n') {
            rtfText_.append("\\par ");
        } else {
            rtfText_.append(c);
        }
    }
}

void TFQelPrint::EndPage() {
    if (!pageOpen_) return;
    if (pageEmpty_) {
        pages_.removeLast();
        --pageCount_;
    } else {
        rtfText_.append('}');
        pages_.last().Rtf = rtfText_;
    }
    rtfText_.clear();
    pageOpen_ = false;
}

void TFQelPrint::Finish(QWidget* Parent) {
    if (pageOpen_) EndPage();
    if (pages_.isEmpty()) return;

    QList<QByteArray> rtf;
    for (const TReportPage& page : pages_)
        rtf.append(page.Rtf);

    QPrinter printer(QPrinter::HighResolution);
    // Offsets count from the paper's corner, as on the report's pages.
    printer.setFullPage(true);
    QString chosen = PrintDevice::SelectedPrinter();
    if (chosen.isEmpty()) chosen = PrintDevice::StoredPrinter();
    if (!chosen.isEmpty()) printer.setPrinterName(chosen);

    QPrintPreviewDialog dialog(&printer, Parent);
    dialog.setAccessibleName(dialog.windowTitle());
    QString failure;
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* Target) {
        try {
            RtfPages::PrintPages(*Target, rtf, RichLeft, RichTop);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
    });
    // Page width: through the dialog's own action, so that its tool button
    // shows the zoom in force.
    if (auto* fitWidth = dialog.findChild<QAction*>(QStringLiteral("fitWidthAction")))
        fitWidth->trigger();
    else if (auto* view = dialog.findChild<QPrintPreviewWidget*>())
        view->setZoomMode(QPrintPreviewWidget::FitToWidth);
    dialog.exec();
    if (printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty())
        PrintDevice::SetSelectedPrinter(printer.printerName());
    if (!failure.isEmpty()) {
        Krutils::ShowWarning("Fehler in frReport1.ShowReport");
        throw std::runtime_error(failure.toStdString());
    }
}
