#pragma once

#include "settings/conversionrequest.h"

#include <QString>

class Converter;
class OutputStaging;

// Runs one conversion of the command in this process: checks the paths, sets up the application
// frame, maps the request onto the settings record of its kind (CommandMapping), runs the converter
// with its messages on standard error, and turns the result into the exit code (0, 2 for 404, 3 for
// 401, 1 otherwise) with the cause of a failure in words and the outcome line. The output (and the side
// file, when asked for) reaches its place only when the exit code is 0, or with --keep-failed-output.
class ConversionRun {
public:
    explicit ConversionRun(const ConversionRequest& request);
    int run();

private:
    int runPdf(const QString& outputPath);
    int runRendered(const QString& outputPath);
    int runMhtml(const QString& outputPath);
    // Runs the converter with its messages (and progress) on standard error, then finishes.
    int convert(Converter& converter);
    int finish(Converter& converter, bool ok);
    // Warnings for inputs that would change nothing; drops what would only cause a useless request.
    void warnAboutIneffectiveInputs();

    ConversionRequest request;
    OutputStaging* staging = nullptr;
};
