#pragma once

#include "settings/documentsettings.h"

#include <QPointer>
#include <QString>
#include <QWebFrame>

#include <memory>

class HeaderFooterPainter;
class QPrinter;

// The command's additions to its PDF around the print: before it, the header and footer templates
// are loaded and handed to the print layer, and the form controls that become fields are hidden;
// after it, the staged PDF gets its links, outline, information and fields (writePdfDocument).
class PdfDocumentPass {
public:
    explicit PdfDocumentPass(const PdfDocumentSettings& settings);
    ~PdfDocumentPass();

    // False, with the reason in *why, when a template cannot be loaded.
    bool prepare(QWebFrame* mainFrame, QString* why);
    // Rewrites the printed PDF at path; false with the reason in *why.
    bool finish(QWebFrame* mainFrame, QPrinter* printer, const QString& path, QString* why);

private:
    PdfDocumentSettings settings;
    std::unique_ptr<HeaderFooterPainter> margins;
    // The frame whose prints the templates decorate; they are taken back when the pass ends.
    QPointer<QWebFrame> decorated;
};
