#include "workermode.h"

#include "../conversionrun.h"
#include "../optionparser.h"
#include "workerframe.h"

#include "entry/entryframe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace WorkerMode {

namespace {

// The messages of a job go back to the supervisor; a page that prints megabytes of console output
// must not make every answer that big.
const int keptMessageBytes = 64 * 1024;

QString outcomeLine(const QByteArray& messages)
{
    const QList<QByteArray> lines = messages.split('\n');
    for (int i = lines.size() - 1; i >= 0; --i) {
        if (lines.at(i).startsWith("Exit with code"))
            return QString::fromUtf8(lines.at(i));
    }
    // A refusal before the load ("platen: the output folder ... does not exist") is the reason then.
    for (int i = lines.size() - 1; i >= 0; --i) {
        if (!lines.at(i).trimmed().isEmpty())
            return QString::fromUtf8(lines.at(i));
    }
    return QString();
}

QJsonObject convert(const QJsonObject& job)
{
    QStringList arguments;
    for (const QJsonValue& value : job.value(QStringLiteral("arguments")).toArray())
        arguments << value.toString();
    const QString folder = job.value(QStringLiteral("folder")).toString();

    QJsonObject answer;
    OptionParser parser;
    ConversionRequest request;
    if (folder.isEmpty() || !parser.parse(arguments, &request)) {
        answer.insert(QStringLiteral("exit"), 1);
        answer.insert(QStringLiteral("outcome"), parser.errorText());
        return answer;
    }
    request.load.blockPrivateNetwork = job.value(QStringLiteral("blockPrivateNetwork")).toBool(true);
    request.quiet = false;

    // The job's messages go to a file of its folder, its temporary files into the folder too, so
    // that the supervisor removes everything of the job with the folder.
    const QString logPath = folder + QStringLiteral("/messages.log");
    std::fflush(stderr);
    const int savedError = dup(STDERR_FILENO);
    const int log = ::open(QFile::encodeName(logPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log >= 0) {
        dup2(log, STDERR_FILENO);
        ::close(log);
    }
    const QByteArray savedTemporaryFolder = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(folder));

    const int exitCode = ConversionRun(request).run();

    std::fflush(stderr);
    if (savedTemporaryFolder.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTemporaryFolder);
    if (savedError >= 0) {
        dup2(savedError, STDERR_FILENO);
        ::close(savedError);
    }

    QFile file(logPath);
    QByteArray messages;
    if (file.open(QIODevice::ReadOnly))
        messages = file.readAll();
    answer.insert(QStringLiteral("exit"), exitCode);
    answer.insert(QStringLiteral("outcome"), exitCode == 0 ? QString() : outcomeLine(messages));
    answer.insert(QStringLiteral("messages"), QString::fromUtf8(messages.right(keptMessageBytes)));
    return answer;
}

}

int run()
{
#ifdef Q_OS_LINUX
    // A worker never outlives its supervisor, whatever killed it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    // Standard output carries the frames; nothing else may write there.
    const int answers = dup(STDOUT_FILENO);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (answers < 0 || nowhere < 0)
        return 1;
    dup2(nowhere, STDOUT_FILENO);
    ::close(nowhere);
    fcntl(answers, F_SETFD, FD_CLOEXEC);

    // The application object lives as long as the worker; each conversion's own frame finds it and
    // keeps it, and clears the engine's caches when the conversion ends.
    EntryFrame warm(nullptr);
    QByteArray payload;
    while (WorkerFrame::read(STDIN_FILENO, &payload)) {
        const QJsonObject job = QJsonDocument::fromJson(payload).object();
        const QJsonObject answer = convert(job);
        if (!WorkerFrame::write(answers, QJsonDocument(answer).toJson(QJsonDocument::Compact)))
            break;
    }
    return 0;
}

}
