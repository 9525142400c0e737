#pragma once

#include "loader/multipageloader.h"
#include "utilities/tempfile.h"

#include <QHash>
#include <QList>
#include <QUrl>
#include <QObject>

#include <memory>

class MyCookieJar;
class ResourceObject;

class MultiPageLoaderPrivate : public QObject {
    Q_OBJECT
public:
    MultiPageLoaderPrivate(const CookieFileSettings& settings, MultiPageLoader& outer);
    ~MultiPageLoaderPrivate() override;

    // Owned here (a child of this object), although every resource's network manager uses it.
    MyCookieJar* cookieJar;
    // Null once the public object is gone: nothing is reported any more.
    MultiPageLoader* outer;
    CookieFileSettings settings;
    QList<ResourceObject*> resources;
    int loading = 0;
    int progressSum = 0;
    bool isMainLoader = false;
    bool keepLoadViewport = false;
    bool loadStartedEmitted = false;
    bool hasError = false;
    bool finishedEmitted = false;
    // One temporary input file per page given as HTML text or standard input, so that several such
    // pages can be loaded together; all are removed when the loader goes.
    QList<std::shared_ptr<TempFile>> tempIn;
    // How many of this loader's signals are being emitted right now: while one is, a receiver may be
    // destroying the loader with this object and a resource still on the call stack.
    int emitting = 0;
    // The address that first failed with each failure code, for messages that name it.
    QHash<int, QUrl> failureUrls;

    LoaderObject* addResource(const QUrl& url, const LoadSettings& settings);
    void load();
    void clearResources();

    void emitLoadFinished(bool ok);
    void emitLoadStarted();
    void emitLoadProgress(int progress);
    void emitWarning(const QString& text);
    void emitError(const QString& text);

public Q_SLOTS:
    void loadDone();
    void fail();
};
