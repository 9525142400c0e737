#pragma once

#include "settings/conversionrequest.h"

#include <QObject>
#include <QString>

class Converter;

// Tells the person at the terminal what a conversion is doing: warnings and errors on standard error
// as they happen and, when standard error is a terminal, one line of progress that is rewritten in
// place (load progress, then the phase) and cleared when the conversion ends.
class ProgressDisplay : public QObject {
    Q_OBJECT
public:
    ProgressDisplay(OutputKind kind, bool quiet, bool terminal);
    ~ProgressDisplay() override;

    void watch(Converter& converter);
    // Removes the progress line, so that the outcome line starts on a clean line.
    void clear();

public Q_SLOTS:
    void showWarning(const QString& message);
    void showError(const QString& message);
    void showProgress(int percent);
    void showNextPhase();

private:
    void draw();
    void printLine(const QString& line);

    OutputKind kind;
    bool quiet;
    bool terminal;
    int phase = 0;
    int percent = 0;
    bool lineShown = false;
};
