#pragma once

#include <QByteArray>

// The messages between a supervisor and its warm workers over a pipe: a 4-byte big-endian length, then
// that many bytes of JSON. Blocking reads and writes of whole frames on file descriptors.
namespace WorkerFrame {

// Frames above this are refused: a broken peer must not make the other side allocate gigabytes.
const quint32 maximumSize = 16 * 1024 * 1024;

bool write(int fd, const QByteArray& payload);
// False at the end of the stream, on an error or on an oversized frame. With deadlineMs >= 0, also
// when nothing complete arrived by then (*timedOut set).
bool read(int fd, QByteArray* payload, qint64 deadlineMs = -1, bool* timedOut = nullptr);

// A monotonic clock in milliseconds, for deadlines.
qint64 nowMs();

}
