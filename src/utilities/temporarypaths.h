#pragma once

#include <QString>

// The temporary files of this process that exist only while a conversion runs, kept where a signal
// handler can reach them: a process ended by a signal would otherwise leave them on disk. The library
// never installs handlers itself (its host owns the signals); a program that does calls removeAllNow()
// from its handler.
//
// The storage is a fixed set of slots holding encoded paths, each with a flag that is set only after
// the path is complete and cleared before it changes, so that a handler interrupting add() or remove()
// sees either a whole path or none.
namespace TemporaryPaths {

// Keeps path for removeAllNow(). False when the path is empty, too long, or every slot is taken; the
// file is then simply not removed by a signal.
bool add(const QString& path);
// The same for a path given as the bytes the file system takes.
bool add(const QByteArray& encodedPath);
// Forgets path (one registration of it); the file itself is left as it is.
void remove(const QString& path);
void remove(const QByteArray& encodedPath);
// Removes every registered file with unlink(2) and nothing else, so that it may run in a signal
// handler. The registrations stay until their owners remove them.
void removeAllNow();
// The number of registered paths.
int count();

}
