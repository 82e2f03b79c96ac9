// track_test.cpp -- "hollowmere" loaded whole by track_load: no warning, a lap layout that
// follows the course, gates on level dirt, shading that the game's own shading reproduces
#include "tests/gamedata/gamedata_fixture.h"

#include "bike/shape.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <math.h>

#include <set>

class Hollowmere : public LoadedHollowmere
{
  protected:
    // Messages shown since SetUp (the ring was cleared there).
    static std::vector<std::string> messages()
    {
        std::vector<std::string> out;
        for (const auto &line : g_msg_ring.lines)
            if (line[0]) out.push_back(line);
        return out;
    }
};

TEST_F(Hollowmere, LoadsWithoutAWord)
{
    ASSERT_EQ(loaded, 1);
    std::vector<std::string> shown = messages();
    for (const std::string &m : shown)
        ADD_FAILURE() << "message while loading: " << m;
    char desc[TRACK_DESC_MAX + 1];
    ASSERT_EQ(track_desc_read("hollowmere", desc, (int)sizeof desc), 1);
    EXPECT_STREQ(desc, "Hollowmere");
    EXPECT_EQ(g_terrain->log2_tiles, 8);
    // dirt, grass, the 14 transitions, and dirt's second picture, which the editor's tile
    // painter takes as plain dirt
    EXPECT_EQ(g_terrain->tile_count, 17);
    EXPECT_EQ(g_terrain->tile_transitions[16], g_terrain->tile_transitions[0]);
    EXPECT_GT(g_billboards.count, TRACK_DYNAMIC_BILLBOARDS + 100);
    EXPECT_GT(g_flaggers.count, 0);
    EXPECT_GE(g_start_board.billboard, 0);
    EXPECT_GE(g_global_flagger.billboard, 0);
}

TEST_F(Hollowmere, TileTypesBlendDirtIntoGrass)
{
    ASSERT_EQ(loaded, 1);
    const TerrainField *t = g_terrain;
    EXPECT_EQ(t->tile_transitions[0], 0);
    EXPECT_EQ(t->tile_transitions[1], 1 << 16 | 1 << 8);
    for (int type = 2; type < 16; type++)
        EXPECT_EQ(t->tile_transitions[type], 0 << 16 | 1 << 8 | (type - 1)) << type;
    // dirt grips harder than grass at a slow slide
    EXPECT_GT(terrain_friction_eval(t, 0, 3), terrain_friction_eval(t, 1, 3));
    // neighbouring tiles agree on the material of the corners they share
    auto corner = [&](int a, int b, int bit) {
        int code = t->tile_transitions[t->tile_map[b * (1 << t->log2_tiles) + a]];
        return (code & bit) ? (code >> 8) & 255 : (code >> 16) & 255;
    };
    int W = 1 << t->log2_tiles;
    for (int b = 0; b + 1 < W; b++)
        for (int a = 0; a + 1 < W; a++) {
            ASSERT_EQ(corner(a, b, 4), corner(a + 1, b, 8)) << a << "," << b;
            ASSERT_EQ(corner(a, b, 1), corner(a + 1, b, 2)) << a << "," << b;
            ASSERT_EQ(corner(a, b, 2), corner(a, b + 1, 8)) << a << "," << b;
            ASSERT_EQ(corner(a, b, 1), corner(a, b + 1, 4)) << a << "," << b;
        }
}

TEST_F(Hollowmere, LapLayoutFollowsTheCourse)
{
    ASSERT_EQ(loaded, 1);
    ASSERT_GE(g_checkpoint_count, 8);
    ASSERT_GT(g_first_lap_gates, 2);
    EXPECT_EQ(g_first_lap_timed, g_first_lap_gates);
    EXPECT_EQ(g_normal_lap_timed, g_normal_lap_gates);
    const int *first = g_lap_gates, *normal = g_lap_gates + g_first_lap_gates;
    // both laps end at the finish line; a normal lap passes every lap checkpoint once
    EXPECT_EQ(first[g_first_lap_gates - 1], normal[g_normal_lap_gates - 1]);
    std::set<int> seen(normal, normal + g_normal_lap_gates);
    EXPECT_EQ((int)seen.size(), g_normal_lap_gates);
    EXPECT_EQ(g_normal_lap_gates, g_checkpoint_count - 1); // all but the start straight's
    // consecutive gates are close, and each faces the next one
    float lowest = 1e9f, highest = -1e9f;
    for (int k = 0; k < g_normal_lap_gates; k++) {
        const TrackCheckpoint &a = g_checkpoints[normal[k]];
        const TrackCheckpoint &b = g_checkpoints[normal[(k + 1) % g_normal_lap_gates]];
        float dx = b.pos[0] - a.pos[0], dz = b.pos[2] - a.pos[2], d = sqrtf(dx * dx + dz * dz);
        EXPECT_LT(d, 400.0f) << k;
        EXPECT_GT((dx * a.dir[0] + dz * a.dir[2]) / d, 0.0f) << k;
        EXPECT_EQ(terrain_tile_at(g_terrain, a.pos[0], a.pos[2]), 0) << "checkpoint on dirt " << k;
        lowest = fminf(lowest, a.pos[1]);
        highest = fmaxf(highest, a.pos[1]);
    }
    EXPECT_GT(highest - lowest, 20.0f) << "the course climbs some tens of feet";
    // the first lap leaves the start straight for the lap's own gates
    const TrackCheckpoint &straight = g_checkpoints[first[0]];
    EXPECT_LT(straight.pos[0], g_checkpoints[first[1]].pos[0]);
}

TEST_F(Hollowmere, StartGatesStandOnLevelDirtFacingTheStraight)
{
    ASSERT_EQ(loaded, 1);
    ASSERT_EQ(g_start_gates.count, 20);
    float y0 = terrain_height_at(g_terrain, g_start_gates.pos[0][0], g_start_gates.pos[0][2]);
    for (int g = 0; g < g_start_gates.count; g++) {
        const float *p = g_start_gates.pos[g];
        float a = g_start_gates.angle[g];
        // the first checkpoint of the first lap lies ahead of every gate
        const TrackCheckpoint &c = g_checkpoints[g_lap_gates[0]];
        float fx = -sinf(a), fz = -cosf(a);
        EXPECT_GT((c.pos[0] - p[0]) * fx + (c.pos[2] - p[2]) * fz, 50.0f) << g;
        // the gate, its statue and two grid rows behind it on level dirt
        for (float back = -4; back <= 25; back += 1) {
            float x = p[0] - fx * back, z = p[2] - fz * back;
            EXPECT_EQ(terrain_tile_at(g_terrain, x, z), 0) << g;
            EXPECT_NEAR(terrain_height_at(g_terrain, x, z), y0, 0.05f) << g;
        }
        ASSERT_GE(g_start_gates.statue[g], 0);
        const TrackStatue *s =
            (const TrackStatue *)grow_array_at(&g_statues, g_start_gates.statue[g]);
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->shape) << "the gate holds the bikes by its shape";
    }
}

TEST_F(Hollowmere, StoredShadingIsTheGamesShadingOfTheStoredGround)
{
    ASSERT_EQ(loaded, 1);
    const TerrainField *t = g_terrain;
    int n = t->samples_per_side, differ = 0;
    for (int j = 0; j < n; j += 7)
        for (int i = 0; i < n; i += 5) {
            uint8_t mine[3];
            terrain_shade_sample(t, i, j, mine);
            const uint8_t *stored = &t->shading[((size_t)j * n + i) * 3];
            for (int c = 0; c < 3; c++)
                differ += abs(mine[c] - stored[c]) > 1;
        }
    EXPECT_EQ(differ, 0);
    // the sun leaves some ground in shadow behind the jumps and the hill
    int shadowed = 0;
    for (int k = 0; k < n * n; k++)
        shadowed += t->shadows[k] > 64;
    EXPECT_GT(shadowed, 10);
}
