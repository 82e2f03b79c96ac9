// shape.cpp -- ".shp" reader, the run-long shape cache and per-user copies
//
// A shape is one block (header, spheres, name) so that a copy is a single allocation that
// its owner frees with free(). Cached shapes never move or die: copies point back at them.
#include "bike/shape.h"

#include "foundation/files/vfile.h"
#include "foundation/util.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

struct ShapeState {
    GrowArray cache; // CollisionShape pointers, searched by exact name
    int cache_ready; // the array has been created
};

static ShapeState s_shapes; // the cache lives from the first request to the end of the run

static size_t shape_block_size(int sphere_count, const char *name)
{
    return sizeof(CollisionShape) + (size_t)sphere_count * sizeof(ShapeSphere) + strlen(name) + 1;
}

// Lays out header, spheres and name inside one fresh block; sphere contents are left to the
// caller.
static CollisionShape *shape_block_new(int sphere_count, const char *name)
{
    CollisionShape *shape = (CollisionShape *)xmalloc(shape_block_size(sphere_count, name));
    shape->sphere_count = sphere_count;
    shape->spheres = (ShapeSphere *)(shape + 1);
    char *name_copy = (char *)(shape->spheres + sphere_count);
    strcpy(name_copy, name);
    shape->name = name_copy;
    shape->source = nullptr;
    shape->bounding_radius = 0;
    shape->placed = 0;
    return shape;
}

static const CollisionShape *shape_cache_find(const char *name)
{
    for (int i = 0; i < s_shapes.cache.count; i++) {
        const CollisionShape *shape = *(const CollisionShape **)grow_array_at(&s_shapes.cache, i);
        if (strcmp(shape->name, name) == 0) return shape;
    }
    return nullptr;
}

// How far the sphere reaches from its body's origin (ft), as the bounding radius counts it.
static float sphere_reach(const ShapeSphere *s)
{
    return sqrtf(s->centre[0] * s->centre[0] + s->centre[1] * s->centre[1] +
                 s->centre[2] * s->centre[2]) +
           s->radius;
}

// A file's numbers decide sizes and feed the contact springs: a sphere must have a real
// positive radius, a friction the physics library accepts (>= 0), a spring and damper that do
// not push energy into the bike, and a finite reach (a centre beyond about 1.8e19 ft squares
// to infinity, and an infinite bound would touch every cell).
static int shape_sphere_ok(const ShapeSphere *s)
{
    const float values[7] = {s->centre[0], s->centre[1], s->centre[2], s->radius,
                             s->friction,  s->stiffness, s->damping};
    for (float v : values)
        if (!isfinite(v)) return 0;
    return s->radius > 0 && s->friction >= 0 && s->stiffness >= 0 && s->damping >= 0 &&
           isfinite(sphere_reach(s));
}

// Reads one sphere: three centre coordinates, then radius, friction, stiffness, damping.
static int shape_sphere_read(VFile *file, ShapeSphere *s)
{
    for (int k = 0; k < 3; k++)
        if (vfile_scanf(file, "%f", &s->centre[k]) != 1) return 0;
    return vfile_scanf(file, "%f %f %f %f", &s->radius, &s->friction, &s->stiffness, &s->damping) ==
           4;
}

static float shape_compute_bounding_radius(const CollisionShape *shape)
{
    float reach = 0;
    for (int i = 0; i < shape->sphere_count; i++) {
        float d = sphere_reach(&shape->spheres[i]);
        if (d > reach) reach = d;
    }
    return reach;
}

// Reads a whole ".shp" file; null (the block released) when it is short or out of range.
static CollisionShape *shape_file_read(VFile *file, const char *name)
{
    int count = 0;
    if (vfile_scanf(file, "%d", &count) != 1) return nullptr;
    if (count < 0 || count > SHAPE_MAX_SPHERES) {
        msg_print("Bad sphere count %d in shape '%.200s'", count, name);
        return nullptr;
    }
    CollisionShape *shape = shape_block_new(count, name);
    for (int i = 0; i < count; i++) {
        ShapeSphere *s = &shape->spheres[i];
        if (!shape_sphere_read(file, s)) {
            free(shape);
            return nullptr;
        }
        if (!shape_sphere_ok(s)) {
            msg_print("Bad sphere %d in shape '%.200s'", i, name);
            free(shape);
            return nullptr;
        }
    }
    shape->bounding_radius = shape_compute_bounding_radius(shape);
    return shape;
}

const CollisionShape *shape_file_load(const char *name)
{
    if (!s_shapes.cache_ready) {
        grow_array_init(&s_shapes.cache, (int)sizeof(CollisionShape *));
        s_shapes.cache_ready = 1;
    }
    const CollisionShape *found = shape_cache_find(name);
    if (found) return found;

    VFile *file = vfile_open(name, "rb");
    if (!file) return nullptr;
    CollisionShape *shape = shape_file_read(file, name);
    if (shape && vfile_failed(file)) { // a damaged stream: the spheres are not the file's
        free(shape);
        shape = nullptr;
    }
    vfile_close(file);
    if (!shape) return nullptr;
    grow_array_append(&s_shapes.cache, &shape);
    return shape;
}

CollisionShape *shape_instance_new(const char *name)
{
    const CollisionShape *cached = shape_file_load(name);
    if (!cached) return nullptr;
    CollisionShape *copy = shape_block_new(cached->sphere_count, cached->name);
    memcpy(copy->spheres, cached->spheres, (size_t)cached->sphere_count * sizeof(ShapeSphere));
    copy->source = cached;
    copy->bounding_radius = cached->bounding_radius;
    return copy;
}

void shape_cache_free(void)
{
    if (!s_shapes.cache_ready) return;
    for (int i = 0; i < s_shapes.cache.count; i++)
        free(*(CollisionShape **)grow_array_at(&s_shapes.cache, i));
    grow_array_free(&s_shapes.cache);
    s_shapes.cache_ready = 0;
}

const char *shape_name(const CollisionShape *shape)
{
    return shape->name;
}

float shape_bounding_radius(const CollisionShape *shape)
{
    return shape->bounding_radius;
}
