// test_terrain_mesh.cpp -- the level-of-detail mesh drawn on Mesa: no cracks, placeholder colours

#include "tests/terrain/terrain_gl_test.h"

#include <math.h>

#include <array>
#include <map>
#include <set>
#include <utility>

using TerrainMesh = TerrainGl;

// Fans of one frame as sample-index triangles.
static std::vector<std::array<std::pair<int, int>, 3>> s_triangles;
static float s_spacing = 1;

static void collect_fan(const float *v, int count)
{
    auto key = [](const float *p) {
        return std::make_pair((int)lroundf(p[0] / s_spacing), (int)lroundf(p[2] / s_spacing));
    };
    for (int k = 1; k < count; k++)
        s_triangles.push_back({key(v), key(v + 3 * k), key(v + 3 * (k + 1))});
}

// Every interior edge is shared by two triangles of opposite winding, every other edge lies on
// the field's border, all triangles turn the same way and together cover the field once.
static void expect_crack_free(int last)
{
    std::map<std::pair<std::pair<int, int>, std::pair<int, int>>, int> directed;
    double area = 0;
    int positive = 0, negative = 0;
    for (auto &t : s_triangles) {
        for (int e = 0; e < 3; e++)
            directed[{t[e], t[(e + 1) % 3]}]++;
        double a = ((double)(t[1].first - t[0].first) * (t[2].second - t[0].second) -
                    (double)(t[2].first - t[0].first) * (t[1].second - t[0].second)) /
                   2;
        area += fabs(a);
        (a > 0 ? positive : negative)++;
    }
    EXPECT_TRUE(positive == 0 || negative == 0) << positive << " / " << negative;
    EXPECT_DOUBLE_EQ(area, (double)last * last);
    auto on_border = [last](std::pair<int, int> p, std::pair<int, int> q) {
        return (p.first == q.first && (p.first == 0 || p.first == last)) ||
               (p.second == q.second && (p.second == 0 || p.second == last));
    };
    int bad = 0;
    for (auto &kv : directed) {
        auto p = kv.first.first, q = kv.first.second;
        ASSERT_EQ(kv.second, 1) << "edge drawn twice the same way";
        bool twin = directed.count({q, p}) != 0;
        if (!twin && !on_border(p, q) && bad++ < 5)
            ADD_FAILURE() << "open edge (" << p.first << "," << p.second << ")-(" << q.first << ","
                          << q.second << ")";
    }
    EXPECT_EQ(bad, 0);
}

struct Camera {
    const char *name;
    float x, y, z;    // in field widths (x, z) and feet (y)
    float dx, dy, dz; // view direction
    bool deform;
};

TEST_F(TerrainMesh, FansCloseEveryEdgeFromEveryCamera)
{
    static const Camera CAMERAS[] = {
        {"centre", 0.5f, 20, 0.5f, 0, -1, 0, false},
        {"corner", 0.02f, 5, 0.03f, 0.1f, -1, 0.1f, false},
        {"outside looking in", -0.6f, 30, -0.4f, 0.7f, -0.2f, 0.6f, false},
        {"high above", 0.3f, 4000, 0.7f, 0, -1, 0, false},
        {"after a deformation", 0.4f, 8, 0.6f, 0, -1, 0, true},
        {"far outside, non-finite", NAN, 10, 1e30f, 0, -1, 0, false},
    };
    for (int hilly = 0; hilly < 2; hilly++) {
        const int n = 6;
        write_field(
            n,
            [hilly](int i, int j) {
                return hilly ? 32768 + 30000 * sin(i * 0.21) * cos(j * 0.17) +
                                   (double)((i * 7919 + j * 104729) % 2000)
                             : 1000;
            },
            1, [](int, int) { return 0; });
        ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), 3), 1);
        s_spacing = g_terrain->spacing;
        int last = g_terrain->samples_per_side - 1;
        float world = g_terrain->world_size;
        for (const Camera &c : CAMERAS) {
            SCOPED_TRACE(std::string(c.name) + (hilly ? " hilly" : " flat"));
            if (c.deform) {
                terrain_deform(g_terrain, c.x * world, c.z * world, 6, -2);
                terrain_update_lod_metric(g_terrain, 3000); // a pass under way
            }
            g_terrain->camera_pos[0] = c.x * world;
            g_terrain->camera_pos[1] = c.y;
            g_terrain->camera_pos[2] = c.z * world;
            g_terrain->view_dir[0] = c.dx, g_terrain->view_dir[1] = c.dy;
            g_terrain->view_dir[2] = c.dz;
            s_triangles.clear();
            g_terrain_fan_observer = collect_fan;
            terrain_draw(g_terrain);
            g_terrain_fan_observer = nullptr;
            ASSERT_FALSE(s_triangles.empty());
            expect_crack_free(last);
        }
    }
}

// Sampled world points of a flat field viewed from straight above, every ring slot valid over
// its placeholder: every level's checker squares have one world size, 64 / texture_size tiles,
// so the parity of a point follows from its world position alone.
TEST_F(TerrainMesh, PlaceholdersShowOneWorldCheckerDarkeningWithDistance)
{
    const int n = 8;
    write_field(
        n, [](int, int) { return 0; }, 1, [](int, int) { return 0; });
    g_ground_texture_size = 64;
    g_ground_texture_skip = 0;
    g_ground_mipmaps = 0;
    ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), 3), 1);
    TerrainField *t = g_terrain;
    float world = t->world_size; // 512 ft
    look_down(t, 40, 60, 40);
    t->camera_cell[0] = terrain_camera_cell_of(t, 40);
    t->camera_cell[1] = terrain_camera_cell_of(t, 40);
    for (auto &level : t->ring_valid)
        for (auto &row : level)
            for (int &v : row)
                v = 1;

    // An orthographic view of the whole field from above: pixel (px, py) sees world
    // ((px + 0.5) / 256 * world, (py + 0.5) / 256 * world).
    std::vector<unsigned char> shots[2];
    for (int immediate = 0; immediate < 2; immediate++) {
        g_no_vertex_arrays = immediate;
        glViewport(0, 0, 256, 256);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, world, 0, world, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // world x to the right, world z up the screen, height towards the viewer
        glLoadMatrixf(std::array<float, 16>{1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1}.data());
        glEnable(GL_DEPTH_TEST);
        terrain_draw(t);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
        shots[immediate] = vltest::gl_read_pixels(256, 256);
    }
    vltest::gl_write_ppm(VL_BINARY_DIR "/terrain_placeholders.ppm", shots[0], 256, 256);
    EXPECT_TRUE(shots[0] == shots[1]) << "vertex arrays and immediate mode differ";

    const std::vector<unsigned char> &px = shots[0];
    float square = 64.0f / (float)t->texture_size * t->tile_size; // feet
    int checked = 0;
    float last_bright = 1e9f;
    for (int k = 0; k < 40; k++) {
        // Points along the diagonal away from the camera, each in the middle of a square.
        float wx = 40 + (k + 0.5f) * square * 1.5f, wz = 40 + (k + 0.5f) * square * 0.5f;
        wx = (floorf(wx / square) + 0.5f) * square;
        wz = (floorf(wz / square) + 0.5f) * square;
        if (wx >= world || wz >= world) break;
        int pxl = (int)(wx / world * 256), pyl = (int)(wz / world * 256);
        const unsigned char *p = &px[((size_t)pyl * 256 + pxl) * 4];
        int odd = ((int)floorf(wx / square) ^ (int)floorf(wz / square)) & 1;
        // Past ring 5's window (32-tile textures) only the black blocks are left.
        int r5x = terrain_ring_window_start(t, 5, t->camera_cell[0]) * 32;
        int r5z = terrain_ring_window_start(t, 5, t->camera_cell[1]) * 32;
        int tile_x = (int)(wx / t->tile_size), tile_z = (int)(wz / t->tile_size);
        bool in_rings = tile_x >= r5x && tile_x < r5x + 128 && tile_z >= r5z && tile_z < r5z + 128;
        if (!in_rings) {
            EXPECT_LE(p[0], 2) << "block beyond the rings at " << wx << "," << wz;
            last_bright = 0;
        } else if (!odd) {
            EXPECT_LE(p[0], 2) << "dark square at " << wx << "," << wz;
        } else {
            EXPECT_GT(p[0], 30) << "light square at " << wx << "," << wz;
            EXPECT_LE(p[0], last_bright + 1) << "brighter farther away at " << wx;
            last_bright = p[0];
        }
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[2], p[1]) << "background showing through at " << wx << "," << wz;
        checked++;
    }
    EXPECT_GT(checked, 10);
}
