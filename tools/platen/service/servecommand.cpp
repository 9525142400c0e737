#include "servecommand.h"

#include "conversionservice.h"
#include "servicemetrics.h"
#include "serviceoptions.h"
#include "workerframe.h"
#include "workerpool.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace ServeCommand {

namespace {

// Threads beyond the workers and the queue: they answer /health, /metrics and the 429s while every
// worker is busy, and hold idle keep-alive connections.
const int spareThreads = 16;

std::string jsonText(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

void answerError(httplib::Response& response, int status, const ConversionService::Result& result)
{
    QJsonObject body;
    body.insert(QStringLiteral("error"), result.message);
    if (result.status == ConversionService::Result::PageFailed) {
        body.insert(QStringLiteral("outcome"), result.message);
        body.insert(QStringLiteral("exitCode"), result.exitCode);
    }
    if (!result.messages.isEmpty())
        body.insert(QStringLiteral("messages"),
                    QJsonArray::fromStringList(result.messages.split(QLatin1Char('\n'), Qt::SkipEmptyParts)));
    response.status = status;
    response.set_content(jsonText(body), "application/json");
}

void answerConversion(const httplib::Request& request, httplib::Response& response, ConversionService& service)
{
    const QString kind = QString::fromStdString(request.matches[1].str());
    const ConversionService::Result result =
        service.convert(kind, QByteArray::fromStdString(request.body));
    switch (result.status) {
    case ConversionService::Result::Done:
        break;
    case ConversionService::Result::Invalid: return answerError(response, 400, result);
    case ConversionService::Result::PageFailed: return answerError(response, 422, result);
    case ConversionService::Result::QueueFull:
        response.set_header("Retry-After", std::to_string(result.retryAfterSeconds));
        return answerError(response, 429, result);
    case ConversionService::Result::TimedOut: return answerError(response, 504, result);
    case ConversionService::Result::Crashed: return answerError(response, 500, result);
    case ConversionService::Result::Stopping: return answerError(response, 503, result);
    }
    const bool withSideFile = kind == QLatin1String("pdf") && request.has_param("annotations")
        && request.get_param_value("annotations") != "0";
    if (!withSideFile) {
        response.set_content(result.document.toStdString(), result.contentType.constData());
        return;
    }
    // The PDF and its side file in one answer: two parts, each with its own type and a file name.
    const std::string boundary = "platen-" + std::to_string(WorkerFrame::nowMs()) + "-side-file";
    std::string body;
    body += "--" + boundary + "\r\nContent-Type: application/pdf\r\n"
            "Content-Disposition: attachment; filename=\"document.pdf\"\r\n\r\n";
    body += result.document.toStdString();
    body += "\r\n--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Disposition: attachment; filename=\"document.txt\"\r\n\r\n";
    body += result.sideFile.toStdString();
    body += "\r\n--" + boundary + "--\r\n";
    response.set_content(body, ("multipart/mixed; boundary=" + boundary).c_str());
}

// The service's addresses: POST /convert/KIND, GET /health and GET /metrics; every error answers in JSON.
void addRoutes(httplib::Server& server, ConversionService& service, WorkerPool& pool, ServiceMetrics& metrics)
{
    server.Post(R"(/convert/(pdf|svg|image|mhtml))",
                [&service](const httplib::Request& request, httplib::Response& response) {
                    answerConversion(request, response, service);
                });
    server.Get("/health", [&pool](const httplib::Request& request, httplib::Response& response) {
        QJsonObject body;
        // "/health?live" asks only whether the service answers at all (a liveness probe): a busy
        // service must not be restarted for being busy.
        const bool available = request.has_param("live") || pool.accepting();
        body.insert(QStringLiteral("status"), available ? QStringLiteral("ok") : QStringLiteral("unavailable"));
        body.insert(QStringLiteral("workers"), pool.workerCount());
        body.insert(QStringLiteral("busy"), pool.busyWorkers());
        body.insert(QStringLiteral("queued"), pool.waitingJobs());
        response.status = available ? 200 : 503;
        response.set_content(jsonText(body), "application/json");
    });
    server.Get("/metrics", [&pool, &metrics](const httplib::Request&, httplib::Response& response) {
        metrics.setQueue(pool.waitingJobs(), pool.busyWorkers(), pool.workerCount());
        response.set_content(metrics.text(), "text/plain; version=0.0.4");
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty())
            return;
        QJsonObject body;
        switch (response.status) {
        case 413: body.insert(QStringLiteral("error"), QStringLiteral("the body is larger than the service takes")); break;
        case 404: body.insert(QStringLiteral("error"), QStringLiteral("no such resource: use POST /convert/pdf|svg|image|mhtml, GET /health or GET /metrics")); break;
        default: body.insert(QStringLiteral("error"), QStringLiteral("the request failed with status %1").arg(response.status)); break;
        }
        response.set_content(jsonText(body), "application/json");
    });
}

}

int run(const QStringList& arguments, const QString& program)
{
    ServiceStart start;
    const int early = start.begin(QStringLiteral("serve"), arguments);
    if (early >= 0)
        return early;
    ServiceOptions& options = start.options;
    const QTemporaryDir& jobsRoot = *start.jobsRoot;
    ServiceMetrics metrics;
    WorkerPool pool(program, options.limits);
    pool.workerReplaced = [&metrics](const char* reason) { metrics.countWorkerRestart(reason); };
    if (!pool.start()) {
        std::fprintf(stderr, "platen serve: cannot start the workers (%s)\n", program.toLocal8Bit().constData());
        return 1;
    }
    ConversionService service(pool, options.policy, jobsRoot.path(), &metrics);

    httplib::Server server;
    const int threads = options.limits.workers + options.limits.maxQueue + spareThreads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    server.set_payload_max_length(size_t(options.maxBody));
    server.set_keep_alive_timeout(2);
    addRoutes(server, service, pool, metrics);

    int port = options.port;
    const std::string host = options.host.toStdString();
    if (port == 0)
        port = server.bind_to_any_port(host);
    else if (!server.bind_to_port(host, port))
        port = -1;
    if (port <= 0) {
        std::fprintf(stderr, "platen serve: cannot listen on %s:%d\n", host.c_str(), options.port);
        pool.shutdown();
        return 1;
    }
    std::fprintf(stderr, "platen serve: listening on http://%s:%d/ with %d workers\n",
                 host.find(':') != std::string::npos ? ("[" + host + "]").c_str() : host.c_str(), port,
                 options.limits.workers);
    std::fflush(stderr);

    const int timeoutSeconds = options.limits.timeoutSeconds;
    std::thread stopper([&] {
        int signalNumber = 0;
        sigwait(&start.stopSignals, &signalNumber);
        std::fprintf(stderr, "platen serve: stopping: no new conversions, waiting for the running ones\n");
        pool.stopAccepting();
        // A running conversion ends by its time limit at the latest.
        const qint64 grace = timeoutSeconds > 0 ? qint64(timeoutSeconds) * 1000 + 5000 : 24LL * 3600 * 1000;
        pool.waitUntilIdle(WorkerFrame::nowMs() + grace);
        server.stop();
    });
    server.listen_after_bind();
    // The stopper ends the loop; a failed loop (no signal yet) ends the stopper with a signal of its own.
    if (stopper.joinable()) {
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    }
    pool.shutdown();
    std::fprintf(stderr, "platen serve: stopped\n");
    return 0;
}

}
