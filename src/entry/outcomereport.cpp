/*
 * Maps a conversion's result to an exit code and writes at most one line about it. A nonzero HTTP
 * error code wins over the success flag.
 */
#include "entry/outcomereport.h"

namespace {

const char* reasonText(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Page not found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    // An unlisted code, such as 418, gets an empty reason, so its line ends with the number and a
    // trailing space.
    default: return "";
    }
}

int exitCodeFor(int status)
{
    switch (status) {
    case 404: return 2;
    case 401: return 3;
    default: return 1;
    }
}

}

int reportOutcome(bool success, int httpErrorCode, std::FILE* stream)
{
    // For example, 503 returns 1 and prints "Exit with code 1 due to http error: 503 Service
    // Unavailable", even when success is true.
    if (httpErrorCode != 0) {
        const int code = exitCodeFor(httpErrorCode);
        std::fprintf(stream, "Exit with code %d due to http error: %d %s\n", code, httpErrorCode,
                     reasonText(httpErrorCode));
        return code;
    }
    if (!success) {
        std::fprintf(stream, "Exit with code %d, due to unknown error.\n", 1);
        return 1;
    }
    return 0;
}
