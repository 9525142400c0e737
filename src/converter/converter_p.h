#pragma once

#include "converter/converter.h"
#include "loader/multipageloader.h"
#include "utilities/outputtarget.h"
#include "utilities/tempfile.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSize>
#include <QStringList>

#include <list>
#include <memory>

class PdfImagePass;
class QPrinter;
class QWebElement;
class QWebFrame;
class QWebPage;
class QWebSettings;

// The converter's record of one page of a PDF conversion.
struct PageObject {
    PageObject(const PageObjectSettings& settings, const QString* data);
    ~PageObject();
    PageObject(const PageObject&) = delete;
    PageObject& operator=(const PageObject&) = delete;

    PageObjectSettings settings;
    LoaderObject* loaderObject = nullptr;
    QWebPage* page = nullptr;
    QString data;
    int number = 0;

    // From each loaded page to its page object; entries go with their page object.
    static QMap<QWebPage*, PageObject*> pageObjectMap;
};

// The first element of the frame with the given id, written with or without a leading '#'; null when
// there is none.
QWebElement elementById(QWebFrame* frame, const QString& id);

class ConverterPrivate : public QObject {
    Q_OBJECT
public:
    ConverterPrivate(const PdfSettings& settings, Converter& outer);
    ConverterPrivate(Converter& outer, const ImageSettings& settings, const QString* html);
    ConverterPrivate(Converter& outer, const MhtmlSettings& settings);
    ~ConverterPrivate() override;

    MhtmlSettings mhtmlSettings;
    PdfSettings pdfSettings;
    ImageSettings imageSettings;
    bool produceLinks = false;
    bool produceHeadingsAlt = false;
    bool produceHeadings = false;
    int viewportWidth = 0;
    int viewportHeight = 0;
    bool produceForms = false;
    QByteArray elementId;
    MultiPageLoader loader;
    LoaderObject* singleObject = nullptr;
    QStringList phaseNames;
    int currentPhase = 0;
    QByteArray annotationText;
    int httpErrorCode = 0;
    bool conversionFailed = false;
    bool conversionDone = false;
    // convert() is on the call stack; a converter destroyed meanwhile leaves its private side to
    // convert(), which lets it go when it returns.
    bool converting = false;
    bool orphaned = false;
    Converter* outerConverter;
    QByteArray outputData;
    QString inputData;
    // Why the conversion failed, in words, when the error text alone does not say it.
    QString failureCause;
    std::list<PageObject> objects;
    QPrinter* printer = nullptr;
    // Where the PDF goes, from the printer's set-up until the document is in place.
    std::unique_ptr<OutputTarget> pdfTarget;
    // The side file of a PDF that goes to standard output, memory or a device waits beside the
    // temporary document and goes with it.
    TempFile tempSideFile;

    void applySettings(QWebSettings* target, const EngineSettings& web);
    void clearPageResources();
    // Starts the kind of this converter; convert() and beginConvertion() share it.
    void begin();
    // Ends a conversion that produced its output.
    void succeed();

public Q_SLOTS:
    void pagesLoaded(bool ok);
    void loadProgress(int progress);
    void printDocument();
    void fail();
    void cancel();
    bool convert();
    void beginConvert();
    void beginConvertImage();
    void beginConvertMHTML();
    void forwardError(const QString& error);
    void forwardWarning(const QString& warning);
    Converter* outer();

private:
    // The output routines, called by pagesLoaded once the pages loaded well.
    void pdfPagesLoaded();
    bool addSinglePage(const QString& page, const LoadSettings& load);
    bool setUpPrinter();
    // Paper, margins, orientation, colour and resolution of a PDF conversion; false when they leave
    // no printable area.
    bool configurePaper(QPrinter* target) const;
    // The viewport a PDF conversion loads its pages in.
    QSize loadViewport() const;
    // The pass that gives the PDF back the JPEG files the pages loaded; null when they loaded none.
    std::shared_ptr<PdfImagePass> recordedJpegs() const;
    // Right after the print, the staged PDF's text layer gets the characters the printer left out or
    // wrote as others (PdfTextPass).
    void correctTextLayer(const QWebFrame* mainFrame);
    // At the commit, the staged PDF gets the page's JPEG files in place of the printer's copies.
    void addAfterPrintPasses(const std::shared_ptr<PdfImagePass>& images);
    // Characters no installed font has are left out of every drawing: said, not lost in silence.
    void warnAboutMissingCharacters(QWebFrame* mainFrame);
    // Puts the printed document in place (or hands it over); false, reported and failed, otherwise.
    bool commitPdf();
    void writeAnnotations(QWebFrame* mainFrame, const QByteArray& sidePath);
    void removeTemporaryOutput();
    void prepareMhtmlPage();
    void imagePagesLoaded();
    void mhtmlPagesLoaded();
    void connectLoader();
};
