/*
 * A plain C host of libplaten, run by the tests as its own process: it calls one of the four entries,
 * possibly several times in a row, exactly as a foreign host would.
 *
 *   entry_host [--repeat N] pdf   <page> <widthInches> <heightInches> <output> [options]
 *   entry_host [--repeat N] svg   <page> <output> [options]
 *   entry_host [--repeat N] image <page> <output> [options]
 *   entry_host [--repeat N] mhtml <page> <output> [options]
 *
 * Before --repeat, "--threads N" makes the calls from N threads started for them, all at once (1: one
 * second thread, the main thread only waits); each thread makes the --repeat calls, and "%d" in the
 * output path becomes the thread's number (0, 1, ...). "--main-first" before it makes the main
 * thread convert once (output number 99) before the threads start.
 *
 * Options (each takes one value; flags are 0 or 1):
 *   --links --headings --headings-alt --forms --repeat-header --repeat-footer --js   flags
 *   --js-delay MS  --width PX  --height PX   (viewport, or screen size for svg/image)
 *   --user TEXT  --password TEXT  --library-path DIR  --window-status TEXT
 *   --element ID (pdf, svg, image)   --null-element 1 (pass a null pointer instead)
 *   --cookie NAME=VALUE (pdf, repeatable)  --post NAME=VALUE (repeatable)
 *   --null-strings 1   (pass null for user, password, window status and library path)
 *
 * Nothing is written to standard output by the host itself: an output of "-" belongs to the library.
 * Exit status 0 after the last call, 64 for a usage error; the MHTML entry may end the process itself.
 */
#include "platen/platen.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_PAIRS 32

static const char* cookieStrings[2 * MAX_PAIRS];
static int cookieCount = 0;
static const char* postStrings[2 * MAX_PAIRS];
static int postCount = 0;

static int usage(const char* why)
{
    fprintf(stderr, "entry_host: %s\n", why);
    return 64;
}

/* Splits NAME=VALUE into two strings appended to the array; the argument is modified in place. */
static int addPair(const char** strings, int* count, char* text)
{
    char* equals = strchr(text, '=');
    if (!equals || *count + 2 > 2 * MAX_PAIRS)
        return 0;
    *equals = '\0';
    strings[(*count)++] = text;
    strings[(*count)++] = equals + 1;
    return 1;
}

/* What every call passes, filled once by main(). */
static const char* entry;
static int isPdf;
static const char* page;
static double width = -1.0, height = -1.0;
static const char* output;
static int links = 0, headings = 0, headingsAlt = 0, forms = 0, repeatHeader = 0, repeatFooter = 0, js = 1;
static int jsDelay = 0, viewportWidth = 0, viewportHeight = 0;
static const char* user = "";
static const char* password = "";
static const char* libraryPath = "";
static const char* windowStatus = "";
static const char* element = "";
static int repeat = 1;

/* Makes the --repeat calls; the argument is the thread's number, for "%d" in the output path. */
static void* makeCalls(void* threadNumber)
{
    char path[4096];
    const char* target = output;
    if (strstr(output, "%d")) {
        snprintf(path, sizeof path, output, (int)(long)threadNumber);
        target = path;
    }
    for (int call = 0; call < repeat; ++call) {
        if (isPdf) {
            WebKitHtmlToPdf(page, width, height, target, links, js, jsDelay, user, password, libraryPath,
                            viewportWidth, viewportHeight, cookieStrings, cookieCount, postStrings,
                            postCount, windowStatus, headings, headingsAlt, forms, repeatHeader,
                            repeatFooter, element);
        } else if (strcmp(entry, "svg") == 0) {
            WebKitHtmlToSvg(page, target, js, jsDelay, 0, 0, libraryPath, viewportWidth, viewportHeight,
                            postStrings, postCount, windowStatus, element);
        } else if (strcmp(entry, "image") == 0) {
            WebKitHtmlToImage(page, target, js, jsDelay, 0, 0, libraryPath, viewportWidth, viewportHeight,
                              postStrings, postCount, windowStatus, element);
        } else {
            WebKitHtmlToMhtml(page, target, js, jsDelay, 0, 0, libraryPath, viewportWidth, viewportHeight,
                              postStrings, postCount, windowStatus);
        }
        fprintf(stderr, "entry_host: call %d returned\n", call + 1);
    }
    return NULL;
}

int main(int argc, char** argv)
{
    int threads = 0;
    int mainFirst = 0;
    int i = 1;
    if (i < argc && strcmp(argv[i], "--main-first") == 0) {
        mainFirst = 1;
        ++i;
    }
    if (i + 1 < argc && strcmp(argv[i], "--threads") == 0) {
        threads = atoi(argv[i + 1]);
        i += 2;
    }
    if (i + 1 < argc && strcmp(argv[i], "--repeat") == 0) {
        repeat = atoi(argv[i + 1]);
        i += 2;
    }
    if (i >= argc)
        return usage("no entry named");
    entry = argv[i++];
    isPdf = strcmp(entry, "pdf") == 0;
    const int positional = isPdf ? 4 : 2;
    if (!isPdf && strcmp(entry, "svg") != 0 && strcmp(entry, "image") != 0 && strcmp(entry, "mhtml") != 0)
        return usage("unknown entry");
    if (argc - i < positional)
        return usage("missing arguments");

    page = argv[i++];
    if (isPdf) {
        width = strtod(argv[i++], NULL);
        height = strtod(argv[i++], NULL);
    }
    output = argv[i++];
    int nullElement = 0, nullStrings = 0;

    for (; i < argc; i += 2) {
        const char* name = argv[i];
        if (i + 1 >= argc)
            return usage("option without value");
        char* value = argv[i + 1];
        if (strcmp(name, "--links") == 0) links = atoi(value);
        else if (strcmp(name, "--headings") == 0) headings = atoi(value);
        else if (strcmp(name, "--headings-alt") == 0) headingsAlt = atoi(value);
        else if (strcmp(name, "--forms") == 0) forms = atoi(value);
        else if (strcmp(name, "--repeat-header") == 0) repeatHeader = atoi(value);
        else if (strcmp(name, "--repeat-footer") == 0) repeatFooter = atoi(value);
        else if (strcmp(name, "--js") == 0) js = atoi(value);
        else if (strcmp(name, "--js-delay") == 0) jsDelay = atoi(value);
        else if (strcmp(name, "--width") == 0) viewportWidth = atoi(value);
        else if (strcmp(name, "--height") == 0) viewportHeight = atoi(value);
        else if (strcmp(name, "--user") == 0) user = value;
        else if (strcmp(name, "--password") == 0) password = value;
        else if (strcmp(name, "--library-path") == 0) libraryPath = value;
        else if (strcmp(name, "--window-status") == 0) windowStatus = value;
        else if (strcmp(name, "--element") == 0) element = value;
        else if (strcmp(name, "--null-element") == 0) nullElement = atoi(value);
        else if (strcmp(name, "--null-strings") == 0) nullStrings = atoi(value);
        else if (strcmp(name, "--cookie") == 0) {
            if (!addPair(cookieStrings, &cookieCount, value))
                return usage("bad --cookie");
        } else if (strcmp(name, "--post") == 0) {
            if (!addPair(postStrings, &postCount, value))
                return usage("bad --post");
        } else {
            return usage("unknown option");
        }
    }
    if (nullElement)
        element = NULL;
    if (nullStrings) {
        user = NULL;
        password = NULL;
        libraryPath = NULL;
        windowStatus = NULL;
    }

    if (threads <= 0) {
        makeCalls(NULL);
        return 0;
    }
    if (mainFirst) {
        const int calls = repeat;
        repeat = 1;
        makeCalls((void*)99L);
        repeat = calls;
    }
    pthread_t started[16];
    if (threads > 16)
        return usage("at most 16 threads");
    for (long t = 0; t < threads; ++t) {
        if (pthread_create(&started[t], NULL, makeCalls, (void*)t) != 0)
            return usage("cannot start a thread");
    }
    for (int t = 0; t < threads; ++t)
        pthread_join(started[t], NULL);
    return 0;
}
