#include "serviceoptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QThread>

#include <cstdio>
#include <pthread.h>

namespace {

bool readCount(const QCommandLineParser& parser, const QString& name, int minimum, int* value, QString* why)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int number = parser.value(name).toInt(&ok);
    if (!ok || number < minimum) {
        *why = QStringLiteral("--%1: \"%2\" is not a whole number of at least %3").arg(name, parser.value(name)).arg(minimum);
        return false;
    }
    *value = number;
    return true;
}

}

bool ServiceOptions::parse(const QString& front, const QStringList& arguments, QString* why)
{
    const bool serve = front == QLatin1String("serve");
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("workers"), QString(), QStringLiteral("N")});
    parser.addOption({QStringLiteral("timeout"), QString(), QStringLiteral("SECONDS")});
    parser.addOption({QStringLiteral("restart-after"), QString(), QStringLiteral("N")});
    parser.addOption({QStringLiteral("allow-private-network"), QString()});
    parser.addOption({QStringLiteral("allow-local-files"), QString()});
    if (serve) {
        parser.addOption({QStringLiteral("listen"), QString(), QStringLiteral("HOST:PORT")});
        parser.addOption({QStringLiteral("max-queue"), QString(), QStringLiteral("N")});
        parser.addOption({QStringLiteral("max-body"), QString(), QStringLiteral("BYTES")});
    } else {
        parser.addOption({QStringLiteral("amqp"), QString(), QStringLiteral("URL")});
        parser.addOption({QStringLiteral("queue"), QString(), QStringLiteral("NAME")});
    }
    if (!parser.parse(QStringList(QStringLiteral("platen")) + arguments)) {
        *why = parser.errorText();
        if (why->endsWith(QLatin1Char('.')))
            why->chop(1);
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *why = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first());
        return false;
    }
    limits.workers = qMax(1, QThread::idealThreadCount());
    if (!readCount(parser, QStringLiteral("workers"), 1, &limits.workers, why))
        return false;
    limits.maxQueue = 4 * limits.workers;
    if (!readCount(parser, QStringLiteral("timeout"), 0, &limits.timeoutSeconds, why)
        || !readCount(parser, QStringLiteral("restart-after"), 1, &limits.restartAfter, why))
        return false;
    policy.allowPrivateNetwork = parser.isSet(QStringLiteral("allow-private-network"));
    policy.allowLocalFiles = parser.isSet(QStringLiteral("allow-local-files"));
    if (serve) {
        if (!readCount(parser, QStringLiteral("max-queue"), 0, &limits.maxQueue, why))
            return false;
        if (parser.isSet(QStringLiteral("max-body"))) {
            bool ok = false;
            maxBody = parser.value(QStringLiteral("max-body")).toLongLong(&ok);
            if (!ok || maxBody < 1) {
                *why = QStringLiteral("--max-body: \"%1\" is not a number of bytes").arg(parser.value(QStringLiteral("max-body")));
                return false;
            }
        }
        if (parser.isSet(QStringLiteral("listen"))) {
            const QString listen = parser.value(QStringLiteral("listen"));
            const int colon = listen.lastIndexOf(QLatin1Char(':'));
            bool ok = false;
            const int number = colon > 0 ? listen.mid(colon + 1).toInt(&ok) : -1;
            if (!ok || number < 0 || number > 65535) {
                *why = QStringLiteral("--listen: \"%1\" is not HOST:PORT").arg(listen);
                return false;
            }
            host = listen.left(colon);
            if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
                host = host.mid(1, host.size() - 2);
            port = number;
        }
    } else {
        amqpUrl = parser.value(QStringLiteral("amqp"));
        queue = parser.value(QStringLiteral("queue"));
        if (amqpUrl.isEmpty() || queue.isEmpty()) {
            *why = QStringLiteral("--amqp URL and --queue NAME are both needed");
            return false;
        }
    }
    return true;
}

QString ServiceOptions::helpText(const QString& front)
{
    const ServiceOptions defaults;
    if (front == QLatin1String("serve"))
        return QStringLiteral(
            "Usage: platen serve [options]\n"
            "\n"
            "An HTTP service over warm workers: POST /convert/pdf|svg|image|mhtml with\n"
            "{\"url\": \"...\", \"options\": {...}} or {\"html\": \"...\", \"options\": {...}}; GET /health; GET /metrics.\n"
            "\n"
            "  --listen HOST:PORT        Address to listen on (default %1:%2; port 0: any free port).\n"
            "  --workers N               Warm workers (default: the number of cores).\n"
            "  --max-queue N             Requests waiting for a worker before 429 (default 4x workers).\n"
            "  --timeout SECONDS         Time limit of a conversion, 0 for none (default %3).\n"
            "  --restart-after N         Replace a worker after N conversions (default %4).\n"
            "  --max-body BYTES          Largest request body (default %5).\n"
            "  --allow-private-network   Let pages reach loopback, private and link-local addresses.\n"
            "  --allow-local-files       Let pages and options read files of this machine.\n")
            .arg(defaults.host).arg(defaults.port).arg(defaults.limits.timeoutSeconds)
            .arg(defaults.limits.restartAfter).arg(defaults.maxBody);
    return QStringLiteral(
        "Usage: platen worker --amqp URL --queue NAME [options]\n"
        "\n"
        "Consumes conversion jobs from a RabbitMQ queue and answers each on its reply_to queue.\n"
        "\n"
        "  --amqp URL                The broker: amqp://user:password@host:port/vhost (no /vhost: \"/\").\n"
        "  --queue NAME              The queue of jobs (declared as a durable quorum queue).\n"
        "  --workers N               Warm workers, and jobs taken at once (default: the number of cores).\n"
        "  --timeout SECONDS         Time limit of a conversion, 0 for none (default %1).\n"
        "  --restart-after N         Replace a worker after N conversions (default %2).\n"
        "  --allow-private-network   Let pages reach loopback, private and link-local addresses.\n"
        "  --allow-local-files       Let pages and options read files of this machine.\n")
        .arg(defaults.limits.timeoutSeconds).arg(defaults.limits.restartAfter);
}

int ServiceStart::begin(const QString& front, const QStringList& arguments)
{
    const QByteArray name = "platen " + front.toLocal8Bit();
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(ServiceOptions::helpText(front).toLocal8Bit().constData(), stdout);
        return 0;
    }
    QString why;
    if (!options.parse(front, arguments, &why)) {
        std::fprintf(stderr, "%s: %s\n", name.constData(), why.toLocal8Bit().constData());
        return 1;
    }
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A worker that died leaves a pipe without reader; the write fails instead of killing us.
    std::signal(SIGPIPE, SIG_IGN);

    jobsRoot.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/platen-") + front + QStringLiteral("-XXXXXX")));
    if (!jobsRoot->isValid()) {
        std::fprintf(stderr, "%s: cannot make a temporary folder: %s\n", name.constData(),
                     jobsRoot->errorString().toLocal8Bit().constData());
        return 1;
    }
    return -1;
}
