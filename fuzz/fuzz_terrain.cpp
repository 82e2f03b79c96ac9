// fuzz_terrain.cpp -- a terrain folder ("terrain.hf", shading, shadows, tile types, tile map,
// decals) given as a bundle, loaded without OpenGL
#include "fuzz/fuzz_common.h"

#include "world/terrain/terrain.h"

#include <math.h>

// Rebuilds the folder from the bundle, loads it into a static field and checks grid size, spacing,
// heights, some normals and the tile count.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_root();
    // Otherwise a bundle lacking some file would pick up the previous input's copy.
    fuzz_remove("xdg/Velloran/t");
    for (const FuzzFile &f : fuzz_bundle_split(data, size))
        fuzz_put("xdg/Velloran/t/" + f.name, f.bytes);
    static TerrainField field;
    if (terrain_load_data(&field, "@t")) {
        int n = field.samples_per_side;
        fuzz_check(n >= 3 && isfinite(field.spacing) && field.spacing > 0);
        fuzz_check(fuzz_all_finite(field.heights, n * n));
        // The stride allows at most 16 samples per side: n = 65 steps by 5, giving 13.
        for (int j = 0; j < n; j += 1 + n / 16)
            for (int i = 0; i < n; i += 1 + n / 16) {
                float normal[3];
                terrain_sample_normal(&field, i, j, normal);
                fuzz_check(fuzz_all_finite(normal, 3));
            }
        fuzz_check(field.tile_count >= 1);
        terrain_free(&field);
    }
    return 0;
}
