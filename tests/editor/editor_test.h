// editor_test.h -- a small field being edited, driven as the main loop drives the editor
#pragma once

#include "tests/common/world_test_home.h"

#include <math.h>
#include <string.h>

#include <functional>
#include <vector>

#include "editor/editor_local.h"
#include "world/terrain/terrain.h"

enum { TEST_LEFT_BUTTON = 0x2000, TEST_RIGHT_BUTTON = 0x2002 };

// A field of 2^n tiles a side, S feet apart, heights from a function of the sample position
// (feet), in the editor at Zoom 0 in a 640 x 480 window. Mouse positions are given as world
// points and turned into pixels.
class EditorTest : public TrackHome
{
  protected:
    TerrainField field{};

    void make_field(int n, float spacing, const std::function<float(float, float)> &height)
    {
        terrain_free(&field);
        int w = 1 << n, side = 2 * w + 1;
        field.log2_tiles = n;
        field.samples_per_side = side;
        field.spacing = spacing;
        field.tile_size = 2 * spacing;
        field.world_size = 2 * spacing * (float)w;
        field.heights = (float *)calloc((size_t)side * side, sizeof(float));
        field.min_height = 1e30f;
        field.max_height = -1e30f;
        for (int j = 0; j < side; j++)
            for (int i = 0; i < side; i++) {
                float h = height((float)i * spacing, (float)j * spacing);
                field.heights[j * side + i] = h;
                field.min_height = fminf(field.min_height, h);
                field.max_height = fmaxf(field.max_height, h);
            }
        field.tile_map = (uint8_t *)calloc((size_t)w * w, 1);
        field.tile_count = 1;
        field.tile_transitions[0] = 0;
        terrain_compute_shading(&field, nullptr);
        field.change_counter = 1;
    }

    void SetUp() override
    {
        TrackHome::SetUp();
        g_screen_size[0] = 640;
        g_screen_size[1] = 480;
        g_menu_keys[MENU_KEY_CURSOR_LEFT].code = TEST_LEFT_BUTTON;
        g_menu_keys[MENU_KEY_CURSOR_RIGHT].code = TEST_RIGHT_BUTTON;
        g_menu_keys[MENU_KEY_LEFT].code = 0x114b;
        g_menu_keys[MENU_KEY_RIGHT].code = 0x114d;
        g_editor_zoom.value = 0;
        g_editor_strength.value = 0;
        g_editor_focus.value = 0.5;
        g_editor_radius.value = 64;
        g_editor_submode.current = SUBMODE_ASSIGN;
        g_editor_granularity.value = 0;
        g_editor_tile.value = 0;
        g_editor_dummy.rect = {-1, -1, -1, -1}; // nothing drawn yet: no panel to hit
        g_editor_hover = -1;
        g_editor_last_mouse[0] = g_editor_last_mouse[1] = -1000000;
        make_field(4, 2, [](float, float) { return 0.0f; });
    }

    void TearDown() override
    {
        if (g_editor.terrain) editor_shutdown();
        terrain_free(&field);
        TrackHome::TearDown();
    }

    void start() { editor_init(nullptr, &field); }

    // Moves the mouse to the pixel over world point (x, z).
    void mouse_at(float x, float z)
    {
        float q = field.world_size / exp2f((float)g_editor_zoom.value);
        float h = (float)g_screen_size[1];
        g_mouse_x = (int)lroundf((x - g_editor.view[0]) / q * h + (float)(g_screen_size[0] / 2));
        g_mouse_y = (int)lroundf((z - g_editor.view[1]) / q * h + (float)(g_screen_size[1] / 2));
    }
    // The world point the mouse is really over (pixels are whole).
    void mouse_world(float *x, float *z) { editor_mouse_world(x, z); }

    // Holds the left button on the map for `ticks` editor ticks, then lets go.
    void stroke(int ticks)
    {
        editor_handle_key(TEST_LEFT_BUTTON, 1);
        for (int t = 0; t < ticks; t++)
            editor_update();
        editor_handle_key(TEST_LEFT_BUTTON, 0);
    }

    float h(int i, int j) const { return field.heights[j * field.samples_per_side + i]; }
    std::vector<float> heights() const
    {
        size_t n = (size_t)field.samples_per_side * field.samples_per_side;
        return std::vector<float>(field.heights, field.heights + n);
    }
};
