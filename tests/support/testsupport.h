#pragma once

#include <QByteArray>
#include <QString>

// Small helpers shared by the test programs.
namespace TestSupport {
// Absolute path of a file in the source tree, e.g. sourcePath("examples/report.html").
QString sourcePath(const QString& relative);
QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& data);
}
