/*
 * Refuses, before a conversion starts, inputs, outputs and image formats that cannot work, each
 * check giving false with the reason in *why and true otherwise. checkInput sorts its text into
 * standard input, an address with a scheme, or a file, and only a local-file address or a text
 * that exists or looks like a path is opened for reading. checkOutput looks at the target and at
 * the folder that would hold it. checkImageFormat asks CommandMapping for the format and the image
 * writers for support.
 */
#include "pathchecks.h"

#include "entry/commandmapping.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QRegularExpression>
#include <QUrl>

namespace PathChecks {

namespace {

bool refuse(QString* why, const QString& reason)
{
    *why = reason;
    return false;
}

// Opening the file is the real test of readability; a missing file and a folder are caught first
// so that each gets its own message.
bool checkReadableFile(const QString& path, QString* why)
{
    const QFileInfo info(path);
    if (!info.exists())
        return refuse(why, QStringLiteral("cannot read input file \"%1\": no such file").arg(path));
    if (info.isDir())
        return refuse(why, QStringLiteral("input \"%1\" is a folder, not a file").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(why, QStringLiteral("cannot read input file \"%1\": %2").arg(path, file.errorString()));
    return true;
}

// Names that people give files, as opposed to host names like "example.com" or "intranet".
bool looksLikePath(const QString& text)
{
    // "notes.html", "./page" and "~/a" count as paths, while "example.com" does not, since ".com"
    // is not among the suffixes.
    static const QRegularExpression fileSuffix(
        QStringLiteral("\\.(html?|xhtml|xml|svg|txt|mht|mhtml)$"), QRegularExpression::CaseInsensitiveOption);
    return text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\')) || text.startsWith(QLatin1Char('.'))
        || text.startsWith(QLatin1Char('~')) || fileSuffix.match(text).hasMatch();
}

}

bool checkInput(const QString& input, QString* why)
{
    if (input == QLatin1String("-"))
        return true;
    static const QRegularExpression scheme(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]*://"));
    if (scheme.match(input).hasMatch()) {
        const QUrl url(input);
        if (url.isLocalFile())
            return checkReadableFile(url.toLocalFile(), why);
        return true;
    }
    // Trimmed so that stray spaces do not hide a file; an existing name is a file even when it
    // looks like a host, such as "intranet" in the current folder.
    const QString trimmed = input.trimmed();
    if (QFileInfo::exists(trimmed) || looksLikePath(trimmed))
        return checkReadableFile(trimmed, why);
    return true;
}

bool checkOutput(const QString& output, QString* why)
{
    if (output == QLatin1String("-"))
        return true;
    const QFileInfo info(output);
    if (info.isDir())
        return refuse(why, QStringLiteral("output \"%1\" is a folder, not a file").arg(output));
    // absolutePath puts a bare "out.pdf" in the current folder, so that folder is the one checked;
    // the message shows the path as typed.
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir())
        return refuse(why, QStringLiteral("output folder \"%1\" does not exist").arg(QDir::toNativeSeparators(info.path())));
    if (!folder.isWritable())
        return refuse(why, QStringLiteral("cannot write to output folder \"%1\"").arg(QDir::toNativeSeparators(info.path())));
    return true;
}

bool checkImageFormat(const ConversionRequest& request, QString* why)
{
    const QString format = CommandMapping::imageFormat(request);
    if (format.isEmpty())
        return refuse(why, QStringLiteral("cannot tell the image format of \"%1\": give it a suffix or use --format").arg(request.output));
    // The writers list formats as bytes, hence toLatin1 before the lookup.
    if (!QImageWriter::supportedImageFormats().contains(format.toLatin1()))
        return refuse(why, QStringLiteral("cannot write images of format \"%1\"").arg(format));
    return true;
}

}
