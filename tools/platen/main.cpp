#include "bashcompletion.h"
#include "batchcommand.h"
#include "conversionrun.h"
#include "manpage.h"
#include "optionparser.h"
#include "service/servecommand.h"
#include "service/workercommand.h"
#include "service/workermode.h"
#include "signalcleanup.h"
#include "workerguard.h"
#include "utilities/localpath.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <QStringList>

#include <cstdio>

#ifndef PLATEN_VERSION
#define PLATEN_VERSION "unknown"
#endif

namespace {

// Qt's own chatter (XDG_RUNTIME_DIR defaults, font fallbacks) is not about the conversion; what is
// reaches the person through the converter's warnings and errors.
void keepSeriousMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "platen: %s\n", message.toLocal8Bit().constData());
}

bool asks(const QStringList& arguments, std::initializer_list<const char*> names)
{
    for (const QString& argument : arguments) {
        // Past "--" everything is a file name, even "--help".
        if (argument == QLatin1String("--"))
            return false;
        for (const char* name : names) {
            if (argument == QLatin1String(name))
                return true;
        }
    }
    return false;
}

}

int main(int argc, char** argv)
{
    qInstallMessageHandler(keepSeriousMessages);
    // File names are bytes: one that is not UTF-8 is kept as it is, not turned into U+FFFD.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << LocalPath::decode(argv[i]);

    if (arguments.isEmpty()) {
        std::fputs("platen: missing the kind of output (usage: platen pdf|svg|image|mhtml INPUT OUTPUT [options]; "
                   "platen --help for more)\n", stderr);
        return 1;
    }
    // The service fronts and their warm workers have options of their own.
    if (arguments.first() == QLatin1String(WorkerMode::word))
        return WorkerMode::run();
    if (arguments.first() == QLatin1String("serve") || arguments.first() == QLatin1String("worker")) {
        QCoreApplication application(argc, argv);
        const QString program = QCoreApplication::applicationFilePath();
        return arguments.first() == QLatin1String("serve") ? ServeCommand::run(arguments.mid(1), program)
                                                            : WorkerCommand::run(arguments.mid(1), program);
    }
    // Not in --help: the build turns these into the installed manual page and shell completion.
    if (arguments.first() == QLatin1String("--help-man")) {
        std::fputs(ManPage::roff().toUtf8().constData(), stdout);
        return 0;
    }
    if (arguments.first() == QLatin1String("--help-bash-completion")) {
        std::fputs(BashCompletion::script().toUtf8().constData(), stdout);
        return 0;
    }
    if (asks(arguments, {"-h", "--help"}) || arguments.first() == QLatin1String("help")) {
        std::fputs(OptionParser::helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (asks(arguments, {"--version"})) {
        std::printf("platen %s\n", PLATEN_VERSION);
        return 0;
    }

    // Before the worker is tied to its batch: the batch's end reaches it as a signal.
    SignalCleanup::install();
    WorkerGuard::tieToBatch();
    if (arguments.first() == QLatin1String("batch")) {
        // Workers are this program run again; the batch itself needs no windowing system.
        QCoreApplication application(argc, argv);
        return BatchCommand::run(arguments.mid(1), QCoreApplication::applicationFilePath());
    }

    OptionParser parser;
    ConversionRequest request;
    if (!parser.parse(arguments, &request)) {
        std::fprintf(stderr, "platen: %s\n", parser.errorText().toLocal8Bit().constData());
        return 1;
    }
    return ConversionRun(request).run();
}
