// image.h -- image files: PPM, PGM, PNG, the Q6/Q7 format, mip chains, PNG writers
//
// An image block holds the base level followed by its whole mip chain (level k is
// max(1, w >> k) x max(1, h >> k), rows top-down, 3 or 4 bytes a pixel, no padding), allocated
// for the chain plus one spare pixel. Grey images are plain w x h arrays. Blocks are malloc'd
// and owned by the caller (free()).
#pragma once

#include <stddef.h>
#include <stdint.h>

struct VFile;

enum { IMAGE_MIP_MAX_ALPHA = 1, IMAGE_MAX_SIDE = 16384 };

// Bytes of a block for a w x h base level with its chain at depth bytes a pixel (spare pixel
// included); 0 when the size is not acceptable.
size_t image_chain_bytes(int w, int h, int depth);

void image_mip_halve(uint8_t *level, int w, int h, int depth, int mip_flags);
void image_mip_halve_row(uint8_t *level, int w, int h, int depth, int mip_flags);
void image_build_mips_rgb(uint8_t *block, int w, int h);
void image_build_mips_rgba(uint8_t *block, int w, int h);

// Readers return 1, or 0 having freed what they allocated (no message: callers report).
int image_read_ppm(const char *token, VFile *file, uint8_t **out, int *w, int *h);
int image_read_q(const char *token, VFile *file, uint8_t **out, int *w, int *h, int depth);
int image_read_pgm(VFile *file, uint8_t **out_grey, int *w, int *h);
int image_read_png(const char *name, uint8_t **out, int *w, int *h, int *depth, char **info_text);
int image_read_png_grey16(const char *name, uint16_t **out, int *w, int *h);
int image_read_pnm_or_q(VFile *file, uint8_t **out, int *w, int *h);
int image_load_rgba(const char *name, uint8_t **out, int *w, int *h);

// Writers go through the file layer's safe save: 1 only when the file is complete and in place.
int image_write_png_grey16(const char *name, const uint16_t *samples, int w, int h);
// Rows bottom-up in memory (as the frame buffer is read back).
int image_write_png_rgb(const char *name, const uint8_t *pixels, int w, int h);
