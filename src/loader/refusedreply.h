#pragma once

#include <QNetworkReply>

// The answer to a request that is not made at all: it fails at once with ContentAccessDenied and the
// reason, so that a refused page fails as a page and a refused image is missing as an image would be.
class RefusedReply : public QNetworkReply {
    Q_OBJECT
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, const QString& reason,
                 QObject* parent = nullptr);

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private Q_SLOTS:
    void fail();
};
