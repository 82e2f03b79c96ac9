// image.cpp -- image blocks: chain sizes and the box-filter mip levels
//
// A block holds the base level and then every smaller level down to 1 x 1, each right after the
// previous one; level k is max(1, w >> k) x max(1, h >> k). A level is built from the one before
// it alone, so a block can be built in place from its base.

#include "foundation/image/image.h"
#include "foundation/image/image_local.h"
#include "foundation/util.h"

#include <assert.h>

static int half_side(int n)
{
    return n > 1 ? n >> 1 : 1;
}

// One pixel of the next level from n source pixels (n is 2 or 4) at depth 4. Colours are
// weighted by alpha unless the alphas are all 0 or all 255, where the plain mean is exact.
static void blend_rgba(uint8_t *out, const uint8_t *const *src, int n, int mip_flags)
{
    int shift = n == 4 ? 2 : 1;
    int t = 0, amax = 0;
    for (int i = 0; i < n; i++) {
        t += src[i][3];
        if (src[i][3] > amax) amax = src[i][3];
    }
    for (int c = 0; c < 3; c++) {
        int sum = 0;
        if (t != 0 && t != 255 * n) {
            for (int i = 0; i < n; i++)
                sum += src[i][c] * src[i][3];
            out[c] = (uint8_t)(sum / t);
        } else {
            for (int i = 0; i < n; i++)
                sum += src[i][c];
            out[c] = (uint8_t)(sum >> shift);
        }
    }
    out[3] = (uint8_t)((mip_flags & IMAGE_MIP_MAX_ALPHA) ? amax : t >> shift);
}

// Plain per-byte mean of n source pixels (n is 2 or 4).
static void blend_plain(uint8_t *out, const uint8_t *const *src, int n, int depth)
{
    int shift = n == 4 ? 2 : 1;
    for (int c = 0; c < depth; c++) {
        int sum = 0;
        for (int i = 0; i < n; i++)
            sum += src[i][c];
        out[c] = (uint8_t)(sum >> shift);
    }
}

static void blend(uint8_t *out, const uint8_t *const *src, int n, int depth, int mip_flags)
{
    if (depth == 4)
        blend_rgba(out, src, n, mip_flags);
    else
        blend_plain(out, src, n, depth);
}

size_t image_chain_bytes(int w, int h, int depth)
{
    if (w < 1 || h < 1 || w > IMAGE_MAX_SIDE || h > IMAGE_MAX_SIDE || depth < 1 || depth > 4)
        return 0;
    size_t pixels = 0;
    for (;;) {
        pixels += (size_t)w * (size_t)h;
        if (w == 1 && h == 1) break;
        w = half_side(w);
        h = half_side(h);
    }
    return (pixels + 1) * (size_t)depth; // one spare pixel past the 1 x 1 level
}

uint8_t *image_alloc_chain(int w, int h, int depth)
{
    size_t bytes = image_chain_bytes(w, h, depth);
    return bytes ? (uint8_t *)xmalloc(bytes) : nullptr;
}

void image_mip_halve_row(uint8_t *level, int w, int h, int depth, int mip_flags)
{
    assert(w == 1 || h == 1);
    int n = w > h ? w : h;
    uint8_t *out = level + (size_t)n * (size_t)depth;
    for (int i = 0; i + 1 < n; i += 2) { // an odd last pixel is left out
        const uint8_t *src[2] = {level + (size_t)i * depth, level + (size_t)(i + 1) * depth};
        blend(out + (size_t)(i >> 1) * depth, src, 2, depth, mip_flags);
    }
}

void image_mip_halve(uint8_t *level, int w, int h, int depth, int mip_flags)
{
    assert(w >= 1 && h >= 1 && (w > 1 || h > 1));
    if (w == 1 || h == 1) {
        image_mip_halve_row(level, w, h, depth, mip_flags);
        return;
    }
    size_t stride = (size_t)w * (size_t)depth;
    uint8_t *out = level + stride * (size_t)h;
    int ow = w >> 1, oh = h >> 1; // an odd last column or row is left out
    for (int y = 0; y < oh; y++) {
        const uint8_t *top = level + stride * (size_t)(2 * y);
        const uint8_t *bottom = top + stride;
        for (int x = 0; x < ow; x++) {
            size_t at = (size_t)(2 * x) * depth;
            const uint8_t *src[4] = {top + at, top + at + depth, bottom + at, bottom + at + depth};
            blend(out + ((size_t)y * ow + x) * depth, src, 4, depth, mip_flags);
        }
    }
}

void image_build_chain(uint8_t *block, int w, int h, int depth, int mip_flags)
{
    uint8_t *level = block;
    while (w > 1 || h > 1) {
        image_mip_halve(level, w, h, depth, mip_flags);
        level += (size_t)w * (size_t)h * (size_t)depth;
        w = half_side(w);
        h = half_side(h);
    }
}

void image_build_mips_rgb(uint8_t *block, int w, int h)
{
    image_build_chain(block, w, h, 3, 0);
}

void image_build_mips_rgba(uint8_t *block, int w, int h)
{
    image_build_chain(block, w, h, 4, 0);
}
