#include "loader/multipageloader.h"

#include "loader/multipageloader_p.h"
#include "loader/resourceobject.h"

int viewportMinWidth = 0;
int viewportMinHeight = 0;

MultiPageLoader::MultiPageLoader(const CookieFileSettings& settings, bool isMainLoader)
    : d(new MultiPageLoaderPrivate(settings, *this))
{
    d->isMainLoader = isMainLoader;
}

MultiPageLoader::~MultiPageLoader()
{
    // The private side may be on the call stack (a receiver of loadFinished can destroy the loader),
    // so it goes later; detached now, it reports nothing to this destroyed object meanwhile. The
    // temporary input files are not needed once the pages are gone and are removed at once, in case
    // no event loop runs again to delete the private side.
    d->outer = nullptr;
    d->clearResources();
    d->tempIn.clear();
    d->deleteLater();
}

LoaderObject* MultiPageLoader::addResource(const QUrl& url, const LoadSettings& settings)
{
    return d->addResource(url, settings);
}

int MultiPageLoader::httpErrorCode()
{
    int code = 0;
    for (const ResourceObject* resource : d->resources) {
        if (resource->httpErrorCode > code)
            code = resource->httpErrorCode;
    }
    return code;
}

void MultiPageLoader::load()
{
    d->load();
}

void MultiPageLoader::clearResources()
{
    d->clearResources();
}

void MultiPageLoader::cancel()
{
}
