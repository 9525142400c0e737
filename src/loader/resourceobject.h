#pragma once

#include "loader/multipageloader.h"
#include "loader/mynetworkaccessmanager.h"
#include "loader/myqwebpage.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QUrl>

#include <functional>

class QAuthenticator;
class QNetworkReply;
class QNetworkRequest;
class QWebFrame;
class MultiPageLoaderPrivate;

// One page of a loading job: its web page, its network manager and its copy of the load settings.
class ResourceObject : public QObject {
    Q_OBJECT
public:
    ResourceObject(MultiPageLoaderPrivate& mpl, const QUrl& url, const LoadSettings& settings);
    ~ResourceObject() override;

    // Cuts the resource off its loader before a deferred deletion: the page is stopped, no signal of
    // the page or the network manager reaches it any more, and it stops sharing the loader's cookie jar.
    void release();

    MyNetworkAccessManager networkAccessManager;
    QUrl url;
    int loginTry = 0;
    int progress = 0;
    bool finished = false;
    bool signalPrint = false;
    MultiPageLoaderPrivate& multiPageLoader;
    MyQWebPage webPage;
    LoaderObject loaderObject;
    int httpErrorCode = 0;
    const LoadSettings settings;
    // Set by release(): the loader may be gone, and nothing is reported any more.
    bool released = false;
    // Restarted whenever a request of the page is seen in flight while settling.
    QElapsedTimer idleSince;
    // Runs from the first look at window.status of a load; the wait ends at the load timeout.
    QElapsedTimer windowStatusClock;

public Q_SLOTS:
    void load();
    void loadStarted();
    void loadProgress(int progress);
    void loadFinished(bool ok);
    void waitWindowStatus();
    // The page counts as done but for its network: waits for --wait-network-idle, then loadDone().
    void settle();
    void waitNetworkIdle();
    void printRequested(QWebFrame* frame);
    void loadDone();
    void handleAuthenticationRequired(QNetworkReply* reply, QAuthenticator* authenticator);
    void warning(const QString& str);
    void error(const QString& str);
    void sslErrors(QNetworkReply* reply, const QList<QSslError>& errors);
    void amfinished(QNetworkReply* reply);
};

// The URL-encoded body of a POST request; empty when there are no fields.
QByteArray postBody(const QList<PostField>& fields);
// Installs the proxy on the manager when a proxy host is set.
void applyProxy(QNetworkAccessManager& manager, const ProxySettings& proxy);
// Sets the headers as raw headers (Latin-1) on the request. A header whose name is empty or whose name
// or value holds a line break is dropped with a warning; returns false when any was dropped.
bool setCustomHeaders(QNetworkRequest& request, const PairList& headers,
                      const std::function<void(const QString&)>& warn);
