#pragma once

#include <QNetworkReply>

// An empty, successful answer at "about:blank", for a local file the page may not read: the image or
// style sheet is simply missing, and the page goes on. (The network access manager itself knows no
// "about:" scheme and would fail the request as of an unknown protocol, failing the whole page.)
class BlankReply : public QNetworkReply {
    Q_OBJECT
public:
    BlankReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QObject* parent = nullptr);

    void abort() override;
    bool isSequential() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
};
