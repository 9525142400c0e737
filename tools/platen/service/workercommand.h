#pragma once

#include <QString>
#include <QStringList>

// `platen worker --amqp URL --queue NAME [--workers N] [--timeout SECONDS] [--restart-after N]
// [--allow-private-network] [--allow-local-files]`: a RabbitMQ consumer over a pool of warm workers.
// A job is the JSON body of the HTTP service plus "kind"; its result goes to the message's reply_to
// with its correlation_id, and the job is acknowledged only once the broker confirmed the reply.
namespace WorkerCommand {

int run(const QStringList& arguments, const QString& program);

}
