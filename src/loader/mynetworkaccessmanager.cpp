/*
 * A network access manager that sees every request of a page, including redirects and
 * sub-resources, and checks each one in turn. After disposal a request goes to about:blank. A
 * local file outside the allowed folders gets an empty reply, and a host that PrivateAddress
 * refuses gets a refused reply. Any other request is sent with optional custom headers, counted
 * while in flight, watched by a timeout, and handed over as a recording when a ReplyRecorder is
 * attached.
 */
#include "loader/mynetworkaccessmanager.h"

#include "engine/replyrecorder.h"
#include "loader/blankreply.h"
#include "loader/privateaddress.h"
#include "loader/refusedreply.h"
#include "loader/replytimeout.h"
#include "loader/resourceobject.h"

#include <QFileInfo>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>

// Only a pointer is kept, so the settings must outlive this manager, and any change to them
// applies to later requests.
MyNetworkAccessManager::MyNetworkAccessManager(const LoadSettings& settings)
    : settings(&settings)
{
    // Without a cache directory there is no disk cache at all.
    if (!settings.cacheDir.isEmpty()) {
        auto* cache = new QNetworkDiskCache(this);
        cache->setCacheDirectory(settings.cacheDir);
        setCache(cache);
    }
}

void MyNetworkAccessManager::allow(const QString& path)
{
    // A path that does not exist has no canonical path, so it is never added.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        allowed.insert(canonical);
}

QNetworkReply* MyNetworkAccessManager::createRequest(Operation operation, const QNetworkRequest& request,
                                                     QIODevice* outgoingData)
{
    if (disposed) {
        Q_EMIT warning(QStringLiteral("Received createRequest signal on a disposed ResourceObject's NetworkAccessManager. This might be an indication of an iframe taking too long to load."));
        QNetworkRequest blank(request);
        blank.setUrl(QUrl(QStringLiteral("about:blank")));
        return QNetworkAccessManager::createRequest(operation, blank, outgoingData);
    }

    const QString scheme = request.url().scheme();
    // An empty or one-letter scheme, such as a drive letter, counts as a local file.
    const bool local = scheme.length() <= 1 || scheme == QLatin1String("file");
    if (local && settings->blockLocalFileAccess) {
        // The canonical path decides, so a symbolic link cannot lead out of an allowed folder.
        const QString canonical = QFileInfo(request.url().toLocalFile()).canonicalFilePath();
        // Walks from the file up through its parent folders, for example /a/b/c.png, /a/b, /a, /,
        // and stops once path() no longer changes. A missing file gives an empty path equal to
        // prev, so the loop never runs and access is blocked.
        QString x = canonical;
        QString prev;
        bool isAllowed = false;
        while (x != prev) {
            if (allowed.contains(x)) {
                isAllowed = true;
                break;
            }
            prev = x;
            x = QFileInfo(x).path();
        }
        if (!isAllowed) {
            Q_EMIT warning(QStringLiteral("Blocked access to file %1").arg(canonical));
            return new BlankReply(operation, request, this);
        }
    }

    // Every request passes here, those of redirects and sub-resources too.
    const bool networked = !request.url().host().isEmpty() || scheme.startsWith(QLatin1String("http"))
        || scheme == QLatin1String("ftp");
    // Local files were handled above, so only requests that name a host or use a network scheme
    // are checked here. An empty refusal means the host is allowed.
    if (settings->blockPrivateNetwork && !local && networked) {
        const QString refusal = PrivateAddress::refusalFor(request.url().host());
        if (!refusal.isEmpty()) {
            const QString reason = QStringLiteral("Refused %1: %2").arg(request.url().toDisplayString(), refusal);
            Q_EMIT warning(reason);
            return new RefusedReply(operation, request, reason, this);
        }
    }

    // Headers go on a copy, which leaves the engine's request unchanged.
    QNetworkRequest copy(request);
    if (settings->repeatCustomHeaders)
        setCustomHeaders(copy, settings->customHeaders, [this](const QString& text) { Q_EMIT warning(text); });
    QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, copy, outgoingData);
    ++inFlight;
    // Every reply ends with finished(), also an aborted one.
    connect(reply, &QNetworkReply::finished, this, [this]() { --inFlight; });
    ReplyTimeout* timeout = nullptr;
    if (settings->loadTimeout > 0) {
        timeout = new ReplyTimeout(reply, settings->loadTimeout);
        connect(timeout, &ReplyTimeout::expired, this, [this](QNetworkReply* stalled, int seconds) {
            Q_EMIT warning(QStringLiteral("No data from %1 for %2 s: the request was stopped")
                               .arg(stalled->url().toString())
                               .arg(seconds));
        });
    }
    // When a recorder exists, the engine gets the recording instead of the reply, and the timeout
    // watches the recording too.
    if (ReplyRecorder* recorder = ReplyRecorder::of(this)) {
        QNetworkReply* recording = recorder->record(reply);
        if (timeout)
            timeout->addStandIn(recording);
        return recording;
    }
    return reply;
}
