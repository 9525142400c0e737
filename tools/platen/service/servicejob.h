#pragma once

#include "settings/conversionrequest.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// What a service front (HTTP or a queue) may let its clients do. By default pages come from the
// public network only: no local files, no addresses of the machine or its private networks.
struct ServicePolicy {
    bool allowPrivateNetwork = false;
    bool allowLocalFiles = false;
};

// One conversion asked of a service: `{"url": "...", "options": {...}}` or `{"html": "...", ...}`,
// with the command's long option names (without dashes) as the option keys. Turned into the command's
// arguments and checked by the command's own option parser, so that an option means and refuses
// exactly what it does on the command line. The documents go into the job's folder.
class ServiceJob {
public:
    // kindWord: "pdf", "svg", "image" or "mhtml". False with errorText() when the body is refused.
    bool prepare(const QString& kindWord, const QJsonObject& body, const ServicePolicy& policy,
                 const QString& folder);
    // Parses the body first; also refuses what is no JSON object.
    bool prepare(const QString& kindWord, const QByteArray& body, const ServicePolicy& policy,
                 const QString& folder);

    QString errorText() const { return error; }
    QStringList arguments() const { return commandArguments; }
    OutputKind kind() const { return outputKind; }
    QString kindWord() const { return word; }
    // The document the conversion writes and, for PDF, its annotation side file.
    QString documentPath() const { return document; }
    QString sideFilePath() const;
    QByteArray contentType() const { return type; }

private:
    bool refuse(const QString& why);
    bool addOptions(const QJsonObject& options, const ServicePolicy& policy, QString* imageFormat);
    // The page to convert: an address the policy allows, or the HTML kept in the job's folder.
    bool takeInput(const QString& source, bool isUrl, const ServicePolicy& policy, const QString& folder,
                   QString* input);
    // Where the command writes the document in the job's folder, and the answer's content type.
    bool nameDocument(const QString& imageFormat, const QString& folder);

    QString error;
    QString word;
    OutputKind outputKind = OutputKind::Pdf;
    QStringList commandArguments;
    QStringList optionArguments;
    QString document;
    QByteArray type;
};
