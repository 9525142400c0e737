/*
 * A plain C host of libplaten, run by the tests as its own process: it calls one of the four entries,
 * possibly several times in a row, exactly as a foreign host would.
 *
 *   entry_host [--repeat N] pdf   <page> <widthInches> <heightInches> <output> [options]
 *   entry_host [--repeat N] svg   <page> <output> [options]
 *   entry_host [--repeat N] image <page> <output> [options]
 *   entry_host [--repeat N] mhtml <page> <output> [options]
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

int main(int argc, char** argv)
{
    int repeat = 1;
    int i = 1;
    if (i + 1 < argc && strcmp(argv[i], "--repeat") == 0) {
        repeat = atoi(argv[i + 1]);
        i += 2;
    }
    if (i >= argc)
        return usage("no entry named");
    const char* entry = argv[i++];
    const int isPdf = strcmp(entry, "pdf") == 0;
    const int positional = isPdf ? 4 : 2;
    if (!isPdf && strcmp(entry, "svg") != 0 && strcmp(entry, "image") != 0 && strcmp(entry, "mhtml") != 0)
        return usage("unknown entry");
    if (argc - i < positional)
        return usage("missing arguments");

    const char* page = argv[i++];
    double width = -1.0, height = -1.0;
    if (isPdf) {
        width = strtod(argv[i++], NULL);
        height = strtod(argv[i++], NULL);
    }
    const char* output = argv[i++];

    int links = 0, headings = 0, headingsAlt = 0, forms = 0, repeatHeader = 0, repeatFooter = 0, js = 1;
    int jsDelay = 0, viewportWidth = 0, viewportHeight = 0, nullElement = 0, nullStrings = 0;
    const char* user = "";
    const char* password = "";
    const char* libraryPath = "";
    const char* windowStatus = "";
    const char* element = "";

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

    for (int call = 0; call < repeat; ++call) {
        if (isPdf) {
            WebKitHtmlToPdf(page, width, height, output, links, js, jsDelay, user, password, libraryPath,
                            viewportWidth, viewportHeight, cookieStrings, cookieCount, postStrings,
                            postCount, windowStatus, headings, headingsAlt, forms, repeatHeader,
                            repeatFooter, element);
        } else if (strcmp(entry, "svg") == 0) {
            WebKitHtmlToSvg(page, output, js, jsDelay, 0, 0, libraryPath, viewportWidth, viewportHeight,
                            postStrings, postCount, windowStatus, element);
        } else if (strcmp(entry, "image") == 0) {
            WebKitHtmlToImage(page, output, js, jsDelay, 0, 0, libraryPath, viewportWidth, viewportHeight,
                              postStrings, postCount, windowStatus, element);
        } else {
            WebKitHtmlToMhtml(page, output, js, jsDelay, 0, 0, libraryPath, viewportWidth, viewportHeight,
                              postStrings, postCount, windowStatus);
        }
        fprintf(stderr, "entry_host: call %d returned\n", call + 1);
    }
    return 0;
}
