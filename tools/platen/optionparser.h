#pragma once

#include "settings/conversionrequest.h"

#include <QString>
#include <QStringList>

class QCommandLineParser;

// Reads the arguments of one conversion, `KIND INPUT OUTPUT [options]`, into a ConversionRequest. The
// same parser reads the lines of a batch file, so a line means exactly what the same call would.
class OptionParser {
public:
    // arguments: the kind word, the input, the output and the options, without the program name.
    // False with errorText() set when anything is not understood; the request is then incomplete.
    bool parse(const QStringList& arguments, ConversionRequest* request);
    QString errorText() const { return error; }

    // Every option of the conversions, grouped, with its default.
    static QString helpText();
    // The word that selects a kind: "pdf", "svg", "image", "mhtml".
    static bool kindFromWord(const QString& word, OutputKind* kind);

private:
    // Each step sets errorText() when it returns false.
    // The words as options and positional arguments; an unknown option with the nearest known one.
    bool readWords(const QStringList& arguments, QCommandLineParser& parser);
    // KIND INPUT OUTPUT.
    bool readPositionals(const QStringList& positional, ConversionRequest& request);
    // Every option given, into the request, when it applies to the kind.
    bool applyOptions(const QCommandLineParser& parser, ConversionRequest& request);
    // The paper's width and height go together; the kind's viewport unless one was given.
    bool settleSizes(ConversionRequest& request);

    QString error;
};
