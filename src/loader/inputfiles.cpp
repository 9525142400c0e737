// Pages given as HTML text or on standard input are loaded from temporary ".html" files.
#include "loader/multipageloader.h"
#include "loader/multipageloader_p.h"

#include <QFile>

#include <cstdio>

LoaderObject* MultiPageLoader::addResource(const QString& address, const LoadSettings& settings, const QString* html)
{
    QString input = address;
    const bool fromText = html && !html->isEmpty();
    const bool fromStdin = !fromText && address == QLatin1String("-");

    if (fromText || fromStdin) {
        auto file = std::make_shared<TempFile>();
        QFile destination(file->create(QStringLiteral(".html")));
        // Private before anything is written: the page may be confidential.
        bool written = file->makePrivateFile() && destination.open(QIODevice::WriteOnly);
        if (written && fromText) {
            const QByteArray data = html->toUtf8();
            written = destination.write(data) == data.size();
        } else if (written) {
            QFile source;
            // Standard input that is closed or cannot be read counts as an empty page.
            if (source.open(stdin, QIODevice::ReadOnly))
                written = copyFile(source, destination);
        }
        if (written) {
            destination.close();
            written = destination.error() == QFileDevice::NoError;
        }
        if (!written) {
            Q_EMIT error(QStringLiteral("Unable to create temporary file"));
            return nullptr;
        }
        // Each page keeps its own file, so that several pages given as text all load.
        d->tempIn.append(file);
        input = file->path;
    }

    return addResource(guessUrlFromString(input), settings);
}
