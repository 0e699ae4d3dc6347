/* The thumbnail libopenraw (the library of Xfce's thumbnailer, tumbler)
 * gives a file for each size asked: "SIZE: WIDTHxHEIGHT" per line, or
 * "SIZE: none". A reader of the tests, not of the program. */
#include <stdio.h>
#include <stdlib.h>

#include <libopenraw/libopenraw.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s FILE SIZE...\n", argv[0]);
        return 2;
    }
    ORRawFileRef file = or_rawfile_new(argv[1], OR_RAWFILE_TYPE_UNKNOWN);
    if (file == NULL) {
        fprintf(stderr, "%s: not opened\n", argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        ORThumbnailRef thumbnail = or_thumbnail_new();
        uint32_t width = 0, height = 0;
        if (or_rawfile_get_thumbnail(file, (uint32_t)strtoul(argv[i], NULL, 10), thumbnail) == OR_ERROR_NONE) {
            or_thumbnail_dimensions(thumbnail, &width, &height);
            printf("%s: %ux%u\n", argv[i], width, height);
        } else {
            printf("%s: none\n", argv[i]);
        }
        or_thumbnail_release(thumbnail);
    }
    or_rawfile_release(file);
    return 0;
}
