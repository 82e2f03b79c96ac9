// terrain_soft.cpp -- mode 1: ground textures composed by the processor, then uploaded
//
// A texture is built in the scratch buffer as RGB rows (row 0 at the region's low z, column 0 at
// its low x): tile pictures by nearest texel from the mip level whose step stays under two
// texels, decals rasterised as rotated rectangles with alpha blending (nearest when minified,
// bilinear when magnified), then the bilinear shading multiplied in. All of it is integer fixed
// point: texture positions 16.16 texels, shading positions 24.8 samples, 8-bit blend weights.
// The span loops exist portable and in SSE2 (terrain_spans.cpp) with the same bytes.

#include "world/terrain/terrain_gl_local.h"

#include <math.h>
#include <string.h>

#include "foundation/util.h"

// Composes one square region of the terrain on the processor and uploads it to an existing GL
// texture. terrain_compose_software drives the work: terrain_compose_region clears the shared
// scratch buffer, draws tiles, then decals, then multiplies the shading over both, and the caller
// uploads the result and, if wanted, its mip levels. The order matters, because each pass reads or
// overwrites what the previous one left in the buffer. Decals and shading go through span
// functions picked by g_have_mmx, which stays 0 and selects the portable ones until the processor
// check has run.
enum {
    FIX_ONE = 65536,       // 16.16
    COORD_LIMIT = 1 << 14, // texels a 16.16 position may reach either way
};

// ---- portable spans ----

// dst (RGB) = src * a + dst * (255 - a), divided by 255 exactly.
static inline void blend_pixel(uint8_t *dst, unsigned r, unsigned g, unsigned b, unsigned a)
{
    // The weights add up to 255, so alpha 255 gives the source and alpha 0 leaves dst unchanged.
    // For r 200 over 100 at alpha 128: (200 * 128 + 100 * 127) / 255 = 38300 / 255 = 150.
    unsigned na = 255 - a;
    dst[0] = (uint8_t)((r * a + dst[0] * na) / 255);
    dst[1] = (uint8_t)((g * a + dst[1] * na) / 255);
    dst[2] = (uint8_t)((b * a + dst[2] * na) / 255);
}

void span_blend_nearest(uint8_t *dst, int count, const uint8_t *image, int w, int h, int s, int t,
                        int ds, int dt)
{
    for (int k = 0; k < count; k++, dst += 3, s += ds, t += dt) {
        // The shift floors negative positions too, and the clamp repeats the border texels for
        // positions outside the picture.
        int x = terrain_clampi(s >> 16, 0, w - 1), y = terrain_clampi(t >> 16, 0, h - 1);
        const uint8_t *p = image + ((size_t)y * w + x) * 4;
        // Only a shortcut: blending with alpha 0 would write back the same bytes.
        if (p[3] == 0) continue;
        blend_pixel(dst, p[0], p[1], p[2], p[3]);
    }
}

void span_blend_bilinear(uint8_t *dst, int count, const uint8_t *image, int w, int h, int s, int t,
                         int ds, int dt)
{
    // Largest 24.8 position that still has a right-hand neighbour. For w = 4 it is 767, which is
    // column 2 with fraction 255. For w = 1 it is -1, so the clamp below uses 0 and x1 falls back
    // to x.
    int smax = 256 * w - 257, tmax = 256 * h - 257;
    for (int k = 0; k < count; k++, dst += 3, s += ds, t += dt) {
        // Texel centres lie at half positions, so half a texel is taken off before splitting into
        // column and fraction. With s at 1.5 texels, 98304 - 32768 = 65536, which gives u = 256:
        // column 1, fraction 0.
        int u = terrain_clampi((s - 32768) >> 8, 0, smax < 0 ? 0 : smax);
        int v = terrain_clampi((t - 32768) >> 8, 0, tmax < 0 ? 0 : tmax);
        int x = u >> 8, y = v >> 8, fx = u & 255, fy = v & 255;
        int x1 = x + 1 < w ? x + 1 : x, y1 = y + 1 < h ? y + 1 : y;
        const uint8_t *p00 = image + ((size_t)y * w + x) * 4,
                      *p10 = image + ((size_t)y * w + x1) * 4;
        const uint8_t *p01 = image + ((size_t)y1 * w + x) * 4;
        const uint8_t *p11 = image + ((size_t)y1 * w + x1) * 4;
        // The four weights add up to 256 * 256 = 65536, so the shift by 16 brings each channel
        // back to 0..255. Alpha is interpolated the same way as the colours.
        unsigned w00 = (unsigned)((256 - fx) * (256 - fy)), w10 = (unsigned)(fx * (256 - fy));
        unsigned w01 = (unsigned)((256 - fx) * fy), w11 = (unsigned)(fx * fy);
        unsigned c[4];
        for (int q = 0; q < 4; q++)
            c[q] = (p00[q] * w00 + p10[q] * w10 + p01[q] * w01 + p11[q] * w11) >> 16;
        if (c[3] == 0) continue;
        blend_pixel(dst, c[0], c[1], c[2], c[3]);
    }
}

void span_modulate_bilinear(uint8_t *dst, int count, const uint8_t *shading, int samples, int x,
                            int z, int step)
{
    // Keeps the cell index at most samples - 2, so reading sample i + 1 and row j + 1 stays inside
    // the grid. This needs at least two samples per side.
    int limit = 256 * samples - 257;
    int v = terrain_clampi(z >> 8, 0, limit);
    int j = v >> 8, fz = v & 255;
    const uint8_t *row0 = shading + (size_t)j * samples * 3, *row1 = row0 + (size_t)samples * 3;
    for (int k = 0; k < count; k++, dst += 3, x += step) {
        int u = terrain_clampi(x >> 8, 0, limit);
        int i = u >> 8, fx = u & 255;
        unsigned w00 = (unsigned)((256 - fx) * (256 - fz)), w10 = (unsigned)(fx * (256 - fz));
        unsigned w01 = (unsigned)((256 - fx) * fz), w11 = (unsigned)(fx * fz);
        const uint8_t *a = row0 + i * 3, *b = row1 + i * 3;
        for (int q = 0; q < 3; q++) {
            unsigned sum = a[q] * w00 + a[q + 3] * w10 + b[q] * w01 + b[q + 3] * w11;
            // Sixteen of the 23 bits remove the weights and seven divide by 128, so a shading
            // value of 128 leaves the pixel as it is. A pixel of 100 under shading 255 becomes
            // 199, and brighter results saturate at 255.
            unsigned out = (dst[q] * sum) >> 23; // unsigned: 255 * 255 * 65536 passes 2^31
            dst[q] = (uint8_t)(out > 255 ? 255 : out);
        }
    }
}

// ---- decal rasterisation ----

// Float to 16.16, the float clamped first so the conversion is defined.
static int to_fixed(float v)
{
    // The limit of 16384 texels becomes 2^30 in 16.16, which fits a 32-bit int.
    v = terrain_clampf(v, -(float)COORD_LIMIT, (float)COORD_LIMIT);
    return (int)(v * FIX_ONE);
}

// x of an edge chain (a to b to c, z ascending) at height z; false when z misses the chain.
static bool chain_x(const float *a, const float *b, const float *c, float z, float *x)
{
    const float *p = a, *q = b;
    // Takes the second edge when z lies past b, or when the first edge is flat, as with the top
    // side of an unrotated rectangle.
    if (z > b[1] || b[1] == a[1]) p = b, q = c;
    if (q[1] == p[1]) { // flat edge: no division
        *x = p[0];
        return z == p[1];
    }
    if (z < p[1] || z > q[1]) return false;
    *x = p[0] + (q[0] - p[0]) * (z - p[1]) / (q[1] - p[1]);
    return true;
}

// Fills a parallelogram whose corners come in cyclic order with the lowest z first, which puts the
// highest z at corners[2]. Each row is bounded by the chains 0-1-2 and 0-3-2. origin is the target
// position where s and t are zero; sgrad and tgrad give texels per pixel along x and z.
void terrain_raster_decal_triangle(uint8_t *target, int size, const uint8_t *image, int width,
                                   int height, const float corners[4][2], const float origin[2],
                                   const float sgrad[2], const float tgrad[2])
{
    const float *top = corners[0], *side_a = corners[1], *bottom = corners[2], *side_b = corners[3];
    float lim = (float)size + 1;
    // A row is drawn when its centre lies above top and at or below bottom in z, so shapes that
    // share an edge do not both draw it. With an edge at 2.5, row 2 belongs to the shape ending
    // there and row 3 starts the next. Clamping first keeps the int conversion in range.
    int r0 = (int)floorf(terrain_clampf(top[1], -1, lim) - 0.5f) + 1;
    int r1 = (int)floorf(terrain_clampf(bottom[1], -1, lim) - 0.5f);
    r0 = r0 < 0 ? 0 : r0;
    r1 = r1 > size - 1 ? size - 1 : r1;
    // Nearest sampling needs at least one texel per pixel along both target axes; magnification
    // along either one selects bilinear.
    bool nearest = sgrad[0] * sgrad[0] + tgrad[0] * tgrad[0] >= 1 &&
                   sgrad[1] * sgrad[1] + tgrad[1] * tgrad[1] >= 1;
    int ds = to_fixed(sgrad[0]), dt = to_fixed(tgrad[0]);
    for (int r = r0; r <= r1; r++) {
        float zc = (float)r + 0.5f, xa, xb;
        if (!chain_x(top, side_a, bottom, zc, &xa) || !chain_x(top, side_b, bottom, zc, &xb))
            continue;
        float left = xa < xb ? xa : xb, right = xa < xb ? xb : xa;
        int c0 = (int)floorf(terrain_clampf(left, -1, lim) - 0.5f) + 1;
        int c1 = (int)floorf(terrain_clampf(right, -1, lim) - 0.5f);
        c0 = c0 < 0 ? 0 : c0;
        c1 = c1 > size - 1 ? size - 1 : c1;
        if (c1 < c0) continue;
        float px = (float)c0 + 0.5f - origin[0], pz = zc - origin[1];
        // The start is worked out afresh from the origin for each row, so rounding in ds and dt
        // cannot build up from row to row.
        int s = to_fixed(px * sgrad[0] + pz * sgrad[1]);
        int t = to_fixed(px * tgrad[0] + pz * tgrad[1]);
        uint8_t *dst = target + ((size_t)r * size + c0) * 3;
        int count = c1 - c0 + 1;
        if (nearest)
            (g_have_mmx ? mmx_span_blend_nearest : span_blend_nearest)(dst, count, image, width,
                                                                       height, s, t, ds, dt);
        else
            (g_have_mmx ? mmx_span_blend_bilinear : span_blend_bilinear)(dst, count, image, width,
                                                                         height, s, t, ds, dt);
    }
}

// ---- composition ----

// Step 2: the tiles, nearest texel from the fitting mip level.
static void compose_tiles(TerrainField *t, uint8_t *out, int tx, int tz, int tiles)
{
    int ts = t->texture_size, w = terrain_tiles_per_side(t);
    // Tiles past the field's far edges are skipped, and their pixels keep the black of the cleared
    // buffer.
    for (int dz = 0; dz < tiles && tz + dz < w; dz++)
        for (int dx = 0; dx < tiles && tx + dx < w; dx++) {
            int type = t->tile_map[(size_t)(tz + dz) * w + tx + dx];
            const uint8_t *pix = t->tile_pixels[type];
            if (!pix) continue;
            int pw = t->tile_widths[type], ph = t->tile_heights[type];
            float left = (float)dx * ts / tiles, right = (float)(dx + 1) * ts / tiles;
            float top = (float)dz * ts / tiles, bottom = (float)(dz + 1) * ts / tiles;
            // The same centre rule as in the decal rows, so neighbouring tiles neither overlap nor
            // leave a gap. With 256 pixels for 3 tiles the first boundary is 85.33: one tile ends
            // at column 84 and the next starts at 85.
            int c0 = terrain_clampi((int)floorf(left - 0.5f) + 1, 0, ts - 1);
            int c1 = terrain_clampi((int)floorf(right - 0.5f), 0, ts - 1);
            int r0 = terrain_clampi((int)floorf(top - 0.5f) + 1, 0, ts - 1);
            int r1 = terrain_clampi((int)floorf(bottom - 0.5f), 0, ts - 1);
            // A tile shows the middle 7/8 of its picture, starting 1/16 in from each side. A
            // 256-texel picture over 64 pixels gives 3.5 texels per pixel.
            float ds = 0.875f * pw / (right - left), dt = 0.875f * ph / (bottom - top);
            // Mip levels lie one after another in the same buffer, so each step skips the current
            // level's bytes. A step of 3.5 goes to 1.75 and then 0.875, where the loop stops;
            // testing both sizes keeps them at 1 or more.
            while (pw > 1 && ph > 1 && ds > 1 && dt > 1) {
                pix += (size_t)pw * ph * 4;
                pw /= 2, ph /= 2, ds *= 0.5f, dt *= 0.5f;
            }
            int step = (int)(ds * FIX_ONE);
            for (int r = r0; r <= r1; r++) {
                int ty =
                    terrain_clampi((int)(((float)r + 0.5f - top) * dt + 0.0625f * ph), 0, ph - 1);
                // Samples at the pixel centre. For a 64-texel level over 64 pixels, the first
                // column reads 0.4375 + 4, texel 4, and the last reads texel 59.
                int s = (int)(((float)c0 + 0.5f - left) * ds * FIX_ONE + 0.0625f * pw * FIX_ONE);
                const uint8_t *row = pix + (size_t)ty * pw * 4;
                uint8_t *dst = out + ((size_t)r * ts + c0) * 3;
                for (int c = c0; c <= c1; c++, s += step, dst += 3) {
                    const uint8_t *p = row + terrain_clampi(s >> 16, 0, pw - 1) * 4;
                    dst[0] = p[0], dst[1] = p[1], dst[2] = p[2];
                }
            }
        }
    // Adds one for each tile of the region, including those skipped above.
    t->texels_rendered += tiles * tiles;
}

// Step 3: one decal. Returns without drawing when it has no picture.
static void compose_decal(const TerrainField *t, uint8_t *out, const TerrainDecal *d, float x0,
                          float z0, float k)
{
    if (!d->pixels || d->width < 1 || d->height < 1) return;
    int ts = t->texture_size;
    const uint8_t *pix = d->pixels;
    int iw = d->width, ih = d->height;
    // k is pixels per world unit; size sets the extent along t, and aspect scales it for s.
    float sp = d->size * d->aspect * k, st = d->size * k; // pixels along s and t
    float q[2] = {(d->x - x0) * k, (d->z - z0) * k};
    // u and v are half the rectangle's sides, in pixels, along the picture's s and t directions.
    float u[2] = {d->cos * sp * 0.5f, -d->sin * sp * 0.5f};
    float v[2] = {d->sin * st * 0.5f, d->cos * st * 0.5f};
    float sg[2] = {iw * d->cos / sp, -iw * d->sin / sp};
    float tg[2] = {ih * d->sin / st, ih * d->cos / st};
    // Squared lengths are compared, so 4 stands for two texels per pixel. An unrotated 128-texel
    // square over 32 pixels starts at 4, halves to 2, and halves again to 1 at the 32-texel level,
    // which the rasteriser then samples by nearest.
    while (iw >= 2 && ih >= 2 &&
           (sg[0] * sg[0] + tg[0] * tg[0] >= 4 || sg[1] * sg[1] + tg[1] * tg[1] >= 4)) {
        pix += (size_t)iw * ih * 4;
        iw /= 2, ih /= 2;
        sg[0] *= 0.5f, sg[1] *= 0.5f, tg[0] *= 0.5f, tg[1] *= 0.5f;
    }
    float c[4][2] = {{q[0] - u[0] - v[0], q[1] - u[1] - v[1]},
                     {q[0] + u[0] - v[0], q[1] + u[1] - v[1]},
                     {q[0] + u[0] + v[0], q[1] + u[1] + v[1]},
                     {q[0] - u[0] + v[0], q[1] - u[1] + v[1]}};
    // Corner 0 is where s and t are zero, so it has to be noted before the corners are reordered.
    float origin[2] = {c[0][0], c[0][1]};
    int first = 0;
    for (int e = 1; e < 4; e++)
        if (c[e][1] < c[first][1]) first = e;
    float sorted[4][2];
    // Rotating the list, instead of sorting it, keeps neighbouring corners adjacent, as the two
    // edge chains require.
    for (int e = 0; e < 4; e++)
        memcpy(sorted[e], c[(first + e) & 3], sizeof sorted[e]);
    terrain_raster_decal_triangle(out, ts, pix, iw, ih, sorted, origin, sg, tg);
}

// Step 4: the shading, bilinear at each pixel's corner.
static void compose_shading(const TerrainField *t, uint8_t *out, int tx, int tz, int tiles)
{
    int ts = t->texture_size;
    // The shading grid has two samples per tile. With 4 tiles over 256 pixels the step is 524288 /
    // 256 = 2048, or 1/32 of a sample per pixel.
    long long step = (long long)2 * tiles * FIX_ONE / ts;
    for (int r = 0; r < ts; r++) {
        // Computed in 64 bits but passed on as int, so sample positions must stay below 32768.
        long long z = ((long long)2 * tz << 16) + r * step;
        (g_have_mmx ? mmx_span_modulate_bilinear : span_modulate_bilinear)(
            out + (size_t)r * ts * 3, ts, t->shading, t->samples_per_side,
            (int)((long long)2 * tx << 16), (int)z, (int)step);
    }
}

void terrain_compose_region(TerrainField *t, int tx, int tz, int tiles)
{
    int ts = t->texture_size;
    uint8_t *out = t->scratch;
    memset(out, 0, (size_t)ts * ts * 3);
    compose_tiles(t, out, tx, tz, tiles);
    // An element size of zero counts as no decals, and the lookup is skipped.
    if (t->decals.element_size != 0) {
        float x0 = (float)tx * t->tile_size, z0 = (float)tz * t->tile_size;
        float w0 = (float)tiles * t->tile_size;
        const GrowArray *list = terrain_decals_in_rect(t, x0, z0, x0 + w0, z0 + w0);
        if (list) {
            t->texels_rendered += list->count;
            const int *index = (const int *)list->data;
            // Decals are blended in list order, so a later one covers an earlier one.
            for (int k = 0; k < list->count; k++)
                compose_decal(t, out, (const TerrainDecal *)grow_array_at(&t->decals, index[k]), x0,
                              z0, (float)ts / w0);
        }
    }
    compose_shading(t, out, tx, tz, tiles);
}

void terrain_compose_software(TerrainField *t, int tx, int tz, int tiles, int target)
{
    // Without a texture or a scratch buffer nothing is composed and the GL state is left
    // untouched.
    if (!target || !t->scratch) return;
    terrain_compose_region(t, tx, tz, tiles);
    int ts = t->texture_size;
    TerrainGlState saved = terrain_gl_save_state();
    // Rows are packed without padding. GL's default alignment of 4 would misread small levels,
    // such as the 2-pixel one with its 6-byte rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, (GLuint)target);
    uint8_t *level = t->scratch;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, ts, ts, GL_RGB, GL_UNSIGNED_BYTE, level);
    // Each level is built from the one before and stored right behind it, so scratch must hold the
    // whole chain when mipmaps are on. The texture needs storage for these levels already, as
    // glTexSubImage2D only replaces contents.
    for (int w = ts, k = 1; g_ground_mipmaps && w > 1; w /= 2, k++) {
        int half = w / 2;
        uint8_t *next = level + (size_t)w * w * 3;
        for (int y = 0; y < half; y++)
            for (int x = 0; x < half; x++)
                for (int q = 0; q < 3; q++) {
                    // a points at one channel of the upper left pixel of a 2 x 2 block; + 3 is the
                    // pixel to its right and + w * 3 the one in the next row. The average is
                    // rounded down.
                    const uint8_t *a = level + ((size_t)(2 * y) * w + 2 * x) * 3 + q;
                    next[((size_t)y * half + x) * 3 + q] =
                        (uint8_t)((a[0] + a[3] + a[w * 3] + a[w * 3 + 3]) >> 2);
                }
        glTexSubImage2D(GL_TEXTURE_2D, k, 0, 0, half, half, GL_RGB, GL_UNSIGNED_BYTE, next);
        level = next;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    terrain_gl_restore_state(&saved);
}
