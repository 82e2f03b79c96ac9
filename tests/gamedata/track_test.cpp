// track_test.cpp -- "hollowmere" loaded whole by track_load: no warning, a lap layout that
// follows the course, gates on level dirt, shading that the game's own shading reproduces
#include "tests/gamedata/gamedata_fixture.h"

#include "bike/shape.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <math.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

class Hollowmere : public LoadedHollowmere
{
  protected:
    // Whether the tile at (x, z) is one of the pictures of plain dirt.
    static bool plain_dirt(float x, float z)
    {
        return g_terrain->tile_transitions[terrain_tile_at(g_terrain, x, z)] ==
               g_terrain->tile_transitions[0];
    }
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
    EXPECT_EQ(g_terrain->log2_tiles, 9);
    // dirt, grass, the 14 transitions, and the other pictures of plain dirt and grass, which
    // the editor's tile painter takes as plain dirt or grass
    EXPECT_EQ(g_terrain->tile_count, 20);
    EXPECT_EQ(g_terrain->tile_transitions[16], g_terrain->tile_transitions[0]);
    EXPECT_EQ(g_terrain->tile_transitions[17], g_terrain->tile_transitions[1]);
    EXPECT_EQ(g_terrain->tile_transitions[18], g_terrain->tile_transitions[1]);
    EXPECT_EQ(g_terrain->tile_transitions[19], g_terrain->tile_transitions[0]);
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
        EXPECT_TRUE(plain_dirt(a.pos[0], a.pos[2])) << "checkpoint on dirt " << k;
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
            EXPECT_TRUE(plain_dirt(x, z)) << g;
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
    // and every shadow has a soft edge: a hard one (lit beside dark) ends the banks' shadow in a
    // line from crest to foot, which a far bank shows as a straight seam in its shade
    int steepest = 0, at = 0;
    for (int j = 0; j + 1 < n; j++)
        for (int i = 0; i + 1 < n; i++) {
            int s = t->shadows[(size_t)j * n + i];
            int step = std::max(abs(s - t->shadows[(size_t)j * n + i + 1]),
                                abs(s - t->shadows[(size_t)(j + 1) * n + i]));
            if (step > steepest) steepest = step, at = j * n + i;
        }
    EXPECT_LE(steepest, 64) << "between neighbouring samples, at sample " << at % n << ", "
                            << at / n;
}

// No rider gets near the end of the ground: the field holds every point within 300 ft of any
// timing gate, and the last 100 ft in from every edge climb a bank steeper than 1 in 1.
TEST_F(Hollowmere, BorderIsOutOfReach)
{
    ASSERT_EQ(loaded, 1);
    const TerrainField *t = g_terrain;
    const float reach = 300, world = t->world_size;
    std::vector<const float *> gates;
    for (int k = 0; k < g_checkpoint_count; k++)
        gates.push_back(g_checkpoints[k].pos);
    for (int g = 0; g < g_start_gates.count; g++)
        gates.push_back(g_start_gates.pos[g]);
    ASSERT_GT(gates.size(), 20u);
    for (const float *p : gates) {
        // a disc lies inside the square when its centre is `reach` from every side
        EXPECT_GE(p[0] - reach, 0.0f) << p[0] << "," << p[2];
        EXPECT_LE(p[0] + reach, world) << p[0] << "," << p[2];
        EXPECT_GE(p[2] - reach, 0.0f) << p[0] << "," << p[2];
        EXPECT_LE(p[2] + reach, world) << p[0] << "," << p[2];
    }
    // Along each edge, away from the corners (where the banks of two sides meet and curve
    // round), the ground 100 ft straight in lies far below the edge.
    const float in = 100, rise_wanted = 90, corner = 400;
    float least = 1e9f;
    int n = t->samples_per_side;
    for (int k = 0; k < n; k++) {
        float s = (float)k * t->spacing;
        if (s < corner || s > world - corner) continue;
        const float edges[4][4] = {
            {0, s, in, s}, {world, s, world - in, s}, {s, 0, s, in}, {s, world, s, world - in}};
        for (const auto &e : edges) {
            float rise = terrain_height_at(t, e[0], e[1]) - terrain_height_at(t, e[2], e[3]);
            least = fminf(least, rise);
        }
    }
    EXPECT_GE(least, rise_wanted) << "the least rise over the last 100 ft";
    // and everywhere, corners included, the last 50 ft stand high above every gate
    float course_top = -1e9f;
    for (const float *p : gates)
        course_top = fmaxf(course_top, terrain_height_at(t, p[0], p[2]));
    float lowest_rim = 1e9f;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            float x = (float)i * t->spacing, z = (float)j * t->spacing;
            float e = fminf(fminf(x, z), fminf(world - x, world - z));
            if (e <= 50) lowest_rim = fminf(lowest_rim, t->heights[(size_t)j * n + i]);
        }
    EXPECT_GT(lowest_rim, course_top + 100) << "the lowest ground within 50 ft of the edge";
}

// Riding the expert lines with the rider's eye along the line (its slope pitching the view)
// through the game's projection (110 degrees at 16:9): the sun, and so its lens flare, is in
// view only on a small part of a lap.
TEST_F(Hollowmere, SunStandsOutOfTheRidersViewOverMostOfALap)
{
    ASSERT_EQ(loaded, 1);
    const float *sun = g_lighting.sun_vector;
    const float hw = 16.0f / 9 * 0.75f * tanf(55 * 3.14159265f / 180),
                hh = 0.75f * tanf(55 * 3.14159265f / 180);
    // the lines the build learned (the fixture's own data folder has none)
    std::string text = vltest::read_file(VL_BINARY_DIR "/bin/hollowmere/lines_expert");
    std::vector<std::array<float, 3>> points;
    for (size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1)) {
        std::array<float, 3> p;
        if (sscanf(text.c_str() + at, "[%f %f %f]", &p[0], &p[1], &p[2]) == 3) points.push_back(p);
    }
    ASSERT_GT(points.size(), 1000u);
    int in_view = 0, views = 0;
    for (size_t k = 0; k + 4 < points.size(); k++) {
        const auto &a = points[k], &b = points[k + 4];
        float f[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        float flat = sqrtf(f[0] * f[0] + f[2] * f[2]), len = sqrtf(flat * flat + f[1] * f[1]);
        if (flat < 2 || flat > 40) continue; // standing, or the jump from one line to the next
        for (float &c : f)
            c /= len;
        // right = forward x up, up = right x forward
        float r[3] = {-f[2] * len / flat, 0, f[0] * len / flat};
        float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2],
                      r[0] * f[1] - r[1] * f[0]};
        float sf = sun[0] * f[0] + sun[1] * f[1] + sun[2] * f[2];
        float sr = sun[0] * r[0] + sun[2] * r[2];
        float su = sun[0] * u[0] + sun[1] * u[1] + sun[2] * u[2];
        views++;
        in_view += sf > 0 && fabsf(sr / sf) < hw && fabsf(su / sf) < hh;
    }
    ASSERT_GT(views, 1000);
    double share = (double)in_view / views;
    EXPECT_LT(share, 0.1) << "of " << views << " views"; // a low sun ahead: over half
    EXPECT_GT(sun[1], 0.6f) << "high in the sky";
}
