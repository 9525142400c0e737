#pragma once

#include <QStringList>

// `platen batch JOBS [--jobs N] [--timeout SECONDS] [--quiet]`: reads its own options and the jobs
// file, then hands the jobs to a BatchRunner. Returns the exit code.
namespace BatchCommand {
int run(const QStringList& arguments, const QString& program);
}
