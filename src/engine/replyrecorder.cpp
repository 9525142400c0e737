#include "engine/replyrecorder.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

ReplyRecorder::ReplyRecorder(QNetworkAccessManager* manager)
    : QObject(manager)
{
    setObjectName(QStringLiteral("ReplyRecorder"));
}

ReplyRecorder* ReplyRecorder::attach(QNetworkAccessManager* manager)
{
    if (ReplyRecorder* existing = of(manager))
        return existing;
    return new ReplyRecorder(manager);
}

ReplyRecorder* ReplyRecorder::of(const QNetworkAccessManager* manager)
{
    return manager ? manager->findChild<ReplyRecorder*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QList<ReplyRecorder::Resource> ReplyRecorder::resources() const
{
    return finished;
}

QNetworkReply* ReplyRecorder::record(QNetworkReply* reply)
{
    // Placeholder until the recording reply exists: hands the reply on unrecorded.
    return reply;
}
