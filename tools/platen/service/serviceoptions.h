#pragma once

#include "servicejob.h"
#include "workerpool.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

// The options the two service fronts share (`platen serve`, `platen worker`): the pool's limits and
// the network policy, read from their arguments with the command's manners (one line naming the
// problem).
struct ServiceOptions {
    WorkerPool::Limits limits;
    ServicePolicy policy;
    // serve only
    QString host = QStringLiteral("127.0.0.1");
    int port = 8080;
    qint64 maxBody = 10 * 1024 * 1024;
    // worker only
    QString amqpUrl;
    QString queue;

    // front: "serve" or "worker". False with *why set when anything is not understood.
    bool parse(const QString& front, const QStringList& arguments, QString* why);
    static QString helpText(const QString& front);
};

// What both fronts do before they serve: print their help or read their options, block the stop
// signals (every thread made afterwards inherits the mask; the front waits for them on one thread),
// keep a reader-less pipe from killing the process, and make the private folder of the jobs.
struct ServiceStart {
    ServiceOptions options;
    sigset_t stopSignals;
    std::unique_ptr<QTemporaryDir> jobsRoot;

    // -1 when the front may start; otherwise the exit code (help printed, or the problem said).
    int begin(const QString& front, const QStringList& arguments);
};
