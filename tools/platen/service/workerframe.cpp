/*
 * Frames messages over pipes as a 4-byte big-endian length followed by that many payload bytes,
 * looping over short reads and writes and retrying on EINTR. write builds the whole frame in
 * memory before sending it. read takes the header, refuses sizes above maximumSize before
 * allocating, then fills the payload through readExactly, which with a deadline polls before each
 * read against the monotonic nowMs clock.
 */
#include "workerframe.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace WorkerFrame {

namespace {

bool readExactly(int fd, char* data, size_t size, qint64 deadlineMs, bool* timedOut)
{
    size_t done = 0;
    while (done < size) {
        if (deadlineMs >= 0) {
            const qint64 left = deadlineMs - nowMs();
            struct pollfd watch = {fd, POLLIN, 0};
            // poll takes an int timeout, so the wait is capped; a deadline already past counts as
            // a timeout without polling.
            const int ready = left > 0 ? poll(&watch, 1, int(qMin<qint64>(left, 1000000))) : 0;
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                if (timedOut)
                    *timedOut = true;
                return false;
            }
            if (ready < 0)
                return false;
        }
        const ssize_t got = ::read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes means the peer closed its end, so a frame cut short fails rather than
        // waiting.
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

}

qint64 nowMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool write(int fd, const QByteArray& payload)
{
    const quint32 size = quint32(payload.size());
    QByteArray frame;
    frame.reserve(payload.size() + 4);
    // A 300-byte payload gets the header bytes 0, 0, 1, 44.
    frame.append(char(size >> 24)).append(char(size >> 16)).append(char(size >> 8)).append(char(size));
    frame.append(payload);
    size_t done = 0;
    while (done < size_t(frame.size())) {
        const ssize_t put = ::write(fd, frame.constData() + done, size_t(frame.size()) - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return true;
}

bool read(int fd, QByteArray* payload, qint64 deadlineMs, bool* timedOut)
{
    if (timedOut)
        *timedOut = false;
    unsigned char head[4];
    if (!readExactly(fd, reinterpret_cast<char*>(head), 4, deadlineMs, timedOut))
        return false;
    const quint32 size = (quint32(head[0]) << 24) | (quint32(head[1]) << 16) | (quint32(head[2]) << 8) | head[3];
    if (size > maximumSize)
        return false;
    payload->resize(int(size));
    // An empty frame needs no second read.
    return size == 0 || readExactly(fd, payload->data(), size, deadlineMs, timedOut);
}

}
