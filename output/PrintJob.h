#pragma once
// One print job on a Qt printer: the printer (chosen in the print dialog or
// given, such as a PDF file), its page geometry, the page being drawn, the
// abort dialog while it is drawn, and sending the page to the printer at
// the end.
//
//   PrintJob job(options);            // the print dialog, unless a printer is given
//   if (job.usable() && job.start(background, &abortFlag)) {   // the document is begun here
//       ... draw on job.canvas(), calling job.keepResponsive() now and then ...
//       job.finish(abortFlag);         // printed, or aborted
//   }
//
// A PDF file is made in memory and written beside its name, then moved
// over it: a failed or cancelled job leaves an earlier file as it was, and
// a failed write is recorded with the system's reason (recordfile's
// LastWriteFailure).
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "output/PrintCanvas.h"
#include "output/PrintPageGeometry.h"

class QBuffer;
class QPainter;
class QPdfWriter;
class QPrinter;
class PrintAbortDialog;
namespace recordfile {
class ReplacingFile;
}

class PrintJob {
public:
    static constexpr const char* kDocumentName = "KRV Print Job";

    struct Options {
        QPrinter* printer = nullptr;  // not owned; none: ask with the print dialog
        bool abortDialog = true;      // show the modeless abort dialog while drawing
        QWidget* owner = nullptr;     // disabled during the job; none: the active window
        double marginInchesX = 0.5, marginInchesY = 0.5;
        float tolerance = 0.99f;
    };

    explicit PrintJob(const Options& options);
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    // A printer was chosen and its page suits (equal resolutions, room for
    // a picture).  A cancelled print dialog leaves the job unusable.
    bool usable() const { return geometry_.has_value(); }
    const PrintPageGeometry& page() const { return *geometry_; }
    QPrinter* printer() const { return printer_; }

    // Begins the document and its page before anything is drawn: false
    // when the printer refuses it (an invalid printer, one whose engine
    // cannot begin, with a message; a PDF file that cannot be created, its
    // reason recorded).  Shows the abort dialog, which sets *abortFlag, and
    // disables the owner.
    bool start(const float background[3], bool* abortFlag);
    bool started() const { return canvas_.has_value(); }
    PrintCanvas& canvas() { return *canvas_; }
    PrintAbortDialog* abortDialog() const { return dialog_.get(); }

    // Lets the abort dialog react while a long page is drawn (cheap to call
    // often: events are processed at most every 30 ms).
    void keepResponsive();

    // Ends the job: paints the page and ends the document, which spools it,
    // with the abort dialog still live (a cancel then aborts the job); or,
    // when aborted, aborts the document (no PDF file is written).  Then
    // closes the abort dialog and enables the owner again.  True when the
    // page was printed.
    bool finish(bool aborted);

    // A printer that writes PDF file `path` at `dpi`, the sheet without
    // unprintable border (the default page size of the locale).
    static std::unique_ptr<QPrinter> pdfPrinter(const QString& path, int dpi = 600);

private:
    Options options_;
    std::unique_ptr<QPrinter> ownPrinter_;
    QPrinter* printer_ = nullptr;
    std::optional<PrintPageGeometry> geometry_;
    std::optional<PrintCanvas> canvas_;
    std::unique_ptr<PrintAbortDialog> dialog_;
    QPointer<QWidget> owner_;
    bool ownerWasEnabled_ = false;
    bool* abortFlag_ = nullptr;
    // The begun document: on the printer, or on a PDF made in memory.
    std::unique_ptr<QPainter> painter_;
    std::unique_ptr<QBuffer> pdfBuffer_;
    std::unique_ptr<QPdfWriter> pdfWriter_;
    std::unique_ptr<recordfile::ReplacingFile> pdfFile_;
    QElapsedTimer sinceEvents_;
};
