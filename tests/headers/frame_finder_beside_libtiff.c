/* An application that uses libtiff and the frame finder in one file: with
 * ZRTS5617_NO_TIFF_TYPEDEF the name TIFF is libtiff's, and the frame
 * finder's image descriptor is ZRTS_IMAGE. Both headers are included in
 * each order across this file and its twin. */
#define ZRTS5617_NO_TIFF_TYPEDEF
#include <tiffio.h>
#include <zrts5617.h>

#include <stdio.h>
#include <string.h>

int main(void) {
    /* libtiff's TIFF, used as libtiff means it. */
    TIFF* (*open_tiff)(const char*, const char*) = TIFFOpen;
    void (*close_tiff)(TIFF*) = TIFFClose;
    /* The frame finder's descriptor and an export that takes it. */
    int32_t(ZRTS_CALL * large_format)(ZRTS_IMAGE*, const uint8_t*, FilmPosition*, int32_t) = GetLargeFormat;
    ZRTS_IMAGE image;
    memset(&image, 0, sizeof image);
    image.bits = 48;
    if (!open_tiff || !close_tiff || !large_format || sizeof image != 32 || !TIFFGetVersion()) {
        fprintf(stderr, "the two headers do not work together\n");
        return 1;
    }
    printf("frame finder and libtiff in one file: ok\n");
    return 0;
}
