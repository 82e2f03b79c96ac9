// fuzz_shape.cpp -- collision shapes (".shp")
#include "fuzz/fuzz_common.h"

#include "bike/shape.h"

#include <math.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_put("s.shp", data, size);
    CollisionShape *copy = shape_instance_new(path.c_str());
    if (!copy) return 0;
    // what the contacts take: finite reach, real radii, a friction ODE accepts
    fuzz_check(isfinite(copy->bounding_radius) && copy->bounding_radius >= 0);
    for (int i = 0; i < copy->sphere_count; i++) {
        const ShapeSphere &s = copy->spheres[i];
        fuzz_check(fuzz_all_finite(s.centre, 3) && s.radius > 0 && s.friction >= 0);
        fuzz_check(s.stiffness >= 0 && s.damping >= 0);
    }
    free(copy);
    shape_cache_free();
    return 0;
}
