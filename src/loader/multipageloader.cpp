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

void MultiPageLoader::setKeepLoadViewport(bool keep)
{
    d->keepLoadViewport = keep;
}

MultiPageLoader::~MultiPageLoader()
{
    if (d->emitting == 0) {
        delete d;
        return;
    }
    // A receiver of one of our signals is destroying the loader: the private side and a resource are
    // still on the call stack, so they go later. Detached now, they report nothing to this object
    // meanwhile; the temporary input files are removed at once.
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

QUrl MultiPageLoader::failureUrl(int code) const
{
    return d->failureUrls.value(code);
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
