#pragma once

#include <QString>
#include <QStringList>

// Splits one line of a batch file into arguments the way a POSIX shell would, without expanding
// anything: blanks separate words; '...' keeps everything literally; "..." keeps everything except
// that a backslash escapes ", \, $ and `; outside quotes a backslash escapes the next character; a #
// at the start of a word begins a comment. False with the reason for an unterminated quote or a
// trailing backslash.
namespace ShellWords {
bool split(const QString& line, QStringList* words, QString* why);
}
