#pragma once

#include "conversionservice.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <deque>
#include <mutex>

struct amqp_connection_state_t_;

// The RabbitMQ side of `platen worker`: one connection with one channel that consumes the job queue
// (a durable quorum queue whose messages go to NAME.dead after 3 deliveries), publishes each result
// to the job's reply_to with its correlation_id, and acknowledges the job only when the broker has
// confirmed the reply (publisher confirms). A job whose conversion crashed or timed out is given
// back to the broker, which tries it again elsewhere or dead-letters it. Lost connections are made
// again, with a growing pause.
class AmqpConsumer {
public:
    AmqpConsumer(ConversionService& service, int workers, const QString& url, const QString& queue);
    ~AmqpConsumer();

    // Runs until stop() is called; the jobs taken by then are finished and answered. Returns the
    // exit code of the command.
    int run();
    // From any thread (a signal waiter).
    void stop() { stopping = true; }

private:
    struct Done {
        quint64 generation = 0;
        quint64 deliveryTag = 0;
        QByteArray replyTo;
        QByteArray correlationId;
        ConversionService::Result result;
    };

    // Each step of a connection; connectToBroker() closes what a failed one left open.
    bool connectToBroker(QString* why);
    bool logIn(QString* why);
    bool openChannel(QString* why);
    bool declareQueues(QString* why);
    bool startConsuming(QString* why);
    void disconnect();
    bool serve();
    bool takeDelivery(quint64 deliveryTag);
    bool publishResults();
    bool confirm(quint64 sequence, bool multiple, bool positive);

    ConversionService& service;
    int workers;
    QByteArray url;
    QByteArray queue;
    amqp_connection_state_t_* connection = nullptr;
    quint64 generation = 0;
    quint64 publishSequence = 0;
    // Reply sequence number -> the job it answers.
    QHash<quint64, quint64> unconfirmed;
    QByteArray consumerTag;
    bool consuming = false;

    std::mutex mutex;
    std::deque<Done> done;
    std::atomic<int> running {0};
    std::atomic<bool> stopping {false};
};
