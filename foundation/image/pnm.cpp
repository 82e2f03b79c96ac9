// pnm.cpp -- the text-header formats: PPM "P6"/"P3", PGM "P5"/"P2" and the predictive Q6/Q7
//
// Header numbers may have whole comment lines before them. Every size comes from the file, so
// it is checked before anything is allocated, and a body that ends early fails the read: no
// caller ever sees pixels the file did not supply.

#include "foundation/image/image.h"
#include "foundation/image/image_local.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

enum {
    PNM_MAXVAL_MAX = 65535, // two-byte samples above 255
    TOKEN_BYTES = 16,
    SAMPLE_CHUNK = 4096, // two-byte samples converted per read
};

// The next header number after white space and comment lines, or -1 when there is none.
static int read_header_number(VFile *file)
{
    char hash[2];
    while (vfile_scanf(file, " %1[#]%*[^\n]", hash) == 1) {
    }
    int value;
    if (vfile_scanf(file, "%d", &value) != 1) return -1;
    return value;
}

static int side_ok(int n)
{
    return n >= 1 && n <= IMAGE_MAX_SIDE;
}

// Width, height and maxval of a PPM or PGM header; 0 when any is missing or out of range.
static int read_pnm_header(VFile *file, int *w, int *h, unsigned *maxval)
{
    int width = read_header_number(file);
    int height = read_header_number(file);
    int max = read_header_number(file);
    if (!side_ok(width) || !side_ok(height) || max < 1 || max > PNM_MAXVAL_MAX) return 0;
    *w = width;
    *h = height;
    *maxval = (unsigned)max;
    return 1;
}

// count binary samples into dst as 0..255: one byte each for maxval up to 255, else two bytes
// each, most significant first (one byte each would misread them). Every sample is scaled as
// v * 255 / maxval: a whole factor 255 / maxval would leave maxval 100 at 200, never white.
// The separator byte after the header must still be unread. 0 when the file ends early.
static int read_binary_samples(VFile *file, uint8_t *dst, size_t count, unsigned maxval)
{
    if (vfile_getc(file) < 0) return 0;
    if (maxval <= 255) {
        if (vfile_read(file, dst, count) != count) return 0;
        if (maxval != 255)
            for (size_t i = 0; i < count; i++)
                dst[i] = image_scale_sample(dst[i], maxval);
        return 1;
    }
    uint8_t wide[2 * SAMPLE_CHUNK];
    for (size_t done = 0; done < count;) {
        size_t n = count - done < (size_t)SAMPLE_CHUNK ? count - done : (size_t)SAMPLE_CHUNK;
        if (vfile_read(file, wide, 2 * n) != 2 * n) return 0;
        for (size_t i = 0; i < n; i++)
            dst[done + i] =
                image_scale_sample((unsigned)wide[2 * i] << 8 | wide[2 * i + 1], maxval);
        done += n;
    }
    return 1;
}

// count decimal samples into dst as 0..255; 0 when one is missing or negative.
static int read_ascii_samples(VFile *file, uint8_t *dst, size_t count, unsigned maxval)
{
    for (size_t i = 0; i < count; i++) {
        int v = read_header_number(file);
        if (v < 0) return 0;
        dst[i] = image_scale_sample((unsigned)v, maxval);
    }
    return 1;
}

// The Q predictor for channel c of pixel (x, y) at px, from the pixels already decoded.
static int q_predict(const uint8_t *px, size_t stride, int x, int y, int depth, int c)
{
    if (x == 0 && y == 0) return 0;
    const uint8_t *left = px - depth;
    const uint8_t *above = px - stride;
    if (y == 0) return left[c];
    if (x == 0) return above[c];
    int p = left[c] + above[c] - above[c - depth];
    return p < 0 ? 0 : p > 255 ? 255 : p;
}

// Decodes h rows of residual groups of file_channels bytes into a w x h base at depth bytes a
// pixel. Channels the file lacks keep their prediction; extra file channels are dropped.
static int q_decode(VFile *file, uint8_t *base, int w, int h, int depth, int file_channels)
{
    size_t stride = (size_t)w * (size_t)depth;
    size_t row_bytes = (size_t)w * (size_t)file_channels;
    uint8_t *residuals = (uint8_t *)xmalloc(row_bytes);
    int ok = 1;
    for (int y = 0; y < h && ok; y++) {
        if (vfile_read(file, residuals, row_bytes) != row_bytes) {
            ok = 0;
            break;
        }
        for (int x = 0; x < w; x++) {
            uint8_t *px = base + stride * (size_t)y + (size_t)x * depth;
            const uint8_t *r = residuals + (size_t)x * file_channels;
            for (int c = 0; c < depth; c++) {
                int p = q_predict(px, stride, x, y, depth, c);
                px[c] = (uint8_t)(p + (c < file_channels ? r[c] : 0));
            }
        }
    }
    free(residuals);
    return ok;
}

int image_read_ppm(const char *token, VFile *file, uint8_t **out, int *w, int *h)
{
    int ascii = strcmp(token, "P3") == 0;
    if (!ascii && strcmp(token, "P6") != 0) return 0;
    int width, height;
    unsigned maxval;
    if (!read_pnm_header(file, &width, &height, &maxval)) return 0;
    uint8_t *block = image_alloc_chain(width, height, 3);
    if (!block) return 0;
    size_t count = (size_t)width * (size_t)height * 3;
    int ok = ascii ? read_ascii_samples(file, block, count, maxval)
                   : read_binary_samples(file, block, count, maxval);
    if (!ok || vfile_failed(file)) { // a damaged stream under the file gave wrong samples
        free(block);
        return 0;
    }
    image_build_mips_rgb(block, width, height);
    *out = block;
    *w = width;
    *h = height;
    return 1;
}

int image_read_pgm(VFile *file, uint8_t **out_grey, int *w, int *h)
{
    char token[TOKEN_BYTES];
    if (vfile_scanf(file, "%15s", token) != 1) return 0;
    int ascii = strcmp(token, "P2") == 0;
    if (!ascii && strcmp(token, "P5") != 0) return 0;
    int width, height;
    unsigned maxval;
    if (!read_pnm_header(file, &width, &height, &maxval)) return 0;
    size_t count = (size_t)width * (size_t)height;
    uint8_t *grey = (uint8_t *)xmalloc(count);
    int ok = ascii ? read_ascii_samples(file, grey, count, maxval)
                   : read_binary_samples(file, grey, count, maxval);
    if (!ok || vfile_failed(file)) {
        free(grey);
        return 0;
    }
    *out_grey = grey;
    *w = width;
    *h = height;
    return 1;
}

int image_read_q(const char *token, VFile *file, uint8_t **out, int *w, int *h, int depth)
{
    assert(depth == 3 || depth == 4);
    if (strlen(token) != 2 || (token[1] != '6' && token[1] != '7')) return 0;
    int file_channels = token[1] == '6' ? 3 : 4;
    int width = read_header_number(file);
    int height = read_header_number(file);
    if (!side_ok(width) || !side_ok(height)) return 0;
    if (vfile_getc(file) < 0) return 0; // the one separator byte
    uint8_t *block = image_alloc_chain(width, height, depth);
    if (!block) return 0;
    if (!q_decode(file, block, width, height, depth, file_channels) || vfile_failed(file)) {
        free(block);
        return 0;
    }
    image_build_chain(block, width, height, depth, 0);
    *out = block;
    *w = width;
    *h = height;
    return 1;
}

int image_read_pnm_or_q(VFile *file, uint8_t **out, int *w, int *h)
{
    char token[TOKEN_BYTES];
    if (vfile_scanf(file, "%15s", token) != 1) return 0;
    if (strcmp(token, "P3") == 0 || strcmp(token, "P6") == 0)
        return image_read_ppm(token, file, out, w, h);
    if (strcmp(token, "Q6") == 0 || strcmp(token, "Q7") == 0)
        return image_read_q(token, file, out, w, h, 3);
    return 0;
}
