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

// Writes the level after the w x h level at `level` (w, h >= 1, not both 1): 2 x 2 box means,
// pairs when a side is 1, an odd last row or column left out. At depth 4 colours are weighted
// by alpha, and IMAGE_MIP_MAX_ALPHA takes the largest alpha instead of the mean.
void image_mip_halve(uint8_t *level, int w, int h, int depth, int mip_flags);
// The same for a level with w == 1 or h == 1.
void image_mip_halve_row(uint8_t *level, int w, int h, int depth, int mip_flags);
// Fill every level after the base in place (mip flags 0).
void image_build_mips_rgb(uint8_t *block, int w, int h);
void image_build_mips_rgba(uint8_t *block, int w, int h);

// Readers return 1, or 0 having freed what they allocated (no message: callers report). The
// outputs are written only on success. Sizes over IMAGE_MAX_SIDE a side, a body that ends
// early, a missing sample or a PNG that libpng rejects all fail.

// "P6" or "P3" (token already read): RGB with chain. maxval 1..65535; samples become
// v * 255 / maxval (two bytes each in "P6" when maxval is over 255).
int image_read_ppm(const char *token, VFile *file, uint8_t **out, int *w, int *h);
// "Q6" (RGB) or "Q7" (RGBA) (token already read) into depth 3 or 4 bytes a pixel, with chain:
// channels the file lacks come out 0, extra ones are dropped.
int image_read_q(const char *token, VFile *file, uint8_t **out, int *w, int *h, int depth);
// "P5" or "P2", token included: a plain w x h grey array.
int image_read_pgm(VFile *file, uint8_t **out_grey, int *w, int *h);
// RGB or RGBA (depth 3 or 4; tRNS becomes alpha; 16-bit channels keep their high byte) with
// chain. *info_text: the text chunks before and after the image, then the side file
// name + ".info"; malloc'd, owned by the caller, null when there is none. "[mip_max_alpha]" and
// "[mip_custom]" in it choose how the chain is made; a custom layout makes *h 2/3 of the
// picture's height.
int image_read_png(const char *name, uint8_t **out, int *w, int *h, int *depth, char **info_text);
// w x h 16-bit grey samples (colour turned grey, alpha dropped; 8-bit values v become v * 257).
int image_read_png_grey16(const char *name, uint16_t **out, int *w, int *h);
// "P3"/"P6" as PPM, "Q6"/"Q7" as Q at depth 3, reading the token itself; anything else fails.
int image_read_pnm_or_q(VFile *file, uint8_t **out, int *w, int *h);
// A PNG as RGBA (RGB widened with alpha 255), base level only but in a block with room for the
// chain; else a "Q6"/"Q7" file at depth 4 (with chain).
int image_load_rgba(const char *name, uint8_t **out, int *w, int *h);

// Writers go through the file layer's safe save: 1 only when the file is complete and in place;
// on 0 (bad size, open failure, short write, libpng error) an old file of that name is left
// whole. No message: callers report.
int image_write_png_grey16(const char *name, const uint16_t *samples, int w, int h);
// Rows bottom-up in memory (as the frame buffer is read back).
int image_write_png_rgb(const char *name, const uint8_t *pixels, int w, int h);
