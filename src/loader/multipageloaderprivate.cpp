#include "loader/multipageloader_p.h"

#include "loader/mycookiejar.h"
#include "loader/resourceobject.h"

MultiPageLoaderPrivate::MultiPageLoaderPrivate(const CookieFileSettings& s, MultiPageLoader& o)
    : cookieJar(new MyCookieJar)
    , outer(&o)
    , settings(s)
{
    cookieJar->setParent(this);
    if (!settings.cookieFilePath.isEmpty())
        cookieJar->loadFromFile(settings.cookieFilePath);
}

MultiPageLoaderPrivate::~MultiPageLoaderPrivate()
{
    // Deleted now rather than later: each resource refers to this object and to the cookie jar,
    // which goes with it.
    const QList<ResourceObject*> remaining = resources;
    resources.clear();
    for (ResourceObject* resource : remaining) {
        resource->release();
        delete resource;
    }
}

LoaderObject* MultiPageLoaderPrivate::addResource(const QUrl& url, const LoadSettings& s)
{
    auto* resource = new ResourceObject(*this, url, s);
    resources.append(resource);
    return &resource->loaderObject;
}

void MultiPageLoaderPrivate::load()
{
    progressSum = 0;
    loadStartedEmitted = false;
    finishedEmitted = false;
    hasError = false;
    loading = 0;

    // Held at one while the resources start: a page that fails at once (an invalid address) ends its
    // own load inside load(), and must not end the cycle before the pages after it have started.
    ++loading;
    const QList<ResourceObject*> starting = resources;
    for (ResourceObject* resource : starting) {
        if (resources.contains(resource))
            resource->load();
    }
    if (--loading == 0)
        loadDone();
}

void MultiPageLoaderPrivate::clearResources()
{
    while (!resources.isEmpty()) {
        ResourceObject* resource = resources.takeFirst();
        resource->release();
        resource->deleteLater();
    }
}

void MultiPageLoaderPrivate::loadDone()
{
    QString why;
    if (!settings.cookieFilePath.isEmpty() && !cookieJar->saveToFile(settings.cookieFilePath, &why))
        emitWarning(why);
    if (!finishedEmitted) {
        finishedEmitted = true;
        emitLoadFinished(!hasError);
    }
}

void MultiPageLoaderPrivate::fail()
{
    hasError = true;
    if (outer)
        outer->cancel();
    clearResources();
}

namespace {

struct EmissionScope {
    explicit EmissionScope(int& depth)
        : depth(depth)
    {
        ++depth;
    }
    ~EmissionScope() { --depth; }
    int& depth;
};

} // namespace

void MultiPageLoaderPrivate::emitLoadFinished(bool ok)
{
    EmissionScope scope(emitting);
    if (outer)
        Q_EMIT outer->loadFinished(ok);
}

void MultiPageLoaderPrivate::emitLoadStarted()
{
    EmissionScope scope(emitting);
    if (outer)
        Q_EMIT outer->loadStarted();
}

void MultiPageLoaderPrivate::emitLoadProgress(int progress)
{
    EmissionScope scope(emitting);
    if (outer)
        Q_EMIT outer->loadProgress(progress);
}

void MultiPageLoaderPrivate::emitWarning(const QString& text)
{
    EmissionScope scope(emitting);
    if (outer)
        Q_EMIT outer->warning(text);
}

void MultiPageLoaderPrivate::emitError(const QString& text)
{
    EmissionScope scope(emitting);
    if (outer)
        Q_EMIT outer->error(text);
}
