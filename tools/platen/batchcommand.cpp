/*
 * Parses the batch subcommand's own options, reads and checks the whole jobs file, and hands the
 * jobs to a BatchRunner whose result becomes the exit code. Each refusal prints one line on
 * standard error, prefixed "platen batch:", and returns 1.
 */
#include "batchcommand.h"

#include "batchjobs.h"
#include "batchrunner.h"
#include "commanddefaults.h"
#include "valueparsers.h"

#include <QCommandLineParser>
#include <QThread>

#include <cstdio>

namespace BatchCommand {

namespace {

int refuse(const QString& why)
{
    std::fprintf(stderr, "platen batch: %s\n", why.toLocal8Bit().constData());
    return 1;
}

}

int run(const QStringList& arguments, const QString& program)
{
    QCommandLineParser parser;
    // Options may follow JOBS, as in `platen batch jobs.txt --jobs 4`, instead of being taken as
    // further positional arguments.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption jobsOption(QStringLiteral("jobs"), QString(), QStringLiteral("N"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"), QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption quietOption(QStringList {QStringLiteral("q"), QStringLiteral("quiet")});
    parser.addOption(jobsOption);
    parser.addOption(timeoutOption);
    parser.addOption(quietOption);
    // parse() skips the first element as the program name, so one is put in front of the
    // arguments; without it the user's first word would be dropped.
    if (!parser.parse(QStringList(QStringLiteral("platen")) + arguments)) {
        QString why = parser.errorText();
        // The trailing period goes so the reason reads as the rest of a "platen batch: ..." line.
        if (why.endsWith(QLatin1Char('.')))
            why.chop(1);
        return refuse(why);
    }
    const QStringList positional = parser.positionalArguments();
    // Exactly one positional argument: none gets a usage reminder, and two or more name the second
    // one.
    if (positional.size() != 1)
        return refuse(positional.isEmpty() ? QStringLiteral("missing JOBS (usage: platen batch JOBS [--jobs N] [--timeout SECONDS])")
                                           : QStringLiteral("unexpected argument \"%1\" after JOBS").arg(positional.at(1)));

    QString why;
    // Falls back to 1 worker when the thread count is not positive.
    int workers = QThread::idealThreadCount() > 0 ? QThread::idealThreadCount() : 1;
    if (parser.isSet(jobsOption) && !ValueParsers::parseInteger(parser.value(jobsOption), 1, 256, &workers, &why))
        return refuse(QStringLiteral("--jobs: ") + why);
    int timeout = CommandDefaults::batchTimeoutSeconds;
    // A timeout of 0 is allowed and means none, since BatchRunner arms a timer only for a positive
    // value; the upper limit is one week, 604800 seconds.
    if (parser.isSet(timeoutOption) && !ValueParsers::parseInteger(parser.value(timeoutOption), 0, 86400 * 7, &timeout, &why))
        return refuse(QStringLiteral("--timeout: ") + why);

    QList<BatchJob> jobs;
    // Every line is parsed here, before any job starts.
    if (!BatchJobs::read(positional.first(), &jobs, &why))
        return refuse(why);
    BatchRunner runner(jobs, workers, timeout, parser.isSet(quietOption), program);
    return runner.run();
}

}
