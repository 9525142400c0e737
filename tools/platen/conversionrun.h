#pragma once

#include "conversionrequest.h"

// Runs one conversion of the command in this process: checks the paths, sets up the application
// frame, builds the settings record of the kind from the request, runs the converter with its
// messages on standard error, and turns the result into the exit code (0, 2 for 404, 3 for 401,
// 1 otherwise) with its outcome line.
class ConversionRun {
public:
    explicit ConversionRun(const ConversionRequest& request);
    int run();

private:
    int runPdf();
    int runRendered();
    int runMhtml();

    ConversionRequest request;
};
