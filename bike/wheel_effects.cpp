// wheel_effects.cpp -- thrown dirt by the tile's dirt kinds, the rut queue and its deformation
#include "bike/wheel_effects.h"

#include "bike/contact_terrain.h"
#include "bike/fvec.h"
#include "foundation/rng.h"
#include "foundation/util.h"
#include "world/terrain/terrain.h"

#include <assert.h>
#include <math.h>

static const float FRONT_SPREAD_LIMIT = 0.3926991f; // pi/8: the fork and fender stop the rest
static const float REAR_SPREAD_LIMIT = 6.2831855f;  // 2 pi
static const float GRIP_SPREAD = 0.049087387f;      // pi/64, tyre moving with the wheel
static const float HALF_SQRT2 = 0.70710677f;
static const float RUT_MIN_FORCE2 = 1.0f / 1024; // lbf^2
static const float RUT_NEAR2 = 100;              // ft^2: samples wait until 10 ft behind
static const int RUTS_PER_TICK = 4;
static const float ERODE_SCALE = 1.0f / 2048;

int g_roost_frequency = 1000;
float g_erode_amount;
WheelFxHooks g_wheelfx_hooks;

static float u24(void)
{
    return (float)(rng_next() & 0xffffff) * (1.0f / 16777216);
}
static float u31(void)
{
    return (float)(rng_next() & 0x7fffffff) * (1.0f / 2147483648.0f);
}
static FVec jitter(void)
{
    float x = u24() - 0.5f, y = u24() - 0.5f, z = u24() - 0.5f;
    return {x, y, z};
}

static void emit(FVec pos, FVec vel, const RoostType *r)
{
    if (!g_wheelfx_hooks.roost_particle_add) return;
    float p[3], v[3];
    fv_store(p, pos);
    fv_store(v, vel);
    g_wheelfx_hooks.roost_particle_add(p, v, r);
}

// The remote rider's contact is not computed by the step: find one on the spot.
static int contact_on_the_spot(WheelContact *c)
{
    float point[3], normal[3], depth;
    if (!collide_wheel_terrain_first(g_terrain, c, point, normal, &depth)) {
        c->contact.depth = 0;
        return 0;
    }
    for (int k = 0; k < 3; k++) {
        c->contact.point[k] = point[k];
        c->contact.normal[k] = normal[k];
    }
    c->contact.depth = depth;
    fv_store(c->contact.point_vel, body_point_vel(c->body, fv(point)));
    return 1;
}

// Particles of one kind this tick: the whole count, plus one by chance for its fraction.
static int kind_count(const RoostType *r, int n)
{
    float whole = floorf(r->count);
    int extra = u31() < r->count - whole ? 1 : 0;
    if (!(whole > -1)) return 0; // negative or unreadable counts throw nothing
    if (whole >= (float)n) return n;
    int m = (int)whole + extra;
    return m < n ? m : n;
}

// Thrown 45 degrees up to either side of the tyre's motion over the ground. A wheel at rest has
// no such direction: its draws are made and its particles dropped.
static void splash(const WheelContact *c, const RoostType *r, int m)
{
    FVec n = fv(c->contact.normal), v = body_vel(c->body);
    FVec t = v - n * dot(v, n);
    float s = len(t);
    int moving = s > 0;
    FVec d0 = {0, 0, 0}, d1 = d0;
    if (moving) {
        FVec b = cross(n, t / s);
        d0 = (b + n) * (s * HALF_SQRT2);
        d1 = (n - b) * (s * HALF_SQRT2);
    }
    float h = (float)g_timestep;
    for (int i = 0; i < m; i++) {
        FVec d = ((g_tick ^ i) & 1) == 0 ? d0 : d1;
        FVec pos = fv(c->contact.point) + d * ((float)i * h / (float)m);
        FVec j = jitter();
        float speed = u31();
        if (moving) emit(pos, (d + j * r->randomize) * r->vscale * speed, r);
    }
}

// v turned about the unit axis k by angle a (right-handed).
static FVec rotate_about(FVec v, FVec k, float a)
{
    float c = cosf(a), s = sinf(a);
    return v * c + cross(k, v) * s + k * (dot(k, v) * (1 - c));
}

// Thrown off the tyre where it leaves the ground, spread round it by up to the kind's angle.
static void tyre_throw(const WheelContact *c, const RoostType *r, int m, float limit)
{
    FVec slip = fv(c->contact.point_vel), v = body_vel(c->body);
    if (len(slip) < r->slip_threshold) return;
    const dReal *dw = dBodyGetAngularVel(c->body);
    FVec w = {(float)dw[0], (float)dw[1], (float)dw[2]};
    float a = GRIP_SPREAD;
    if (dot(slip, v) < 0) {
        float slow2 = r->slow_speed * r->slow_speed, fast2 = r->fast_speed * r->fast_speed;
        float k = clampf((len2(w) - slow2) / (fast2 - slow2), 0, 1);
        a = fminf(r->slow_angle + (r->fast_angle - r->slow_angle) * k, limit);
    }
    const dReal *rot = dBodyGetRotation(c->body), *at = dBodyGetPosition(c->body);
    FVec axle = {(float)rot[0], (float)rot[4], (float)rot[8]}; // body x axis, rows padded to 4
    FVec centre = {(float)at[0], (float)at[1], (float)at[2]};
    FVec arm = fv(c->contact.point) - centre;
    float h = (float)g_timestep;
    for (int i = 0; i < m; i++) {
        float theta = u24() * a;
        FVec p = centre + rotate_about(arm, axle, -theta);
        FVec pv = body_point_vel(c->body, p);
        FVec pos = p + pv * ((float)i * h / (float)m);
        FVec j = jitter();
        emit(pos, (pv + j * r->randomize) * r->vscale, r);
    }
}

static const float *tile_erode(float x, float z)
{
    return g_terrain->erode[terrain_tile_at(g_terrain, x, z)];
}

void wheelfx_roost_step(Bike *bike, int simulated)
{
    assert(bike);
    int f = g_roost_frequency;
    int n = f / 100 + ((int)(rng_next() % 100) < f % 100 ? 1 : 0);
    if (n <= 0) return;
    wheelfx_roost_wheel(&bike->wheel[BIKE_FRONT], simulated, n, FRONT_SPREAD_LIMIT);
    wheelfx_roost_wheel(&bike->wheel[BIKE_REAR], simulated, n, REAR_SPREAD_LIMIT);
}

void wheelfx_roost_wheel(WheelContact *c, int simulated, int n, float angle_limit)
{
    assert(c && c->body);
    if (!simulated && !contact_on_the_spot(c)) return;
    if (!(c->contact.depth > 0)) return;
    int tile = terrain_tile_at(g_terrain, c->contact.point[0], c->contact.point[2]);
    const RoostType *kinds = g_terrain->roost[tile];
    for (int k = 0; k < TERRAIN_ROOST_TYPES && kinds[k].kind != ROOST_NONE; k++) {
        const RoostType *r = &kinds[k];
        int m = kind_count(r, n);
        if (r->kind == ROOST_SPLASH)
            splash(c, r, m);
        else
            tyre_throw(c, r, m, angle_limit);
    }
}

void wheelfx_rut_sample(Bike *bike, const WheelContact *c)
{
    assert(bike && c);
    if (!(c->contact.depth > 0)) return;
    int next = (bike->rut_write + 1) % BIKE_RUT_QUEUE;
    if (next == bike->rut_read) return; // full: the newest push is dropped
    const float *p = c->contact.point;
    const float *e = tile_erode(p[0], p[2]);
    float speed = len(body_vel(c->body));
    float f = clampf((speed - e[ERODE_OFF_SPEED]) / (e[ERODE_ON_SPEED] - e[ERODE_OFF_SPEED]), 0, 1);
    const dReal *force = c->contact.feedback.f1;
    RutSample *s = &bike->ruts[bike->rut_write];
    s->x = p[0];
    s->z = p[2];
    s->force_x = f * (float)force[0];
    s->force_z = f * (float)force[2];
    float f2 = s->force_x * s->force_x + s->force_z * s->force_z;
    if (f2 > e[ERODE_LOWER] * e[ERODE_LOWER] && f2 > RUT_MIN_FORCE2) bike->rut_write = next;
}

// Moves dirt from where the tyre pushed to where it pushed it, unless that is up a slope steeper
// than the tile allows.
static void apply_rut(const RutSample *s)
{
    const float *e = tile_erode(s->x, s->z);
    float force = sqrtf(s->force_x * s->force_x + s->force_z * s->force_z);
    float u = clampf((force - e[ERODE_LOWER]) / (e[ERODE_UPPER] - e[ERODE_LOWER]), 0, 1) *
              e[ERODE_DISPLACEMENT];
    float x2 = s->x - s->force_x * u / force, z2 = s->z - s->force_z * u / force;
    float rise = terrain_height_at(g_terrain, x2, z2) - terrain_height_at(g_terrain, s->x, s->z);
    if (!(rise <= u * e[ERODE_MAX_SLOPE])) return;
    float k = g_erode_amount * ERODE_SCALE * e[ERODE_DEPTH];
    terrain_deform(g_terrain, s->x, s->z, e[ERODE_RADIUS], -k);
    terrain_deform(g_terrain, x2, z2, e[ERODE_RADIUS], k);
}

void wheelfx_erode_step(Bike *bike)
{
    assert(bike);
    wheelfx_rut_sample(bike, &bike->wheel[BIKE_FRONT]);
    wheelfx_rut_sample(bike, &bike->wheel[BIKE_REAR]);
    const dReal *frame = dBodyGetPosition(bike->body[BIKE_FRAME]);
    for (int i = 0; i < RUTS_PER_TICK && bike->rut_read != bike->rut_write; i++) {
        const RutSample *s = &bike->ruts[bike->rut_read];
        float dx = s->x - (float)frame[0], dz = s->z - (float)frame[2];
        if (dx * dx + dz * dz < RUT_NEAR2) break; // ruts appear only behind the bike
        bike->rut_read = (bike->rut_read + 1) % BIKE_RUT_QUEUE;
        apply_rut(s);
    }
}
