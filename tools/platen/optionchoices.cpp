#include "optionchoices.h"

#include <QImageWriter>
#include <QRegularExpression>

QStringList valueChoices(const OptionEntry& entry)
{
    static const QRegularExpression alternatives(QStringLiteral("^[a-z0-9-]+(\\|[a-z0-9-]+)+$"));
    if (!entry.choices.isEmpty())
        return entry.choices;
    if (alternatives.match(entry.valueName).hasMatch())
        return entry.valueName.split(QLatin1Char('|'));
    if (entry.valueName == QLatin1String("POLICY"))
        return QStringList {QStringLiteral("abort"), QStringLiteral("skip"), QStringLiteral("ignore")};
    QStringList formats;
    if (entry.names.last() == QLatin1String("format")) {
        // Asked here, not when the table is built: it loads the image plugins, which a conversion
        // to PDF never needs.
        for (const QByteArray& format : QImageWriter::supportedImageFormats())
            formats << QString::fromLatin1(format);
    }
    return formats;
}
