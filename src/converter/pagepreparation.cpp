#include "converter/converter_p.h"
#include "converter/enginesettings.h"

#include "engine/replyrecorder.h"
#include "engine/webextensions.h"

#include <QBrush>
#include <QPalette>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

namespace {

void hideScrollBars(QWebPage* page)
{
    QWebFrame* frame = page->mainFrame();
    frame->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    frame->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
}

}

QWebElement elementById(QWebFrame* frame, const QString& id)
{
    // Matched as an attribute, so that an id that is no valid selector on its own ("1st", "a.b")
    // still names its element, and never another one ("#a.b" would be the element "a" of class "b").
    QString quoted = id.startsWith(QLatin1Char('#')) ? id.mid(1) : id;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return frame->findFirstElement(QStringLiteral("[id=\"%1\"]").arg(quoted));
}

void ConverterPrivate::applySettings(QWebSettings* target, const EngineSettings& web)
{
    applyEngineSettings(target, web);
}

void ConverterPrivate::beginConvert()
{
    conversionFailed = false;
    currentPhase = 0;
    httpErrorCode = 0;

    // Printing reads the first page object; without one there is nothing to print.
    if (objects.empty()) {
        forwardError(QStringLiteral("No page to convert"));
        fail();
        return;
    }

    const QSize viewport = loadViewport();
    loader.setKeepLoadViewport(true);
    for (PageObject& object : objects) {
        object.loaderObject = loader.addResource(object.settings.page, object.settings.load, &object.data);
        if (!object.loaderObject) {
            // The loader has emitted its error already.
            fail();
            return;
        }
        object.page = object.loaderObject->page;
        PageObject::pageObjectMap[object.page] = &object;
        applySettings(object.page->settings(), object.settings.web);
        WebExtensions::EnableRepeatedHeaderFooter(object.page, object.settings.repeatHeader,
                                                  object.settings.repeatFooter);
        object.page->setViewportSize(viewport);
        // Where the document paints no background of its own, the print shows the paper, not a
        // white canvas.
        QPalette palette = object.page->palette();
        palette.setBrush(QPalette::Base, QBrush(Qt::transparent, Qt::SolidPattern));
        object.page->setPalette(palette);
        hideScrollBars(object.page);
        // The PDF gets the page's JPEG files back in place of the printer's re-encoded copies; only
        // JPEG bodies are held.
        ReplyRecorder::attach(object.page->networkAccessManager(), ReplyRecorder::JpegImages);
    }

    loadProgress(0);
    loader.load();
}

// Starts a run on one page (image or archive); false, with the run failed, when the page cannot be added.
bool ConverterPrivate::addSinglePage(const QString& page, const LoadSettings& load)
{
    conversionFailed = false;
    conversionDone = false;
    httpErrorCode = 0;

    singleObject = loader.addResource(page, load, &inputData);
    if (!singleObject) {
        fail();
        return false;
    }
    return true;
}

void ConverterPrivate::beginConvertImage()
{
    if (!addSinglePage(imageSettings.page, imageSettings.load))
        return;
    applySettings(singleObject->page->settings(), imageSettings.web);
    loader.load();
}

void ConverterPrivate::beginConvertMHTML()
{
    if (!addSinglePage(mhtmlSettings.page, mhtmlSettings.load))
        return;
    // The archive writer needs every reply's bytes as they arrive; nothing is fetched twice.
    ReplyRecorder::attach(singleObject->page->networkAccessManager());
    applySettings(singleObject->page->settings(), mhtmlSettings.web);
    // The MHTML converter has no PDF viewport of its own: the page is laid out at the size it gets
    // after loading from the start, so that scripts measuring the window see that size.
    singleObject->page->setViewportSize(QSize(mhtmlSettings.viewportWidth, mhtmlSettings.viewportHeight));
    currentPhase = 0;
    if (outerConverter)
        Q_EMIT outerConverter->phaseChanged();
    loadProgress(0);
    loader.load();
}

void ConverterPrivate::prepareMhtmlPage()
{
    currentPhase = 1;
    if (outerConverter)
        Q_EMIT outerConverter->phaseChanged();
    loadProgress(0);
    singleObject->page->setViewportSize(QSize(mhtmlSettings.viewportWidth, mhtmlSettings.viewportHeight));
    hideScrollBars(singleObject->page);
}
