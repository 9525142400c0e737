#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>

// The batch's status on standard error: on a terminal, a bar with the done and failed counts and an
// estimate of the time left, kept on the last line below the messages; elsewhere only the messages.
class BatchProgress {
public:
    BatchProgress(int total, int workers, bool terminal);

    // line: the job's line in the jobs file, listed in the summary when the job failed.
    void jobEnded(bool failed, int line = 0);
    // Prints a message above the bar.
    void print(const QString& text);
    void redraw();
    // Removes the bar and prints the summary.
    void finish();

    int doneCount() const { return done; }
    int failedCount() const { return failed; }

private:
    QString bar() const;
    void clearBar();

    int total;
    int workers;
    bool terminal;
    int done = 0;
    int failed = 0;
    bool barShown = false;
    QList<int> failedLines;
    QElapsedTimer clock;
};
