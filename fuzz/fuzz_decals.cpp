// fuzz_decals.cpp -- a track's "decals" file over a small fixed field, loaded without OpenGL,
// the index queried and the file saved and read back
#include "fuzz/fuzz_common.h"

#include "foundation/util.h"
#include "world/terrain/terrain.h"

#include <math.h>

// A 4 x 4 tile field (9 x 9 samples, 2 ft apart) beside the decals.
static void put_field(void)
{
    std::string hf = "2 2.000000 0.000000 1.000000\n:" + std::string(81 * 2, '\0');
    fuzz_put("xdg/Velloran/t/terrain.hf", hf);
    fuzz_put("xdg/Velloran/t/shading.ppm", "P6\n9 9\n255\n" + std::string(81 * 3, '\x80'));
    fuzz_put("xdg/Velloran/t/tilemap", std::string(16, '\0'));
    fuzz_put("xdg/Velloran/t/texturelist", "tiles/dirt.ppm\n");
}

static void check_decals(TerrainField *t)
{
    for (int k = 0; k < t->decals.count; k++) {
        const TerrainDecal *d = (const TerrainDecal *)grow_array_at(&t->decals, k);
        float v[7] = {d->x, d->z, d->angle, d->size, d->aspect, d->sin, d->cos};
        fuzz_check(fuzz_all_finite(v, 7));
        fuzz_check(d->size > 0 && d->aspect > 0 && d->name != nullptr);
    }
    // the whole field and one corner: ascending, each index once, every decal of the field
    const float rects[2][4] = {{-1e30f, -1e30f, 1e30f, 1e30f}, {0, 0, 1, 1}};
    for (const auto &r : rects) {
        const GrowArray *list = terrain_decals_in_rect(t, r[0], r[1], r[2], r[3]);
        fuzz_check(list != nullptr);
        const int *v = (const int *)list->data;
        for (int k = 0; k < list->count; k++) {
            fuzz_check(v[k] >= 0 && v[k] < t->decals.count);
            fuzz_check(k == 0 || v[k] > v[k - 1]);
        }
        if (r[0] < 0) fuzz_check(list->count == t->decals.count);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool field = (fuzz_root(), put_field(), true);
    (void)field;
    fuzz_put("xdg/Velloran/t/decals", data, size);
    static TerrainField t;
    if (!terrain_load_data(&t, "@t")) fuzz_fail("the fixed field did not load");
    check_decals(&t);
    int count = t.decals.count;
    // what was kept is written back and reads the same
    if (terrain_write_decals(&t, "@u")) {
        std::string first = fuzz_get(fuzz_root() + "/xdg/Velloran/u/decals");
        fuzz_put("xdg/Velloran/t/decals", first);
        if (!terrain_load_data(&t, "@t")) fuzz_fail("the field did not load again");
        fuzz_check(t.decals.count == count);
        terrain_write_decals(&t, "@u");
        fuzz_check(fuzz_get(fuzz_root() + "/xdg/Velloran/u/decals") == first);
    }
    terrain_free(&t);
    msg_ring_clear();
    return 0;
}
