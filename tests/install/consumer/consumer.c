/* Prints the page in argv[1] to the PDF argv[2] on US Letter paper, with links and headings listed
 * in the side file. */
#include <platen/platen.h>

#include <stdio.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: consumer PAGE OUTPUT.pdf\n");
        return 2;
    }
    WebKitHtmlToPdf(argv[1], 8.5, 11.0, argv[2], 1, 1, 200, "", "", "", 0, 0, NULL, 0, NULL, 0, "", 1, 0, 0, 1, 1, "");
    return 0;
}
