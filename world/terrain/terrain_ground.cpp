// terrain_ground.cpp -- ground textures: the rings and blocks, their upkeep, the card's passes
//
// Six rings of 4 x 4 textures follow the camera (ring k: one texture per 2^k x 2^k tiles) and
// 64 x 64-tile blocks cover the field. When the camera moves the rings scroll by renaming their
// slots, so a texture keeps its pixels and only the slots that came into view become invalid.
// Each frame renders at most one texture (after the first frame's blocks): an invalid slot,
// coarse levels first, else the texture that went stale first. On the card (modes 2 and 3) a
// texture is drawn as tile quads, decal quads and the low-detail shading, into a framebuffer
// object or the back buffer's corner; in mode 1 the processor composes it (terrain_soft.cpp).
// Every GL state the rendering changes is put back before the update returns.

#include "world/terrain/terrain_gl_local.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "foundation/util.h"

// Keeps the ring and block textures in step with the camera and with changes to the ground.
// terrain_update_ground_textures notes the old ring windows, moves the camera cell, scrolls the
// slots and then picks a texture to render. The pick goes to render_texture, which on the card
// saves the GL state once and runs begin, pass and finish for each target. The passes draw in a
// square from -1 to 1 under the projection that the begin step sets. Ring slots carry ring_valid
// and ring_dirty; a block has one block_state: -1 not rendered, 0 current, positive a stale mark.
enum {
    DECAL_KIND_COLOUR = 0,
    DECAL_KIND_NORMAL = 1,
    DECAL_KIND_SPECULAR = 2,
    X1270_DECAL_LIMIT = 256, // feet of decal one quad may span on that card
    X1270_SPLIT_MAX = 64,    // sub-quads per side at most
};

// Tile pictures are sampled from 1/16 to 15/16 of their edge, which for a 64-texel picture means
// texels 4 to 60. The outer rim is never addressed by the quad's coordinates.
static const float TILE_INNER_LO = 0.0625f, TILE_INNER_HI = 0.9375f;

// Set once by check_renderer and read by decal_split, so it has to be settled before the first
// decal is drawn.
int g_ati_x1270_workaround;

static struct {
    int checked_renderer; // the X1270 check ran
} s_ground;               // the update's own state

// ---- GL state kept around a render ----

struct SavedRenderState {
    // Holds what save_render_state can query. The three matrices are not in here but on GL's own
    // stacks, so each save needs exactly one restore.
    GLint viewport[4];
    GLint framebuffer;
    GLint active_unit;
    GLboolean blend, depth_test, depth_mask, texture_2d, scissor;
    GLint blend_src, blend_dst;
    GLint texture, env_mode;
    GLfloat colour[4];
    GLfloat clear_colour[4];
    GLint scissor_box[4];
};

static SavedRenderState save_render_state(void)
{
    SavedRenderState s;
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    s.framebuffer = 0;
    if (g_gl_has_fbo) glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &s.framebuffer);
    // The caller's unit is read before unit 0 is made active. The texture queries, the environment
    // mode and the texture matrix below therefore all belong to unit 0.
    s.active_unit = GL_TEXTURE0_ARB;
    if (qglActiveTextureARB) glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &s.active_unit);
    if (qglActiveTextureARB) qglActiveTextureARB(GL_TEXTURE0_ARB);
    s.blend = glIsEnabled(GL_BLEND);
    s.depth_test = glIsEnabled(GL_DEPTH_TEST);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depth_mask);
    s.texture_2d = glIsEnabled(GL_TEXTURE_2D);
    s.scissor = glIsEnabled(GL_SCISSOR_TEST);
    glGetIntegerv(GL_BLEND_SRC, &s.blend_src);
    glGetIntegerv(GL_BLEND_DST, &s.blend_dst);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &s.env_mode);
    glGetFloatv(GL_CURRENT_COLOR, s.colour);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clear_colour);
    glGetIntegerv(GL_SCISSOR_BOX, s.scissor_box);
    // GL guarantees only two entries on the texture and projection stacks, so a second save inside
    // the first could overflow them.
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    return s;
}

static void enable_if(GLenum cap, GLboolean on)
{
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

static void restore_render_state(const SavedRenderState &s)
{
    // Unit 0 must still be active here, as it was at the save, or the matrix, binding and
    // environment would go to another unit. That is why the caller's own unit comes back last.
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    // The finish step leaves framebuffer 0 bound, so a caller that was drawing into its own
    // framebuffer needs it bound again.
    if (g_gl_has_fbo && qglBindFramebufferEXT)
        qglBindFramebufferEXT(GL_FRAMEBUFFER_EXT, (GLuint)s.framebuffer);
    enable_if(GL_BLEND, s.blend);
    enable_if(GL_DEPTH_TEST, s.depth_test);
    glDepthMask(s.depth_mask);
    enable_if(GL_TEXTURE_2D, s.texture_2d);
    enable_if(GL_SCISSOR_TEST, s.scissor);
    glBlendFunc((GLenum)s.blend_src, (GLenum)s.blend_dst);
    glBindTexture(GL_TEXTURE_2D, (GLuint)s.texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, s.env_mode);
    glColor4fv(s.colour);
    glClearColor(s.clear_colour[0], s.clear_colour[1], s.clear_colour[2], s.clear_colour[3]);
    glScissor(s.scissor_box[0], s.scissor_box[1], s.scissor_box[2], s.scissor_box[3]);
    if (qglActiveTextureARB) qglActiveTextureARB((GLenum)s.active_unit);
}

// ---- the passes ----

// Quad over the square part x0..x1, z0..z1 (in -1..1) with texture coordinates s0..s1, t0..t1.
static void square_quad(float x0, float z0, float x1, float z1, float s0, float t0, float s1,
                        float t1)
{
    // Only emits vertices, so the caller must have opened glBegin(GL_QUADS). Depth -1 is where the
    // projection from terrain_begin_texture_render spans exactly -1 to 1.
    glTexCoord2f(s0, t0);
    glVertex3f(x0, z0, -1);
    glTexCoord2f(s1, t0);
    glVertex3f(x1, z0, -1);
    glTexCoord2f(s1, t1);
    glVertex3f(x1, z1, -1);
    glTexCoord2f(s0, t1);
    glVertex3f(x0, z1, -1);
}

void terrain_shading_texture_matrix(TerrainField *t, int sx, int sz, int samples)
{
    int k = t->lowres_per_side;
    // Picks the texture whose cell holds the region's first sample. The region has to fit in that
    // one texture, because only one is bound for the whole quad.
    int c = terrain_clampi(sx / TERRAIN_LOWRES_CELL, 0, k - 1);
    int r = terrain_clampi(sz / TERRAIN_LOWRES_CELL, 0, k - 1);
    // Full-size textures share one texel scale; the last column and row use the one create_lowres
    // worked out from their real edge.
    float fs = c == k - 1 ? t->lowres_texel_scale : 1.0f / TERRAIN_LOWRES_MAX;
    float ft = r == k - 1 ? t->lowres_texel_scale : 1.0f / TERRAIN_LOWRES_MAX;
    int base_s = TERRAIN_LOWRES_CELL * c - TERRAIN_LOWRES_BORDER;
    int base_t = TERRAIN_LOWRES_CELL * r - TERRAIN_LOWRES_BORDER;
    // Subtracting the base, which includes the border, turns a field sample into a texel index.
    // The added 0.5 aims at the texel's centre, so the square's edges fall on samples and not
    // between them.
    float sa = ((float)(sx - base_s) + 0.5f) * fs,
          sb = ((float)(sx + samples - base_s) + 0.5f) * fs;
    float ta = ((float)(sz - base_t) + 0.5f) * ft,
          tb = ((float)(sz + samples - base_t) + 0.5f) * ft;
    glBindTexture(GL_TEXTURE_2D, (GLuint)t->lowres_textures[r * k + c]);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // Maps -1 to sa and 1 to sb. With sa = 0.25 and sb = 0.75 the shift is 0.5 and the scale 0.25,
    // so -1 gives 0.25 and 1 gives 0.75.
    glTranslatef((sa + sb) * 0.5f, (ta + tb) * 0.5f, 0);
    glScalef((sb - sa) * 0.5f, (tb - ta) * 0.5f, 1);
    // The texture matrix stays loaded on the active unit, and callers must reset it before drawing
    // anything with ordinary 0 to 1 coordinates.
    glMatrixMode(GL_MODELVIEW);
}

static int decal_texture_of(const TerrainDecal *d, int kind)
{
    return kind == DECAL_KIND_COLOUR   ? d->texture
           : kind == DECAL_KIND_NORMAL ? d->normal_texture
                                       : d->specular_texture;
}

// Sub-quads per side of a decal: 1, or on the X1270 the smallest power of two of at least 2
// that keeps each under the card's limit.
static int decal_split(float size)
{
    if (!g_ati_x1270_workaround || !(size > X1270_DECAL_LIMIT)) return 1;
    int n = 2;
    // A size of 600 goes from 2 parts of 300 to 4 parts of 150. Above 64 * 256 = 16384 the cap
    // wins and the parts stay larger than the limit.
    while (n < X1270_SPLIT_MAX && size / (float)n > X1270_DECAL_LIMIT)
        n *= 2;
    return n;
}

static void decal_quads(const TerrainDecal *d, float x0, float z0, float scale)
{
    // World position to square position: with x0 = 0 and a region 64 wide, scale is 1/32 and a
    // decal at x = 48 lands at 0.5.
    float cx = (d->x - x0) * scale - 1, cz = (d->z - z0) * scale - 1;
    // (ux, uz) and (vx, vz) are half the decal's sides, turned by its angle. size is the length
    // along V, and aspect stretches U alone.
    float ux = d->cos * d->size * d->aspect * 0.5f * scale;
    float uz = -d->sin * d->size * d->aspect * 0.5f * scale;
    float vx = d->sin * d->size * 0.5f * scale, vz = d->cos * d->size * 0.5f * scale;
    int n = decal_split(d->size);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            // A part's right edge is computed just like its neighbour's left edge, so the parts
            // meet without gaps.
            float s0 = (float)i / n, s1 = (float)(i + 1) / n;
            float t0 = (float)j / n, t1 = (float)(j + 1) / n;
            float st[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
            for (auto &p : st) {
                float a = 2 * p[0] - 1, b = 2 * p[1] - 1; // -1..1 along U and V
                glTexCoord2f(p[0], p[1]);
                glVertex3f(cx + a * ux + b * vx, cz + a * uz + b * vz, -1);
            }
        }
}

void terrain_draw_decal_quads(TerrainField *t, int tx, int tz, int tiles, int kind)
{
    if (t->decals.element_size == 0) return;
    float x0 = (float)tx * t->tile_size, z0 = (float)tz * t->tile_size;
    float w = (float)tiles * t->tile_size;
    const GrowArray *list = terrain_decals_in_rect(t, x0, z0, x0 + w, z0 + w);
    if (!list) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    // Despite its name the counter adds decals here and tiles in the colour pass, not texels.
    // Decals without a picture of this kind count too.
    t->texels_rendered += list->count;
    const int *index = (const int *)list->data;
    int bound = -1;
    bool open = false;
    for (int k = 0; k < list->count; k++) {
        const TerrainDecal *d = (const TerrainDecal *)grow_array_at(&t->decals, index[k]);
        int id = decal_texture_of(d, kind);
        if (!id) continue;
        // Decals are drawn in list order, because later ones blend over earlier ones. Sorting them
        // by texture would save binds but change the picture, so only neighbours with the same id
        // share a batch.
        if (id != bound) {
            // GL does not allow a texture bind between glBegin and glEnd, so the running batch is
            // closed first.
            if (open) glEnd();
            glBindTexture(GL_TEXTURE_2D, (GLuint)id);
            bound = id;
            glBegin(GL_QUADS);
            open = true;
        }
        decal_quads(d, x0, z0, 2.0f / w);
    }
    if (open) glEnd();
}

void terrain_render_colour_pass(TerrainField *t, int tx, int tz, int tiles)
{
    int w = terrain_tiles_per_side(t);
    float step = 2.0f / (float)tiles;
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    // Quads batched per tile type: one pass over the region for each type it shows.
    std::vector<uint8_t> seen(TERRAIN_MAX_TILES, 0);
    // Cuts the region at the field's edge: a 64-tile block on a 32-tile field draws 32 rows and
    // columns, and the rest keeps the black of the clear. Without the cut the tile_map reads would
    // run past the field.
    int rows = tz + tiles > w ? w - tz : tiles, cols = tx + tiles > w ? w - tx : tiles;
    for (int b = 0; b < rows; b++)
        for (int a = 0; a < cols; a++)
            seen[t->tile_map[(size_t)(tz + b) * w + tx + a]] = 1;
    for (int type = 0; type < TERRAIN_MAX_TILES; type++) {
        // A type without a texture is passed over, which leaves its tiles black.
        if (!seen[type] || !t->tile_textures[type]) continue;
        glBindTexture(GL_TEXTURE_2D, (GLuint)t->tile_textures[type]);
        glBegin(GL_QUADS);
        for (int b = 0; b < rows; b++)
            for (int a = 0; a < cols; a++) {
                if (t->tile_map[(size_t)(tz + b) * w + tx + a] != type) continue;
                float x0 = -1 + step * (float)a, z0 = -1 + step * (float)b;
                square_quad(x0, z0, x0 + step, z0 + step, TILE_INNER_LO, TILE_INNER_LO,
                            TILE_INNER_HI, TILE_INNER_HI);
            }
        glEnd();
    }
    t->texels_rendered += tiles * tiles;
    // Decals go on before the shading so that the multiplication below darkens and brightens them
    // along with the tiles.
    terrain_draw_decal_quads(t, tx, tz, tiles, DECAL_KIND_COLOUR);
    if (t->normal_maps) return; // program 7 lights the ground when it is drawn
    glEnable(GL_BLEND);
    // Shading of one half leaves a colour as it was, since 2 * 0.6 * 0.5 = 0.6, while 0.8 under
    // 0.75 comes to 1.2 and is cut to 1.
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR); // twice the product, saturating
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // There are two shading samples to a tile, so 8 tiles from tile 16 on cover samples 32 to 48.
    terrain_shading_texture_matrix(t, 2 * tx, 2 * tz, 2 * tiles);
    glBegin(GL_QUADS);
    square_quad(-1, -1, 1, 1, -1, -1, 1, 1);
    glEnd();
    glMatrixMode(GL_TEXTURE);
    // Without this reset, tiles and decals drawn later on this unit would be sampled through the
    // shading matrix.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// Lays down the ground's own normals first, then draws the decal normals over them with program 6,
// which has the same shading texture available on unit 1.
void terrain_render_normal_pass(TerrainField *t, int tx, int tz, int tiles)
{
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    terrain_shading_texture_matrix(t, 2 * tx, 2 * tz, 2 * tiles);
    glBegin(GL_QUADS);
    square_quad(-1, -1, 1, 1, -1, -1, 1, 1);
    glEnd();
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    gl_use_program(6);
    qglActiveTextureARB(GL_TEXTURE1_ARB);
    glEnable(GL_TEXTURE_2D);
    terrain_shading_texture_matrix(t, 2 * tx, 2 * tz, 2 * tiles);
    // Decal textures are bound to the active unit, so unit 0 has to be current again or they would
    // replace the shading texture on unit 1.
    qglActiveTextureARB(GL_TEXTURE0_ARB);
    terrain_draw_decal_quads(t, tx, tz, tiles, DECAL_KIND_NORMAL);
    // save_render_state covers unit 0 only, so this pass has to clear what it changed on unit 1 by
    // itself.
    qglActiveTextureARB(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    qglActiveTextureARB(GL_TEXTURE0_ARB);
    gl_use_program(0);
}

void terrain_render_specular_pass(TerrainField *t, int tx, int tz, int tiles)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    // The ground gets one constant value without any texture; variation comes only from the decals
    // blended over it.
    glColor4f(0, 1, 1, 1);
    glBegin(GL_QUADS);
    square_quad(-1, -1, 1, 1, 0, 0, 1, 1);
    glEnd();
    terrain_draw_decal_quads(t, tx, tz, tiles, DECAL_KIND_SPECULAR);
}

// ---- one texture ----

// Modes 2 and 3: target set up and cleared to black. 0 when the framebuffer is unusable.
int terrain_begin_texture_render(TerrainField *t, int tx, int tz, int tiles, int target)
{
    if (t->render_mode == 1) {
        terrain_compose_software(t, tx, tz, tiles, target);
        return 0;
    }
    int ts = t->texture_size;
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    // The viewport sits in the lower left corner, the same square finish_texture_render copies
    // from in mode 2.
    glViewport(0, 0, ts, ts);
    if (t->render_mode == 3) {
        qglBindFramebufferEXT(GL_FRAMEBUFFER_EXT, t->framebuffer);
        qglFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                   (GLuint)target, 0);
        GLenum status = qglCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            msg_print("Framebuffer error %x", (unsigned)status);
            qglBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            // Returning 0 makes render_one skip both the pass and the finish step, so nothing is
            // drawn into whatever is bound now.
            return 0;
        }
    }
    // A tile type without a picture must not leave an older texture's pixels behind.
    glEnable(GL_SCISSOR_TEST);
    // glClear ignores the viewport but obeys the scissor box. In mode 2 a clear without it would
    // wipe the whole back buffer, not just the corner.
    glScissor(0, 0, ts, ts);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The near plane at 0.5 spans -0.5 to 0.5, so at distance 1 the view spans -1 to 1, matching
    // the depth of the quads.
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    (void)tx, (void)tz, (void)tiles;
    return 1;
}

// The bound texture's mip levels from its level 0, each texel the rounded mean of the 2 x 2
// below it (what the card's generation gives, within one step of 255). Software GL makes every
// level of its own generation wait for the one before (seven waits for a 128-pixel texture, the
// most expensive part of the update); here one read-back waits and the rest is plain copying.
// Sizes other than powers of two are left to the card.
static void build_mip_levels(int ts)
{
    if (ts < 2 || (ts & (ts - 1)) != 0) {
        if (qglGenerateMipmapEXT) qglGenerateMipmapEXT(GL_TEXTURE_2D);
        return;
    }
    static std::vector<uint8_t> above, below; // RGBA; kept, as the update runs every frame
    above.resize((size_t)ts * ts * 4);
    below.resize((size_t)ts * ts);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, above.data());
    for (int level = 1, side = ts / 2; side >= 1; level++, side /= 2) {
        const uint8_t *src = above.data();
        size_t row = (size_t)side * 2 * 4; // bytes of a row of the level above
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) {
                const uint8_t *a = src + (size_t)y * 2 * row + (size_t)x * 8, *b = a + row;
                uint8_t *o = &below[((size_t)y * side + x) * 4];
                for (int ch = 0; ch < 4; ch++)
                    o[ch] = (uint8_t)((a[ch] + a[ch + 4] + b[ch] + b[ch + 4] + 2) >> 2);
            }
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE,
                        below.data());
        above.swap(below);
    }
    glPopClientAttrib();
}

// Mode 3 leaves the mip levels to the caller (see render_texture).
static void finish_texture_render(TerrainField *t, int target)
{
    int ts = t->texture_size;
    if (t->render_mode == 3) {
        qglBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glBindTexture(GL_TEXTURE_2D, (GLuint)target);
    } else {
        glBindTexture(GL_TEXTURE_2D, (GLuint)target);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, ts, ts);
    }
    glDepthMask(GL_TRUE);
}

typedef void (*RenderPass)(TerrainField *t, int tx, int tz, int tiles);

// 1 when the target was drawn.
static int render_one(TerrainField *t, int tx, int tz, int tiles, int target, RenderPass pass)
{
    if (!target || !terrain_begin_texture_render(t, tx, tz, tiles, target)) return 0;
    pass(t, tx, tz, tiles);
    finish_texture_render(t, target);
    return 1;
}

static void render_texture(TerrainField *t, int tx, int tz, int tiles, int colour, int normal,
                           int specular)
{
    if (t->render_mode == 1) {
        terrain_compose_software(t, tx, tz, tiles, colour);
        return;
    }
    SavedRenderState saved = save_render_state();
    int drawn[3] = {render_one(t, tx, tz, tiles, colour, terrain_render_colour_pass), 0, 0};
    if (t->normal_maps) {
        drawn[1] = render_one(t, tx, tz, tiles, normal, terrain_render_normal_pass);
        drawn[2] = render_one(t, tx, tz, tiles, specular, terrain_render_specular_pass);
    }
    // The mip levels once all the passes are queued: the first read-back then waits for the
    // three at once rather than once for each.
    if (t->render_mode == 3 && g_ground_mipmaps) {
        int targets[3] = {colour, normal, specular};
        for (int q = 0; q < 3; q++) {
            if (!drawn[q]) continue;
            glBindTexture(GL_TEXTURE_2D, (GLuint)targets[q]);
            build_mip_levels(t->texture_size);
        }
    }
    restore_render_state(saved);
}

// ---- the update ----

static void check_renderer(void)
{
    if (s_ground.checked_renderer) return;
    s_ground.checked_renderer = 1;
    const char *renderer = (const char *)glGetString(GL_RENDERER);
    // glGetString can return null, for instance without a current context, and that counts as no
    // match. The check is not repeated afterwards.
    g_ati_x1270_workaround = renderer && strstr(renderer, "ATI Radeon X1270") ? 1 : 0;
    if (g_ati_x1270_workaround) vokl_log("Working around ATI Radeon X1270 bug\n");
}

static int slot_inside(const TerrainField *t, int k, int c, int r)
{
    // One texture of such a ring would span more tiles than the field has: on an 8-tile field,
    // log2 is 3 and ring 4 covers 16 tiles.
    if (k > t->log2_tiles) return 0;
    int side = terrain_ring_textures(t, k);
    int sx = terrain_ring_window_start(t, k, t->camera_cell[0]);
    int sz = terrain_ring_window_start(t, k, t->camera_cell[1]);
    // With 2 textures per side and the window starting at 0, slots 2 and 3 lie past the edge and
    // must not be rendered.
    return sx + c < side && sz + r < side;
}

static void render_slot(TerrainField *t, int k, int r, int c)
{
    int sx = terrain_ring_window_start(t, k, t->camera_cell[0]);
    int sz = terrain_ring_window_start(t, k, t->camera_cell[1]);
    // The slot's place in the window becomes a tile: start 5, slot 2 at level 3 gives 7 << 3 = 56,
    // covering tiles 56 to 63. This needs the slots already scrolled to the current camera cell.
    render_texture(t, (sx + c) << k, (sz + r) << k, 1 << k, t->ring_colour[k][r][c],
                   t->ring_normal[k][r][c], t->ring_specular[k][r][c]);
    t->ring_valid[k][r][c] = 1;
    t->ring_dirty[k][r][c] = 0;
}

static void render_block(TerrainField *t, int index)
{
    int b = terrain_blocks_per_side(t);
    // Blocks are numbered row by row: with 4 per side, index 5 is column 1, row 1 and starts at
    // tile (64, 64).
    render_texture(t, (index % b) * TERRAIN_BLOCK_TILES, (index / b) * TERRAIN_BLOCK_TILES,
                   TERRAIN_BLOCK_TILES, t->block_colour[index], t->block_normal[index],
                   t->block_specular[index]);
    t->block_state[index] = 0;
}

// Rotates one ring level's slot arrays by the window's shift.
static void scroll_level(TerrainField *t, int k, int dc, int dr)
{
    // Copies are needed because slots are overwritten while others still have to be read. The
    // literal 4 must agree with the ring side in the record, or the copies would not match in
    // size.
    int ids[3][4][4], valid[4][4], dirty[4][4];
    memcpy(ids[0], t->ring_colour[k], sizeof ids[0]);
    memcpy(ids[1], t->ring_normal[k], sizeof ids[1]);
    memcpy(ids[2], t->ring_specular[k], sizeof ids[2]);
    memcpy(valid, t->ring_valid[k], sizeof valid);
    memcpy(dirty, t->ring_dirty[k], sizeof dirty);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            // The ids wrap around, so all 16 textures stay owned by some slot and none is lost or
            // doubled. The mask also handles negative shifts: -1 & 3 is 3.
            int orr = (r + (dr & 3)) & 3, oc = (c + (dc & 3)) & 3;
            t->ring_colour[k][r][c] = ids[0][orr][oc];
            t->ring_normal[k][r][c] = ids[1][orr][oc];
            t->ring_specular[k][r][c] = ids[2][orr][oc];
            bool kept = dr > -4 && dr < 4 && dc > -4 && dc < 4 && r + dr >= 0 && r + dr < 4 &&
                        c + dc >= 0 && c + dc < 4;
            // Flags do not wrap. With dc = 1, slot 3 receives old slot 0's texture but becomes
            // invalid, while slot 0 takes slot 1's pixels with their flags, so a stale mark keeps
            // its age.
            t->ring_valid[k][r][c] = kept ? valid[r + dr][c + dc] : 0;
            t->ring_dirty[k][r][c] = kept ? dirty[r + dr][c + dc] : 0;
        }
}

static int first_level(void)
{
    // Rings below this level are not rendered; a negative setting counts as 0.
    return g_ground_texture_skip < 0 ? 0 : g_ground_texture_skip;
}

// Step 7: the stale texture with the oldest mark; 1 when one was rendered.
static int render_oldest_stale(TerrainField *t)
{
    int best = 0, bk = -1, br = 0, bc = 0, block = -1;
    for (int k = first_level(); k < TERRAIN_RING_LEVELS; k++)
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) {
                int mark = t->ring_dirty[k][r][c];
                // A mark of 0 means not stale and a smaller mark is older. best = 0 stands for
                // nothing found yet, so it needs its own test.
                if (mark > 0 && (best == 0 || mark < best) && slot_inside(t, k, c, r)) {
                    best = mark, bk = k, br = r, bc = c;
                }
            }
    int blocks = terrain_blocks_per_side(t);
    for (int q = 0; q < blocks * blocks; q++) {
        int mark = t->block_state[q];
        if (mark > 0 && (best == 0 || mark < best)) {
            best = mark, block = q;
        }
    }
    // A block is recorded only if its mark is older than every ring mark found, so it takes
    // precedence here. On a tie the ring slot wins.
    if (block >= 0) {
        render_block(t, block);
        return 1;
    }
    if (bk >= 0) {
        render_slot(t, bk, br, bc);
        return 1;
    }
    return 0;
}

void terrain_update_ground_textures(TerrainField *t)
{
    if (!t->block_state || t->render_mode == 0) return;
    // steps 1-2
    check_renderer();
    int old_start[TERRAIN_RING_LEVELS][2];
    // A camera cell this low means no earlier position exists, so no old window can be compared
    // with the new one.
    bool reset = t->camera_cell[0] < -999999;
    // The old window starts must be taken before camera_cell is overwritten further down, or every
    // shift would come out as 0.
    for (int k = 0; k < TERRAIN_RING_LEVELS; k++)
        for (int a = 0; a < 2; a++)
            old_start[k][a] = reset || k > t->log2_tiles
                                  ? TERRAIN_CAMERA_CELL_NONE
                                  : terrain_ring_window_start(t, k, t->camera_cell[a]);
    // step 3
    int blocks = terrain_blocks_per_side(t);
    // All blocks not yet rendered are done in this one call, outside the limit of one texture, and
    // before the counter is reset.
    for (int q = 0; q < blocks * blocks; q++)
        if (t->block_state[q] == -1) render_block(t, q);
    // step 4
    t->texels_rendered = 0;
    t->camera_cell[0] = terrain_camera_cell_of(t, t->camera_pos[0]);
    t->camera_cell[1] = terrain_camera_cell_of(t, t->camera_pos[2]);
    // step 5
    for (int k = TERRAIN_RING_LEVELS - 1; k >= 0; k--) {
        int nx = terrain_ring_window_start(t, k, t->camera_cell[0]);
        int nz = terrain_ring_window_start(t, k, t->camera_cell[1]);
        // A shift of 4 moves the whole window, so scroll_level leaves every id in place and clears
        // the flags. Rings too large for the field take this path on each call and so stay
        // invalid.
        int dc = old_start[k][0] == TERRAIN_CAMERA_CELL_NONE ? 4 : nx - old_start[k][0];
        int dr = old_start[k][1] == TERRAIN_CAMERA_CELL_NONE ? 4 : nz - old_start[k][1];
        if (dc || dr) scroll_level(t, k, dc, dr);
    }
    // step 6: invalid slots, coarse levels first; slots past a small field's edge never
    for (int k = TERRAIN_RING_LEVELS - 1; k >= first_level(); k--)
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                if (!t->ring_valid[k][r][c] && slot_inside(t, k, c, r)) {
                    render_slot(t, k, r, c);
                    // Ends the call after one texture. Stale textures therefore wait until no slot
                    // inside the field is invalid.
                    return;
                }
    // step 7
    render_oldest_stale(t);
}
