// bench_terrain.cpp -- the terrain's frame: ground-texture update and mesh on llvmpipe
//
// Part 1: hollowmere at 1280 x 720, the camera 5 ft above the course riding from checkpoint to
// checkpoint round a normal lap, looking ahead. Each frame times terrain_update_ground_textures
// + terrain_draw + glFinish; printed are the median and 99th percentile with the median fans
// and texels, for the ground settings of the "Compatibility", "Normal" and "High Detail"
// presets, and "Compatibility" in each rendering method. The rings are filled before the
// timing starts (one texture a frame), as they would be a second into a race. Goal: median
// under 4 ms, 99th percentile under 8 ms for "Compatibility" and "Normal".
// Part 2: one 256 x 256 software ground texture of hollowmere's start with four decals over it,
// composed and uploaded, with the SSE2 spans and with the portable code. Goal: under 1 ms with
// the spans, at least twice as fast as the portable code.
// With the argument "normal" only the "Normal" ground settings run (the game's default). With
// VL_BENCH_SAVE=folder the frames at each quarter of the lap are saved there as
// "terrain_<preset>_<quarter>.ppm", so two builds' pictures can be compared (cmp, compare).
// Run under Xvfb: xvfb-run -a -s "-screen 0 1280x1024x24" bin/bench_terrain
#include "foundation/files/files.h"
#include "foundation/gl/gl.h"
#include "foundation/texture/texture.h"
#include "foundation/util.h"
#include "world/terrain/terrain.h"
#include "world/terrain/terrain_gl_local.h"
#include "world/track/track.h"
#include "bench/bench_window.h"

#include <SDL2/SDL.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace
{

const int WIDTH = 1280, HEIGHT = 720;
const float FRAME_STEP = 1.5f; // ft the camera moves a frame: 60 mph at 60 frames a second
const int FILL_FRAMES = 160;   // untimed frames that fill the rings first
const float EYE_HEIGHT = 5.0f; // ft above the ground

struct Preset {
    const char *name;
    int detail;      // "Ground Geometric Detail"
    int resolution;  // "Ground Texture Resolution", pixels
    int levels;      // "Ground Texture Levels"
    int method;      // "Terrain Rendering Method" 0..4
    int use_shaders; // "Use Shader Programs"
};

double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

bool open_window()
{
    if (bench_fresh_home("terrain", VL_BIN_DIR).empty() || !bench_gl_window(WIDTH, HEIGHT, 24))
        return false;
    gl_detect_caps();
    g_use_shaders = gl_build_shaders();
    terrain_install();
    cpu_detect_mmx();
    return true;
}

// Point on the lap at u (0..1 of the normal lap's checkpoints), and the one a little ahead.
void lap_point(float u, float out[3])
{
    const int *lap = g_lap_gates + g_first_lap_gates;
    int n = g_normal_lap_gates;
    float f = u * (float)n;
    int k = (int)f % n;
    float t = f - floorf(f);
    const float *a = g_checkpoints[lap[k] % 100000].pos;
    const float *b = g_checkpoints[lap[(k + 1) % n] % 100000].pos;
    for (int q = 0; q < 3; q++)
        out[q] = a[q] + (b[q] - a[q]) * t;
}

// Frames of one lap at FRAME_STEP feet a frame.
int lap_frames()
{
    float length = 0, a[3], b[3];
    for (int k = 0; k < 400; k++) {
        lap_point((float)k / 400, a);
        lap_point((float)(k + 1) / 400, b);
        length += sqrtf((b[0] - a[0]) * (b[0] - a[0]) + (b[2] - a[2]) * (b[2] - a[2]));
    }
    return (int)(length / FRAME_STEP);
}

void camera(float u)
{
    float eye[3], ahead[3];
    lap_point(u, eye);
    lap_point(u + 0.01f, ahead);
    eye[1] = terrain_height_at(g_terrain, eye[0], eye[2]) + EYE_HEIGHT;
    ahead[1] = terrain_height_at(g_terrain, ahead[0], ahead[2]) + 2;
    float f[3] = {ahead[0] - eye[0], ahead[1] - eye[1], ahead[2] - eye[2]};
    float len = sqrtf(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (float &v : f)
        v /= len;
    float s[3] = {-f[2], 0, f[0]};
    float sl = sqrtf(s[0] * s[0] + s[2] * s[2]);
    s[0] /= sl, s[2] /= sl;
    float up[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    float m[16] = {s[0], up[0], -f[0], 0, s[1], up[1], -f[1], 0, s[2], up[2], -f[2], 0, 0, 0, 0, 1};
    glViewport(0, 0, WIDTH, HEIGHT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    float near = 0.25f, half = near * 0.62f;
    glFrustum(-half * WIDTH / HEIGHT, half * WIDTH / HEIGHT, -half, half, near, 5000);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    float pos[4] = {g_lighting.sun_vector[0], g_lighting.sun_vector[1], g_lighting.sun_vector[2],
                    0};
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    glFogf(GL_FOG_DENSITY, 0);
    memcpy(g_terrain->camera_pos, eye, sizeof eye);
    memcpy(g_terrain->view_dir, f, sizeof f);
}

double s_update_ms; // the last frame's ground-texture update, ms

void frame_work()
{
    double t0 = now_ms();
    terrain_update_ground_textures(g_terrain);
    glFinish();
    s_update_ms = now_ms() - t0;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    terrain_draw(g_terrain);
    glDisable(GL_DEPTH_TEST);
    glFinish();
}

// The frame as a binary PPM "<VL_BENCH_SAVE>/terrain_<preset>_<quarter>.ppm" (rows top-down,
// letters of the preset other than a-z and 0-9 as '_'); nothing without the variable.
void save_frame(const char *preset, int quarter)
{
    const char *folder = getenv("VL_BENCH_SAVE");
    if (!folder || !*folder) return;
    std::vector<unsigned char> px((size_t)WIDTH * HEIGHT * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    std::string name = preset;
    for (char &c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            c = c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : '_';
    std::string path =
        std::string(folder) + "/terrain_" + name + "_" + std::to_string(quarter) + ".ppm";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return;
    fprintf(f, "P6\n%d %d\n255\n", WIDTH, HEIGHT);
    for (int y = HEIGHT - 1; y >= 0; y--)
        fwrite(&px[(size_t)y * WIDTH * 3], 1, (size_t)WIDTH * 3, f);
    fclose(f);
}

int median(std::vector<int> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void run_preset(const Preset &p)
{
    g_ground_detail = 0.125f / (float)p.detail;
    g_ground_texture_size = p.resolution;
    g_ground_texture_skip = 10 - p.levels;
    g_ground_mipmaps = 1;
    g_terrain_render_method = p.method;
    g_terrain_shaders = p.use_shaders && p.method >= 3 && g_use_shaders;
    g_track_folder = "hollowmere";
    if (!track_load()) {
        printf("%-34s track did not load\n", p.name);
        return;
    }
    for (int k = 0; k < FILL_FRAMES; k++) {
        camera(0);
        frame_work();
    }
    int frames = lap_frames();
    std::vector<double> times, updates;
    std::vector<int> fans, texels;
    for (int k = 0; k < frames; k++) {
        camera((float)k / (float)frames);
        terrain_update_step(g_terrain); // housekeeping between frames, not timed
        double t0 = now_ms();
        frame_work();
        times.push_back(now_ms() - t0);
        if (frames >= 4 && k % (frames / 4) == 0) save_frame(p.name, k / (frames / 4));
        updates.push_back(s_update_ms);
        fans.push_back(g_terrain->fans_drawn);
        texels.push_back(g_terrain->texels_rendered);
    }
    std::sort(times.begin(), times.end());
    std::sort(updates.begin(), updates.end());
    printf("%-32s %d frames, mode %d %4d px  median %6.2f ms  p99 %6.2f ms  (update %5.2f / %5.2f) "
           " fans %5d  "
           "texels %3d\n",
           p.name, frames, g_terrain->render_mode, g_terrain->texture_size, times[times.size() / 2],
           times[times.size() * 99 / 100], updates[updates.size() / 2],
           updates[updates.size() * 99 / 100], median(fans), median(texels));
    track_free();
    texture_cache_shutdown();
}

// One software texture of the start area, 256 pixels over 16 x 16 tiles, with the start line
// and the straw beside the gates over it.
void run_software_texture()
{
    g_terrain_render_method = 0;
    g_ground_texture_size = 256;
    g_ground_mipmaps = 1;
    g_terrain_shaders = 0;
    g_track_folder = "hollowmere";
    if (!track_load()) return;
    TerrainField *t = g_terrain;
    int tx = 59, tz = 215; // tiles round the gates and the start line
    float x0 = tx * t->tile_size, z0 = tz * t->tile_size, w = 16 * t->tile_size;
    const GrowArray *list = terrain_decals_in_rect(t, x0, z0, x0 + w, z0 + w);
    int target = t->ring_colour[3][0][0];
    int have = g_have_mmx;
    for (int sse = have; sse >= 0; sse--) {
        g_have_mmx = sse;
        std::vector<double> times;
        for (int k = 0; k < 400; k++) {
            double t0 = now_ms();
            terrain_compose_software(t, tx, tz, 16, target);
            glFinish();
            times.push_back(now_ms() - t0);
        }
        std::sort(times.begin(), times.end());
        std::vector<double> compose;
        for (int k = 0; k < 400; k++) {
            double t0 = now_ms();
            terrain_compose_region(t, tx, tz, 16);
            compose.push_back(now_ms() - t0);
        }
        std::sort(compose.begin(), compose.end());
        printf(
            "software 256 x 256, %d decals, %-8s median %.3f ms with upload, %.3f ms composing\n",
            list ? list->count : 0, sse ? "SSE2" : "portable", times[200], compose[200]);
    }
    g_have_mmx = have;
    // the spans alone over the same 256 x 256 pixels: the shading of every row, and a decal
    // texel blend (nearest and bilinear) along every row
    std::vector<uint8_t> px((size_t)256 * 256 * 3, 150), image((size_t)64 * 64 * 4 * 2, 0);
    for (size_t k = 0; k < image.size(); k++)
        image[k] = (uint8_t)(k * 37 + (k >> 2) * 11);
    typedef void (*Modulate)(uint8_t *, int, const uint8_t *, int, int, int, int);
    typedef void (*Blend)(uint8_t *, int, const uint8_t *, int, int, int, int, int, int);
    struct Spans {
        const char *name;
        Modulate modulate;
        Blend nearest, bilinear;
    };
    const Spans SPANS[2] = {
        {"SSE2", mmx_span_modulate_bilinear, mmx_span_blend_nearest, mmx_span_blend_bilinear},
        {"portable", span_modulate_bilinear, span_blend_nearest, span_blend_bilinear}};
    for (const Spans &sp : SPANS) {
        double best[3] = {1e9, 1e9, 1e9};
        for (int rep = 0; rep < 200; rep++) {
            double t0 = now_ms();
            for (int r = 0; r < 256; r++)
                sp.modulate(&px[(size_t)r * 768], 256, t->shading, t->samples_per_side,
                            (2 * tx) << 16, ((2 * tz) << 16) + r * 8192, 8192);
            double t1 = now_ms();
            for (int r = 0; r < 256; r++)
                sp.nearest(&px[(size_t)r * 768], 256, image.data(), 64, 64, 0, r << 14, 70000,
                           3000);
            double t2 = now_ms();
            for (int r = 0; r < 256; r++)
                sp.bilinear(&px[(size_t)r * 768], 256, image.data(), 64, 64, 0, r << 14, 16384,
                            900);
            double t3 = now_ms();
            best[0] = std::min(best[0], t1 - t0);
            best[1] = std::min(best[1], t2 - t1);
            best[2] = std::min(best[2], t3 - t2);
        }
        printf("spans over 256 x 256, %-8s modulate %.3f ms, blend nearest %.3f ms, bilinear "
               "%.3f ms (best of 200)\n",
               sp.name, best[0], best[1], best[2]);
    }
    track_free();
    texture_cache_shutdown();
}

} // namespace

// With the argument "software" only part 2 runs.
int main(int argc, char **argv)
{
    bool software_only = argc > 1 && strcmp(argv[1], "software") == 0;
    bool normal_only = argc > 1 && strcmp(argv[1], "normal") == 0;
    if (!open_window()) {
        fprintf(stderr, "bench_terrain: no OpenGL window (run under xvfb-run)\n");
        return 1;
    }
    printf("%s, %d x %d, round hollowmere's lap at %.1f ft a frame\n", g_gl_strings.renderer, WIDTH,
           HEIGHT, (double)FRAME_STEP);
    static const Preset PRESETS[] = {
        {"Compatibility", 70, 64, 9, 0, 1},
        {"Normal", 70, 128, 9, 4, 1},
        {"High Detail", 90, 256, 10, 4, 1},
        {"Compatibility, Hardware/Copy", 70, 64, 9, 1, 1},
        {"Compatibility, Hardware/Direct", 70, 64, 9, 2, 1},
        {"Compatibility, Shaders/Copy", 70, 64, 9, 3, 1},
        {"Compatibility, Shaders/Direct", 70, 64, 9, 4, 1},
    };
    if (!software_only) {
        // what the machine gives a frame that only clears the window and waits
        std::vector<double> empty;
        for (int k = 0; k < 200; k++) {
            double t0 = now_ms();
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glFinish();
            empty.push_back(now_ms() - t0);
        }
        std::sort(empty.begin(), empty.end());
        printf("%-32s median %6.2f ms  p99 %6.2f ms\n", "clear + glFinish alone", empty[100],
               empty[198]);
        for (const Preset &p : PRESETS)
            if (!normal_only || strcmp(p.name, "Normal") == 0) run_preset(p);
    }
    if (!normal_only) run_software_texture();
    return 0;
}
