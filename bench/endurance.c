/*
 * Calls the four C entries of libplaten in turn, N calls in all, in one process, as a long-lived host
 * does, and prints how the process fared: resident memory growth per call after a warm-up, open file
 * descriptors and threads at the end. Run by bench/endurance.sh, which also counts temporary files left.
 *
 *   endurance CALLS PAGE OUTPUT_FOLDER
 */
#include "platen/platen.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static long residentKiB(void)
{
    long pages = 0, resident = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (!statm)
        return -1;
    if (fscanf(statm, "%ld %ld", &pages, &resident) != 2)
        resident = -1;
    fclose(statm);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

static int openDescriptors(void)
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    struct dirent* entry;
    if (!dir)
        return -1;
    while ((entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(dir);
    /* The descriptor of the listing itself. */
    return count - 1;
}

static int threads(void)
{
    char line[256];
    int count = -1;
    FILE* status = fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    while (fgets(line, sizeof line, status)) {
        if (strncmp(line, "Threads:", 8) == 0)
            count = atoi(line + 8);
    }
    fclose(status);
    return count;
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: endurance CALLS PAGE OUTPUT_FOLDER\n");
        return 64;
    }
    const int calls = atoi(argv[1]);
    const char* page = argv[2];
    char pdf[4096], svg[4096], jpg[4096], mht[4096];
    snprintf(pdf, sizeof pdf, "%s/out.pdf", argv[3]);
    snprintf(svg, sizeof svg, "%s/out.svg", argv[3]);
    snprintf(jpg, sizeof jpg, "%s/out.jpg", argv[3]);
    snprintf(mht, sizeof mht, "%s/out.mht", argv[3]);

    /* Caches, fonts and plug-ins settle during the first calls; growth is measured after them. */
    const int warmUp = calls >= 40 ? calls / 10 : calls / 2;
    long settled = -1;
    const long start = residentKiB();
    for (int call = 0; call < calls; ++call) {
        switch (call % 4) {
        case 0:
            WebKitHtmlToPdf(page, 8.5, 11.0, pdf, 1, 1, 0, "", "", "", 0, 0, NULL, 0, NULL, 0, "", 1, 0, 1, 0, 0, "");
            break;
        case 1:
            WebKitHtmlToSvg(page, svg, 1, 0, 0, 0, "", 1024, 0, NULL, 0, "", "");
            break;
        case 2:
            WebKitHtmlToImage(page, jpg, 1, 0, 0, 0, "", 1024, 0, NULL, 0, "", "");
            break;
        default:
            WebKitHtmlToMhtml(page, mht, 1, 0, 0, 0, "", 1024, 768, NULL, 0, "");
            break;
        }
        if (call + 1 == warmUp)
            settled = residentKiB();
        if ((call + 1) % (calls / 10 > 0 ? calls / 10 : 1) == 0)
            printf("call %d: resident %ld KiB, descriptors %d, threads %d\n", call + 1, residentKiB(),
                   openDescriptors(), threads());
        fflush(stdout);
    }
    const long end = residentKiB();
    const int measured = calls - warmUp;
    printf("calls: %d (four kinds in turn), warm-up: %d\n", calls, warmUp);
    printf("resident memory: %ld KiB at start, %ld KiB after warm-up, %ld KiB at end\n", start, settled, end);
    if (measured > 0 && settled >= 0)
        printf("growth per call after warm-up: %.2f KiB\n", (double)(end - settled) / measured);
    printf("open descriptors at end: %d\n", openDescriptors());
    printf("threads at end: %d\n", threads());
    return 0;
}
