#pragma once

#include "settings/conversionsettings.h"
#include "settings/pdfjob.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class ConverterPrivate;
struct PageObject;

// Runs exactly one conversion of one kind: PDF (page objects printed through a QPrinter), image (one
// page rendered into an SVG drawing or a raster image) or MHTML (one page archived).
class Converter : public QObject {
    Q_OBJECT
public:
    // PDF. elementId is copied; null counts as empty.
    Converter(const PdfSettings& settings, bool produceLinks, int viewportWidth, int viewportHeight,
              bool produceHeadings, bool produceHeadingsAlt, bool produceForms, const char* elementId);
    // PDF of the job's one page object, as the C entry and the command ask for it.
    explicit Converter(const PdfJob& job);
    // Image or SVG; html, when not null, is the page's HTML text.
    Converter(const ImageSettings& settings, const QString* html);
    // MHTML.
    Converter(const MhtmlSettings& settings, int viewportWidth, int viewportHeight);
    ~Converter() override;

    PageObject& addPageObject(const PageObjectSettings& page, const QString* data);
    int httpErrorCode();
    // The result when no output path was given.
    QByteArray output() const;

    virtual ConverterPrivate& priv();

Q_SIGNALS:
    void producingForms(bool);
    void warning(const QString& message);
    void error(const QString& message);
    void phaseChanged();
    void progressChanged(int progress);
    void finished(bool ok);

public Q_SLOTS:
    void beginConvertion();
    bool convert();
    void cancel();

private:
    ConverterPrivate* d;
    friend class ConverterPrivate;
};
