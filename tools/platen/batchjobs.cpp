/*
 * Reads a jobs file or standard input and turns it, line by line, into BatchJob records: each line
 * is split into shell words and checked by the same OptionParser a single call uses. The result is
 * stored only when every line passes, so the first bad line stops the batch with its file and line
 * number.
 */
#include "batchjobs.h"

#include "optionparser.h"
#include "shellwords.h"

#include <QFile>

#include <cstdio>

namespace BatchJobs {

bool read(const QString& path, QList<BatchJob>* jobs, QString* why)
{
    QFile file;
    const bool fromStandardInput = path == QLatin1String("-");
    // The comma expression sets the file name before opening it.
    const bool opened = fromStandardInput ? file.open(stdin, QIODevice::ReadOnly) : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        *why = QStringLiteral("cannot read jobs file \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray text = file.readAll();
    // Messages name "standard input" instead of "-".
    return parse(fromStandardInput ? QStringLiteral("standard input") : path, text, jobs, why);
}

bool parse(const QString& name, const QByteArray& text, QList<BatchJob>* jobs, QString* why)
{
    QList<BatchJob> result;
    // A trailing newline leaves a final empty line, which splits into no words and is skipped
    // below.
    const QList<QByteArray> lines = text.split('\n');
    for (int index = 0; index < lines.size(); ++index) {
        const int lineNumber = index + 1;
        const QString line = QString::fromUtf8(lines.at(index));
        QStringList words;
        QString problem;
        auto fail = [&](const QString& reason) {
            *why = QStringLiteral("%1 line %2: %3").arg(name).arg(lineNumber).arg(reason);
            return false;
        };
        if (!ShellWords::split(line, &words, &problem))
            return fail(problem);
        if (words.isEmpty())
            continue;
        // A leading "platen" is optional, so a command line copied from a shell works as it
        // stands.
        if (words.first() == QLatin1String("platen"))
            words.removeFirst();
        if (!words.isEmpty() && words.first() == QLatin1String("batch"))
            return fail(QStringLiteral("a batch cannot run another batch"));
        for (const QString& word : words) {
            if (word == QLatin1String("--help") || word == QLatin1String("-h") || word == QLatin1String("--version"))
                return fail(QStringLiteral("%1 has no place in a batch").arg(word));
        }
        // The request serves only to check the line; the job keeps its words, and the child
        // process parses them again.
        OptionParser parser;
        ConversionRequest request;
        if (!parser.parse(words, &request))
            return fail(parser.errorText());
        // Parallel jobs cannot share the batch's own standard streams.
        if (request.input == QLatin1String("-") || request.output == QLatin1String("-"))
            return fail(QStringLiteral("\"-\" (standard input or output) cannot be used in a batch"));
        result << BatchJob {lineNumber, words};
    }
    *jobs = result;
    return true;
}

}
