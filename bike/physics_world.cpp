// physics_world.cpp -- world creation and the contacts / step / bike-step order of one tick
#include "bike/physics_world.h"

#include "bike/bike_dynamics.h"
#include "bike/contact_terrain.h"
#include "bike/shape.h"
#include "foundation/util.h"
#include "foundation/worker_pool.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static const double GRAVITY = -32; // ft/s^2
static const double WORLD_CFM = 1e-5;
static const double PAIR_MARGIN = 1; // ft of slack over the part tests' float reach
enum { MAX_BOUNDED_BIKES = 256 };    // more bikes are paired without the bound

struct BikeBound {
    double centre[3]; // the frame's position
    double radius;    // ft: every part's shape and wheel tyre lies within it
};

enum { CACHE_LINE = 64 };

// One bike's search result; slots sit on cache lines of their own, so threads filling
// neighbouring slots never share a line.
struct alignas(CACHE_LINE) SearchSlot {
    const Bike *bike;  // searched this tick; null once taken
    long long tick;    // g_tick of the search
    TerrainMemo *memo; // terrain_memo_size() bytes on cache lines of their own
    void *memo_block;  // the allocation holding memo
};

struct SearchState {
    SearchSlot *slots; // capacity of them, the first count used this tick
    void *slots_block; // the allocation holding slots
    int capacity, count;
    Bike *const *bikes; // the list being searched (during physics_world_search_contacts)
};

dWorldID g_ode_world;
dJointGroupID g_contact_group;
PhysicsWorldHooks g_physics_world_hooks;

static BikeBound s_bounds[MAX_BOUNDED_BIKES]; // this tick's bounds, by index in the tick's list
static SearchState s_search;                  // buffers kept from tick to tick, freed on destroy
static PhysicsPhaseTimes *s_phase_sink;       // null unless a benchmark times the phases

// A sphere around the frame holding everything the pair tests can touch: each part's shape
// (its bounding radius about its body) and each wheel's torus.
static BikeBound bike_bound(const Bike *bike)
{
    BikeBound b;
    const dReal *o = dBodyGetPosition(bike->body[BIKE_FRAME]);
    for (int k = 0; k < 3; k++)
        b.centre[k] = o[k];
    b.radius = 0;
    for (int part = 0; part < BIKE_BODY_COUNT; part++) {
        if (!bike->body[part]) continue;
        const dReal *p = dBodyGetPosition(bike->body[part]);
        double reach = bike->assets.shape[part] ? bike->assets.shape[part]->bounding_radius : 0;
        for (const WheelContact &w : bike->wheel)
            if (w.body == bike->body[part])
                reach = fmax(reach, (double)w.ring_radius + w.tube_radius);
        double dx = p[0] - o[0], dy = p[1] - o[1], dz = p[2] - o[2];
        b.radius = fmax(b.radius, sqrt(dx * dx + dy * dy + dz * dz) + reach);
    }
    return b;
}

// 0 when the two bikes are too far apart for any of their part tests to touch; the pair test
// would then only find nothing, so skipping it changes no result.
static int bounds_meet(const BikeBound *a, const BikeBound *b)
{
    double d2 = 0;
    for (int k = 0; k < 3; k++)
        d2 += (a->centre[k] - b->centre[k]) * (a->centre[k] - b->centre[k]);
    double reach = a->radius + b->radius + PAIR_MARGIN;
    return !(d2 >= reach * reach); // a non-finite bike is still tested
}

// xmalloc'd block of bytes starting on a cache line; *raw receives what free() takes.
static void *line_alloc(size_t bytes, void **raw)
{
    *raw = xmalloc(bytes + CACHE_LINE - 1);
    uintptr_t p = ((uintptr_t)*raw + CACHE_LINE - 1) & ~(uintptr_t)(CACHE_LINE - 1);
    return (void *)p;
}

static void search_grow(int count)
{
    if (count <= s_search.capacity) return;
    int capacity = count < 2 * s_search.capacity ? 2 * s_search.capacity : count;
    void *raw;
    SearchSlot *slots = (SearchSlot *)line_alloc((size_t)capacity * sizeof *slots, &raw);
    if (s_search.capacity) memcpy(slots, s_search.slots, (size_t)s_search.capacity * sizeof *slots);
    size_t bytes = (terrain_memo_size() + CACHE_LINE - 1) / CACHE_LINE * CACHE_LINE;
    for (int i = s_search.capacity; i < capacity; i++) {
        slots[i].bike = nullptr;
        slots[i].memo = (TerrainMemo *)line_alloc(bytes, &slots[i].memo_block);
    }
    free(s_search.slots_block);
    s_search.slots = slots;
    s_search.slots_block = raw;
    s_search.capacity = capacity;
}

static void search_free(void)
{
    for (int i = 0; i < s_search.capacity; i++)
        free(s_search.slots[i].memo_block);
    free(s_search.slots_block);
    memset(&s_search, 0, sizeof s_search);
}

// One job index: one bike's scans into its own slot.
static void search_job(void *, int index)
{
    SearchSlot *slot = &s_search.slots[index];
    terrain_memo_record(slot->memo);
    bike_search_terrain(s_search.bikes[index]);
    terrain_memo_stop();
}

void physics_world_search_contacts(Bike *const *bikes, int count)
{
    search_grow(count);
    for (int i = 0; i < count; i++) {
        s_search.slots[i].bike = bikes[i];
        s_search.slots[i].tick = g_tick;
    }
    for (int i = count; i < s_search.count; i++)
        s_search.slots[i].bike = nullptr;
    s_search.count = count;
    s_search.bikes = bikes;
    worker_pool_run(count, search_job, nullptr);
    s_search.bikes = nullptr;
}

TerrainMemo *physics_world_searched(const Bike *bike)
{
    for (int i = 0; i < s_search.count; i++) {
        SearchSlot *slot = &s_search.slots[i];
        if (slot->bike != bike) continue;
        slot->bike = nullptr;
        return slot->tick == g_tick ? slot->memo : nullptr;
    }
    return nullptr;
}

void physics_world_set_threads(int threads)
{
    worker_pool_set_threads(threads);
}

int physics_world_threads(void)
{
    return worker_pool_threads();
}

void physics_world_create(void)
{
    dInitODE2(0);
    g_ode_world = dWorldCreate();
    dWorldSetGravity(g_ode_world, 0, GRAVITY, 0);
    dWorldSetCFM(g_ode_world, WORLD_CFM);
    g_contact_group = dJointGroupCreate(0);
}

void physics_world_destroy(void)
{
    if (!g_ode_world) return;
    dJointGroupDestroy(g_contact_group);
    dWorldDestroy(g_ode_world);
    g_contact_group = 0;
    g_ode_world = 0;
    dCloseODE();
    search_free();
    worker_pool_shutdown();
}

// Microseconds on the monotonic clock, only while phases are timed.
static double phase_clock(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec * 1e-3;
}

static void phase_mark(double *slot, double *last)
{
    if (!s_phase_sink) return;
    double t = phase_clock();
    *slot += t - *last;
    *last = t;
}

void physics_world_time_phases(PhysicsPhaseTimes *sink)
{
    s_phase_sink = sink;
}

void physics_world_collide_pairs(Bike *const *bikes, int count)
{
    int bounded = count <= MAX_BOUNDED_BIKES;
    for (int i = 0; bounded && i < count; i++)
        s_bounds[i] = bike_bound(bikes[i]);
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            if (!bounded || bounds_meet(&s_bounds[i], &s_bounds[j]))
                bike_collide_bikes(bikes[i], bikes[j], 0);
}

void physics_world_tick(Bike *const *bikes, int count)
{
    PhysicsPhaseTimes *T = s_phase_sink;
    double last = T ? phase_clock() : 0;
    physics_world_search_contacts(bikes, count);
    if (T) phase_mark(&T->search, &last);
    for (int i = 0; i < count; i++)
        bike_collide_terrain(bikes[i]);
    if (T) phase_mark(&T->contacts, &last);
    physics_world_collide_pairs(bikes, count);
    if (T) phase_mark(&T->pairs, &last);
    dWorldStep(g_ode_world, g_timestep);
    // Emptied before the bike steps, not after: they make the one-step joints the next world
    // step applies (rider springs, tethers, assist motors).
    dJointGroupEmpty(g_contact_group);
    if (T) phase_mark(&T->step, &last);
    const PhysicsWorldHooks &H = g_physics_world_hooks;
    for (int i = 0; i < count; i++) {
        if (H.robot_step) H.robot_step(bikes[i]);
        bike_step(bikes[i], 1);
        if (H.learn_step) H.learn_step(bikes[i]);
    }
    g_tick++;
    if (T) phase_mark(&T->bikes, &last);
}
