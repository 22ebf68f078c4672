/* The twin of frame_finder_beside_libtiff.c with libtiff's header first. */
#define ZRTS5617_NO_TIFF_TYPEDEF
#include <tiffio.h>
#include <zrts5617.h>

int libtiff_before_frame_finder(void) {
    ZRTS_IMAGE image = {0, 0, 0, 0, 0, 48, 0, 0};
    TIFF* tiff = 0;
    return image.bits + (tiff != 0);
}
