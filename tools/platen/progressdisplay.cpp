/*
 * Turns a converter's signals into text on standard error once watch has connected them. Phase 0
 * shows the load percentage, phase 1 the phase name with dots, and phase 2 or more means done, so
 * the line is cleared. A warning or error first clears the progress line, then prints its own line
 * and redraws the progress under it, so progress is always the last line.
 */
#include "progressdisplay.h"

#include "converter/converter.h"

#include <cstdio>

namespace {

QString phaseName(OutputKind kind, int phase)
{
    // Phases are clamped: anything at or below 0 is loading and anything from 2 up is done.
    if (phase <= 0)
        return QStringLiteral("Loading page");
    if (phase >= 2)
        return QStringLiteral("Done");
    switch (kind) {
    case OutputKind::Pdf: return QStringLiteral("Printing pages");
    case OutputKind::Mhtml: return QStringLiteral("Saving archive");
    default: return QStringLiteral("Rendering");
    }
}

}

ProgressDisplay::ProgressDisplay(OutputKind outputKind, bool quietly, bool onTerminal)
    : kind(outputKind)
    , quiet(quietly)
    , terminal(onTerminal)
{
}

ProgressDisplay::~ProgressDisplay()
{
    clear();
}

void ProgressDisplay::watch(Converter& converter)
{
    connect(&converter, &Converter::warning, this, &ProgressDisplay::showWarning);
    connect(&converter, &Converter::error, this, &ProgressDisplay::showError);
    connect(&converter, &Converter::progressChanged, this, &ProgressDisplay::showProgress);
    connect(&converter, &Converter::phaseChanged, this, &ProgressDisplay::showNextPhase);
}

void ProgressDisplay::clear()
{
    if (!lineShown)
        return;
    // Return to the line start and erase to its end.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    lineShown = false;
}

void ProgressDisplay::showWarning(const QString& message)
{
    if (!quiet)
        printLine(QStringLiteral("Warning: ") + message);
}

void ProgressDisplay::showError(const QString& message)
{
    // Errors are shown even with quiet, unlike warnings.
    printLine(QStringLiteral("Error: ") + message);
}

void ProgressDisplay::showProgress(int value)
{
    // The PDF printer reports -1 once the document is printed: nothing more to show.
    if (value < 0)
        return;
    percent = value;
    // Image conversions announce no phases; a fully loaded page is being rendered.
    if ((kind == OutputKind::Svg || kind == OutputKind::Image) && value >= 100 && phase == 0)
        phase = 1;
    draw();
}

void ProgressDisplay::showNextPhase()
{
    // Each phaseChanged is one step; reaching 2 clears rather than draws.
    ++phase;
    if (phase >= 2)
        clear();
    else
        draw();
}

void ProgressDisplay::draw()
{
    // Without a terminal nothing is drawn, though percent and phase are still kept.
    if (!terminal || phase >= 2)
        return;
    QString line = phaseName(kind, phase);
    if (phase == 0)
        line += QStringLiteral(": %1%").arg(percent);
    else
        line += QStringLiteral("...");
    std::fprintf(stderr, "\r\033[K%s", line.toLocal8Bit().constData());
    std::fflush(stderr);
    lineShown = true;
}

void ProgressDisplay::printLine(const QString& line)
{
    // Cleared first so the message does not run on after the progress text.
    clear();
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    draw();
}
