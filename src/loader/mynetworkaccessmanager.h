#pragma once

#include "settings/loadsettings.h"

#include <QNetworkAccessManager>
#include <QSet>
#include <QString>

// Every request of one page passes here: late requests and blocked local files are answered with
// "about:blank", and custom headers can be repeated on every request.
class MyNetworkAccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit MyNetworkAccessManager(const LoadSettings& settings);

    void allow(const QString& path);

    bool disposed = false;
    // Requests made and not finished yet, for waiting until the page's network is idle.
    int inFlight = 0;
    QSet<QString> allowed;
    const LoadSettings* settings;

Q_SIGNALS:
    void warning(const QString& text);

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData = nullptr) override;
};
