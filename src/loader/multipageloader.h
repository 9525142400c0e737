#pragma once

#include "settings/loadsettings.h"

#include <QObject>
#include <QUrl>

class QFile;
class QWebPage;
class MultiPageLoaderPrivate;

// The loader's handle of one added page.
struct LoaderObject {
    QWebPage* page = nullptr;
};

// Loads a set of pages together and reports them as one job.
class MultiPageLoader : public QObject {
    Q_OBJECT
public:
    MultiPageLoader(const CookieFileSettings& settings, bool isMainLoader = false);
    ~MultiPageLoader() override;

    // Resolves an address, HTML text (when html is not null and not empty) or "-" (standard input)
    // into a URL and adds it. Returns null, after emitting error(), when the temporary file for HTML
    // text or standard input cannot be written.
    LoaderObject* addResource(const QString& address, const LoadSettings& settings, const QString* html = nullptr);
    // The settings record must outlive the resource: its network manager keeps reading it.
    LoaderObject* addResource(const QUrl& url, const LoadSettings& settings);

    // A page that is printed keeps the viewport it was loaded in (the printer's width, a page tall):
    // printing sizes it, and sizing it to the content first would only lay the document out twice
    // more. Off by default: images and archives take the content's size after loading.
    void setKeepLoadViewport(bool keep);

    static QUrl guessUrlFromString(const QString& string);
    static bool copyFile(QFile& source, QFile& destination);

    // The largest failure code any resource recorded, 0 when none.
    int httpErrorCode();
    // The address that first failed with that code (see httpErrorCode()); empty when none did.
    QUrl failureUrl(int code) const;

public Q_SLOTS:
    void load();
    void clearResources();
    void cancel();

Q_SIGNALS:
    void loadStarted();
    void loadProgress(int progress);
    void loadFinished(bool ok);
    void warning(const QString& text);
    void error(const QString& text);

private:
    MultiPageLoaderPrivate* d;
    friend class MultiPageLoaderPrivate;
    friend class ResourceObject;
};

// Lower bounds of a page's viewport after loading; set by the PDF and MHTML converters and kept for
// the rest of the process.
extern int viewportMinWidth;
extern int viewportMinHeight;
