// test_editor_save.cpp -- saving the edited track: round trip, byte-identical re-save, a save
// that fails leaves the old track whole; the POV-Ray export parses and puts the ground where the
// game has it

#include "tests/common/world_test_home.h"

#include <ctype.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "editor/editor_local.h"
#include "race/race_world.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

namespace
{

const char *const TRACK_FILES[] = {"terrain.hf",    "terrain.png", "shading.ppm",
                                   "shadingx2.ppm", "tilemap",     "billboards",
                                   "timing_gates",  "statues",     "edinfo"};

} // namespace

class EditorSave : public TrackHome
{
  protected:
    void SetUp() override
    {
        TrackHome::SetUp();
        race_world_install_hooks();
        editor_install(nullptr);
        g_screen_size[0] = 640;
        g_screen_size[1] = 480;
        g_editor_zoom.value = 0;
        g_editor_strength.value = 1;
        g_editor_radius.value = 64;
        g_editor_dummy.rect = {-1, -1, -1, -1};
        g_editor_hover = -1;
        g_menu_keys[MENU_KEY_CURSOR_LEFT].code = 0x2000;
        // A 4 x 4-tile field, 9 x 9 samples 2 ft apart, heights 0..10 ft.
        std::string hf = "2 2 0 10 :";
        for (int i = 0; i < 81; i++) {
            unsigned v = (unsigned)(i * 809);
            hf += (char)(v & 255);
            hf += (char)(v >> 8);
        }
        put("terrain.hf", hf);
        put("shading.ppm", "P6\n9 9\n255\n" + std::string(243, '\x80'));
        put("texturelist", "dirt.png\n");
        put("tilemap", std::string(16, '\0'));
        put("timing_gates", "startinggate:\n[ 2 0 2 ] 0\ncheckpoints:\n3 [ 8 0 8 ] [ 0 0 1 ]\n"
                            "firstlap:\n0\nnormallap:\n0\n");
        put("billboards", "[ 5 0 5 ] 2 1 @tree.png\n");
        put("statues", "[ 6 0 6 ] 0.5 null null null\n");
        put("edinfo", "add_gradient 1.000000 2.000000 11.000000 2.000000\n"
                      "add_point 0 0.000000 0.000000\nadd_point 1 10.000000 3.000000\n");
        g_track_folder = "t";
        ASSERT_EQ(track_load(), 1);
        ASSERT_NE(g_editor.terrain, nullptr); // the loader started the editor
    }
    void TearDown() override
    {
        track_free();
        g_track_hooks = TrackHooks{};
        TrackHome::TearDown();
    }
    std::map<std::string, std::string> files()
    {
        std::map<std::string, std::string> out;
        for (const char *f : TRACK_FILES)
            out[f] = get(f);
        return out;
    }
    int temporaries()
    {
        int n = 0;
        for (const auto &e : std::filesystem::directory_iterator(track))
            if (e.path().filename().string().find(".~tmp") != std::string::npos) n++;
        return n;
    }
    void raise_at(float x, float z)
    {
        float q = g_editor.terrain->world_size;
        g_mouse_x = (int)((x - g_editor.view[0]) / q * 480 + 320);
        g_mouse_y = (int)((z - g_editor.view[1]) / q * 480 + 240);
        editor_handle_key(0x2000, 1);
        editor_update();
        editor_handle_key(0x2000, 0);
    }
};

TEST_F(EditorSave, UneditedResaveIsByteIdenticalAndKeepsDigest)
{
    // The first save turns the inline heights into "terrain.png"; from then on a save of an
    // unedited track changes no byte and no digest.
    ASSERT_EQ(editor_save_track(), 1);
    EXPECT_STREQ(g_editor.status, "Saved!");
    std::map<std::string, std::string> first = files();
    track_free();
    ASSERT_EQ(track_load(), 1);
    uint8_t hash[20];
    memcpy(hash, g_track_hash, 20);
    ASSERT_EQ(editor_save_track(), 1);
    EXPECT_EQ(files(), first);
    track_free();
    ASSERT_EQ(track_load(), 1);
    EXPECT_EQ(memcmp(hash, g_track_hash, 20), 0);
}

TEST_F(EditorSave, EditedTrackReloadsAsEdited)
{
    raise_at(8, 8);
    TerrainField *t = g_editor.terrain;
    size_t n = (size_t)t->samples_per_side * t->samples_per_side;
    std::vector<float> edited(t->heights, t->heights + n);
    ((TrackBillboard *)grow_array_at(&g_billboards, g_billboards_first_editable))->x = 7.25f;
    ASSERT_EQ(editor_save_track(), 1);
    track_free();
    ASSERT_EQ(track_load(), 1);
    t = g_editor.terrain;
    float step = (t->max_height - t->min_height) / 65535;
    for (size_t k = 0; k < n; k++)
        ASSERT_NEAR(t->heights[k], edited[k], step / 2 + 1e-6f) << k;
    EXPECT_EQ(((TrackBillboard *)grow_array_at(&g_billboards, g_billboards_first_editable))->x,
              7.25f);
    EXPECT_EQ(g_editor.gradients.count, 1);
}

// Writes beyond a file-size limit fail even as root: in a child under one below the size of
// "shading.ppm", the save fails and no file of the old track changes.
TEST_F(EditorSave, FailedSaveLeavesOldTrackWhole)
{
    std::map<std::string, std::string> before = files();
    raise_at(8, 8);
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {200, 200};
        setrlimit(RLIMIT_FSIZE, &limit);
        int ok = editor_save_track();
        int saved = strcmp(g_editor.status, "Saved!") == 0;
        _exit(ok || saved ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child reported success";
    EXPECT_EQ(files(), before);
    EXPECT_EQ(temporaries(), 0);
}

TEST(PovIdentifier, FromDataNames)
{
    vltest::TempDir dir;
    struct Case {
        const char *name, *want;
    } cases[] = {{"@trees/pine.png", "_pine"},
                 {"3rocks.png", "_3rocks"},
                 {"fence-a.b.png", "fence_a_b"},
                 {"@cone.qm", "cone"}};
    for (const Case &c : cases) {
        std::string path = dir / "id.txt";
        VFile *f = vfile_open(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        pov_append_identifier(f, c.name);
        ASSERT_EQ(vfile_close(f), 1);
        EXPECT_EQ(vltest::read_file(path), c.want) << c.name;
    }
}

// A binary PPM's samples (8 or 16 bits each) as numbers from 0 to 1; empty when it is not one.
static std::vector<double> ppm_samples(const std::string &ppm, int *w, int *h)
{
    size_t pos = 0;
    auto number = [&]() {
        while (pos < ppm.size() && (isspace((unsigned char)ppm[pos]) || ppm[pos] == '#'))
            if (ppm[pos++] == '#')
                while (pos < ppm.size() && ppm[pos] != '\n')
                    pos++;
        long v = 0;
        while (pos < ppm.size() && isdigit((unsigned char)ppm[pos]))
            v = v * 10 + (ppm[pos++] - '0');
        return v;
    };
    std::vector<double> out;
    if (ppm.compare(0, 2, "P6") != 0) return out;
    pos = 2;
    *w = (int)number();
    *h = (int)number();
    long max = number();
    pos++; // the one white-space character before the samples
    size_t bytes = max > 255 ? 2 : 1, n = (size_t)*w * *h * 3;
    if (max <= 0 || max > 65535 || ppm.size() < pos + n * bytes) return out;
    for (size_t k = 0; k < n; k++) {
        const unsigned char *p = (const unsigned char *)ppm.data() + pos + k * bytes;
        out.push_back((bytes == 2 ? p[0] * 256 + p[1] : p[0]) / (double)max);
    }
    return out;
}

// The exported scene parses in POV-Ray (a quote in a name cannot end its string), and its
// ground stands where the game's does: seen from straight above by an orthographic camera,
// with a pigment coding height, each pixel centre shows terrain_height_at of the same (x, z).
// The fixture's ground is a plane tilted differently along x and z, so a mirrored, turned or
// shifted height field shows at once.
TEST_F(EditorSave, ExportedGroundStandsWhereTheGameHasIt)
{
    ASSERT_EQ(system("command -v povray >/dev/null 2>&1"), 0)
        << "povray is missing (install povray)";
    ASSERT_EQ(editor_save_track(), 1);
    ((TrackBillboard *)grow_array_at(&g_billboards, 0))->name = "@\"quoted\".png";
    ASSERT_EQ(editor_export_pov(), 1);
    std::string pov = get("track.pov");
    EXPECT_NE(pov.find("#declare ground = height_field"), std::string::npos) << pov;
    const TerrainField *t = g_editor.terrain;
    float world = t->world_size;
    float lo = t->min_height, hi = t->max_height;
    ASSERT_GT(hi - lo, 1.0f);
    // The camera's vectors are given whole (no look_at): +x to the right of the picture, +z to
    // its top. A blue ball above the ground at (3/4, 1/4) of the field checks that reading.
    enum { SIDE = 64 };
    char scene[2048];
    snprintf(
        scene, sizeof scene,
        "#version 3.7;\nglobal_settings { assumed_gamma 1 }\n"
        "#macro tree() sphere { 0, 0.01 } #end\n"
        "#macro _quoted_() sphere { 0, 0.01 } #end\n"
        "#include \"track.pov\"\n"
        "camera { orthographic location <%f, %f, %f> direction <0, -1, 0> "
        "right <%f, 0, 0> up <0, 0, %f> }\n"
        "background { rgb <1, 0, 0> }\n"
        "sphere { <%f, %f, %f>, %f pigment { rgb <0, 0, 1> } finish { ambient 1 diffuse 0 } }\n"
        "object { ground pigment { function { min(max((y - %f) / %f, 0), 1) } "
        "color_map { [0 rgb 0] [1 rgb 1] } } finish { ambient 1 diffuse 0 } }\n",
        world / 2, hi + 100, world / 2, world, world, 0.75f * world, hi + 10, 0.25f * world,
        world / 32, lo, hi - lo);
    put("scene.pov", scene);
    std::string cmd = "cd '" + track + "' && povray -D -A +W" + std::to_string(SIDE) + " +H" +
                      std::to_string(SIDE) +
                      " +FP16 File_Gamma=1.0 +Oout.ppm scene.pov >povray.log 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0) << get("povray.log") << pov;
    int w = 0, h = 0;
    std::vector<double> px = ppm_samples(get("out.ppm"), &w, &h);
    ASSERT_EQ(w, SIDE);
    ASSERT_EQ(h, SIDE);
    ASSERT_EQ(px.size(), (size_t)SIDE * SIDE * 3);
    int misses = 0, off = 0, ball = 0;
    double worst = 0, ball_col = 0, ball_row = 0;
    for (int row = 0; row < SIDE; row++)
        for (int col = 0; col < SIDE; col++) {
            const double *rgb = &px[((size_t)row * SIDE + col) * 3];
            float x = ((float)col + 0.5f) * world / SIDE;
            float z = world - ((float)row + 0.5f) * world / SIDE;
            if (rgb[2] > 0.9 && rgb[0] < 0.1 && rgb[1] < 0.1) {
                ball++, ball_col += col, ball_row += row;
                continue;
            }
            if (fabs(rgb[0] - rgb[1]) > 0.01 || fabs(rgb[1] - rgb[2]) > 0.01) {
                misses++; // the background: no ground under this pixel
                continue;
            }
            double want = (terrain_height_at(t, x, z) - lo) / (hi - lo);
            double err = fabs(rgb[1] - want);
            worst = std::max(worst, err);
            if (err > 0.01) {
                if (off < 5)
                    ADD_FAILURE() << "pixel (" << col << ", " << row << ") over (" << x << ", " << z
                                  << "): povray " << rgb[1] << " of the range, game " << want;
                off++;
            }
        }
    ASSERT_GT(ball, 0) << "the ball is not in the picture";
    // The ball's centre lies on the corner of pixels 47 and 48 across and down.
    EXPECT_NEAR(ball_col / ball, 0.75 * SIDE - 0.5, 1.0);
    EXPECT_NEAR(ball_row / ball, 0.75 * SIDE - 0.5, 1.0);
    EXPECT_EQ(misses, 0) << "pixels without ground";
    EXPECT_EQ(off, 0) << "pixels off by more than 1% of the range; worst " << worst;
}

// Whatever a writer saves, its reader takes back as the same float: each field of every text
// file the track save writes, set to values whose six decimals are not enough (a decal aspect
// of 1e-7, a gradient point 4e-7 ft after the one before), saved, reloaded and compared bit for
// bit. The start of each list is a value "%f" already keeps.
TEST_F(EditorSave, EveryWrittenNumberReadsBackAsTheSameFloat)
{
    auto gate = [](int k) -> float & {
        return k < 3 ? g_start_gates.pos[0][k] : g_start_gates.angle[0];
    };
    auto checkpoint = [](int k) -> float & {
        TrackCheckpoint &c = g_checkpoints[0];
        return k == 0 ? c.radius : k < 4 ? c.pos[k - 1] : c.dir[k - 4];
    };
    auto billboard = [](int k) -> float & {
        auto *b = (TrackBillboard *)grow_array_at(&g_billboards, g_billboards_first_editable);
        float *f[] = {&b->x, &b->y_offset, &b->z, &b->size, &b->width};
        return *f[k];
    };
    auto statue = [](int k) -> float & {
        auto *s = (TrackStatue *)grow_array_at(&g_statues, g_statues_first_editable);
        float *f[] = {&s->x, &s->y_offset, &s->z, &s->heading};
        return *f[k];
    };
    auto decal = [](int k) -> float & {
        TerrainDecal *d = (TerrainDecal *)grow_array_at(&g_editor.terrain->decals, 0);
        float *f[] = {&d->x, &d->z, &d->angle, &d->size, &d->aspect};
        return *f[k];
    };
    auto gradient = [](int k) -> float & {
        auto *g = (EditorGradient *)grow_array_at(&g_editor.gradients, 0);
        static EditorProfilePoint lost;
        lost = {NAN, NAN}; // the point was dropped at reading
        auto *p = g->points.count == 2 ? (EditorProfilePoint *)grow_array_at(&g->points, 1) : &lost;
        float *f[] = {&g->x0, &g->z0, &g->x1, &g->z1, &p->distance, &p->height};
        return *f[k];
    };
    auto spacing = [](int) -> float & { return g_editor.terrain->spacing; };
    struct Row {
        const char *file;
        std::function<float &(int)> field;
        int fields;
        std::vector<float> values;
    };
    const std::vector<float> anywhere = {7.25f,    1e-7f,     4e-7f,     0.1234567f,
                                         -3.3e-5f, 98765.43f, 1048575.9f};
    const std::vector<float> angles = {0.5f, 1e-7f, 0.1234567f, -3.1415925f, 2.7182817f};
    const std::vector<float> positive = {2.5f, 4e-7f, 1e-7f, 0.1234567f, 98765.43f};
    const Row rows[] = {
        {"timing_gates", gate, 3, anywhere},
        {"timing_gates", [&](int) -> float & { return gate(3); }, 1, angles},
        {"timing_gates", checkpoint, 7, anywhere},
        {"billboards", billboard, 5, anywhere},
        {"statues", statue, 4, angles},
        {"statues", statue, 3, anywhere},
        {"decals", decal, 3, anywhere},
        {"decals", [&](int k) -> float & { return decal(3 + k); }, 2, positive},
        {"edinfo", gradient, 4, anywhere},
        {"edinfo", [&](int k) -> float & { return gradient(4 + k); }, 2, positive},
        {"terrain.hf", spacing, 1, {2, 1.2345678f, 0.0625001f, 63.99999f}},
    };
    TerrainDecal d = {};
    d.size = d.aspect = 1;
    d.name = string_intern("@dirt.png");
    grow_array_append(&g_editor.terrain->decals, &d);
    ASSERT_EQ(editor_save_track(), 1);
    for (const Row &row : rows)
        for (float v : row.values) {
            SCOPED_TRACE(std::string(row.file) + " value " + std::to_string(v));
            track_free();
            ASSERT_EQ(track_load(), 1);
            for (int k = 0; k < row.fields; k++)
                row.field(k) = v;
            ASSERT_EQ(editor_save_track(), 1);
            track_free();
            ASSERT_EQ(track_load(), 1);
            for (int k = 0; k < row.fields; k++)
                EXPECT_EQ(row.field(k), v) << "field " << k << ":\n" << get(row.file);
        }
}
