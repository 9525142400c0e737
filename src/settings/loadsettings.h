#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// A list of (name, value) pairs in the order they were added; duplicates stay.
using PairList = QList<QPair<QString, QString>>;

// What a failure of a page or of a media resource does to a conversion.
enum class LoadErrorPolicy : int {
    abort = 0,
    skip = 1,
    ignore = 2,
};

// "abort", "skip" or "ignore"; throws std::logic_error for any other value.
QString loadErrorHandlingToStr(LoadErrorPolicy policy);

// Lower-cased complete suffixes of the resources that count as media: css, js, png, jpg, jpeg, gif.
const QList<QString>& mediaExtensions();

struct PostField {
    QString name;
    QString value;
};

struct ProxySettings {
    int type = 2; // QNetworkProxy::NoProxy
    int port = -1;
    QString host;
    QString user;
    QString password;
};

struct LoadSettings {
    QString username;
    QString password;
    int jsDelay = 2000;
    QString windowStatus;
    float zoomFactor = 1.0f;
    PairList customHeaders;
    bool repeatCustomHeaders = false;
    PairList cookies;
    QList<PostField> post;
    bool blockLocalFileAccess = false;
    QStringList allowedPaths;
    bool stopSlowScripts = true;
    bool debugJavascript = false;
    LoadErrorPolicy loadErrorHandling = LoadErrorPolicy::ignore;
    LoadErrorPolicy mediaLoadErrorHandling = LoadErrorPolicy::ignore;
    ProxySettings proxy;
    QStringList runScript;
    QString cacheDir;
    // The address relative links of a page given as HTML text or on standard input resolve
    // against; empty: the temporary file the text is loaded from.
    QString baseUrl;
    // Sent instead of the engine's own User-Agent when not empty.
    QString userAgent;
    // After the page counts as loaded, also wait until none of its requests has been in flight for
    // this many milliseconds; 0 does not wait.
    int waitNetworkIdle = 0;
    // A service converting pages for others: no request to loopback, private or link-local addresses.
    bool blockPrivateNetwork = false;
    // Style the page for the "print" media type, as a browser's print does, instead of "screen".
    bool printMediaType = false;
    // Seconds a request may go without receiving data (and a window.status wait may last) before it
    // fails; 0 waits for ever.
    int loadTimeout = 60;
    // Certificate errors are ignored with a warning when set; otherwise such a reply fails.
    bool ignoreTlsErrors = true;
};

struct EngineSettings {
    bool printBackground = true;
    bool loadImages = true;
    bool enableJavascript = true;
    int minimumFontSize = -1;
    QString userStyleSheet;
    bool enablePlugins = false;
};

struct CookieFileSettings {
    QString cookieFilePath;
};

struct PageObjectSettings {
    QString page;
    bool keepExternalLinks = true;
    bool keepInternalLinks = true;
    LoadSettings load;
    EngineSettings web;
    // Every producer sets both; off by default so a forgotten one never repeats anything.
    bool repeatHeader = false;
    bool repeatFooter = false;
};
