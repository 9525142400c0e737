#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QNetworkReply;

// Stops a reply that goes a given time without any sign of life (nothing received, nothing sent, no
// headers): a server that accepts and never answers would otherwise hold the page for ever. Lives as
// a child of its reply.
class ReplyTimeout : public QObject {
    Q_OBJECT
public:
    ReplyTimeout(QNetworkReply* reply, int seconds);

    // A reply that stands for this one towards the engine (a recording wrapper): the manager reports
    // the end of that one, so it is marked as timed out as well.
    void addStandIn(QNetworkReply* standIn);

    // True when the reply was stopped by its timeout (its own error then reads "canceled").
    static bool timedOut(const QNetworkReply* reply);

Q_SIGNALS:
    void expired(QNetworkReply* reply, int seconds);

private Q_SLOTS:
    void restart();
    void expire();

private:
    QNetworkReply* reply;
    QList<QPointer<QNetworkReply>> standIns;
    QTimer timer;
    int seconds;
};
