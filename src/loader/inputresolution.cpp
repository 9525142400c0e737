#include "loader/multipageloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegExp>

// Reads the whole source into memory, writes it in one call, then closes both files.
bool MultiPageLoader::copyFile(QFile& source, QFile& destination)
{
    const QByteArray data = source.readAll();
    if (destination.write(data) == -1)
        return false;
    source.close();
    destination.close();
    return true;
}

QUrl MultiPageLoader::guessUrlFromString(const QString& string)
{
    QString urlStr = string.trimmed();

    // Written as a path, it is one, also when nothing is there: a missing "/srv/pages/x.html" must
    // fail as a missing file, not become a request to a host named "srv".
    if (urlStr.startsWith(QLatin1String("~/")))
        return QUrl::fromLocalFile(QDir::cleanPath(QDir::homePath() + urlStr.mid(1)));
    if (urlStr.startsWith(QLatin1Char('/')) || urlStr.startsWith(QLatin1String("./"))
        || urlStr.startsWith(QLatin1String("../")))
        return QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(urlStr).absoluteFilePath()));

    // "localhost:8080" and the like: a host name and a port without a scheme.
    const QRegExp hostWithPort(QLatin1String("^[a-zA-Z\\.]+\\:[0-9]*$"));
    if (hostWithPort.exactMatch(urlStr))
        urlStr = QLatin1String("http://") + urlStr;

    const QRegExp withScheme(QLatin1String("^[a-zA-Z]+\\:\\/\\/.*"));
    const bool hasSchema = withScheme.exactMatch(urlStr);
    if (hasSchema) {
        // Pure ASCII is taken as already encoded, so percent escapes stay as written. Any other
        // text is parsed as Unicode.
        bool ascii = true;
        for (const QChar c : urlStr) {
            if (c.unicode() >= 0x80) {
                ascii = false;
                break;
            }
        }
        const QUrl url = ascii ? QUrl::fromEncoded(urlStr.toLatin1(), QUrl::TolerantMode)
                               : QUrl(urlStr, QUrl::TolerantMode);
        if (url.isValid())
            return url;
    }

    // A relative path to an existing file, such as page.html, wins over the host-name guess below.
    if (QFile::exists(urlStr))
        return QUrl::fromLocalFile(QFileInfo(urlStr).absoluteFilePath());

    if (!hasSchema) {
        const int dotIndex = urlStr.indexOf(QLatin1Char('.'));
        if (dotIndex != -1) {
            const QString prefix = urlStr.left(dotIndex).toLower();
            const QString scheme = prefix == QLatin1String("ftp") ? prefix : QStringLiteral("http");
            const QUrl url(scheme + QLatin1String("://") + urlStr, QUrl::TolerantMode);
            if (url.isValid())
                return url;
        }
    }

    // The last resort reparses the input as given, untrimmed.
    QUrl url(string, QUrl::TolerantMode);
    if (url.scheme().isEmpty())
        url = QUrl(QLatin1String("http://") + string, QUrl::TolerantMode);
    return url;
}
