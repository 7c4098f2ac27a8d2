#include "output/PrintJob.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>

#include <cerrno>
#include <string>

#include "link/RecordFile.h"
#include "output/PrintAbortDialog.h"
#include "platform/MessageSink.h"

PrintJob::PrintJob(const Options& options) : options_(options) {
    owner_ = options.owner ? options.owner : QApplication::activeWindow();
    printer_ = options.printer;
    if (!printer_) {
        ownPrinter_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        ownPrinter_->setCopyCount(1);
        QPrintDialog dialog(ownPrinter_.get(), owner_.data());
        // One page of the current view: no page range, selection or current page.
        dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintCollateCopies |
                          QAbstractPrintDialog::PrintShowPageSize);
        if (dialog.exec() != QDialog::Accepted) return;  // cancelled: nothing printed, no message
        printer_ = ownPrinter_.get();
    }
    PrintPageGeometry g;
    if (PrintPageGeometry::compute(PrinterCaps::of(*printer_), options.marginInchesX, options.marginInchesY,
                                   options.tolerance, &g))
        geometry_ = g;
}

PrintJob::~PrintJob() {
    if (started()) finish(true);
}

bool PrintJob::start(const float background[3], bool* abortFlag) {
    if (!usable() || started()) return false;
    if (!printer_->isValid()) return false;
    printer_->setDocName(kDocumentName);
    // The document is begun before anything is drawn: a printer that
    // refuses it is known before the user waits for a page.
    painter_ = std::make_unique<QPainter>();
    if (printer_->outputFormat() == QPrinter::PdfFormat) {
        pdfFile_ = std::make_unique<recordfile::ReplacingFile>();
        const QByteArray path = QFile::encodeName(printer_->outputFileName());
        if (path.isEmpty() || pdfFile_->Open(path.constData()) < 0) {
            pdfFile_.reset();
            painter_.reset();
            return false;
        }
        pdfBuffer_ = std::make_unique<QBuffer>();
        pdfBuffer_->open(QIODevice::WriteOnly);
        pdfWriter_ = std::make_unique<QPdfWriter>(pdfBuffer_.get());
        pdfWriter_->setResolution(printer_->resolution());
        pdfWriter_->setPageLayout(printer_->pageLayout());
        pdfWriter_->setTitle(kDocumentName);
        pdfWriter_->setCreator(printer_->creator());
        if (!painter_->begin(pdfWriter_.get())) {
            pdfFile_.reset();
            pdfWriter_.reset();
            pdfBuffer_.reset();
            painter_.reset();
            return false;
        }
    } else if (!painter_->begin(printer_)) {
        painter_.reset();
        const QString name = printer_->printerName().isEmpty() ? QString("the printer") : printer_->printerName();
        platform::ShowMessage(platform::MessageIcon::Error,
                              "ERROR: " + name.toStdString() + " refused the print job; nothing is printed\n");
        return false;
    }
    canvas_.emplace(*geometry_);
    canvas_->startPage(background);
    abortFlag_ = abortFlag;
    if (owner_) {
        ownerWasEnabled_ = owner_->isEnabled();
        owner_->setEnabled(false);
    }
    if (options_.abortDialog) {
        // A window of its own, not a child of the owner, which is disabled.
        dialog_ = std::make_unique<PrintAbortDialog>(abortFlag);
        dialog_->show();
        QCoreApplication::processEvents();
    }
    sinceEvents_.start();
    return true;
}

void PrintJob::keepResponsive() {
    if (!dialog_ || sinceEvents_.elapsed() < 30) return;
    QCoreApplication::processEvents();
    sinceEvents_.restart();
}

bool PrintJob::finish(bool aborted) {
    if (!started()) return false;
    bool printed = false;
    if (!aborted) {
        // The page goes to the printer with the abort dialog still live: a
        // cancel while it is painted or spooled still ends the job.
        const bool complete = canvas_->replay(*painter_, [this] {
            keepResponsive();
            return !(abortFlag_ && *abortFlag_);
        });
        aborted = !complete || (abortFlag_ && *abortFlag_);
    }
    if (aborted) {
        // A PDF in memory is simply not written; a printer is told to
        // abort the job it has begun.
        if (!pdfWriter_) printer_->abort();
        painter_->end();
    } else {
        printed = painter_->end();
        if (printed && pdfFile_) {
            const QByteArray& pdf = pdfBuffer_->data();
            const int fd = pdfFile_->fd();
            printed = recordfile::WriteAll(fd, std::string(pdf.constData(), size_t(pdf.size())));
            if (!printed) pdfFile_->NoteFailure(errno);
            printed = printed && pdfFile_->Commit(false);
        }
    }
    painter_.reset();
    pdfWriter_.reset();
    pdfBuffer_.reset();
    pdfFile_.reset();  // an uncommitted file is discarded: an earlier one stays
    dialog_.reset();
    if (owner_) owner_->setEnabled(ownerWasEnabled_);
    canvas_.reset();
    return printed;
}

std::unique_ptr<QPrinter> PrintJob::pdfPrinter(const QString& path, int dpi) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    printer->setResolution(dpi);
    printer->setFullPage(false);
    printer->setPageMargins(QMarginsF(0, 0, 0, 0));
    return printer;
}
