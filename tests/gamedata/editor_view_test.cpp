// editor_view_test.cpp -- hollowmere in the editor's top view on Mesa: the picture, the brush
// circle, gate and statue markers where the screen mapping puts them
#include "tests/gamedata/gamedata_fixture.h"

#include "editor/editor_local.h"
#include "foundation/font/font.h"
#include "foundation/gl/gl.h"
#include "foundation/model/model.h"
#include "foundation/texture/texture.h"
#include "frontend/startup_gl.h"
#include "frontend/startup_textures.h"
#include "race/race_world.h"
#include "tests/common/game_fonts.h"
#include "tests/common/gl_test_context.h"
#include "world/terrain/terrain.h"

#include <math.h>

#include <memory>
#include <vector>

class EditorView : public GameData
{
  protected:
    vltest::GlContext *gl = nullptr;
    std::unique_ptr<vltest::GlFrame> frame;
    int w = 640, h = 480;

    void SetUp() override
    {
        GameData::SetUp();
        gl = vltest::gl_test_context();
        if (!gl) GTEST_SKIP() << "no OpenGL context";
        static bool caps = (gl_detect_caps(), gl_build_shaders(), true);
        (void)caps;
        frame = std::make_unique<vltest::GlFrame>(w, h);
        if (!frame->complete()) GTEST_SKIP() << "no framebuffer objects";
        // the state of a fresh context, as the editor's first frame meets it: other drawing
        // tests of this program leave their cameras, viewports and switches behind
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        gl_use_program(0);
        glClearColor(0, 0, 0, 0);
        glViewport(0, 0, w, h);
        for (GLenum m : {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE}) {
            glMatrixMode(m);
            glLoadIdentity();
        }
        fonts_load();
        startup_texture_hooks();
        startup_gl_model_hooks();
        terrain_install();
        race_world_install_hooks();
        editor_install(nullptr);
        g_terrain_render_method = 2;
        g_screen_size[0] = w;
        g_screen_size[1] = h;
        g_view_half_extent[1] = 0.5f;
        g_view_half_extent[0] = 0.5f * (float)w / (float)h;
        g_menu_keys[MENU_KEY_CURSOR_LEFT].code = 0x2000;
        g_editor_zoom.value = 0;
        g_editor_dummy.rect = {-1, -1, -1, -1};
        g_track_folder = "hollowmere";
        ASSERT_EQ(track_load(), 1);
        ASSERT_NE(g_editor.terrain, nullptr);
    }
    void TearDown() override
    {
        if (gl) {
            track_free();
            frame.reset();
            texture_cache_shutdown();
            glPopAttrib();
        }
        g_track_hooks = TrackHooks{};
        g_terrain_hooks = TerrainHooks{}; // the other game-data tests load headless
        g_terrain_render_method = 0;
        GameData::TearDown();
    }
    std::vector<unsigned char> draw(int frames)
    {
        for (int k = 0; k < frames; k++) {
            terrain_update_step(g_terrain);
            editor_render();
        }
        return vltest::gl_read_pixels(w, h);
    }
    // Pixel (x, y) with y downwards as the editor counts it.
    static const unsigned char *at(const std::vector<unsigned char> &px, int w, int h, int x, int y)
    {
        return &px[((size_t)(h - 1 - y) * w + x) * 4];
    }
};

TEST_F(EditorView, TrackFromAboveWithPanelAndBrush)
{
    g_editor_radius.value = 40;
    g_editor_focus.value = 0;
    g_mouse_x = 420;
    g_mouse_y = 260;
    std::vector<unsigned char> px = draw(60);
    vltest::gl_write_ppm(VL_BINARY_DIR "/editor_hollowmere.ppm", px, w, h);
    // The brush circle: white on the ring 40 pixels out, ground inside and outside it.
    int white = 0;
    for (int k = 0; k < 64; k++) {
        float a = (float)k * 6.2831853f / 64;
        int x = (int)lroundf(420 + 40 * cosf(a)), y = (int)lroundf(260 + 40 * sinf(a));
        bool found = false; // the one-pixel line may fall a pixel either way of the circle
        for (int dy = -1; dy <= 1 && !found; dy++)
            for (int dx = -1; dx <= 1 && !found; dx++) {
                const unsigned char *p = at(px, w, h, x + dx, y + dy);
                found = p[0] > 240 && p[1] > 240 && p[2] > 240;
            }
        white += found;
    }
    EXPECT_GT(white, 60);
    // The panel darkens the strip on the left: its ground is darker than beside it.
    const unsigned char *strip = at(px, w, h, 2, 470), *ground = at(px, w, h, 400, 470);
    EXPECT_LT(strip[0] + strip[1] + strip[2], ground[0] + ground[1] + ground[2]);
    // A click on the strip touches no ground.
    std::vector<float> before(g_terrain->heights,
                              g_terrain->heights + (size_t)g_terrain->samples_per_side *
                                                       g_terrain->samples_per_side);
    g_mouse_x = 3;
    g_mouse_y = 470;
    editor_handle_key(0x2000, 1);
    for (int t = 0; t < 40; t++)
        editor_update();
    editor_handle_key(0x2000, 0);
    EXPECT_EQ(0, memcmp(before.data(), g_terrain->heights, before.size() * sizeof(float)));
}

TEST_F(EditorView, GateMarkersLandWhereTheMappingSays)
{
    g_editor.mode = EDMODE_TIMING_GATE;
    g_editor_zoom.value = 1;
    ASSERT_GT(g_checkpoint_count, 0);
    const TrackCheckpoint *c = &g_checkpoints[0];
    g_editor.view[0] = c->pos[0];
    g_editor.view[1] = c->pos[2];
    g_editor.sel_gate = 0;
    std::vector<unsigned char> px = draw(30);
    vltest::gl_write_ppm(VL_BINARY_DIR "/editor_gates.ppm", px, w, h);
    // The selected gate's ring at P is white at the view centre (P maps to it).
    float x, z;
    editor_screen_to_world((float)(w / 2), (float)(h / 2), &x, &z);
    EXPECT_NEAR(x, c->pos[0], 1e-3);
    int bright = 0;
    float ring = 0.5f * 2 * editor_pick_radius() / editor_pixel_size(); // ring radius, pixels
    for (int k = 0; k < 32; k++) {
        float a = (float)k * 6.2831853f / 32;
        int px_x = (int)lroundf(w / 2 + ring * cosf(a)),
            px_y = (int)lroundf(h / 2 + ring * sinf(a));
        const unsigned char *p = at(px, w, h, px_x, px_y);
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) bright++;
    }
    EXPECT_GT(bright, 20);
}
