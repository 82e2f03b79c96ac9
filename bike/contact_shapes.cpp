// contact_shapes.cpp -- sphere-pair contacts between shapes, shapes and wheels, shapes and ground
//
// Everything but a wheel touches the world through the spheres of a shape copy. A test first
// places the copy (world centres written into its spheres), then resolves overlaps sphere by
// sphere in the caller's mode: a soft contact joint for one world step, a clamped spring-damper
// force pair, or a plain overlap test. Values are single precision; nothing is allocated.
#include "bike/contact_shapes.h"

#include "bike/contact_terrain.h"
#include "bike/fvec.h"
#include "bike/penetrate.h"
#include "bike/shape.h"
#include "foundation/util.h"

#include <assert.h>
#include <string.h>

static const float PAIR_FORCE_LIMIT = 1000;                   // lbf, spring-damper mode
static const float GROUND_SPRING = 2500, GROUND_DAMPER = 250; // lbf/ft, lbf*s/ft
static const float TUBE_FRICTION = 1;                         // a tyre's tube as a sphere
static const float TUBE_SPRING = 25000, TUBE_DAMPER = 2500;
static const float PAIR_MARGIN = 1.0f / 64;  // ft of slack when a sphere skips a whole shape
static const float PAIR_ULPS = 1.0f / 65536; // of the larger coordinate, for the float rounding
static const float BOUND_SCALE = 1.001f;     // a float rotation may stretch a shape that much

// A soft contact joint with the friction pyramid in both directions.
static void soft_contact(dBodyID first, dBodyID second, FVec point, FVec normal, float depth,
                         float mu, float erp, float cfm)
{
    one_step_contact(first, second, point, normal, depth, dContactApprox1_1 | dContactApprox1_2, mu,
                     erp, cfm);
}

static void add_force_at(dBodyID body, FVec f, FVec p)
{
    if (body && dBodyIsEnabled(body)) dBodyAddForceAtPos(body, f.x, f.y, f.z, p.x, p.y, p.z);
}

// 1 when sphere s cannot overlap any sphere within bound ft of centre: the pair test would
// find nothing (its reach is s's radius plus one of those spheres', all inside bound). A
// distance that is not a number is left to the pair test.
static int sphere_misses(const ShapeSphere *s, FVec centre, float bound)
{
    FVec c = fv(s->centre);
    float scale = maxf(maxf(fabsf(c.x), fabsf(c.y)), maxf(fabsf(c.z), fabsf(centre.x)));
    scale = maxf(scale, maxf(fabsf(centre.y), fabsf(centre.z)));
    float reach = s->radius + bound * BOUND_SCALE + PAIR_MARGIN + scale * PAIR_ULPS;
    float d2 = len2(c - centre);
    return d2 >= reach * reach;
}

void shape_place(CollisionShape *shape, const float position[3], const float rotation[9])
{
    assert(shape->source && shape->source->sphere_count == shape->sphere_count);
    float pose[12];
    memcpy(pose, position, 3 * sizeof(float));
    memcpy(pose + 3, rotation, 9 * sizeof(float));
    if (shape->placed && memcmp(pose, shape->placed_pose, sizeof pose) == 0) return;
    memcpy(shape->placed_pose, pose, sizeof pose);
    shape->placed = 1;
    const ShapeSphere *local = shape->source->spheres;
    for (int i = 0; i < shape->sphere_count; i++) {
        const float *c = local[i].centre;
        float *w = shape->spheres[i].centre;
        for (int k = 0; k < 3; k++)
            w[k] = rotation[3 * k] * c[0] + rotation[3 * k + 1] * c[1] +
                   rotation[3 * k + 2] * c[2] + position[k];
    }
}

int contact_sphere_pair(const ShapeSphere *s1, dBodyID b1, const ShapeSphere *s2, dBodyID b2,
                        int mode, ContactRecord *record)
{
    FVec c1 = fv(s1->centre), d = fv(s2->centre) - c1;
    float reach = s1->radius + s2->radius;
    if (!(len2(d) < reach * reach)) return 0;
    if (!b1 && !b2) return 1;

    float dist = len(d), depth = reach - dist;
    // Concentric spheres have no line of centres: push straight up.
    FVec n = dist > 0 ? d / dist : FVec{0, 1, 0};
    FVec point = c1 + n * (s1->radius - depth * 0.5f);
    if (record) {
        fv_store(record->point, point);
        fv_store(record->point_vel, body_point_vel(b1, point));
        fv_store(record->normal, n);
        record->depth = depth;
        memset(&record->feedback, 0, sizeof record->feedback);
    }
    if (mode == CONTACT_MODE_TEST) return 1;

    float mu = minf(s1->friction, s2->friction);
    float k = minf(s1->stiffness, s2->stiffness), c = minf(s1->damping, s2->damping);
    float h = (float)g_timestep;
    if (mode == CONTACT_MODE_JOINT) {
        // A surface with neither spring nor damper pushes nothing (and has no finite CFM).
        if (!(h * k + c > 0)) return 1;
        float cfm = 1 / (h * k + c), erp = h * k * cfm;
        soft_contact(b2, b1, point, n, depth, mu, erp, cfm);
        return 1;
    }
    float closing = dot(body_point_vel(b1, point), n) - dot(body_point_vel(b2, point), n);
    float F = k * depth + c * closing;
    F = F < -PAIR_FORCE_LIMIT ? -PAIR_FORCE_LIMIT : (F > PAIR_FORCE_LIMIT ? PAIR_FORCE_LIMIT : F);
    add_force_at(b2, n * F, point);
    add_force_at(b1, n * -F, point);
    return 1;
}

int collide_shapes(CollisionShape *shape1, dBodyID body1, const float position1[3],
                   const float rotation1[9], CollisionShape *shape2, dBodyID body2,
                   const float position2[3], const float rotation2[9], int mode)
{
    float reach = shape1->bounding_radius + shape2->bounding_radius;
    if (!(len2(fv(position2) - fv(position1)) < reach * reach)) return 0;
    shape_place(shape1, position1, rotation1);
    shape_place(shape2, position2, rotation2);
    int hit = 0;
    FVec centre2 = fv(position2);
    for (int i = 0; i < shape1->sphere_count; i++) {
        if (sphere_misses(&shape1->spheres[i], centre2, shape2->bounding_radius)) continue;
        for (int j = 0; j < shape2->sphere_count; j++)
            hit |= contact_sphere_pair(&shape1->spheres[i], body1, &shape2->spheres[j], body2, mode,
                                       nullptr);
    }
    return hit;
}

int collide_shape_wheel(CollisionShape *shape, dBodyID body, const float position[3],
                        const float rotation[9], WheelContact *wheel, int mode)
{
    FVec O = body_pos(wheel->body);
    float reach = wheel->tube_radius + wheel->ring_radius + shape->bounding_radius;
    if (!(len2(O - fv(position)) < reach * reach)) return 0;
    dVector3 a;
    dBodyVectorToWorld(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], a);
    const float O3[3] = {O.x, O.y, O.z}, A[3] = {(float)a[0], (float)a[1], (float)a[2]};
    shape_place(shape, position, rotation);

    ShapeSphere tube = {{0, 0, 0}, wheel->tube_radius, TUBE_FRICTION, TUBE_SPRING, TUBE_DAMPER};
    ContactRecord best, scratch;
    float best_depth = 0;
    int hit = 0;
    for (int i = 0; i < shape->sphere_count; i++) {
        const ShapeSphere *s = &shape->spheres[i];
        // the tube's sphere sits on the ring, within R + r of the wheel's centre
        if (sphere_misses(s, O, wheel->ring_radius + wheel->tube_radius)) continue;
        torus_nearest_ring_point(tube.centre, O3, A, wheel->ring_radius, s->centre);
        scratch.depth = 0;
        if (!contact_sphere_pair(&tube, wheel->body, s, body, mode, &scratch)) continue;
        hit = 1;
        if (scratch.depth > best_depth) {
            best_depth = scratch.depth;
            best = scratch;
        }
    }
    // A wheel on the ground keeps its ground contact; in the air the shape stands in for it.
    if (best_depth > 0 && wheel->contact.depth == 0) wheel->contact = best;
    return hit;
}

int collide_shape_terrain(CollisionShape *shape, dBodyID body, const float position[3],
                          const float rotation[9], const TerrainField *terrain)
{
    shape_place(shape, position, rotation);
    // a shape high above the ground skips its spheres' scans (each would find nothing)
    if (terrain_ball_clear(terrain, position, shape->bounding_radius * BOUND_SCALE)) return 0;
    float h = (float)g_timestep;
    float cfm = 1 / (h * GROUND_SPRING + GROUND_DAMPER), erp = h * GROUND_SPRING * cfm;
    int hit = 0;
    for (int i = 0; i < shape->sphere_count; i++) {
        const ShapeSphere *s = &shape->spheres[i];
        float point[3], normal[3], depth;
        if (!collide_sphere_terrain(terrain, s->centre, s->radius, point, normal, &depth)) continue;
        hit = 1;
        if (body) soft_contact(body, 0, fv(point), fv(normal), depth, s->friction, erp, cfm);
    }
    return hit;
}
