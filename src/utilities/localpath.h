#pragma once

#include <QByteArray>
#include <QString>

// File names are bytes on this system, and a name that is not valid UTF-8 is still somebody's file.
// Such names travel through the settings as QString without loss: each byte that is not part of a
// valid UTF-8 sequence is held as the lone surrogate U+DC80..U+DCFF and turned back into that byte
// when the name is used, so the file written is the file asked for (never a name with U+FFFD).
namespace LocalPath {

QString decode(const QByteArray& bytes);
QString decode(const char* bytes);
QByteArray encode(const QString& path);

}
