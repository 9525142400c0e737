#include "failurecause.h"

#include <QNetworkReply>
#include <QPageSize>
#include <QPrinter>

namespace FailureCause {

namespace {

QString hostOf(const QUrl& url)
{
    if (url.host().isEmpty())
        return url.toString();
    return url.port() >= 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
}

QString statusWords(int status)
{
    switch (status) {
    case 400: return QStringLiteral("400 (bad request)");
    case 401: return QStringLiteral("401 (credentials required: --username and --password)");
    case 403: return QStringLiteral("403 (forbidden)");
    case 404: return QStringLiteral("404 (not found)");
    case 405: return QStringLiteral("405 (method not allowed)");
    case 407: return QStringLiteral("407 (proxy credentials required)");
    case 410: return QStringLiteral("410 (gone)");
    case 429: return QStringLiteral("429 (too many requests)");
    case 500: return QStringLiteral("500 (internal server error)");
    case 502: return QStringLiteral("502 (bad gateway)");
    case 503: return QStringLiteral("503 (service unavailable)");
    case 504: return QStringLiteral("504 (gateway timeout)");
    default: return QString::number(status);
    }
}

double millimetres(const UnitValue& length)
{
    switch (length.unit) {
    case QPrinter::Millimeter: return length.value;
    case QPrinter::Point: return length.value * 25.4 / 72.0;
    case QPrinter::Inch: return length.value * 25.4;
    case QPrinter::Pica: return length.value * 25.4 / 6.0;
    default: return length.value;
    }
}

QString shown(const QString& typed, double millimetres)
{
    return typed.isEmpty() ? QString::number(millimetres, 'g', 4) + QStringLiteral("mm") : typed.trimmed();
}

}

QString forLoadFailure(int code, const QUrl& url)
{
    if (code <= 0)
        return QString();
    const QString where = url.isEmpty() ? QString() : url.toString();
    if (code < 1000)
        return QStringLiteral("the server answered %1 for %2").arg(statusWords(code), where);

    const QString host = hostOf(url);
    switch (QNetworkReply::NetworkError(code - 1000)) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("connection refused: %1").arg(host);
    case QNetworkReply::RemoteHostClosedError: return QStringLiteral("the server closed the connection: %1").arg(host);
    case QNetworkReply::HostNotFoundError: return QStringLiteral("host not found: %1").arg(url.host());
    case QNetworkReply::TimeoutError: return QStringLiteral("the server did not answer in time: %1").arg(host);
    case QNetworkReply::OperationCanceledError: return QStringLiteral("the request was stopped: %1").arg(where);
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("secure connection failed: %1").arg(host);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return QStringLiteral("the network is not available");
    case QNetworkReply::ProxyConnectionRefusedError: return QStringLiteral("the proxy refused the connection");
    case QNetworkReply::ProxyConnectionClosedError: return QStringLiteral("the proxy closed the connection");
    case QNetworkReply::ProxyNotFoundError: return QStringLiteral("proxy host not found");
    case QNetworkReply::ProxyTimeoutError: return QStringLiteral("the proxy did not answer in time");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("the proxy asks for credentials (--proxy http://user:password@host:port)");
    case QNetworkReply::ContentAccessDenied: return QStringLiteral("access denied: %1").arg(where);
    case QNetworkReply::ContentNotFoundError: return QStringLiteral("not found: %1").arg(where);
    case QNetworkReply::AuthenticationRequiredError:
        return QStringLiteral("the server asks for credentials (--username and --password): %1").arg(where);
    case QNetworkReply::ProtocolUnknownError: return QStringLiteral("unknown protocol \"%1\": %2").arg(url.scheme(), where);
    case QNetworkReply::ProtocolFailure: return QStringLiteral("the server's answer could not be read: %1").arg(host);
    default: return QStringLiteral("network error %1 loading %2").arg(code - 1000).arg(where);
    }
}

QString forPaper(const ConversionRequest& request)
{
    const PageFormat& paper = request.pdf.paper;
    double width = 0;
    double height = 0;
    QString widthText;
    QString heightText;
    QString name;
    if (paper.width.value != -1.0 && paper.height.value != -1.0) {
        width = millimetres(paper.width);
        height = millimetres(paper.height);
        widthText = shown(request.paperWidthText, width);
        heightText = shown(request.paperHeightText, height);
    } else {
        const QPageSize size(QPageSize::PageSizeId(paper.pageSize));
        if (!size.isValid())
            return QString();
        const QSizeF millimetre = size.size(QPageSize::Millimeter);
        width = millimetre.width();
        height = millimetre.height();
        name = size.key() + QLatin1Char(' ');
        widthText = QString::number(width, 'g', 4) + QStringLiteral("mm");
        heightText = QString::number(height, 'g', 4) + QStringLiteral("mm");
    }
    if (request.pdf.orientation == QPrinter::Landscape) {
        std::swap(width, height);
        std::swap(widthText, heightText);
    }

    // PDF readers take pages of 3 to 14,400 points on a side.
    const double smallest = 3.0 * 25.4 / 72.0;
    const double largest = 14400.0 * 25.4 / 72.0;
    if (width < smallest || height < smallest)
        return QStringLiteral("paper %1x%2 is too small: a page needs at least 3pt on each side").arg(widthText, heightText);
    if (width > largest || height > largest)
        return QStringLiteral("paper %1x%2 is too large: a page may be at most 200in on each side").arg(widthText, heightText);

    const PageMargins& margins = request.pdf.margins;
    const QString top = shown(request.marginText[0], margins.top.value);
    const QString right = shown(request.marginText[1], margins.right.value);
    const QString bottom = shown(request.marginText[2], margins.bottom.value);
    const QString left = shown(request.marginText[3], margins.left.value);
    if (margins.left.value + margins.right.value >= width)
        return QStringLiteral("margins (%1 + %2) leave no room on paper %3%4 wide").arg(left, right, name, widthText);
    if (margins.top.value + margins.bottom.value >= height)
        return QStringLiteral("margins (%1 + %2) leave no room on paper %3%4 high").arg(top, bottom, name, heightText);
    return QString();
}

}
