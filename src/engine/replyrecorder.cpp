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

ReplyRecorder* ReplyRecorder::attach(QNetworkAccessManager* manager, Scope scope)
{
    if (ReplyRecorder* existing = of(manager)) {
        if (scope == AllReplies)
            existing->scope = AllReplies;
        return existing;
    }
    // The engine's memory cache is shared by the whole process: a resource an earlier page loaded
    // would be used without a request, and the recorder would never see it.
    QWebSettings::clearMemoryCaches();
    ReplyRecorder* recorder = new ReplyRecorder(manager);
    recorder->scope = scope;
    return recorder;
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

bool ReplyRecorder::keeps(const QNetworkReply& reply, const QByteArray& head) const
{
    if (scope == AllReplies)
        return true;
    const QByteArray type = reply.rawHeader("Content-Type").trimmed().toLower();
    if (type.startsWith("image/jpeg") || type.startsWith("image/pjpeg"))
        return true;
    if (head.size() < 3)
        return true;
    return head.startsWith(QByteArray("\xFF\xD8\xFF", 3));
}

void ReplyRecorder::add(const QNetworkReply& reply, const QByteArray& data)
{
    // Only whole JPEG bodies are of use to the image pass; a body cut short could match nothing.
    if (scope == JpegImages
        && (reply.error() != QNetworkReply::NoError || !data.startsWith(QByteArray("\xFF\xD8\xFF", 3))))
        return;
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
