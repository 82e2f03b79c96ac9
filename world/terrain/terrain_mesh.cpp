// terrain_mesh.cpp -- the level-of-detail mesh: active nodes, fans, ground textures per fan
//
// Every frame the active set of the restricted quadtree is rebuilt: the coarse levels down to
// the 64 x 64-tile blocks, 4 x 4 windows of nodes around the camera at every level, and every
// node whose error value exceeds its squared horizontal distance to the camera. Each drawn node
// is one triangle fan around its centre sample; an edge midpoint is emitted only when the
// neighbour across that edge is active (or outside the field), which keeps the mesh crack-free
// where the level changes. Fans are drawn far to near; fans in a row that share a texture go to
// the card in one multi-draw, each still its own triangle fan.

#include "world/terrain/terrain_gl_local.h"

#include <limits.h>
#include <math.h>
#include <string.h>

#include <vector>

enum {
    FAN_MAX = 10,     // centre + 9 ring vertices
    VERTEX_FLOATS = 5 // x, y, z, s, t
};

// Ring directions as (x, z) steps from the centre; odd ones are corners.
static const int RING_DIR[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1},
                                   {0, 1},  {1, 1},   {1, 0},  {1, -1}};
// Children near to far by camera side (bit 0: camera at or past the centre in x, bit 1 in z).
static const int CHILD_ORDER[4][4][2] = {
    {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
    {{1, 0}, {1, 1}, {0, 0}, {0, 1}},
    {{0, 1}, {0, 0}, {1, 1}, {1, 0}},
    {{1, 1}, {0, 1}, {1, 0}, {0, 0}},
};
// Child (dx, dz) of the ring quarter starting at direction 2q.
static const int QUARTER_CHILD[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

void (*g_terrain_fan_observer)(const float *vertices, int count);

static struct {
    int bound_texture;           // colour id bound for the fans, -1 none
    int bound_level;             // its level, -1 none
    std::vector<float> vertices; // the batch: VERTEX_FLOATS per vertex
    std::vector<GLint> firsts;   // first vertex of each fan of the batch
    std::vector<GLsizei> counts; // vertices of each fan
} s_mesh;                        // per-frame drawing state

// ---- active bits ----

static int is_active(const TerrainField *t, int level, int a, int b)
{
    int side = 1 << level;
    if (a < 0 || b < 0 || a >= side || b >= side) return 0;
    int k = terrain_node_index(level, a, b);
    return (t->split_bits[k >> 3] >> (k & 7)) & 1;
}

static void set_active(TerrainField *t, int level, int a, int b)
{
    int k = terrain_node_index(level, a, b);
    t->split_bits[k >> 3] |= (uint8_t)(1 << (k & 7));
}

// ---- steps 3-5: the active set ----

// Window of one level along one axis, widened to keep the finer window one node inside.
static void forced_window(const TerrainField *t, int level, int cell, int finer_start,
                          int finer_end, int *start, int *end)
{
    int span = t->log2_tiles - level, side = 1 << level;
    int hi = side - 4 < 0 ? 0 : side - 4;
    int s = terrain_clampi(((cell - (1 << span)) >> (span + 1)) - 1, 0, hi);
    int e = s + 4;
    if (2 * s == finer_start) s--;
    if (2 * e == finer_end) e++;
    *start = s < 0 ? 0 : s;
    *end = e > side ? side : e;
}

static void force_windows(TerrainField *t)
{
    int n = t->log2_tiles;
    int fx0 = INT_MIN, fx1 = INT_MIN, fz0 = INT_MIN, fz1 = INT_MIN; // the finer level's window
    for (int level = n; level >= 1; level--) {
        int x0, x1, z0, z1;
        forced_window(t, level, t->camera_cell[0], fx0, fx1, &x0, &x1);
        forced_window(t, level, t->camera_cell[1], fz0, fz1, &z0, &z1);
        for (int b = z0; b < z1; b++)
            for (int a = x0; a < x1; a++)
                set_active(t, level, a, b);
        fx0 = x0, fx1 = x1, fz0 = z0, fz1 = z1;
    }
}

// World x (or z) of a node's sample coordinate.
static float sample_world(const TerrainField *t, int sample)
{
    return (float)sample * t->spacing;
}

static void terrain_select_splits(TerrainField *t, int level, int a, int b)
{
    int e = (2 << t->log2_tiles) >> (level + 1);
    float dx = sample_world(t, (2 * a + 1) * e) - t->camera_pos[0];
    float dz = sample_world(t, (2 * b + 1) * e) - t->camera_pos[2];
    if (!(t->lod_error[terrain_node_index(level, a, b)] > dx * dx + dz * dz)) return;
    set_active(t, level, a, b);
    if (level == t->log2_tiles) return;
    for (int k = 0; k < 4; k++)
        terrain_select_splits(t, level + 1, 2 * a + (k & 1), 2 * b + (k >> 1));
}

static void build_active_set(TerrainField *t)
{
    int n = t->log2_tiles;
    memset(t->split_bits, 0, (terrain_node_count(n) + 7) / 8);
    set_active(t, 0, 0, 0);
    for (int level = 0; level <= n - 6; level++)
        for (int b = 0; b < 1 << level; b++)
            for (int a = 0; a < 1 << level; a++)
                set_active(t, level, a, b);
    force_windows(t);
    terrain_select_splits(t, 0, 0, 0);
}

// ---- textures ----

TerrainNodeTexture terrain_node_texture(const TerrainField *t, int level, int a, int b)
{
    int n = t->log2_tiles;
    int tx = a << (n - level), tz = b << (n - level); // the node's first tile
    int k = n - level > g_ground_texture_skip ? n - level : g_ground_texture_skip;
    for (; k < TERRAIN_RING_LEVELS; k++) {
        int wx = terrain_ring_window_start(t, k, t->camera_cell[0]);
        int wz = terrain_ring_window_start(t, k, t->camera_cell[1]);
        int c = (tx >> k) - wx, r = (tz >> k) - wz;
        if (c < 0 || r < 0 || c >= TERRAIN_RING_SIDE || r >= TERRAIN_RING_SIDE) continue;
        if (!t->ring_valid[k][r][c]) continue;
        return {k, t->ring_colour[k][r][c], t->ring_normal[k][r][c], t->ring_specular[k][r][c]};
    }
    int blocks = terrain_blocks_per_side(t);
    int bi =
        terrain_clampi(tz >> 6, 0, blocks - 1) * blocks + terrain_clampi(tx >> 6, 0, blocks - 1);
    if (!t->block_colour) return {TERRAIN_BLOCK_LEVEL, 0, 0, 0};
    return {TERRAIN_BLOCK_LEVEL, t->block_colour[bi], t->block_normal[bi], t->block_specular[bi]};
}

static void flush_batch(void)
{
    if (s_mesh.counts.empty()) return;
    const float *v = s_mesh.vertices.data();
    glVertexPointer(3, GL_FLOAT, VERTEX_FLOATS * sizeof(float), v);
    glTexCoordPointer(2, GL_FLOAT, VERTEX_FLOATS * sizeof(float), v + 3);
    glMultiDrawArrays(GL_TRIANGLE_FAN, s_mesh.firsts.data(), s_mesh.counts.data(),
                      (GLsizei)s_mesh.counts.size());
    s_mesh.vertices.clear();
    s_mesh.firsts.clear();
    s_mesh.counts.clear();
}

static void terrain_bind_node_texture(TerrainField *t, const TerrainNodeTexture &tex)
{
    if (tex.colour == s_mesh.bound_texture && tex.level == s_mesh.bound_level) return;
    flush_batch();
    s_mesh.bound_texture = tex.colour;
    s_mesh.bound_level = tex.level;
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, (GLuint)tex.colour);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    if (t->normal_maps) {
        qglActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, (GLuint)tex.normal);
        qglActiveTextureARB(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, (GLuint)tex.specular);
        qglActiveTextureARB(GL_TEXTURE0_ARB);
    }
}

// ---- fans ----

// The fan's vertices into out (VERTEX_FLOATS each); returns how many.
static int fan_vertices(TerrainField *t, int level, int a, int b, int first, int count, int k,
                        float *out)
{
    int n = t->log2_tiles, e = (2 << n) >> (level + 1), side = 1 << level;
    int ci = (2 * a + 1) * e, cj = (2 * b + 1) * e;
    int span = 2 << k; // samples of one texture of level k
    int i0 = ci / span * span, j0 = cj / span * span;
    float inv = 1.0f / (float)span;
    int used = 0;
    auto put = [&](int i, int j) {
        float *v = out + used * VERTEX_FLOATS;
        v[0] = (float)i * t->spacing;
        v[1] = t->heights[(size_t)j * t->samples_per_side + i];
        v[2] = (float)j * t->spacing;
        v[3] = (float)(i - i0) * inv;
        v[4] = (float)(j - j0) * inv;
        used++;
    };
    put(ci, cj);
    for (int step = 0; step < count; step++) {
        int d = (first + step) & 7;
        int dx = RING_DIR[d][0], dz = RING_DIR[d][1];
        if ((d & 1) == 0) {
            int na = a + dx, nb = b + dz;
            bool outside = na < 0 || nb < 0 || na >= side || nb >= side;
            if (!outside && !is_active(t, level, na, nb)) continue;
        }
        put(ci + dx * e, cj + dz * e);
        t->fans_drawn++;
    }
    (void)n;
    return used;
}

static void observe(const float *v, int used)
{
    if (!g_terrain_fan_observer) return;
    float pos[FAN_MAX * 3];
    for (int k = 0; k < used; k++)
        memcpy(&pos[k * 3], &v[k * VERTEX_FLOATS], 3 * sizeof(float));
    g_terrain_fan_observer(pos, used - 1);
}

static void terrain_emit_fan_immediate(TerrainField *t, int level, int a, int b, int first,
                                       int count, int k)
{
    float v[FAN_MAX * VERTEX_FLOATS];
    int used = fan_vertices(t, level, a, b, first, count, k, v);
    observe(v, used);
    glBegin(GL_TRIANGLE_FAN);
    for (int q = 0; q < used; q++) {
        glTexCoord2f(v[q * VERTEX_FLOATS + 3], v[q * VERTEX_FLOATS + 4]);
        glVertex3fv(&v[q * VERTEX_FLOATS]);
    }
    glEnd();
}

static void terrain_emit_fan_arrays(TerrainField *t, int level, int a, int b, int first, int count,
                                    int k)
{
    float v[FAN_MAX * VERTEX_FLOATS];
    int used = fan_vertices(t, level, a, b, first, count, k, v);
    observe(v, used);
    s_mesh.firsts.push_back((GLint)(s_mesh.vertices.size() / VERTEX_FLOATS));
    s_mesh.counts.push_back(used);
    s_mesh.vertices.insert(s_mesh.vertices.end(), v, v + used * VERTEX_FLOATS);
}

static void emit_fan(TerrainField *t, int level, int a, int b, int first, int count)
{
    TerrainNodeTexture tex = terrain_node_texture(t, level, a, b);
    terrain_bind_node_texture(t, tex);
    if (g_no_vertex_arrays)
        terrain_emit_fan_immediate(t, level, a, b, first, count, tex.level);
    else
        terrain_emit_fan_arrays(t, level, a, b, first, count, tex.level);
}

// ---- step 7: nodes ----

static int behind_camera(const TerrainField *t, int level, int a, int b)
{
    int e = (2 << t->log2_tiles) >> (level + 1);
    const float *v = t->view_dir, *c = t->camera_pos;
    float x = sample_world(t, (v[0] >= 0 ? 2 * a + 2 : 2 * a) * e);
    float z = sample_world(t, (v[2] >= 0 ? 2 * b + 2 : 2 * b) * e);
    float y = v[1] >= 0 ? t->max_height : t->min_height;
    return (x - c[0]) * v[0] + (y - c[1]) * v[1] + (z - c[2]) * v[2] < 0;
}

static void terrain_draw_node(TerrainField *t, int level, int a, int b)
{
    if (behind_camera(t, level, a, b)) return;
    int n = t->log2_tiles;
    int child_active[4] = {0, 0, 0, 0}, any = 0;
    if (level < n)
        for (int q = 0; q < 4; q++) {
            child_active[q] =
                is_active(t, level + 1, 2 * a + QUARTER_CHILD[q][0], 2 * b + QUARTER_CHILD[q][1]);
            any |= child_active[q];
        }
    if (!any) {
        emit_fan(t, level, a, b, 1, 9);
        return;
    }
    int e = (2 << n) >> (level + 1);
    int side = (t->camera_cell[0] >= (2 * a + 1) * e ? 1 : 0) +
               (t->camera_cell[1] >= (2 * b + 1) * e ? 2 : 0);
    for (int k = 3; k >= 0; k--) {
        int dx = CHILD_ORDER[side][k][0], dz = CHILD_ORDER[side][k][1];
        if (is_active(t, level + 1, 2 * a + dx, 2 * b + dz))
            terrain_draw_node(t, level + 1, 2 * a + dx, 2 * b + dz);
    }
    // Runs of inactive quarters, starting after an active one so no run wraps unseen.
    int start = 0;
    while (!child_active[start])
        start++;
    for (int q = 1; q <= 4;) {
        int quarter = (start + q) & 3;
        if (child_active[quarter]) {
            q++;
            continue;
        }
        int run = 0;
        while (q + run <= 4 && !child_active[(start + q + run) & 3])
            run++;
        emit_fan(t, level, a, b, 2 * quarter, 2 * run + 1);
        q += run;
    }
}

// ---- the frame ----

void terrain_draw(TerrainField *t)
{
    if (!t->heights || !t->split_bits || !t->lod_error) return;
    // step 1
    s_mesh.bound_texture = -1;
    s_mesh.bound_level = -1;
    s_mesh.vertices.clear();
    s_mesh.firsts.clear();
    s_mesh.counts.clear();
    if (!g_no_vertex_arrays) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
    glColor4f(1, 1, 1, 1);
    // step 2
    t->camera_cell[0] = terrain_camera_cell_of(t, t->camera_pos[0]);
    t->camera_cell[1] = terrain_camera_cell_of(t, t->camera_pos[2]);
    t->fans_drawn = 0;
    t->view_octant = (t->view_dir[0] >= 0 ? 1 : 0) | (t->view_dir[1] >= 0 ? 2 : 0) |
                     (t->view_dir[2] >= 0 ? 4 : 0);
    // steps 3-5
    build_active_set(t);
    // steps 6-7
    if (t->normal_maps) gl_use_program(7);
    terrain_draw_node(t, 0, 0, 0);
    flush_batch();
    if (t->normal_maps) gl_use_program(0);
    // step 8
    if (!g_no_vertex_arrays) {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    t->frame_counter = t->frame_counter == INT_MAX ? 1 : t->frame_counter + 1;
}
