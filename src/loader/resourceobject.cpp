#include "loader/resourceobject.h"

#include "loader/multipageloader_p.h"
#include "loader/mycookiejar.h"
#include "loader/replytimeout.h"

#include <QAuthenticator>
#include <QFileInfo>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebFrame>
#include <QWebSettings>

#include <algorithm>

ResourceObject::ResourceObject(MultiPageLoaderPrivate& mpl, const QUrl& u, const LoadSettings& s)
    : networkAccessManager(s)
    , url(u)
    , multiPageLoader(mpl)
    , webPage(*this)
    , settings(s)
{
    loaderObject.page = &webPage;

    connect(&networkAccessManager, &QNetworkAccessManager::authenticationRequired,
            this, &ResourceObject::handleAuthenticationRequired);

    for (const QString& path : settings.allowedPaths)
        networkAccessManager.allow(path);
    if (url.scheme() == QLatin1String("file"))
        networkAccessManager.allow(url.toLocalFile());

    connect(&webPage, &QWebPage::loadStarted, this, &ResourceObject::loadStarted);
    connect(&webPage, &QWebPage::loadProgress, this, &ResourceObject::loadProgress);
    connect(&webPage, &QWebPage::loadFinished, this, &ResourceObject::loadFinished);
    connect(&webPage, &QWebPage::printRequested, this, &ResourceObject::printRequested);
    connect(&networkAccessManager, &QNetworkAccessManager::sslErrors, this, &ResourceObject::sslErrors);
    connect(&networkAccessManager, &QNetworkAccessManager::finished, this, &ResourceObject::amfinished);
    connect(&networkAccessManager, &MyNetworkAccessManager::warning, this, &ResourceObject::warning);

    // setCookieJar makes the manager the jar's parent; the loader keeps it, so that no manager's
    // destruction takes the jar that the other pages still use.
    networkAccessManager.setCookieJar(multiPageLoader.cookieJar);
    multiPageLoader.cookieJar->setParent(&multiPageLoader);

    applyProxy(networkAccessManager, settings.proxy);

    webPage.setNetworkAccessManager(&networkAccessManager);
    webPage.mainFrame()->setZoomFactor(settings.zoomFactor);
}

ResourceObject::~ResourceObject()
{
    // The page goes before this object's connections do; what it signals while going must not
    // reach a half-destroyed resource.
    release();
}

void ResourceObject::release()
{
    released = true;
    finished = true;
    disconnect(&webPage, nullptr, this, nullptr);
    disconnect(&networkAccessManager, nullptr, this, nullptr);
    networkAccessManager.disposed = true;
    webPage.triggerAction(QWebPage::Stop, false);
    // A fresh jar of the manager's own, so that a reply still in flight never touches the loader's
    // jar once the loader is gone. (The shared jar belongs to the loader, never to this manager; the
    // loader itself may be gone already when a released resource is finally deleted.)
    if (networkAccessManager.cookieJar()->parent() != &networkAccessManager)
        networkAccessManager.setCookieJar(new QNetworkCookieJar(&networkAccessManager));
}

void ResourceObject::load()
{
    finished = false;
    // A further cycle starts afresh: the loader has set its progress sum back to 0, and a manager
    // still disposed from the last cycle would answer every request with "about:blank".
    progress = 0;
    signalPrint = false;
    networkAccessManager.disposed = false;
    ++multiPageLoader.loading;

    // The engine shows an invalid address as an empty page and calls that a success; it is a
    // failed page and goes through the page's load error policy.
    if (!url.isValid()) {
        loadFinished(false);
        return;
    }

    const QByteArray body = postBody(settings.post);

    for (const auto& cookie : settings.cookies) {
        if (!multiPageLoader.cookieJar->useCookie(url, cookie.first, cookie.second))
            warning(QStringLiteral("Dropped cookie \"%1\": a cookie name must not be empty or hold a blank, '=', ';' or ',', and neither name nor value may hold ';' or a control character")
                        .arg(cookie.first.simplified()));
    }

    QNetworkRequest request(url);
    setCustomHeaders(request, settings.customHeaders, [this](const QString& text) { warning(text); });

    if (body.isEmpty())
        webPage.mainFrame()->load(request, QNetworkAccessManager::GetOperation);
    else
        webPage.mainFrame()->load(request, QNetworkAccessManager::PostOperation, body);
}

void ResourceObject::loadStarted()
{
    if (finished) {
        ++multiPageLoader.loading;
        finished = false;
    }
    if (!multiPageLoader.loadStartedEmitted) {
        multiPageLoader.loadStartedEmitted = true;
        multiPageLoader.emitLoadStarted();
    }
}

void ResourceObject::loadProgress(int p)
{
    if (finished || multiPageLoader.resources.isEmpty()) {
        warning(QStringLiteral("A finished ResourceObject received a loading progress signal. This might be an indication of an iframe taking too long to load."));
        return;
    }
    multiPageLoader.progressSum -= progress;
    progress = p;
    multiPageLoader.progressSum += progress;
    multiPageLoader.emitLoadProgress(multiPageLoader.progressSum / multiPageLoader.resources.size());
}

void ResourceObject::loadFinished(bool ok)
{
    if (finished || multiPageLoader.resources.isEmpty()) {
        warning(QStringLiteral("A finished ResourceObject received a loading finished signal. This might be an indication of an iframe taking too long to load."));
        return;
    }

    const LoadErrorPolicy policy = settings.loadErrorHandling;
    multiPageLoader.hasError = multiPageLoader.hasError || (!ok && policy == LoadErrorPolicy::abort);
    if (!ok) {
        const QString address = url.toString();
        switch (policy) {
        case LoadErrorPolicy::abort:
            error(QStringLiteral("Failed loading page ") + address
                  + QStringLiteral(" (sometimes it will work just to ignore this error with --load-error-handling ignore)"));
            break;
        case LoadErrorPolicy::skip:
            loaderObject.skip = true;
            warning(QStringLiteral("Failed loading page ") + address + QStringLiteral(" (skipped)"));
            break;
        case LoadErrorPolicy::ignore:
            warning(QStringLiteral("Failed loading page ") + address + QStringLiteral(" (ignored)"));
            break;
        }
    }

    if (!multiPageLoader.isMainLoader) {
        loadDone();
        return;
    }

    QWebFrame* frame = webPage.mainFrame();
    for (const QString& script : settings.runScript)
        frame->evaluateJavaScript(script);

    if (!ok || signalPrint) {
        loadDone();
    } else if (settings.windowStatus.isEmpty()) {
        // A negative delay would not start the timer at all, and the page would never be done.
        QTimer::singleShot(std::max(0, settings.jsDelay), this, &ResourceObject::loadDone);
    } else {
        windowStatusClock.invalidate();
        waitWindowStatus();
    }

    QSize size = frame->contentsSize();
    if (size.width() < viewportMinWidth)
        size.setWidth(viewportMinWidth);
    if (size.height() < viewportMinHeight)
        size.setHeight(viewportMinHeight);
    webPage.setViewportSize(size);
}

void ResourceObject::waitWindowStatus()
{
    // Read even when the page's own scripts are switched off; the engine may evaluate nothing then.
    QWebSettings* webSettings = webPage.settings();
    const bool scriptsOn = webSettings->testAttribute(QWebSettings::JavascriptEnabled);
    if (!scriptsOn)
        webSettings->setAttribute(QWebSettings::JavascriptEnabled, true);
    const QString status = webPage.mainFrame()->evaluateJavaScript(QStringLiteral("window.status")).toString();
    if (!scriptsOn)
        webSettings->setAttribute(QWebSettings::JavascriptEnabled, false);

    if (!windowStatusClock.isValid())
        windowStatusClock.start();
    if (status == settings.windowStatus) {
        QTimer::singleShot(std::max(0, settings.jsDelay), this, &ResourceObject::loadDone);
    } else if (settings.loadTimeout > 0 && windowStatusClock.hasExpired(qint64(settings.loadTimeout) * 1000)) {
        // A page that never says it is ready would hold the conversion for ever.
        error(QStringLiteral("window.status did not become \"%1\" within %2 s")
                  .arg(settings.windowStatus)
                  .arg(settings.loadTimeout));
        multiPageLoader.hasError = true;
        loadDone();
    } else {
        QTimer::singleShot(50, this, &ResourceObject::waitWindowStatus);
    }
}

void ResourceObject::printRequested(QWebFrame*)
{
    signalPrint = true;
    loadDone();
}

void ResourceObject::loadDone()
{
    if (finished)
        return;
    finished = true;

    webPage.triggerAction(QWebPage::Stop, false);
    webPage.triggerAction(QWebPage::StopScheduledPageRefresh, false);

    networkAccessManager.disposed = true;

    if (--multiPageLoader.loading == 0)
        multiPageLoader.loadDone();
}

void ResourceObject::warning(const QString& str)
{
    if (released)
        return;
    multiPageLoader.emitWarning(str);
}

void ResourceObject::error(const QString& str)
{
    if (released)
        return;
    multiPageLoader.emitError(str);
}

void ResourceObject::amfinished(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt reports every HTTP status from 400 on with an error of its own (404 as
    // ContentNotFoundError): an answer that came with such a status is an HTTP failure and keeps its
    // status, so that the outcome can name it; only a reply without one failed in the network.
    // A reply stopped by the load timeout reads "canceled", like one the page itself gave up on; it
    // is a failure of the server.
    const int networkError = ReplyTimeout::timedOut(reply) ? int(QNetworkReply::TimeoutError)
        : status >= 400                                     ? int(QNetworkReply::NoError)
                                                            : int(reply->error());
    if ((networkError == QNetworkReply::NoError || networkError == QNetworkReply::OperationCanceledError)
        && (status <= 399 || httpErrorCode != 0))
        return;

    const int code = networkError > 0 ? 1000 + networkError : status;
    const QString replyUrl = reply->url().toString();
    const bool media = mediaExtensions().contains(QFileInfo(replyUrl).completeSuffix().toLower());

    if (!media) {
        httpErrorCode = code;
        return;
    }
    if (settings.mediaLoadErrorHandling == LoadErrorPolicy::abort) {
        httpErrorCode = code;
        error(QStringLiteral("Failed to load ") + replyUrl + QStringLiteral(", with code: ") + QString::number(code)
              + QStringLiteral(" (sometimes it will work just to ignore this error with --load-media-error-handling ignore)"));
        return;
    }
    warning(QStringLiteral("Failed to load %1 (%2)").arg(replyUrl, loadErrorHandlingToStr(settings.mediaLoadErrorHandling)));
}
