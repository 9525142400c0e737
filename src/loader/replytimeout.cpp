#include "loader/replytimeout.h"

#include <QNetworkReply>

namespace {

const char timedOutProperty[] = "platenTimedOut";

}

ReplyTimeout::ReplyTimeout(QNetworkReply* r, int s)
    : QObject(r)
    , reply(r)
    , seconds(s)
{
    timer.setSingleShot(true);
    // For example, 30 seconds gives a 30000 ms interval.
    timer.setInterval(seconds * 1000);
    connect(&timer, &QTimer::timeout, this, &ReplyTimeout::expire);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyTimeout::restart);
    connect(reply, &QNetworkReply::readyRead, this, &ReplyTimeout::restart);
    connect(reply, &QNetworkReply::downloadProgress, this, &ReplyTimeout::restart);
    connect(reply, &QNetworkReply::uploadProgress, this, &ReplyTimeout::restart);
    connect(reply, &QNetworkReply::finished, &timer, &QTimer::stop);
    if (!reply->isFinished())
        timer.start();
}

void ReplyTimeout::addStandIn(QNetworkReply* standIn)
{
    if (standIn && standIn != reply)
        standIns.append(standIn);
}

bool ReplyTimeout::timedOut(const QNetworkReply* reply)
{
    return reply->property(timedOutProperty).toBool();
}

void ReplyTimeout::restart()
{
    if (!reply->isFinished())
        timer.start();
}

void ReplyTimeout::expire()
{
    if (reply->isFinished())
        return;
    // Marked before abort, so anything the abort sets off already reads the reply as timed out.
    reply->setProperty(timedOutProperty, true);
    for (QNetworkReply* standIn : qAsConst(standIns)) {
        if (standIn)
            standIn->setProperty(timedOutProperty, true);
    }
    Q_EMIT expired(reply, seconds);
    reply->abort();
}
