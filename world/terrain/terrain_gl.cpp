// terrain_gl.cpp -- the terrain's OpenGL side at load and release: mode, textures, uploads
//
// terrain_load calls into this file through g_terrain_hooks (installed at start-up by
// terrain_install), so the data load itself stays headless. Here the ground-texture mode
// is chosen, the low-detail shading textures and the placeholder ground textures are made, the
// shading textures are re-uploaded a few at a time after the ground changed, and everything the
// record owns on the card is deleted again. Tile and decal textures belong to the texture cache.

#include "world/terrain/terrain_gl_local.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <SDL2/SDL.h>

#include <vector>

#include "foundation/util.h"

// Limits for the edge of a ground texture. The bounds are powers of two, so rounding a clamped
// size down can't take it below the minimum.
enum {
    PLACEHOLDER_BLOCK_PERIOD = 16,
    TEXTURE_SIZE_MIN = 8,
    TEXTURE_SIZE_MODE_1_2_MAX = 256,
    TEXTURE_SIZE_MAX = 1024,
};

// ---- small GL helpers ----

unsigned long terrain_gl_texture_bytes(int size, int chain)
{
    // Three bytes per texel. The chain adds about a third, since each level has a quarter of the
    // texels above it: an edge of 256 gives 196608 bytes alone and 262144 with its chain.
    unsigned long bytes = (unsigned long)size * size * 3;
    return chain ? bytes * 4 / 3 : bytes;
}

static void delete_texture(int *id, unsigned long bytes)
{
    // Id 0 means no texture. Zeroing the id afterwards makes a second release of the same slot do
    // nothing.
    if (*id) texture_release((unsigned)*id, bytes);
    *id = 0;
}

// ---- step 6: the mode ----

static int power_of_two_at_most(int v)
{
    // Starting at 1 means even zero or a negative value returns 1; 300 returns 256.
    int p = 1;
    while (p * 2 <= v)
        p *= 2;
    return p;
}

// The requested edge made a power of two in the accepted range.
static int requested_texture_size(int cap)
{
    int s = g_ground_texture_size;
    // Clamping comes before rounding down: a request of 700 becomes 512 under a cap of 1024, but
    // 256 under a cap of 256.
    if (s < TEXTURE_SIZE_MIN) s = TEXTURE_SIZE_MIN;
    if (s > cap) s = cap;
    return power_of_two_at_most(s);
}

// Mode 2 copies a texture_size square out of the back buffer: it must fit the drawable.
static int cap_to_drawable(int size)
{
    SDL_Window *w = SDL_GL_GetCurrentWindow();
    if (!w) return size;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(w, &dw, &dh);
    int fit = dw < dh ? dw : dh;
    // Without a usable drawable size the requested edge stands. Otherwise a 640 x 200 drawable
    // reduces 256 to 128.
    if (fit <= 0) return size;
    fit = power_of_two_at_most(fit);
    return size < fit ? size : fit;
}

// Settles the mode, texture size and normal-map flag. create_textures reads all three, so this has
// to run first.
static void choose_mode(TerrainField *t, int requested)
{
    int mode = 1;
    // Mode 3 needs the extension, its entry point and a nonzero framebuffer name. If one is
    // lacking the result is mode 1, not mode 2.
    if (requested == 3 && g_gl_has_fbo && qglGenFramebuffersEXT) {
        GLuint fb = 0;
        qglGenFramebuffersEXT(1, &fb);
        if (fb != 0) {
            mode = 3;
            t->framebuffer = fb;
        }
    } else if (requested == 2) {
        mode = 2;
    }
    t->render_mode = mode;
    if (mode == 3)
        t->texture_size = requested_texture_size(TEXTURE_SIZE_MAX);
    else
        t->texture_size = requested_texture_size(TEXTURE_SIZE_MODE_1_2_MAX);
    if (mode == 2) t->texture_size = cap_to_drawable(t->texture_size);
    static const char *const WORDS[4] = {"", "TexSubImage", "CopyTexSubImage",
                                         "framebuffer objects"};
    msg_print("Terrain texture rendering with %s", WORDS[mode]);
    TerrainLight light;
    terrain_current_light(&light);
    // With normal maps the low-detail textures hold normals and shadow instead of lit colour, and
    // each ring slot and block gets two extra textures.
    t->normal_maps = g_terrain_shaders && light.dynamic_lighting && mode == 3;
}

// ---- step 13: low-detail shading textures ----

void terrain_fill_shading_block(const TerrainField *t, uint8_t *buffer, int i0, int j0, int w,
                                int h)
{
    // Writes tightly packed RGB rows, w * 3 bytes each. Coordinates outside the field are clamped,
    // so a border beyond the edge repeats the nearest sample.
    int n = t->samples_per_side;
    for (int y = 0; y < h; y++) {
        int j = terrain_clampi(j0 + y, 0, n - 1);
        for (int x = 0; x < w; x++) {
            int i = terrain_clampi(i0 + x, 0, n - 1);
            uint8_t *out = buffer + ((size_t)y * w + x) * 3;
            size_t k = (size_t)j * n + i;
            if (!t->normal_maps) {
                memcpy(out, &t->shading[k * 3], 3);
                continue;
            }
            float nv[3];
            terrain_sample_normal(t, i, j, nv);
            // Maps -1..1 to 1..255 with 128 as zero, so 0.5 becomes 63 and is stored as 191. Only
            // x and z are kept; green carries the inverted shadow value.
            int nx = terrain_clampi((int)(127.0f * nv[0]), -127, 127);
            int nz = terrain_clampi((int)(127.0f * nv[2]), -127, 127);
            out[0] = (uint8_t)(128 + nx);
            out[1] = (uint8_t)(255 - t->shadows[k]);
            out[2] = (uint8_t)(128 + nz);
        }
    }
}

// Sample origin and edge of low-detail texture (c, r).
static void lowres_place(const TerrainField *t, int c, int r, int *i0, int *j0, int *w, int *h)
{
    *i0 = TERRAIN_LOWRES_CELL * c - TERRAIN_LOWRES_BORDER;
    *j0 = TERRAIN_LOWRES_CELL * r - TERRAIN_LOWRES_BORDER;
    *w = terrain_lowres_size(t, c);
    *h = terrain_lowres_size(t, r);
}

static void create_lowres(TerrainField *t)
{
    int k = terrain_lowres_count(t), n = t->samples_per_side;
    t->lowres_per_side = k;
    t->lowres_textures = (int *)xmalloc(sizeof(int) * (size_t)(k * k));
    // One dirty bit per texture, rounded up to whole bytes: 3 x 3 textures need 9 bits, hence 2
    // bytes.
    t->lowres_dirty = (uint8_t *)xmalloc((size_t)(k * k + 7) / 8);
    memset(t->lowres_dirty, 0, (size_t)(k * k + 7) / 8);
    // The last column and row can differ in size from the rest, so terrain_shading_texture_matrix
    // uses this scale for them.
    t->lowres_texel_scale = 1.0f / (float)terrain_lowres_size(t, k - 1);
    TerrainGlState saved = terrain_gl_save_state();
    // Rows are packed without padding. With an alignment of 4, GL would skip bytes after any row
    // whose length isn't a multiple of 4 and skew the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int r = 0; r < k; r++)
        for (int c = 0; c < k; c++) {
            int i0, j0, w, h;
            lowres_place(t, c, r, &i0, &j0, &w, &h);
            terrain_fill_shading_block(t, t->scratch, i0, j0, w, h);
            t->lowres_textures[r * k + c] = (int)texture_upload_single(t->scratch, w, h, 3);
        }
    terrain_gl_restore_state(&saved);
    t->upload_cursor = 0;
    if (g_verbosity >= 1)
        vokl_log("%dx%d low detail textures needed for %dx%d field\n", k, k, n, n);
}

// Refreshes up to n dirty textures, or every dirty one when n is 0. The cursor persists between
// calls, so small batches work round the whole grid instead of favouring its start.
void terrain_upload_shading_textures(TerrainField *t, int n)
{
    if ((t->render_mode != 2 && t->render_mode != 3) || !t->lowres_textures) return;
    int k = t->lowres_per_side, total = k * k, uploaded = 0;
    TerrainGlState saved = terrain_gl_save_state();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // At most one lap. Clean textures count as looked at but not towards n.
    for (int looked = 0; looked < total && (n == 0 || uploaded < n); looked++) {
        int bit = t->upload_cursor;
        // Advanced before the dirty test, so the next call resumes after this texture whether or
        // not it was uploaded.
        t->upload_cursor = (t->upload_cursor + 1) % total;
        // The low three bits pick the bit and the rest the byte: texture 10 is bit 2 of byte 1.
        uint8_t mask = (uint8_t)(1 << (bit & 7));
        if (!(t->lowres_dirty[bit >> 3] & mask)) continue;
        t->lowres_dirty[bit >> 3] &= (uint8_t)~mask;
        int c = bit % k, r = bit / k;
        float x0 = (float)(TERRAIN_LOWRES_CELL * c), z0 = (float)(TERRAIN_LOWRES_CELL * r);
        // Ground textures over this cell may have the old shading drawn into them, so they are
        // marked for redrawing too.
        terrain_mark_ground_stale(t, x0, z0, x0 + TERRAIN_LOWRES_CELL, z0 + TERRAIN_LOWRES_CELL);
        int i0, j0, w, h;
        lowres_place(t, c, r, &i0, &j0, &w, &h);
        terrain_fill_shading_block(t, t->scratch, i0, j0, w, h);
        glBindTexture(GL_TEXTURE_2D, (GLuint)t->lowres_textures[bit]);
        // Replaces the pixels in the existing storage. The size matches because lowres_place also
        // supplied it at creation.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, t->scratch);
        uploaded++;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    terrain_gl_restore_state(&saved);
}

// ---- step 14: placeholders ----

// The minifying filter of a ground texture for the record's mode.
void terrain_gl_ground_filters(const TerrainField *t)
{
    // A filter that needs no mip levels is the fallback; a mipmap filter on a texture lacking its
    // chain would make it incomplete.
    GLint min = GL_NEAREST;
    if (g_ground_mipmaps) {
        if (t->render_mode == 1 || t->render_mode == 3)
            min = GL_LINEAR_MIPMAP_NEAREST;
        else if (t->render_mode == 2 && g_gl_has_generate_mipmap) {
            min = GL_LINEAR_MIPMAP_NEAREST;
            // Mode 2 fills only level 0, by copying from the back buffer; this setting has the
            // driver rebuild the other levels after each copy.
            glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
        }
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping stops linear filtering from blending in texels from the opposite edge, which would
    // show as seams between neighbouring textures.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Makes a checkerboard of black and grey squares, period texels wide. The caller owns the returned
// id.
int terrain_make_placeholder_texture(TerrainField *t, int period, int brightness)
{
    int ts = t->texture_size;
    if (period < 1) period = 1;
    std::vector<uint8_t> block(image_chain_bytes(ts, ts, 3));
    uint8_t lit = (uint8_t)terrain_clampi(brightness, 0, 255);
    for (int y = 0; y < ts; y++)
        for (int x = 0; x < ts; x++) {
            // With a period of 16, texel (20, 5) is lit because 1 ^ 0 is 1, while (20, 20) is
            // black because 1 ^ 1 is 0.
            uint8_t v = ((x / period) ^ (y / period)) & 1 ? lit : 0;
            memset(&block[((size_t)y * ts + x) * 3], v, 3);
        }
    image_build_mips_rgb(block.data(), ts, ts);
    TerrainGlState saved = terrain_gl_save_state();
    unsigned id = texture_upload(block.data(), ts, ts, 3, 0);
    // The filter calls act on the bound texture, so the new one must be bound first.
    glBindTexture(GL_TEXTURE_2D, id);
    terrain_gl_ground_filters(t);
    terrain_gl_restore_state(&saved);
    return (int)id;
}

static void create_placeholders(TerrainField *t)
{
    for (int k = 0; k < TERRAIN_RING_LEVELS; k++) {
        // Ring k spans 2^k tiles per texture, so halving the period keeps each square the same
        // size on the ground. Brightness falls from 255 at ring 0 to 212 at ring 1 and 42 at ring
        // 5.
        int period = 64 >> k, bright = (1530 - 255 * k) / 6;
        for (int r = 0; r < TERRAIN_RING_SIDE; r++)
            for (int c = 0; c < TERRAIN_RING_SIDE; c++) {
                t->ring_colour[k][r][c] = terrain_make_placeholder_texture(t, period, bright);
                if (t->normal_maps) {
                    t->ring_normal[k][r][c] = terrain_make_placeholder_texture(t, period, bright);
                    t->ring_specular[k][r][c] = terrain_make_placeholder_texture(t, period, bright);
                }
                // Marked invalid so that terrain_update_ground_textures draws the real picture
                // once the slot lies inside the field.
                t->ring_valid[k][r][c] = 0;
                t->ring_dirty[k][r][c] = 0;
            }
    }
    int b = terrain_blocks_per_side(t), count = b * b;
    t->block_colour = (int *)xmalloc(sizeof(int) * (size_t)count * 3);
    // One allocation holds the colour, normal and specular ids in turn, so only block_colour is a
    // pointer that may be freed. Zeros mark absent textures, which release_textures skips.
    memset(t->block_colour, 0, sizeof(int) * (size_t)count * 3);
    t->block_normal = t->block_colour + count;
    t->block_specular = t->block_normal + count;
    t->block_state = (int *)xmalloc(sizeof(int) * (size_t)count);
    for (int k = 0; k < count; k++) {
        t->block_colour[k] = terrain_make_placeholder_texture(t, PLACEHOLDER_BLOCK_PERIOD, 0);
        if (t->normal_maps) {
            t->block_normal[k] = terrain_make_placeholder_texture(t, PLACEHOLDER_BLOCK_PERIOD, 0);
            t->block_specular[k] = terrain_make_placeholder_texture(t, PLACEHOLDER_BLOCK_PERIOD, 0);
        }
        // -1 means never drawn: the next update renders all such blocks at once. 0 is current, and
        // a positive value is a stale mark, the lowest being redrawn first.
        t->block_state[k] = -1;
    }
}

static int create_textures(TerrainField *t)
{
    // Allocated first because create_lowres builds each texture in this buffer.
    t->scratch = (uint8_t *)xmalloc(TERRAIN_SCRATCH_BYTES);
    if (t->render_mode == 2 || t->render_mode == 3) create_lowres(t);
    if (g_verbosity >= 1 && g_terrain_hooks.texture_memory)
        vokl_log("%lu bytes texture memory used after low detail ground textures\n",
                 g_terrain_hooks.texture_memory());
    create_placeholders(t);
    return 1;
}

// ---- release ----

static void release_textures(TerrainField *t)
{
    int k = t->lowres_per_side;
    if (t->lowres_textures)
        for (int q = 0; q < k * k; q++) {
            // Width times height, without a chain, as these textures were uploaded as a single
            // level.
            int edge = terrain_lowres_size(t, q % k) * terrain_lowres_size(t, q / k);
            delete_texture(&t->lowres_textures[q], (unsigned long)edge * 3);
        }
    unsigned long ground = terrain_gl_texture_bytes(t->texture_size, 1);
    for (int level = 0; level < TERRAIN_RING_LEVELS; level++)
        for (int r = 0; r < TERRAIN_RING_SIDE; r++)
            for (int c = 0; c < TERRAIN_RING_SIDE; c++) {
                delete_texture(&t->ring_colour[level][r][c], ground);
                delete_texture(&t->ring_normal[level][r][c], ground);
                delete_texture(&t->ring_specular[level][r][c], ground);
            }
    if (t->block_colour) {
        // Times three covers the normal and specular ids that share this allocation.
        int count = terrain_blocks_per_side(t) * terrain_blocks_per_side(t) * 3;
        for (int q = 0; q < count; q++)
            delete_texture(&t->block_colour[q], ground);
    }
    if (t->framebuffer && qglDeleteFramebuffersEXT) {
        GLuint fb = t->framebuffer;
        qglDeleteFramebuffersEXT(1, &fb);
    }
    t->framebuffer = 0;
}

static int cache_texture_load(const char *name)
{
    return (int)texture_load(name);
}

static unsigned long cache_texture_memory(void)
{
    return g_texture_memory;
}

void terrain_install(void)
{
    g_terrain_hooks.texture_load = cache_texture_load;
    g_terrain_hooks.image_load = image_load;
    g_terrain_hooks.texture_memory = cache_texture_memory;
    g_terrain_hooks.choose_mode = choose_mode;
    g_terrain_hooks.create_textures = create_textures;
    g_terrain_hooks.upload_shading = terrain_upload_shading_textures;
    g_terrain_hooks.release_textures = release_textures;
}

// ---- saved state ----

TerrainGlState terrain_gl_save_state(void)
{
    // The binding is read from the active texture unit, so the same unit must be active again when
    // the state is restored.
    TerrainGlState s;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpack_alignment);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
    return s;
}

void terrain_gl_restore_state(const TerrainGlState *s)
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, s->unpack_alignment);
    glBindTexture(GL_TEXTURE_2D, (GLuint)s->texture);
}
