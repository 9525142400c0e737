#include "engine/replyrecorder.h"

#include "engine/recordingreply.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSettings>

ReplyRecorder::ReplyRecorder(QNetworkAccessManager* manager)
    : QObject(manager)
{
    setObjectName(QStringLiteral("ReplyRecorder"));
}

ReplyRecorder* ReplyRecorder::attach(QNetworkAccessManager* manager)
{
    if (ReplyRecorder* existing = of(manager))
        return existing;
    // The engine's memory cache is shared by the whole process: a resource an earlier page loaded
    // would be used without a request, and the recorder would never see it.
    QWebSettings::clearMemoryCaches();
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
    if (!reply)
        return reply;
    return new RecordingReply(reply, this);
}

void ReplyRecorder::add(const QNetworkReply& reply, const QByteArray& data)
{
    Resource resource;
    resource.url = reply.url();
    resource.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    resource.contentType = reply.rawHeader("Content-Type");
    if (resource.contentType.isEmpty())
        resource.contentType = reply.header(QNetworkRequest::ContentTypeHeader).toByteArray();
    resource.data = data;
    resource.error = int(reply.error());
    const QVariant target = reply.attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (target.isValid())
        resource.redirectTarget = reply.url().resolved(target.toUrl());
    finished.append(resource);
}
