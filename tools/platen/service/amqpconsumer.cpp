#include "amqpconsumer.h"

#include "workerframe.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <amqp.h>
#include <amqp_tcp_socket.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A quorum queue counts deliveries; past this many redeliveries (3 deliveries in all) a job goes to
// the dead-letter queue instead of being tried for ever.
const int deliveryLimit = 2;

// A PDF's side file rides in a header of the reply; a header must fit into one frame of the broker.
const int largestSideFileHeader = 96 * 1024;

amqp_bytes_t bytes(const QByteArray& data)
{
    amqp_bytes_t result;
    result.len = size_t(data.size());
    result.bytes = const_cast<char*>(data.constData());
    return result;
}

QByteArray fromBytes(amqp_bytes_t data)
{
    return QByteArray(static_cast<const char*>(data.bytes), int(data.len));
}

bool rpcOk(amqp_connection_state_t connection, const char* what, QString* why)
{
    const amqp_rpc_reply_t reply = amqp_get_rpc_reply(connection);
    if (reply.reply_type == AMQP_RESPONSE_NORMAL)
        return true;
    if (reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION) {
        *why = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(amqp_error_string2(reply.library_error)));
    } else if (reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
        const auto* close = static_cast<amqp_channel_close_t*>(reply.reply.decoded);
        *why = QStringLiteral("%1: the broker closed the channel: %2").arg(QLatin1String(what), QString::fromUtf8(fromBytes(close->reply_text)));
    } else if (reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
        const auto* close = static_cast<amqp_connection_close_t*>(reply.reply.decoded);
        *why = QStringLiteral("%1: the broker closed the connection: %2").arg(QLatin1String(what), QString::fromUtf8(fromBytes(close->reply_text)));
    } else {
        *why = QStringLiteral("%1 failed").arg(QLatin1String(what));
    }
    return false;
}

const char* statusWord(ConversionService::Result::Status status)
{
    switch (status) {
    case ConversionService::Result::Done: return "done";
    case ConversionService::Result::Invalid: return "invalid";
    case ConversionService::Result::PageFailed: return "failed";
    case ConversionService::Result::QueueFull: return "rejected";
    case ConversionService::Result::TimedOut: return "timeout";
    case ConversionService::Result::Crashed: return "crash";
    case ConversionService::Result::Stopping: return "rejected";
    }
    return "crash";
}

amqp_field_value_t utf8Field(const QByteArray& text)
{
    amqp_field_value_t value;
    value.kind = AMQP_FIELD_KIND_UTF8;
    value.value.bytes = bytes(text);
    return value;
}

}

AmqpConsumer::AmqpConsumer(ConversionService& conversions, int workerCount, const QString& address, const QString& queueName)
    : service(conversions)
    , workers(workerCount)
    , url(address.toUtf8())
    , queue(queueName.toUtf8())
{
}

AmqpConsumer::~AmqpConsumer()
{
    disconnect();
}

bool AmqpConsumer::connectToBroker(QString* why)
{
    if (!logIn(why) || !openChannel(why) || !declareQueues(why) || !startConsuming(why)) {
        disconnect();
        return false;
    }
    return true;
}

bool AmqpConsumer::logIn(QString* why)
{
    QByteArray address = url;
    amqp_connection_info info;
    amqp_default_connection_info(&info);
    if (amqp_parse_url(address.data(), &info) != AMQP_STATUS_OK) {
        *why = QStringLiteral("\"%1\" is not an amqp://user:password@host:port/vhost address").arg(QString::fromUtf8(url));
        return false;
    }
    connection = amqp_new_connection();
    amqp_socket_t* socket = amqp_tcp_socket_new(connection);
    struct timeval timeout = {10, 0};
    const int opened = socket ? amqp_socket_open_noblock(socket, info.host, info.port, &timeout) : AMQP_STATUS_NO_MEMORY;
    if (opened != AMQP_STATUS_OK) {
        *why = QStringLiteral("cannot reach %1:%2: %3").arg(QString::fromUtf8(info.host)).arg(info.port).arg(QString::fromUtf8(amqp_error_string2(opened)));
        return false;
    }
    const amqp_rpc_reply_t login = amqp_login(connection, info.vhost, 0, 131072, 30, AMQP_SASL_METHOD_PLAIN,
                                              info.user, info.password);
    if (login.reply_type != AMQP_RESPONSE_NORMAL) {
        // The most common slip: "amqp://host/" names the virtual host "", not "/".
        *why = QStringLiteral("the broker refused the login of \"%1\" to the virtual host \"%2\"")
                   .arg(QString::fromUtf8(info.user), QString::fromUtf8(info.vhost));
        return false;
    }
    return true;
}

bool AmqpConsumer::openChannel(QString* why)
{
    amqp_channel_open(connection, 1);
    if (!rpcOk(connection, "opening a channel", why))
        return false;
    amqp_confirm_select(connection, 1);
    return rpcOk(connection, "asking for publisher confirms", why);
}

bool AmqpConsumer::declareQueues(QString* why)
{
    // The queue of jobs and the one of the jobs that failed on every try.
    const QByteArray deadName = queue + ".dead";
    amqp_queue_declare(connection, 1, bytes(deadName), 0, 1, 0, 0, amqp_empty_table);
    if (!rpcOk(connection, "declaring the dead-letter queue", why))
        return false;
    const QByteArray quorum = "quorum";
    const QByteArray empty;
    amqp_table_entry_t entries[4];
    entries[0].key = amqp_cstring_bytes("x-queue-type");
    entries[0].value = utf8Field(quorum);
    entries[1].key = amqp_cstring_bytes("x-delivery-limit");
    entries[1].value.kind = AMQP_FIELD_KIND_I32;
    entries[1].value.value.i32 = deliveryLimit;
    entries[2].key = amqp_cstring_bytes("x-dead-letter-exchange");
    entries[2].value = utf8Field(empty);
    entries[3].key = amqp_cstring_bytes("x-dead-letter-routing-key");
    entries[3].value = utf8Field(deadName);
    amqp_table_t arguments;
    arguments.num_entries = 4;
    arguments.entries = entries;
    amqp_queue_declare(connection, 1, bytes(queue), 0, 1, 0, 0, arguments);
    return rpcOk(connection, "declaring the job queue", why);
}

bool AmqpConsumer::startConsuming(QString* why)
{
    // As many jobs as workers are free: the rest stays with the broker for the other consumers. Jobs
    // of a lost connection may still hold workers.
    const int prefetch = qMax(1, workers - running.load());
    amqp_basic_qos(connection, 1, 0, uint16_t(prefetch), 0);
    if (!rpcOk(connection, "setting the prefetch", why))
        return false;
    amqp_basic_consume_ok_t* consume = amqp_basic_consume(connection, 1, bytes(queue), amqp_empty_bytes, 0, 0, 0, amqp_empty_table);
    if (!rpcOk(connection, "consuming the job queue", why) || !consume)
        return false;
    consumerTag = fromBytes(consume->consumer_tag);
    consuming = true;
    ++generation;
    publishSequence = 0;
    unconfirmed.clear();
    return true;
}

void AmqpConsumer::disconnect()
{
    if (!connection)
        return;
    amqp_channel_close(connection, 1, AMQP_REPLY_SUCCESS);
    amqp_connection_close(connection, AMQP_REPLY_SUCCESS);
    amqp_destroy_connection(connection);
    connection = nullptr;
    consuming = false;
}

int AmqpConsumer::run()
{
    int pauseMs = 250;
    bool everConnected = false;
    while (!stopping) {
        QString why;
        if (!connectToBroker(&why)) {
            std::fprintf(stderr, "platen worker: %s\n", why.toLocal8Bit().constData());
            // A broker that is not there yet, or restarts: try again, a little later each time.
            for (int waited = 0; waited < pauseMs && !stopping; waited += 50)
                usleep(50 * 1000);
            pauseMs = qMin(pauseMs * 2, 5000);
            continue;
        }
        if (!everConnected)
            std::fprintf(stderr, "platen worker: consuming %s with %d workers\n", queue.constData(), workers);
        else
            std::fprintf(stderr, "platen worker: connected again\n");
        std::fflush(stderr);
        everConnected = true;
        pauseMs = 250;
        const bool stoppedCleanly = serve();
        disconnect();
        if (stoppedCleanly)
            break;
        std::fprintf(stderr, "platen worker: lost the connection to the broker; its unanswered jobs go back to the queue\n");
    }
    // Jobs of a lost connection may still run; they end by their time limit at the latest, and use
    // this object until then.
    while (running.load() > 0)
        usleep(50 * 1000);
    return 0;
}

bool AmqpConsumer::serve()
{
    while (true) {
        if (stopping && consuming) {
            // No new jobs; those taken are finished and answered first.
            amqp_basic_cancel(connection, 1, bytes(consumerTag));
            consuming = false;
        }
        if (!publishResults())
            return false;
        if (stopping && running.load() == 0 && unconfirmed.isEmpty())
            return true;

        amqp_maybe_release_buffers(connection);
        amqp_frame_t frame;
        struct timeval timeout = {0, 100 * 1000};
        const int status = amqp_simple_wait_frame_noblock(connection, &frame, &timeout);
        if (status == AMQP_STATUS_TIMEOUT)
            continue;
        if (status != AMQP_STATUS_OK)
            return false;
        if (frame.frame_type != AMQP_FRAME_METHOD)
            continue;
        switch (frame.payload.method.id) {
        case AMQP_BASIC_DELIVER_METHOD: {
            const auto* deliver = static_cast<amqp_basic_deliver_t*>(frame.payload.method.decoded);
            if (!takeDelivery(deliver->delivery_tag))
                return false;
            break;
        }
        case AMQP_BASIC_ACK_METHOD: {
            const auto* ack = static_cast<amqp_basic_ack_t*>(frame.payload.method.decoded);
            if (!confirm(ack->delivery_tag, ack->multiple, true))
                return false;
            break;
        }
        case AMQP_BASIC_NACK_METHOD: {
            const auto* nack = static_cast<amqp_basic_nack_t*>(frame.payload.method.decoded);
            if (!confirm(nack->delivery_tag, nack->multiple, false))
                return false;
            break;
        }
        case AMQP_BASIC_RETURN_METHOD: {
            amqp_message_t message;
            if (amqp_read_message(connection, frame.channel, &message, 0).reply_type != AMQP_RESPONSE_NORMAL)
                return false;
            amqp_destroy_message(&message);
            break;
        }
        case AMQP_BASIC_CANCEL_METHOD:
        case AMQP_CHANNEL_CLOSE_METHOD:
        case AMQP_CONNECTION_CLOSE_METHOD:
            return false;
        default:
            break;
        }
    }
}

bool AmqpConsumer::takeDelivery(quint64 deliveryTag)
{
    amqp_message_t message;
    if (amqp_read_message(connection, 1, &message, 0).reply_type != AMQP_RESPONSE_NORMAL)
        return false;
    Done job;
    job.generation = generation;
    job.deliveryTag = deliveryTag;
    const amqp_basic_properties_t& properties = message.properties;
    if (properties._flags & AMQP_BASIC_REPLY_TO_FLAG)
        job.replyTo = fromBytes(properties.reply_to);
    if (properties._flags & AMQP_BASIC_CORRELATION_ID_FLAG)
        job.correlationId = fromBytes(properties.correlation_id);
    const QByteArray body = fromBytes(message.body);
    amqp_destroy_message(&message);

    if (stopping) {
        // Taken before the cancel arrived: back to the queue, for another consumer.
        amqp_basic_reject(connection, 1, deliveryTag, 1);
        return true;
    }
    ++running;
    std::thread([this, job, body]() mutable {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        const QString kind = document.object().value(QStringLiteral("kind")).toString();
        if (error.error == QJsonParseError::NoError && document.isObject() && kind.isEmpty()) {
            job.result.status = ConversionService::Result::Invalid;
            job.result.message = QStringLiteral("the job has no \"kind\" (pdf, svg, image or mhtml)");
        } else {
            job.result = service.convert(kind.isEmpty() ? QStringLiteral("pdf") : kind, body);
        }
        std::lock_guard<std::mutex> lock(mutex);
        done.push_back(job);
        --running;
    }).detach();
    return true;
}

bool AmqpConsumer::publishResults()
{
    std::deque<Done> finished;
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished.swap(done);
    }
    for (const Done& job : finished) {
        // The connection the job came with is gone: the broker gives it to someone again.
        if (job.generation != generation)
            continue;
        const ConversionService::Result& result = job.result;
        if (result.status == ConversionService::Result::Crashed || result.status == ConversionService::Result::TimedOut
            || result.status == ConversionService::Result::QueueFull || result.status == ConversionService::Result::Stopping) {
            std::fprintf(stderr, "platen worker: job %s given back to the queue: %s\n", job.correlationId.constData(),
                         result.message.toLocal8Bit().constData());
            if (amqp_basic_reject(connection, 1, job.deliveryTag, 1) != AMQP_STATUS_OK)
                return false;
            continue;
        }
        if (job.replyTo.isEmpty()) {
            std::fprintf(stderr, "platen worker: job %s has no reply_to; its result is dropped\n", job.correlationId.constData());
            if (amqp_basic_ack(connection, 1, job.deliveryTag, 0) != AMQP_STATUS_OK)
                return false;
            continue;
        }
        const QByteArray status = statusWord(result.status);
        const QByteArray outcome = result.status == ConversionService::Result::Done ? QByteArray() : result.message.toUtf8();
        const QByteArray contentType = result.status == ConversionService::Result::Done ? result.contentType : QByteArray("text/plain");
        const QByteArray body = result.status == ConversionService::Result::Done ? result.document : outcome;
        std::vector<amqp_table_entry_t> entries;
        amqp_table_entry_t entry;
        entry.key = amqp_cstring_bytes("status");
        entry.value = utf8Field(status);
        entries.push_back(entry);
        entry.key = amqp_cstring_bytes("outcome");
        entry.value = utf8Field(outcome);
        entries.push_back(entry);
        entry.key = amqp_cstring_bytes("exit-code");
        entry.value.kind = AMQP_FIELD_KIND_I32;
        entry.value.value.i32 = result.status == ConversionService::Result::Done ? 0 : result.exitCode;
        entries.push_back(entry);
        if (!result.sideFile.isEmpty() && result.sideFile.size() <= largestSideFileHeader) {
            entry.key = amqp_cstring_bytes("side-file");
            entry.value.kind = AMQP_FIELD_KIND_BYTES;
            entry.value.value.bytes = bytes(result.sideFile);
            entries.push_back(entry);
        }
        amqp_basic_properties_t properties;
        std::memset(&properties, 0, sizeof properties);
        properties._flags = AMQP_BASIC_CONTENT_TYPE_FLAG | AMQP_BASIC_DELIVERY_MODE_FLAG | AMQP_BASIC_HEADERS_FLAG;
        properties.content_type = bytes(contentType);
        properties.delivery_mode = 2;
        properties.headers.num_entries = int(entries.size());
        properties.headers.entries = entries.data();
        if (!job.correlationId.isNull()) {
            properties._flags |= AMQP_BASIC_CORRELATION_ID_FLAG;
            properties.correlation_id = bytes(job.correlationId);
        }
        if (amqp_basic_publish(connection, 1, amqp_empty_bytes, bytes(job.replyTo), 0, 0, &properties, bytes(body)) != AMQP_STATUS_OK)
            return false;
        // Acknowledged when the broker confirms the reply, so that a worker dying in between loses nothing.
        unconfirmed.insert(++publishSequence, job.deliveryTag);
    }
    return true;
}

bool AmqpConsumer::confirm(quint64 sequence, bool multiple, bool positive)
{
    QList<quint64> sequences;
    for (auto it = unconfirmed.cbegin(); it != unconfirmed.cend(); ++it) {
        if (it.key() == sequence || (multiple && it.key() < sequence))
            sequences << it.key();
    }
    for (quint64 confirmed : sequences) {
        const quint64 deliveryTag = unconfirmed.take(confirmed);
        // A reply the broker could not take: the job is done again, by whoever gets it.
        const int status = positive ? amqp_basic_ack(connection, 1, deliveryTag, 0)
                                    : amqp_basic_reject(connection, 1, deliveryTag, 1);
        if (status != AMQP_STATUS_OK)
            return false;
    }
    return true;
}
