// texture_upload.cpp -- creating GL textures: wrap, filters, border colour, levels, memory
#include "foundation/texture/texture.h"

#include "foundation/image/image.h"
#include "foundation/util.h"

#include "foundation/gl/gl.h"

#include <stdlib.h>
#include <string.h>

int g_model_texture_skip = 0;
int g_texture_compress = 1;
int g_texture_generation = 0;
unsigned long g_texture_memory = 0;

enum { POW2_KEEP_SIDE = 128 }; // levels are dropped only while both sides exceed this

// The most frequent colour of the edge pixels in 8 levels a channel (corners count twice),
// the first bin in index order on ties.
static void border_color_rgb(const uint8_t *px, int w, int h, float out[4])
{
    static int bins[512];
    memset(bins, 0, sizeof bins);
    auto add = [&](int x, int y) {
        const uint8_t *p = px + ((size_t)y * w + x) * 3;
        bins[(7 * p[0] / 255) * 64 + (7 * p[1] / 255) * 8 + 7 * p[2] / 255]++;
    };
    for (int x = 0; x < w; x++) {
        add(x, 0);
        add(x, h - 1);
    }
    for (int y = 0; y < h; y++) {
        add(0, y);
        add(w - 1, y);
    }
    int best = 0;
    for (int i = 1; i < 512; i++)
        if (bins[i] > bins[best]) best = i;
    out[0] = (best / 64) / 7.0f;
    out[1] = (best / 8 % 8) / 7.0f;
    out[2] = (best % 8) / 7.0f;
    out[3] = 0;
}

// Bytes a level accounts for: what GL reports for a texture it really compressed, else the
// uncompressed size (Mesa may keep a generically compressed texture uncompressed, and asking
// for the compressed size of an uncompressed level is an error).
static unsigned long level_bytes(int level, int w, int h, int depth, int compress)
{
    if (compress) {
        GLint compressed = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_ARB, &compressed);
        if (compressed) {
            GLint size = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB,
                                     &size);
            return (unsigned long)size;
        }
    }
    return (unsigned long)w * h * depth;
}

unsigned texture_upload(const uint8_t *pixels, int width, int height, int depth, int flags)
{
    int compress = (flags & TEXTURE_COMPRESS) && g_gl_version_major >= 2;
    GLenum format = depth == 3 ? GL_RGB : GL_RGBA;
    GLint internal = (GLint)format;
    if (compress) internal = depth == 3 ? GL_COMPRESSED_RGB_ARB : GL_COMPRESSED_RGBA_ARB;
    int single = flags & TEXTURE_SINGLE_LEVEL;

    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                    flags & TEXTURE_REPEAT_S ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                    flags & TEXTURE_REPEAT_T ? GL_REPEAT : GL_CLAMP);
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!(flags & TEXTURE_REPEAT_S))
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    if (!(flags & TEXTURE_REPEAT_T))
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GLint min_filter;
    if (glGetError() != GL_NO_ERROR) // no edge clamping: nearest texels keep the border out
        min_filter = single ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else
        min_filter = single ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    float border[4] = {0, 0, 0, 0};
    if (depth == 3) border_color_rgb(pixels, width, height, border);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

    // rows are packed: under the default alignment of 4 an odd-width RGB level is skewed
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
    g_texture_memory += level_bytes(0, width, height, depth, compress);
    if (!single) {
        const uint8_t *level = pixels;
        int lw = width, lh = height;
        for (int k = 1; (width >> k) || (height >> k); k++) {
            level += (size_t)lw * lh * depth;
            lw = width >> k ? width >> k : 1;
            lh = height >> k ? height >> k : 1;
            glTexImage2D(GL_TEXTURE_2D, k, internal, lw, lh, 0, format, GL_UNSIGNED_BYTE, level);
            // counted at the unclamped halved sizes
            g_texture_memory += compress ? level_bytes(k, lw, lh, depth, 1)
                                         : (unsigned long)(width >> k) * (height >> k) * depth;
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

unsigned texture_upload_mipmapped(const uint8_t *pixels, int width, int height, int depth)
{
    return texture_upload(pixels, width, height, depth, 0);
}

unsigned texture_upload_single(const uint8_t *pixels, int width, int height, int depth)
{
    return texture_upload(pixels, width, height, depth, TEXTURE_SINGLE_LEVEL);
}

static bool is_pow2(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

static int next_pow2(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Moves *level past the dropped top levels (both sides above 128), halving the sizes.
static const uint8_t *drop_levels(const uint8_t *level, int *w, int *h, int depth, int *drop)
{
    while (*drop > 0 && *w > POW2_KEEP_SIDE && *h > POW2_KEEP_SIDE) {
        level += (size_t)*w * *h * depth;
        *w = *w / 2 ? *w / 2 : 1;
        *h = *h / 2 ? *h / 2 : 1;
        (*drop)--;
    }
    return level;
}

// A new block: the level resampled to powers of two by nearest neighbour, with its chain.
static uint8_t *resample_pow2(const uint8_t *level, int w, int h, int depth, int *out_w, int *out_h)
{
    int W = next_pow2(w), H = next_pow2(h);
    uint8_t *block = (uint8_t *)xmalloc(image_chain_bytes(W, H, depth));
    for (int y = 0; y < H; y++) {
        const uint8_t *row = level + (size_t)(y * (long)h / H) * w * depth;
        uint8_t *out = block + (size_t)y * W * depth;
        for (int x = 0; x < W; x++)
            memcpy(out + (size_t)x * depth, row + (size_t)(x * (long)w / W) * depth, (size_t)depth);
    }
    if (depth == 3)
        image_build_mips_rgb(block, W, H);
    else
        image_build_mips_rgba(block, W, H);
    *out_w = W;
    *out_h = H;
    return block;
}

// Bytes of the chain from a w x h level down to 1 x 1 (no spare pixel).
static size_t chain_bytes(int w, int h, int depth)
{
    size_t n = 0;
    for (;;) {
        n += (size_t)w * h * depth;
        if (w == 1 && h == 1) return n;
        w = w / 2 ? w / 2 : 1;
        h = h / 2 ? h / 2 : 1;
    }
}

uint8_t *texture_fit_pow2(uint8_t *pixels, int *width, int *height, int depth, int drop)
{
    int w = *width, h = *height;
    const uint8_t *level = drop_levels(pixels, &w, &h, depth, &drop);
    uint8_t *result;
    if (!is_pow2(w) || !is_pow2(h)) {
        uint8_t *resampled = resample_pow2(level, w, h, depth, &w, &h);
        free(pixels);
        // the drop rule applies once more to the resampled block
        result = texture_fit_pow2(resampled, &w, &h, depth, drop);
    } else if (level != pixels) {
        size_t bytes = chain_bytes(w, h, depth);
        result = (uint8_t *)xmalloc(image_chain_bytes(w, h, depth));
        memcpy(result, level, bytes);
        free(pixels);
    } else {
        result = pixels;
    }
    *width = w;
    *height = h;
    return result;
}

unsigned texture_upload_fit(const uint8_t *pixels, int width, int height, int depth, int drop,
                            int flags)
{
    int w = width, h = height;
    const uint8_t *level = drop_levels(pixels, &w, &h, depth, &drop);
    if (is_pow2(w) && is_pow2(h)) return texture_upload(level, w, h, depth, flags);
    uint8_t *resampled = resample_pow2(level, w, h, depth, &w, &h);
    unsigned id = texture_upload_fit(resampled, w, h, depth, drop, flags);
    free(resampled);
    return id;
}

void texture_release(unsigned id, unsigned long bytes)
{
    GLuint t = id;
    if (t) glDeleteTextures(1, &t);
    g_texture_memory = g_texture_memory > bytes ? g_texture_memory - bytes : 0;
}
