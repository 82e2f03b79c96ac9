// plants_test.cpp -- the trees and bushes of "hollowmere": close-up sizes, and edges that keep
// the foliage's colour at every mip level, so magnified or far-off plants get no dark rim
#include "tests/gamedata/gamedata_fixture.h"

#include "foundation/image/image.h"

#include <stdlib.h>

#include <string>

namespace
{

double luma(const uint8_t *p)
{
    return 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2];
}

} // namespace

TEST_F(GameData, PlantsHoldUpCloseWithCleanEdgesAtEveryLevel)
{
    // name, least width and height: a rider beside the plant sees leaves, not texels
    const struct {
        const char *name;
        int w, h;
    } plants[] = {{"@billboards/hollowmere_pine.png", 512, 1024},
                  {"@billboards/hollowmere_oak.png", 1024, 1024},
                  {"@billboards/hollowmere_bush.png", 512, 256}};
    std::string billboards = vltest::read_file(data + "hollowmere/billboards");
    for (const auto &plant : plants) {
        SCOPED_TRACE(plant.name);
        EXPECT_NE(billboards.find(plant.name), std::string::npos) << "the track plants it";
        uint8_t *block = nullptr;
        int w = 0, h = 0, depth = 0;
        char *info = nullptr;
        ASSERT_EQ(image_read_png(plant.name, &block, &w, &h, &depth, &info), 1);
        free(info);
        EXPECT_GE(w, plant.w);
        EXPECT_GE(h, plant.h);
        ASSERT_EQ(depth, 4);
        // Level by level, what linear filtering shows between a mostly opaque texel and a
        // mostly clear neighbour: the mean of their colours. Against the opaque texels' own colour
        // it must not darken (black clear texels would halve it).
        const uint8_t *level = block;
        for (int k = 0; (w >> k) >= 32 && (h >> k) >= 32; k++) {
            int lw = w >> k, lh = h >> k;
            double edge = 0, solid = 0;
            int edges = 0, solids = 0;
            for (int y = 0; y < lh; y++)
                for (int x = 0; x + 1 < lw; x++) {
                    const uint8_t *a = level + ((size_t)y * lw + x) * 4, *b = a + 4;
                    if (a[3] == 255) solid += luma(a), solids++;
                    bool a_opaque = a[3] >= 160, b_opaque = b[3] >= 160;
                    if (a_opaque == b_opaque || (a_opaque ? b : a)[3] >= 96) continue;
                    const uint8_t *opaque = a_opaque ? a : b, *clear = a_opaque ? b : a;
                    edge += (luma(opaque) + luma(clear)) / 2 / luma(opaque);
                    edges++;
                }
            ASSERT_GT(edges, 10) << "level " << k;
            ASSERT_GT(solids, 10) << "level " << k;
            EXPECT_GT(edge / edges, 0.85) << "level " << k << ": the rim darkens";
            level += (size_t)lw * lh * 4;
        }
        free(block);
    }
}
