#pragma once

#include "servicejob.h"
#include "workerpool.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class ServiceMetrics;

// What both service fronts do with one job: check it, give it a folder of its own, let the pool's
// warm workers convert it, collect the document (and the PDF's side file), count it, and remove the
// folder again.
class ConversionService {
public:
    struct Result {
        enum Status { Done, Invalid, PageFailed, QueueFull, TimedOut, Crashed, Stopping };
        Status status = Crashed;
        QByteArray document;
        QByteArray sideFile; // PDF only
        QByteArray contentType;
        // Why it failed: the refusal, or the outcome line of the conversion.
        QString message;
        int exitCode = 1;
        QString messages; // the conversion's warnings and errors
        int retryAfterSeconds = 0;
    };

    // temporaryRoot: an existing folder the jobs' folders are made in.
    ConversionService(WorkerPool& pool, const ServicePolicy& policy, const QString& temporaryRoot,
                      ServiceMetrics* metrics = nullptr);

    Result convert(const QString& kindWord, const QByteArray& body);
    Result convert(const QString& kindWord, const QJsonObject& body);

private:
    template <typename Body>
    Result run(const QString& kindWord, const Body& body);

    WorkerPool& pool;
    ServicePolicy policy;
    QString root;
    ServiceMetrics* metrics;
};
