#include "loader/resourceobject.h"

#include "engine/enginescript.h"
#include "engine/staticpage.h"
#include "loader/multipageloader_p.h"
#include "loader/mycookiejar.h"
#include "loader/replytimeout.h"

#include <QAuthenticator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebFrame>
#include <QWebSettings>

#include <algorithm>

namespace {

// Only a frame's own document fails the page: what a document pulls in (style sheets, scripts,
// images, fonts, requests of its scripts) goes by the media policy, whatever its address looks
// like ("style.css?v=3", "jquery.min.js", "/css?family=Sans"). The engine asks for a document of a
// frame, and only for one, with an Accept header that begins with the HTML types.
bool isFrameDocument(const QNetworkReply& reply, const QUrl& pageUrl)
{
    const QUrl& url = reply.request().url();
    if (url == pageUrl || reply.url() == pageUrl)
        return true;
    if (reply.request().rawHeader("Accept").startsWith("text/html"))
        return true;
    const auto* frame = qobject_cast<QWebFrame*>(reply.request().originatingObject());
    return frame && (frame->requestedUrl() == url || frame->requestedUrl() == reply.url());
}

// No browser prints the scroll bars of a box that scrolls (overflow: auto or scroll); the engine
// would paint them into every output. The style sheet takes their room too, as a print does. The
// engine styles a box's scroll bars when it makes them, so the boxes that have them drop them
// (overflow: visible for one layout) and make them again under the new style.
void hideScrollBars(QWebFrame* frame)
{
    static const QString script = QStringLiteral(R"JS(
(function () {
  if (document.getElementById('platen-no-scroll-bars')) return;
  var s = document.createElement('style');
  s.id = 'platen-no-scroll-bars';
  s.textContent = '::-webkit-scrollbar { display: none !important; width: 0 !important; height: 0 !important; }';
  (document.head || document.documentElement).appendChild(s);
  var root = document.body || document.documentElement;
  if (!root) return;
  var scrolling = { auto: 1, scroll: 1, overlay: 1 };
  var els = root.getElementsByTagName('*'), boxes = [];
  for (var i = 0; i < els.length; ++i) {
    var cs = window.getComputedStyle(els[i], null);
    if (cs && (scrolling[cs.overflowX] === 1 || scrolling[cs.overflowY] === 1)) boxes.push(els[i]);
  }
  var saved = [];
  for (var k = 0; k < boxes.length; ++k) {
    var st = boxes[k].style;
    saved.push([st.getPropertyValue('overflow-x'), st.getPropertyPriority('overflow-x'),
                st.getPropertyValue('overflow-y'), st.getPropertyPriority('overflow-y')]);
    st.setProperty('overflow-x', 'visible', 'important');
    st.setProperty('overflow-y', 'visible', 'important');
  }
  if (boxes.length) void root.offsetHeight;
  for (var j = 0; j < boxes.length; ++j) {
    // An important value is only replaced once it is gone.
    var sj = boxes[j].style, v = saved[j];
    sj.removeProperty('overflow-x');
    sj.removeProperty('overflow-y');
    if (v[0]) sj.setProperty('overflow-x', v[0], v[1]);
    if (v[2]) sj.setProperty('overflow-y', v[2], v[3]);
  }
})()
)JS");
    EngineScript::evaluate(frame, script);
    for (QWebFrame* child : frame->childFrames())
        hideScrollBars(child);
}

// The engine styles pages for the screen only. For a print, the page's style sheets and rules for
// print are made to apply to every medium and those for the screen to none, through the style
// sheets' own media lists (style sheets from another origin keep the rules inside them as they are).
void applyPrintMedia(QWebFrame* frame)
{
    static const QString script = QStringLiteral(R"JS(
(function () {
  function forPrint(text) {
    var queries = text.split(','), out = [];
    for (var i = 0; i < queries.length; ++i) {
      var q = queries[i].replace(/^\s+|\s+$/g, ''), m = /^(only\s+|not\s+)?([a-zA-Z-]+)(.*)$/.exec(q);
      if (!m || m[2].charAt(0) === '(') { out.push(q); continue; }
      var type = m[2].toLowerCase(), negated = m[1] && /^not/i.test(m[1]);
      if (type === 'print') out.push((negated ? 'not all' : 'all') + m[3]);
      else if (type === 'all') out.push(q);
      else out.push(negated ? 'all' : 'not all');
    }
    return out.join(', ');
  }
  function rewrite(list) {
    if (!list || !list.mediaText) return;
    var text = forPrint(list.mediaText);
    if (text !== list.mediaText) list.mediaText = text;
  }
  function walk(sheet, depth) {
    if (!sheet || depth > 8) return;
    rewrite(sheet.media);
    var rules = null;
    try { rules = sheet.cssRules; } catch (e) { rules = null; }
    if (rules) walkRules(rules, depth);
  }
  function walkRules(rules, depth) {
    for (var i = 0; i < rules.length; ++i) {
      var r = rules[i];
      if (r.type === 3) { rewrite(r.media); walk(r.styleSheet, depth + 1); }
      else if (r.type === 4) { rewrite(r.media); walkRules(r.cssRules, depth + 1); }
    }
  }
  for (var k = 0; k < document.styleSheets.length; ++k) walk(document.styleSheets[k], 0);
})()
)JS");
    EngineScript::evaluate(frame, script);
    for (QWebFrame* child : frame->childFrames())
        applyPrintMedia(child);
}

} // namespace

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

    // A page given as text is loaded from a temporary file; with a base address its relative
    // addresses resolve against that address instead of the temporary folder.
    if (!settings.baseUrl.isEmpty() && url.isLocalFile()) {
        QFile file(url.toLocalFile());
        if (!file.open(QIODevice::ReadOnly)) {
            loadFinished(false);
            return;
        }
        webPage.mainFrame()->setContent(file.readAll(), QStringLiteral("text/html"), QUrl(settings.baseUrl));
        return;
    }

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
    if (settings.printMediaType)
        applyPrintMedia(frame);
    hideScrollBars(frame);
    for (const QString& script : settings.runScript)
        frame->evaluateJavaScript(script);

    if (!ok || signalPrint) {
        loadDone();
    } else if (settings.windowStatus.isEmpty()) {
        // The wait is for the page's scripts and timers; a page without any looks the same after it.
        int wait = settings.jsDelay;
        if (wait > 0 && settings.runScript.isEmpty()
            && StaticPage::isStatic(frame, webPage.settings()->testAttribute(QWebSettings::JavascriptEnabled)))
            wait = 0;
        // A negative delay would not start the timer at all, and the page would never be done.
        QTimer::singleShot(std::max(0, wait), this, &ResourceObject::settle);
    } else {
        windowStatusClock.invalidate();
        waitWindowStatus();
    }

    if (multiPageLoader.keepLoadViewport)
        return;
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
        QTimer::singleShot(std::max(0, settings.jsDelay), this, &ResourceObject::settle);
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

void ResourceObject::settle()
{
    if (finished)
        return;
    if (settings.waitNetworkIdle <= 0) {
        loadDone();
        return;
    }
    idleSince.start();
    waitNetworkIdle();
}

void ResourceObject::waitNetworkIdle()
{
    if (finished)
        return;
    // Content fetched after load (a script's request, a late image) starts the quiet period again.
    if (networkAccessManager.inFlight > 0)
        idleSince.restart();
    else if (idleSince.elapsed() >= settings.waitNetworkIdle) {
        loadDone();
        return;
    }
    QTimer::singleShot(25, this, &ResourceObject::waitNetworkIdle);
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
    const bool media = !isFrameDocument(*reply, url);

    // Only the failures that count for the outcome are named with it.
    const auto record = [this, code, reply]() {
        httpErrorCode = code;
        if (!multiPageLoader.failureUrls.contains(code))
            multiPageLoader.failureUrls.insert(code, reply->url());
    };
    if (!media) {
        record();
        return;
    }
    if (settings.mediaLoadErrorHandling == LoadErrorPolicy::abort) {
        record();
        error(QStringLiteral("Failed to load ") + replyUrl + QStringLiteral(", with code: ") + QString::number(code)
              + QStringLiteral(" (sometimes it will work just to ignore this error with --load-media-error-handling ignore)"));
        return;
    }
    warning(QStringLiteral("Failed to load %1 (%2)").arg(replyUrl, loadErrorHandlingToStr(settings.mediaLoadErrorHandling)));
}
