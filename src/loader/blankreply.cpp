/*
 * A reply that is already finished when it is built, holds no data, and sends its signals on the
 * next turn of the event loop.
 */
#include "loader/blankreply.h"

#include <QTimer>

BlankReply::BlankReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QObject* parent)
    : QNetworkReply(parent)
{
    QNetworkRequest blank(request);
    blank.setUrl(QUrl(QStringLiteral("about:blank")));
    setRequest(blank);
    setUrl(blank.url());
    setOperation(operation);
    // Declares an empty body. Since readData returns -1, any read yields nothing.
    setHeader(QNetworkRequest::ContentLengthHeader, 0);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    setFinished(true);
    // The engine connects to the reply after createRequest returns: the signals must come later.
    QTimer::singleShot(0, this, [this] {
        Q_EMIT metaDataChanged();
        Q_EMIT finished();
    });
}

// Nothing to stop, because the reply is finished from the start.
void BlankReply::abort()
{
}

bool BlankReply::isSequential() const
{
    return true;
}

qint64 BlankReply::readData(char*, qint64)
{
    return -1;
}
