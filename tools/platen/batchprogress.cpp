/*
 * Counts ended and failed jobs and draws them as one bar line on standard error. Each message
 * first erases the bar, so messages scroll above it while the bar stays on the last line. Off a
 * terminal nothing is drawn; only messages and the final summary appear. The clock started at
 * construction feeds both the time-left estimate and the summary.
 */
#include "batchprogress.h"

#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace {

// Gives m:ss below an hour and h:mm:ss from an hour on: 125 s gives "2:05", 3725 s gives
// "1:02:05".
QString duration(qint64 seconds)
{
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg((seconds / 60) % 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}

BatchProgress::BatchProgress(int jobCount, int workerCount, bool onTerminal)
    : total(jobCount)
    , workers(workerCount)
    , terminal(onTerminal)
{
    clock.start();
}

void BatchProgress::jobEnded(bool jobFailed, int line)
{
    // `done` counts failed jobs too; the successes are done minus failed.
    ++done;
    if (jobFailed) {
        ++failed;
        if (line > 0)
            failedLines << line;
    }
    redraw();
}

void BatchProgress::print(const QString& text)
{
    // Erasing the bar first keeps the message from being appended to the bar's text.
    clearBar();
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    redraw();
}

void BatchProgress::redraw()
{
    if (!terminal)
        return;
    // "\r" returns to the start of the line and "\033[K" erases to its end; the bar gets no
    // newline, so the next redraw overwrites it in place.
    std::fprintf(stderr, "\r\033[K%s", bar().toLocal8Bit().constData());
    std::fflush(stderr);
    barShown = true;
}

void BatchProgress::finish()
{
    clearBar();
    const double seconds = clock.elapsed() / 1000.0;
    // The failed lines again, so that a long run's failures need no scrolling back to find.
    std::sort(failedLines.begin(), failedLines.end());
    QStringList lines;
    for (int line : failedLines)
        lines << QString::number(line);
    const QString which = lines.isEmpty() ? QString()
        : QStringLiteral(" (line%1 %2)").arg(lines.size() > 1 ? QStringLiteral("s") : QString(), lines.join(QStringLiteral(", ")));
    std::fprintf(stderr, "platen batch: %d jobs in %.1f s: %d succeeded, %d failed%s\n", total, seconds,
                 done - failed, failed, which.toLocal8Bit().constData());
    std::fflush(stderr);
}

QString BatchProgress::bar() const
{
    const int width = 30;
    // For 7 of 20 done: 7 * 30 / 20 = 10 '#' characters. With no jobs the bar is full, and there
    // is no division by zero.
    const int filled = total > 0 ? done * width / total : width;
    QString text = QStringLiteral("[") + QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('-'))
        + QStringLiteral("] %1/%2 done").arg(done).arg(total);
    if (failed > 0)
        text += QStringLiteral(", %1 failed").arg(failed);
    // The rate so far, over the jobs still to run: a fair guess once a few have ended.
    if (done > 0 && done < total) {
        // Multiplying before dividing keeps precision. For 60000 ms with 4 of 10 done: 60000 * 6 /
        // 4 / 1000 = 90 s, shown as "1:30".
        const qint64 left = clock.elapsed() * (total - done) / done / 1000;
        text += QStringLiteral(", about %1 left").arg(duration(left));
    } else if (done == 0) {
        // Before any job ends there is no rate yet, so the line shows how many jobs are running:
        // the smaller of workers and total.
        text += QStringLiteral(", %1 running").arg(qMin(workers, total));
    }
    return text;
}

void BatchProgress::clearBar()
{
    // Nothing to erase when no bar is drawn, either off a terminal or after an earlier clear.
    if (!barShown)
        return;
    std::fputs("\r\033[K", stderr);
    barShown = false;
}
