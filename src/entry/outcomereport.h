#pragma once

#include <cstdio>

// Turns a conversion's result and HTTP error code into an exit code (0 success, 2 for 404, 3 for 401,
// 1 otherwise) and writes at most one line about it to the stream.
int reportOutcome(bool success, int httpErrorCode, std::FILE* stream = stderr);
