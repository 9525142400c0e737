#include "conversionservice.h"

#include "servicemetrics.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const char* outcomeLabel(ConversionService::Result::Status status)
{
    switch (status) {
    case ConversionService::Result::Done: return "success";
    case ConversionService::Result::Invalid: return "invalid";
    case ConversionService::Result::PageFailed: return "failed";
    case ConversionService::Result::QueueFull: return "rejected";
    case ConversionService::Result::TimedOut: return "timeout";
    case ConversionService::Result::Crashed: return "crash";
    case ConversionService::Result::Stopping: return "rejected";
    }
    return "crash";
}

}

ConversionService::ConversionService(WorkerPool& workers, const ServicePolicy& chosen, const QString& temporaryRoot,
                                     ServiceMetrics* counters)
    : pool(workers)
    , policy(chosen)
    , root(temporaryRoot)
    , metrics(counters)
{
}

ConversionService::Result ConversionService::convert(const QString& kindWord, const QByteArray& body)
{
    return run(kindWord, body);
}

ConversionService::Result ConversionService::convert(const QString& kindWord, const QJsonObject& body)
{
    return run(kindWord, body);
}

template <typename Body>
ConversionService::Result ConversionService::run(const QString& kindWord, const Body& body)
{
    Result result;
    // Everything of the job (its HTML, output, messages, temporary files) lives and dies here.
    QTemporaryDir folder(root + QStringLiteral("/job-XXXXXX"));
    ServiceJob job;
    if (!folder.isValid()) {
        result.status = Result::Crashed;
        result.message = QStringLiteral("could not make a folder for the job: %1").arg(folder.errorString());
    } else if (!job.prepare(kindWord, body, policy, folder.path())) {
        result.status = Result::Invalid;
        result.message = job.errorText();
    } else {
        WorkerPool::Job work;
        work.arguments = job.arguments();
        work.folder = folder.path();
        work.blockPrivateNetwork = !policy.allowPrivateNetwork;
        const WorkerPool::Outcome outcome = pool.run(work);
        result.exitCode = outcome.exitCode;
        result.messages = outcome.messages;
        result.message = outcome.outcome;
        switch (outcome.status) {
        case WorkerPool::Outcome::Converted:
            if (outcome.exitCode == 0) {
                result.status = Result::Done;
                result.document = readAll(job.documentPath());
                result.contentType = job.contentType();
                if (job.kind() == OutputKind::Pdf)
                    result.sideFile = readAll(job.sideFilePath());
            } else {
                result.status = Result::PageFailed;
            }
            break;
        case WorkerPool::Outcome::QueueFull:
            result.status = Result::QueueFull;
            result.message = QStringLiteral("every worker is busy and the queue is full");
            result.retryAfterSeconds = pool.retryAfterSeconds();
            break;
        case WorkerPool::Outcome::TimedOut: result.status = Result::TimedOut; break;
        case WorkerPool::Outcome::Crashed: result.status = Result::Crashed; break;
        case WorkerPool::Outcome::Stopping:
            result.status = Result::Stopping;
            result.message = QStringLiteral("the service is stopping");
            break;
        }
        if (metrics && outcome.status != WorkerPool::Outcome::QueueFull && outcome.status != WorkerPool::Outcome::Stopping)
            metrics->observeDuration(job.kindWord(), outcome.seconds);
    }
    if (metrics) {
        QString kindLabel = kindWord;
        if (kindLabel != QLatin1String("pdf") && kindLabel != QLatin1String("svg") && kindLabel != QLatin1String("image")
            && kindLabel != QLatin1String("mhtml"))
            kindLabel = QStringLiteral("unknown");
        metrics->countConversion(kindLabel, outcomeLabel(result.status));
    }
    return result;
}
