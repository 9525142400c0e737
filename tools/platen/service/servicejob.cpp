#include "servicejob.h"

#include "../optionparser.h"
#include "../optiontable.h"
#include "../pathchecks.h"
#include "../valueparsers.h"

#include "loader/privateaddress.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cmath>

namespace {

// Options whose value is a file or folder of the machine the service runs on.
const QSet<QString>& serverFileOptions()
{
    static const QSet<QString> names {QStringLiteral("cookie-file"), QStringLiteral("cache-dir"), QStringLiteral("allow"),
                                      QStringLiteral("side-file")};
    return names;
}

const OptionEntry* findOption(const QString& key)
{
    if (key.size() < 2)
        return nullptr;
    for (const OptionEntry& entry : optionTable()) {
        if (entry.names.contains(key))
            return &entry;
    }
    return nullptr;
}

bool scalarText(const QJsonValue& value, QString* text)
{
    if (value.isString()) {
        *text = value.toString();
        return true;
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::floor(number) == number && std::fabs(number) < 1e15)
            *text = QString::number(qint64(number));
        else
            *text = QString::number(number, 'g', 17);
        return true;
    }
    return false;
}

QByteArray imageContentType(const QString& format)
{
    if (format == QLatin1String("png"))
        return "image/png";
    if (format == QLatin1String("jpg") || format == QLatin1String("jpeg"))
        return "image/jpeg";
    if (format == QLatin1String("gif"))
        return "image/gif";
    if (format == QLatin1String("bmp"))
        return "image/bmp";
    if (format == QLatin1String("webp"))
        return "image/webp";
    if (format == QLatin1String("tif") || format == QLatin1String("tiff"))
        return "image/tiff";
    return "application/octet-stream";
}

}

bool ServiceJob::refuse(const QString& why)
{
    error = why;
    return false;
}

QString ServiceJob::sideFilePath() const
{
    if (outputKind != OutputKind::Pdf)
        return QString();
    return document.left(document.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".txt");
}

bool ServiceJob::prepare(const QString& kindWord, const QByteArray& body, const ServicePolicy& policy,
                         const QString& folder)
{
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return refuse(QStringLiteral("the body is no JSON: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset));
    if (!json.isObject())
        return refuse(QStringLiteral("the body must be a JSON object: {\"url\": \"...\", \"options\": {...}}"));
    return prepare(kindWord, json.object(), policy, folder);
}

bool ServiceJob::prepare(const QString& kindWord, const QJsonObject& body, const ServicePolicy& policy,
                         const QString& folder)
{
    error.clear();
    commandArguments.clear();
    optionArguments.clear();
    if (!OptionParser::kindFromWord(kindWord, &outputKind))
        return refuse(QStringLiteral("unknown kind of output \"%1\" (use pdf, svg, image or mhtml)").arg(kindWord));
    word = kindWord;

    for (const QString& key : body.keys()) {
        if (key != QLatin1String("url") && key != QLatin1String("html") && key != QLatin1String("options")
            && key != QLatin1String("kind"))
            return refuse(QStringLiteral("unknown field \"%1\" (use \"url\" or \"html\", and \"options\")").arg(key));
    }
    const bool hasUrl = body.contains(QStringLiteral("url"));
    const bool hasHtml = body.contains(QStringLiteral("html"));
    if (hasUrl == hasHtml)
        return refuse(QStringLiteral("give either \"url\" or \"html\""));
    const QJsonValue source = body.value(hasUrl ? QStringLiteral("url") : QStringLiteral("html"));
    if (!source.isString())
        return refuse(QStringLiteral("\"%1\" must be a string").arg(hasUrl ? QStringLiteral("url") : QStringLiteral("html")));
    const QJsonValue options = body.value(QStringLiteral("options"));
    if (!options.isUndefined() && !options.isNull() && !options.isObject())
        return refuse(QStringLiteral("\"options\" must be an object of option names and values"));

    QString imageFormat;
    if (!addOptions(options.toObject(), policy, &imageFormat))
        return false;

    QString input;
    if (!takeInput(source.toString(), hasUrl, policy, folder, &input))
        return false;
    if (!policy.allowLocalFiles) {
        // The page, whatever it links to, reads no file of the machine but its own text.
        optionArguments << QStringLiteral("--block-local-files");
        if (hasHtml)
            optionArguments << QStringLiteral("--allow=") + input;
    }

    if (!nameDocument(imageFormat, folder))
        return false;
    commandArguments = QStringList {word, input, document} + optionArguments;
    // A PDF's side file is part of the answer (on request over HTTP, in a header on the queue); it is
    // written beside the document in the job's own folder, where sideFilePath() looks for it.
    if (outputKind == OutputKind::Pdf)
        commandArguments << QStringLiteral("--side-file=") + sideFilePath();

    OptionParser parser;
    ConversionRequest request;
    if (!parser.parse(commandArguments, &request))
        return refuse(parser.errorText());
    QString why;
    if (outputKind == OutputKind::Image && !PathChecks::checkImageFormat(request, &why))
        return refuse(why);
    return true;
}

bool ServiceJob::takeInput(const QString& source, bool isUrl, const ServicePolicy& policy, const QString& folder,
                           QString* input)
{
    if (isUrl) {
        *input = source;
        // A worker's standard input carries its jobs.
        if (*input == QLatin1String("-"))
            return refuse(QStringLiteral("\"-\" (standard input) is no page a service can read: send the HTML as \"html\""));
        const QUrl url(*input, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        const bool web = url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
        if (!policy.allowLocalFiles && !web)
            return refuse(QStringLiteral("only http and https addresses are converted, not \"%1\" (local files and "
                                         "file:// are refused unless the service runs with --allow-local-files)").arg(*input));
        if (!policy.allowPrivateNetwork && web) {
            const QString refusal = PrivateAddress::refusalFor(url.host());
            if (!refusal.isEmpty())
                return refuse(QStringLiteral("refused \"%1\": %2 (allowed only when the service runs with "
                                             "--allow-private-network)").arg(*input, refusal));
        }
        return true;
    }
    *input = folder + QStringLiteral("/page.html");
    QFile page(*input);
    if (!page.open(QIODevice::WriteOnly) || page.write(source.toUtf8()) < 0 || !page.flush())
        return refuse(QStringLiteral("could not keep the page's HTML: %1").arg(page.errorString()));
    return true;
}

bool ServiceJob::nameDocument(const QString& imageFormat, const QString& folder)
{
    QString suffix;
    switch (outputKind) {
    case OutputKind::Pdf: suffix = QStringLiteral("pdf"); type = "application/pdf"; break;
    case OutputKind::Svg: suffix = QStringLiteral("svg"); type = "image/svg+xml"; break;
    case OutputKind::Mhtml: suffix = QStringLiteral("mht"); type = "multipart/related"; break;
    case OutputKind::Image:
        suffix = imageFormat.isEmpty() ? QStringLiteral("png") : imageFormat;
        if (!QRegularExpression(QStringLiteral("^[a-z0-9]{1,8}$")).match(suffix).hasMatch())
            return refuse(QStringLiteral("--format: cannot write images of format \"%1\"").arg(imageFormat));
        type = imageContentType(suffix);
        break;
    }
    document = folder + QStringLiteral("/document.") + suffix;
    return true;
}

bool ServiceJob::addOptions(const QJsonObject& options, const ServicePolicy& policy, QString* imageFormat)
{
    for (auto it = options.begin(); it != options.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        const OptionEntry* entry = findOption(key);
        if (!entry)
            return refuse(QStringLiteral("unknown option \"%1\"").arg(key));
        const QString name = QStringLiteral("--") + entry->names.last();
        if (!policy.allowLocalFiles && serverFileOptions().contains(entry->names.last()))
            return refuse(QStringLiteral("option \"%1\" names files of the server; refused unless the service runs "
                                         "with --allow-local-files").arg(key));

        QStringList values;
        if (entry->arity == OptionEntry::Arity::Flag) {
            if (!value.isBool())
                return refuse(QStringLiteral("option \"%1\" takes true or false").arg(key));
            if (value.toBool())
                optionArguments << name;
            continue;
        }
        if (value.isArray() && entry->arity == OptionEntry::Arity::Repeated) {
            for (const QJsonValue& item : value.toArray()) {
                QString text;
                if (!scalarText(item, &text))
                    return refuse(QStringLiteral("option \"%1\" takes a list of strings or numbers").arg(key));
                values << text;
            }
        } else {
            QString text;
            if (!scalarText(value, &text))
                return refuse(entry->arity == OptionEntry::Arity::Repeated
                                  ? QStringLiteral("option \"%1\" takes a string, a number or a list of them").arg(key)
                                  : QStringLiteral("option \"%1\" takes one string or number").arg(key));
            values << text;
        }

        for (const QString& text : values) {
            if (entry->names.last() == QLatin1String("user-style-sheet") && !policy.allowLocalFiles) {
                const QString scheme = QUrl(text).scheme().toLower();
                if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("data"))
                    return refuse(QStringLiteral("option \"user-style-sheet\" must be an http, https or data: address "
                                                 "unless the service runs with --allow-local-files"));
            }
            // A header or footer template is loaded apart from the page: it gets the page's limits here.
            const QString option = entry->names.last();
            if (option == QLatin1String("header-html") || option == QLatin1String("footer-html")) {
                const QUrl address(text);
                const QString scheme = address.scheme().toLower();
                if (!policy.allowLocalFiles && scheme != QLatin1String("http") && scheme != QLatin1String("https"))
                    return refuse(QStringLiteral("option \"%1\" must be an http or https address unless the service "
                                                 "runs with --allow-local-files").arg(key));
                if (!policy.allowPrivateNetwork && !address.host().isEmpty()) {
                    const QString refusal = PrivateAddress::refusalFor(address.host());
                    if (!refusal.isEmpty())
                        return refuse(QStringLiteral("option \"%1\" refused: %2 (allowed only when the service "
                                                     "runs with --allow-private-network)").arg(key, refusal));
                }
            }
            if (entry->names.last() == QLatin1String("proxy") && !policy.allowPrivateNetwork) {
                ProxySettings proxy;
                QString why;
                if (ValueParsers::parseProxy(text, &proxy, &why) && !proxy.host.isEmpty()) {
                    const QString refusal = PrivateAddress::refusalFor(proxy.host);
                    if (!refusal.isEmpty())
                        return refuse(QStringLiteral("option \"proxy\" refused: %1 (allowed only when the service "
                                                     "runs with --allow-private-network)").arg(refusal));
                }
            }
            if (entry->names.last() == QLatin1String("format"))
                *imageFormat = text.trimmed().toLower();
            optionArguments << name + QLatin1Char('=') + text;
        }
    }
    return true;
}
