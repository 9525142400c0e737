#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One conversion of a batch: the arguments of a single `platen` call and the line they came from.
struct BatchJob {
    int line = 0;
    QStringList arguments;
};

// Reads a batch file ("-" for standard input) and checks every line as the single call would parse
// it, so that a mistake on line 180 is found before line 1 starts. False with a one-line reason
// naming the file and line.
namespace BatchJobs {
bool read(const QString& path, QList<BatchJob>* jobs, QString* why);
bool parse(const QString& name, const QByteArray& text, QList<BatchJob>* jobs, QString* why);
}
