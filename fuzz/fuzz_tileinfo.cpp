// fuzz_tileinfo.cpp -- the tile-type files "tileinfo" (first byte even) and "texturelist"
#include "fuzz/fuzz_common.h"

#include "foundation/files/vfile.h"
#include "world/terrain/terrain.h"

#include <math.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    std::string path = fuzz_put("tiles", data + 1, size - 1);
    VFile *f = vfile_open(path.c_str(), "rb");
    if (!f) return 0;
    static TerrainField field;
    memset(&field, 0, sizeof field);
    if (data[0] % 2 == 0)
        terrain_read_tileinfo(&field, f);
    else
        terrain_read_texturelist(&field, f);
    vfile_close(f);
    fuzz_check(field.tile_count >= 0 && field.tile_count <= TERRAIN_MAX_TILES);
    // what the contacts read: grip and rolling resistance, finite and never negative
    for (int t = 0; t < field.tile_count; t++)
        for (int k = 0; k < TERRAIN_CURVE_POINTS; k++) {
            fuzz_check(isfinite(field.friction[t][k]) && field.friction[t][k] >= 0);
            for (int m = 0; m < 2; m++)
                fuzz_check(isfinite(field.roll_resist[t][k][m]) && field.roll_resist[t][k][m] >= 0);
        }
    return 0;
}
