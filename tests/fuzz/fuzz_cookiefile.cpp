// Cookie file lines: whatever a cookie file holds, the cookies read from it are sendable, and saving
// them and reading the saved file back gives the very same cookies.
#include "loader/mycookiejar.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

struct Jar : MyCookieJar {
    using QNetworkCookieJar::allCookies;
};

QByteArray rawForms(const QList<QNetworkCookie>& cookies)
{
    QByteArray all;
    for (const QNetworkCookie& cookie : cookies)
        all += cookie.toRawForm(QNetworkCookie::Full) + '\n';
    return all;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir* folder = new QTemporaryDir;
    const QString input = folder->filePath(QStringLiteral("in.txt"));
    const QString saved = folder->filePath(QStringLiteral("saved.txt"));
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();

    Jar first;
    first.loadFromFile(input);
    for (const QNetworkCookie& cookie : first.allCookies()) {
        if (!MyCookieJar::isSendable(cookie))
            std::abort();
    }
    if (!first.saveToFile(saved))
        std::abort();
    Jar second;
    second.loadFromFile(saved);
    if (rawForms(first.allCookies()) != rawForms(second.allCookies()))
        std::abort();
    return 0;
}
