// race_world.cpp -- statue grid, thrown-dirt particles, terrain-aligned orientation, heights
//
// The particles live in a fixed pool and never allocate: every node is in exactly one of the
// active and free lists. Node i draws through dynamic billboard i, which track loading reserves
// at the start of g_billboards.

#include "race/race_world.h"

#include <assert.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "bike/bike_dynamics.h"
#include "bike/shape.h"
#include "foundation/util.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

// Answers which statues stand near a bike, moves the thrown dirt and turns objects to the slope of
// the ground. A rebuild files statue indices into grid cells; race_collide_statues reads back the
// cells around the frame and tests only those statues. A dirt node passes from the free list to
// the active one when thrown and back when a step finds it landed. Until roost_particles_reset has
// linked the pool, both lists are empty and no throw succeeds.
static const float TWO_PI_F = 6.28318530717958f;
static const float GRAVITY = 32;     // ft/s^2
static const float STATUE_REACH = 6; // ft each way around the frame for the statue lookup

static struct {
    RoostParticle pool[ROOST_PARTICLES];
    GrowArray scratch[2]; // int: merge source and destination, kept between calls
} s_world = {{}, {{nullptr, 0, 0, (int)sizeof(int)}, {nullptr, 0, 0, (int)sizeof(int)}}};

RoostParticle *g_roost_active;
RoostParticle *g_roost_free;

// ---- the statue grid ----

int statue_grid_cell(float v)
{
    float size = g_terrain ? g_terrain->world_size : 0;
    float share = v / size; // single precision, the rest in double, rounded once at the end
    // Cuts off the outer eighth on each side and stretches the rest to 0..1. With a world size of
    // 1600, v = 800 gives share 0.5, f 0.5 and cell 4; one cell is 150 ft wide.
    float f = (float)((share - 0.125) * 4 / 3);
    float c = floorf(8 * f);
    // The limits are applied before the cast because converting NaN or an out-of-range float to
    // int is undefined. Without terrain the division by 0 gives an infinity or NaN, which still
    // ends in cell 0 or 7.
    if (!(c >= 0)) // also NaN
        return 0;
    return c > 7 ? 7 : (int)c;
}

static GrowArray *grid_cell(int row, int column)
{
    GrowArray *cell = &g_statue_grid[row * STATUE_GRID_SIDE + column];
    // Set on every access, so a cell needs no other preparation before its first append.
    cell->element_size = (int)sizeof(int);
    return cell;
}

// The index goes to the end of each list, so the lists stay ascending only if statues are added in
// rising index order, each once. merge_lists depends on that.
void statue_grid_add(int statue)
{
    const TrackStatue *s = (const TrackStatue *)grow_array_at(&g_statues, statue);
    assert(s);
    if (!s->shape) return;
    // The cells are taken under the square around the bounding circle, so a corner cell may also
    // list a statue that the circle itself just misses.
    float r = shape_bounding_radius(s->shape);
    int x0 = statue_grid_cell(s->x - r), x1 = statue_grid_cell(s->x + r);
    int z0 = statue_grid_cell(s->z - r), z1 = statue_grid_cell(s->z + r);
    for (int row = z0; row <= z1; row++)
        for (int column = x0; column <= x1; column++)
            vokl_array_append(grid_cell(row, column), &statue); // full: the entry is dropped
}

void statue_grid_rebuild(void)
{
    for (GrowArray &cell : g_statue_grid)
        cell.count = 0;
    for (int i = 0; i < g_statues.count; i++)
        statue_grid_add(i);
}

// out = the ascending union of a and b (each ascending, without repeats).
static void merge_lists(GrowArray *out, const GrowArray *a, const GrowArray *b)
{
    // out must be neither a nor b: its count is cleared before they are read, and appending may
    // move its storage.
    const int *pa = (const int *)a->data, *pb = (const int *)b->data;
    int i = 0, j = 0;
    out->count = 0;
    while (i < a->count || j < b->count) {
        int v;
        // An exhausted list is never read, since its count is tested first. Merging {2, 5} and {5,
        // 9} gives 2, 5, 9: at the equal 5 both indices advance.
        if (j >= b->count || (i < a->count && pa[i] < pb[j]))
            v = pa[i++];
        else if (i >= a->count || pb[j] < pa[i])
            v = pb[j++];
        else {
            v = pa[i++];
            j++;
        }
        vokl_array_append(out, &v);
    }
}

const GrowArray *statue_grid_near(float x, float z, float half_side)
{
    int x0 = statue_grid_cell(x - half_side), x1 = statue_grid_cell(x + half_side);
    int z0 = statue_grid_cell(z - half_side), z1 = statue_grid_cell(z + half_side);
    // Within a single cell the stored list itself is returned, without a copy, so callers must not
    // change it.
    if (x0 == x1 && z0 == z1) return grid_cell(z0, x0);
    int from = 0;
    s_world.scratch[from].count = 0;
    for (int row = z0; row <= z1; row++)
        for (int column = x0; column <= x1; column++) {
            // The two scratch lists swap roles after each cell: one holds the union so far, the
            // other receives the next. A statue filed in several cells thus appears once and is
            // tested once.
            merge_lists(&s_world.scratch[1 - from], &s_world.scratch[from], grid_cell(row, column));
            from = 1 - from;
        }
    return &s_world.scratch[from];
}

void race_collide_statues(Bike *bike)
{
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bike_collide_terrain(bike);
    const dReal *p = dBodyGetPosition(bike_get_frame_body(bike));
    const GrowArray *near = statue_grid_near((float)p[0], (float)p[2], STATUE_REACH);
    for (int k = 0; k < near->count; k++) {
        TrackStatue *s = (TrackStatue *)grow_array_at(&g_statues, ((const int *)near->data)[k]);
        // Upright statues (facing set) are never turned, whatever orientation they keep.
        const float *rotation = s->facing == 0 ? s->orientation : identity;
        const float position[3] = {s->x, s->y, s->z};
        if (bike_collide_object(bike, s->shape, nullptr, position, rotation))
            s->last_hit_tick = g_tick;
    }
}

// ---- thrown-dirt particles ----

static TrackBillboard *particle_billboard(const RoostParticle *p)
{
    return (TrackBillboard *)grow_array_at(&g_billboards, p->billboard);
}

void roost_particles_reset(void)
{
    g_roost_active = nullptr;
    for (int i = 0; i < ROOST_PARTICLES; i++) {
        RoostParticle *p = &s_world.pool[i];
        // This pairing is set only here; later moves between the lists leave it alone.
        p->billboard = i;
        p->next = i + 1 < ROOST_PARTICLES ? &s_world.pool[i + 1] : nullptr;
        if (TrackBillboard *b = particle_billboard(p)) b->texture = 0;
    }
    g_roost_free = &s_world.pool[0];
}

int roost_particle_add(const float pos[3], const float vel[3], const RoostType *type)
{
    RoostParticle *p = g_roost_free;
    if (!p) return 0;
    g_roost_free = p->next;
    // Only the pointer is kept, so the type must outlive the flight: each step reads its drag,
    // growth and fade values.
    p->type = type;
    memcpy(p->pos, pos, sizeof p->pos);
    memcpy(p->vel, vel, sizeof p->vel);
    if (TrackBillboard *b = particle_billboard(p)) {
        // Size and colour change on the billboard itself during flight, so a reused node needs
        // them set afresh.
        b->size = type->size;
        b->texture = type->texture;
        b->x = pos[0];
        b->y = pos[1];
        b->z = pos[2];
        b->r = type->r;
        b->g = type->g;
        b->b = type->b;
        b->a = type->a;
    }
    p->next = g_roost_active;
    g_roost_active = p;
    return 1;
}

static uint8_t fade_byte(uint8_t value, uint8_t fade)
{
    // The fade is a signed change stored in an unsigned byte: 250 means -6, so a value of 4
    // becomes -2 and is held at 0 instead of wrapping to 254.
    int v = value + (int8_t)fade;
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

static void particle_move(RoostParticle *p, float dt)
{
    // The position advances with the velocity from before this tick's drag and gravity.
    for (int i = 0; i < 3; i++) {
        float step = p->vel[i] * dt;
        p->pos[i] += step;
    }
    // A factor above 1 would reverse the motion and above 2 make it grow without bound.
    float k = dt * p->type->drag;
    k = k < 0 ? 0 : k > 1 ? 1 : k;
    for (int i = 0; i < 3; i++)
        p->vel[i] -= p->vel[i] * k;
    p->vel[1] -= GRAVITY * dt;
    TrackBillboard *b = particle_billboard(p);
    if (!b) return;
    b->x = p->pos[0];
    b->y = p->pos[1];
    b->z = p->pos[2];
    b->size += dt * p->type->grow;
    b->r = fade_byte(b->r, p->type->fade_r);
    b->g = fade_byte(b->g, p->type->fade_g);
    b->b = fade_byte(b->b, p->type->fade_b);
    b->a = fade_byte(b->a, p->type->fade_a);
}

static int particle_landed(const RoostParticle *p)
{
    // A NaN height fails every comparison below, so without this test the node would never return
    // to the pool.
    for (float v : p->pos)
        if (!isfinite(v)) return 1;
    // Only a falling particle can land, so dirt thrown from slightly below the surface may rise
    // out of it first.
    return p->vel[1] < 0 && race_terrain_height_at(g_terrain, p->pos[0], p->pos[2]) > p->pos[1];
}

void roost_particles_step(void)
{
    float dt = (float)g_timestep;
    // link points at whichever pointer leads to p, the list head or the previous node's next, so
    // both are unlinked the same way. After a removal it stays put, because it already leads to
    // the following node.
    RoostParticle **link = &g_roost_active;
    while (RoostParticle *p = *link) {
        particle_move(p, dt);
        if (!particle_landed(p)) {
            link = &p->next;
            continue;
        }
        if (TrackBillboard *b = particle_billboard(p)) b->texture = 0;
        *link = p->next;
        // The unlinking above has to come first, because the free list reuses the same next field.
        p->next = g_roost_free;
        g_roost_free = p;
    }
}

// ---- the ground ----

float race_terrain_height_at(const TerrainField *terrain, float x, float z)
{
    if (!terrain || !terrain->heights) return 0;
    return terrain_height_at(terrain, x, z);
}

// Scales v to unit length; 0 (v unchanged) when it has none to scale: zero, or not finite.
static int normalise(float v[3])
{
    float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(len > 0) || !isfinite(len)) return 0;
    for (int i = 0; i < 3; i++)
        v[i] /= len;
    return 1;
}

static void cross(float out[3], const float a[3], const float b[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void orient_on_terrain(float out[9], float x, float z, float a)
{
    if (a >= TRACK_UPRIGHT_HEADING) {
        static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        memcpy(out, identity, sizeof identity);
        return;
    }
    float r0[3] = {cosf(a), 0, -sinf(a)};
    float n[3] = {0, 1, 0};
    if (a > -TWO_PI_F) {
        float h0 = race_terrain_height_at(g_terrain, x, z);
        float h1 = race_terrain_height_at(g_terrain, x + 1, z);
        float h2 = race_terrain_height_at(g_terrain, x, z + 1);
        float x1 = x + 1, z1 = z + 1;
        float dx = x1 - x, dz = z1 - z; // 1 but for rounding
        n[0] = -(h1 - h0) * dz;
        n[1] = dx * dz;
        n[2] = -(h2 - h0) * dx;
        // far out the foot step is lost to rounding (dx = dz = 0) and the normal has no
        // length: such an object stands upright rather than with a NaN orientation
        if (!normalise(n)) n[0] = 0, n[1] = 1, n[2] = 0;
    }
    float r2[3], r0t[3];
    cross(r2, r0, n);
    if (!normalise(r2)) { // a normal along the heading: the flat turn
        n[0] = 0, n[1] = 1, n[2] = 0;
        cross(r2, r0, n);
    }
    cross(r0t, n, r2);
    normalise(n);
    const float m[9] = {r0t[0], n[0], r2[0], r0t[1], n[1], r2[1], r0t[2], n[2], r2[2]};
    memcpy(out, m, sizeof m);
}

// ---- hooks ----

void race_world_install_hooks(void)
{
    g_track_hooks.shape_instance_new = shape_instance_new;
    g_track_hooks.orient_on_terrain = orient_on_terrain;
    g_track_hooks.statue_grid_rebuild = statue_grid_rebuild;
}
