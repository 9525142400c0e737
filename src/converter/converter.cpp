#include "converter/converter_p.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QPrinter>

#include <new>

QMap<QWebPage*, PageObject*> PageObject::pageObjectMap;

PageObject::PageObject(const PageObjectSettings& pageSettings, const QString* pageData)
    : settings(pageSettings)
{
    if (pageData)
        data = *pageData;
}

PageObject::~PageObject()
{
    // Only our own entry: another object may have been entered under the same page since.
    if (page && pageObjectMap.value(page) == this)
        pageObjectMap.remove(page);
}

ConverterPrivate::ConverterPrivate(const PdfSettings& settings, Converter& outer)
    : pdfSettings(settings)
    , loader(settings.cookieFile, true)
    , outerConverter(&outer)
{
    connectLoader();
}

ConverterPrivate::ConverterPrivate(Converter& outer, const ImageSettings& settings, const QString* html)
    : imageSettings(settings)
    , loader(settings.cookieFile, true)
    , outerConverter(&outer)
{
    if (html)
        inputData = *html;
    phaseNames << QStringLiteral("Loading page") << QStringLiteral("Rendering") << QStringLiteral("Done");
    connectLoader();
}

ConverterPrivate::ConverterPrivate(Converter& outer, const MhtmlSettings& settings)
    : mhtmlSettings(settings)
    , loader(settings.cookieFile, true)
    , outerConverter(&outer)
{
    connectLoader();
}

ConverterPrivate::~ConverterPrivate()
{
    clearPageResources();
    removeTemporaryOutput();
}

void ConverterPrivate::connectLoader()
{
    connect(&loader, SIGNAL(loadProgress(int)), this, SLOT(loadProgress(int)));
    connect(&loader, SIGNAL(loadFinished(bool)), this, SLOT(pagesLoaded(bool)));
    connect(&loader, SIGNAL(error(QString)), this, SLOT(forwardError(QString)));
    connect(&loader, SIGNAL(warning(QString)), this, SLOT(forwardWarning(QString)));
}

Converter* ConverterPrivate::outer()
{
    return outerConverter;
}

void ConverterPrivate::begin()
{
    conversionDone = false;
    if (pdfSettings.outputFormat == QLatin1String("pdf"))
        beginConvert();
    else if (mhtmlSettings.outputFormat == QLatin1String("mhtml"))
        beginConvertMHTML();
    else
        beginConvertImage();
}

bool ConverterPrivate::convert()
{
    converting = true;
    begin();
    // The start may already have ended the conversion (a page given as HTML text can finish loading
    // inside load(), a start can fail); only wait while something is pending.
    while (!conversionDone)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    converting = false;
    const bool ok = !conversionFailed;
    if (orphaned)
        deleteLater();
    return ok;
}

void ConverterPrivate::pagesLoaded(bool ok)
{
    // The loader finishes once per cycle; a late second report must not produce a second output.
    if (conversionDone)
        return;
    if (httpErrorCode == 0)
        httpErrorCode = loader.httpErrorCode();
    if (!ok) {
        fail();
        return;
    }
    // Memory can run out while an output is made (a huge drawing, an archive held in memory); that
    // fails the conversion, never the host's process: this slot runs from the event loop, where an
    // escaping exception ends the program.
    try {
        if (pdfSettings.outputFormat == QLatin1String("pdf")) {
            pdfPagesLoaded();
        } else if (mhtmlSettings.outputFormat == QLatin1String("mhtml")) {
            prepareMhtmlPage();
            mhtmlPagesLoaded();
        } else {
            imagePagesLoaded();
        }
    } catch (const std::bad_alloc&) {
        removeTemporaryOutput();
        outputData.clear();
        forwardError(QStringLiteral("Not enough memory to make the output"));
        fail();
    }
}

void ConverterPrivate::loadProgress(int progress)
{
    if (outerConverter)
        Q_EMIT outerConverter->progressChanged(progress);
}

void ConverterPrivate::forwardError(const QString& text)
{
    if (outerConverter)
        Q_EMIT outerConverter->error(text);
}

void ConverterPrivate::forwardWarning(const QString& text)
{
    if (outerConverter)
        Q_EMIT outerConverter->warning(text);
}

// Neither end of a conversion asks the application to exit: with an event loop running that would
// end the host's own loop, and without one it leaves Qt's quit flag set, so that the host's next
// QEventLoop::exec() (a dialog, QSignalSpy::wait) returns at once. convert() ends on conversionDone.
void ConverterPrivate::fail()
{
    conversionFailed = true;
    conversionDone = true;
    clearPageResources();
    if (outerConverter)
        Q_EMIT outerConverter->finished(false);
}

void ConverterPrivate::succeed()
{
    conversionDone = true;
    if (outerConverter)
        Q_EMIT outerConverter->finished(true);
}

void ConverterPrivate::cancel()
{
    conversionFailed = true;
}

void ConverterPrivate::clearPageResources()
{
    // The resources go first: their network managers read the load settings held by the page
    // objects until they are released.
    loader.clearResources();
    objects.clear();
    delete printer;
    printer = nullptr;
}

void ConverterPrivate::removeTemporaryOutput()
{
    pdfTarget.reset();
    tempSideFile.remove();
}

Converter::Converter(const PdfSettings& settings, bool produceLinks, int viewportWidth, int viewportHeight,
                     bool produceHeadings, bool produceHeadingsAlt, bool produceForms, const char* elementId)
    : d(new ConverterPrivate(settings, *this))
{
    d->produceLinks = produceLinks;
    d->viewportWidth = viewportWidth;
    d->viewportHeight = viewportHeight;
    d->produceHeadings = produceHeadings;
    d->produceHeadingsAlt = produceHeadingsAlt;
    d->produceForms = produceForms;
    d->elementId = QByteArray(elementId ? elementId : "");
    viewportMinWidth = viewportWidth;
    viewportMinHeight = viewportHeight;
}

Converter::Converter(const PdfJob& job)
    : Converter(job.pdf, job.produceLinks, job.viewportWidth, job.viewportHeight, job.produceHeadings,
                job.produceHeadingsAlt, job.produceForms, job.elementId.constData())
{
    addPageObject(job.page, nullptr);
}

Converter::Converter(const ImageSettings& settings, const QString* html)
    : d(new ConverterPrivate(*this, settings, html))
{
}

Converter::Converter(const MhtmlSettings& settings, int viewportWidth, int viewportHeight)
    : d(new ConverterPrivate(*this, settings))
{
    viewportMinWidth = viewportWidth;
    viewportMinHeight = viewportHeight;
}

Converter::~Converter()
{
    // The private side may be inside one of its own slots (a receiver of finished() destroying the
    // converter), so it goes later; until then nothing of it may reach this object any more.
    d->loader.disconnect(d);
    d->outerConverter = nullptr;
    if (!d->converting) {
        d->deleteLater();
        return;
    }
    // Destroyed from inside convert() (a receiver of one of our signals): the run ends here, as
    // nobody hears its end any more, and convert() lets the private side go once it has returned.
    // A deferred deletion now could run inside convert()'s own event processing.
    if (!d->conversionDone)
        d->conversionFailed = true;
    d->conversionDone = true;
    d->orphaned = true;
}

PageObject& Converter::addPageObject(const PageObjectSettings& page, const QString* data)
{
    d->objects.emplace_back(page, data);
    PageObject& object = d->objects.back();
    object.number = static_cast<int>(d->objects.size()) - 1;
    return object;
}

int Converter::httpErrorCode()
{
    return d->httpErrorCode;
}

QByteArray Converter::output() const
{
    return d->outputData;
}

ConverterPrivate& Converter::priv()
{
    return *d;
}

void Converter::beginConvertion()
{
    d->begin();
}

bool Converter::convert()
{
    return d->convert();
}

void Converter::cancel()
{
    d->cancel();
}
