// fuzz_edinfo.cpp -- the editor's "edinfo" (gradients) as the editor reads it when a track is
// opened, each gradient then painted onto a small field in both gradient modes
//
// Input: the file's bytes. The gradients must keep every ground height finite, and what the
// editor writes of them must read back to the same file.
#include "fuzz/fuzz_common.h"

#include "editor/editor.h"
#include "editor/editor_local.h"
#include "foundation/files/files.h"
#include "foundation/ui/ui.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <math.h>

enum { PAINT_TICKS = 3, LEFT_BUTTON = 0x2000 };

// A 16 x 16 tile field, 4 ft between samples, gently rolling, with its shading.
static void make_field(TerrainField *field)
{
    const int n = 4, w = 1 << n, side = 2 * w + 1;
    const float spacing = 4;
    field->log2_tiles = n;
    field->samples_per_side = side;
    field->spacing = spacing;
    field->tile_size = 2 * spacing;
    field->world_size = 2 * spacing * (float)w;
    field->heights = (float *)calloc((size_t)side * side, sizeof(float));
    field->min_height = 1e30f;
    field->max_height = -1e30f;
    for (int j = 0; j < side; j++)
        for (int i = 0; i < side; i++) {
            float h = 3 * sinf((float)i * 0.3f) + 2 * cosf((float)j * 0.2f);
            field->heights[j * side + i] = h;
            field->min_height = fminf(field->min_height, h);
            field->max_height = fmaxf(field->max_height, h);
        }
    field->tile_map = (uint8_t *)calloc((size_t)w * w, 1);
    field->tile_count = 1;
    field->tile_transitions[0] = 0;
    terrain_compute_shading(field, nullptr);
    field->change_counter = 1;
}

// Moves the mouse to the pixel over world point (x, z), inside the window.
static void mouse_at(const TerrainField *field, float x, float z)
{
    float q = field->world_size / exp2f((float)g_editor_zoom.value);
    float h = (float)g_screen_size[1];
    float px = (x - g_editor.view[0]) / q * h + (float)(g_screen_size[0] / 2);
    float py = (z - g_editor.view[1]) / q * h + (float)(g_screen_size[1] / 2);
    g_mouse_x = isfinite(px) ? (int)fminf(fmaxf(px, 0), (float)g_screen_size[0] - 1) : 0;
    g_mouse_y = isfinite(py) ? (int)fminf(fmaxf(py, 0), (float)g_screen_size[1] - 1) : 0;
}

static std::string written_edinfo(void)
{
    fuzz_check(editor_write_edinfo());
    return fuzz_get(fuzz_root() + "/xdg/Velloran/t/edinfo");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_root();
    g_track_folder = "t";
    g_screen_size[0] = 640;
    g_screen_size[1] = 480;
    g_menu_keys[MENU_KEY_CURSOR_LEFT].code = LEFT_BUTTON;
    g_editor_zoom.value = 0;
    g_editor_strength.value = 1;
    g_editor_focus.value = 0.5;
    g_editor_radius.value = 16;
    g_editor_submode.current = 0;
    g_editor_granularity.value = 0;
    g_editor_dummy.rect = {-1, -1, -1, -1}; // no panel drawn: every press is on the map
    g_editor_hover = -1;

    fuzz_put("xdg/Velloran/t/edinfo", data, size);
    static TerrainField field;
    make_field(&field);
    editor_init(nullptr, &field);

    const int modes[2] = {EDMODE_LINEAR_PAINT, EDMODE_RADIAL_ADD};
    for (int i = 0; i < g_editor.gradients.count && i < 8; i++) {
        g_editor.sel_gradient = i;
        EditorGradient *g = editor_selected_gradient();
        // the profile as the painting modes evaluate it, before, along and past its points
        float length = hypotf(g->x1 - g->x0, g->z1 - g->z0);
        for (int k = -1; k <= 8; k++) {
            float t = isfinite(length) ? length * (float)k / 6 : (float)k;
            fuzz_check(isfinite(editor_profile_value(t)));
        }
        for (int m : modes) {
            g_editor.mode = m;
            mouse_at(&field, (g->x0 + g->x1) / 2, (g->z0 + g->z1) / 2);
            editor_handle_key(LEFT_BUTTON, 1);
            for (int t = 0; t < PAINT_TICKS; t++)
                editor_update();
            editor_handle_key(LEFT_BUTTON, 0);
        }
    }
    size_t n = (size_t)field.samples_per_side * field.samples_per_side;
    for (size_t k = 0; k < n; k++)
        fuzz_check(isfinite(field.heights[k]));

    // saved and opened again, the gradients are the same: the second save gives the same file
    std::string once = written_edinfo();
    editor_shutdown();
    editor_init(nullptr, &field);
    std::string twice = written_edinfo();
    fuzz_check(once == twice);
    editor_shutdown();
    terrain_free(&field);
    return 0;
}
