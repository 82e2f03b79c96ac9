// image_local.h -- helpers shared by the image readers and the mip builder
#pragma once

#include <png.h>
#include <stddef.h>
#include <stdint.h>

// A new block for a w x h chain at depth bytes a pixel (uninitialised), or null when the size
// is not acceptable (zero, negative, over IMAGE_MAX_SIDE). Owned by the caller (free()).
uint8_t *image_alloc_chain(int w, int h, int depth);

// Fills every level after the base in place with mip_flags (IMAGE_MIP_MAX_ALPHA).
void image_build_chain(uint8_t *block, int w, int h, int depth, int mip_flags);

// Sample v of a file whose largest sample is maxval (1..65535), as 0..255, truncated; samples
// above maxval (a malformed file) are held at 255.
inline uint8_t image_scale_sample(unsigned v, unsigned maxval)
{
    unsigned s = (unsigned)(((unsigned long)v * 255u) / maxval);
    return (uint8_t)(s > 255u ? 255u : s);
}

// libpng error handlers shared by the readers and the writers: errors jump back to the setjmp
// of the running job (no message: the callers report); warnings are dropped.
[[noreturn]] void image_png_error(png_structp png, png_const_charp text);
void image_png_warning(png_structp png, png_const_charp text);
