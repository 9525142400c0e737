#pragma once

#include <QByteArray>
#include <QString>

// Hands a finished output to where it was asked for: a file (replaced in one step), standard output
// ("-") or nothing, when the caller keeps it in memory (empty path).
namespace OutputDelivery {

bool isStandardOutput(const QString& outputPath);
// Writes the bytes to standard output, untranslated, after whatever the C stream holds.
bool writeStandardOutput(const QByteArray& bytes);

}
