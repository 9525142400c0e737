#pragma once

#include <QString>
#include <QStringList>

// `platen serve [--listen HOST:PORT] [--workers N] [--max-queue N] [--timeout SECONDS]
// [--restart-after N] [--max-body BYTES] [--allow-private-network] [--allow-local-files]`: an HTTP/1.1
// service over a pool of warm workers. POST /convert/{pdf,svg,image,mhtml} with a JSON body, GET
// /health, GET /metrics. Ends gracefully on SIGTERM or SIGINT: no new work, the running conversions
// finish, then it exits.
namespace ServeCommand {

// arguments: those after "serve"; program: this executable, started again as the workers.
int run(const QStringList& arguments, const QString& program);

}
