// fuzz_lighting.cpp -- a track's "lighting" and "desc"
#include "fuzz/fuzz_common.h"

#include "world/track/track.h"

#include <math.h>

// Gives the same bytes to two readers, as a track's lighting and as its desc, and checks that the
// lighting numbers are finite and that the near plane is not beyond the far one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_root();
    std::string path = fuzz_put("xdg/Velloran/t/lighting", data, size);
    fuzz_put("xdg/Velloran/t/desc", data, size);
    lighting_read(path.c_str());
    const TrackLighting &l = g_lighting;
    // what the ground shading and the drawing take as numbers
    fuzz_check(fuzz_all_finite(l.sun_vector, 3) && fuzz_all_finite(l.sun_color, 3));
    fuzz_check(fuzz_all_finite(l.ambient, 3) && fuzz_all_finite(l.global_ambient, 3));
    fuzz_check(isfinite(l.near_plane) && isfinite(l.far_plane) && l.near_plane <= l.far_plane);
    // One byte more than TRACK_DESC_MAX leaves room for the terminator that strlen needs.
    char desc[TRACK_DESC_MAX + 1];
    track_desc_read("@t", desc, sizeof desc);
    fuzz_check(strlen(desc) <= TRACK_DESC_MAX);
    track_free();
    return 0;
}
