/*
 * Builds a reply that never touches the network: the constructor stores the request and the
 * denial, and fail, run from the event loop, reports them through the usual error and finished
 * signals.
 */
#include "loader/refusedreply.h"

#include <QTimer>

RefusedReply::RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request,
                           const QString& reason, QObject* parent)
    : QNetworkReply(parent)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    setError(QNetworkReply::ContentAccessDenied, reason);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // The engine connects to the reply after createRequest returns: the failure must come later.
    QTimer::singleShot(0, this, &RefusedReply::fail);
}

void RefusedReply::abort()
{
}

qint64 RefusedReply::bytesAvailable() const
{
    return QNetworkReply::bytesAvailable();
}

bool RefusedReply::isSequential() const
{
    return true;
}

qint64 RefusedReply::readData(char*, qint64)
{
    // Nothing is ever readable; -1 reads as the end of the data.
    return -1;
}

void RefusedReply::fail()
{
    Q_EMIT errorOccurred(error());
#if QT_DEPRECATED_SINCE(5, 15)
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    Q_EMIT QNetworkReply::error(error());
    QT_WARNING_POP
#endif
    Q_EMIT finished();
}
