// bench_menu.cpp -- menu pages at 1280 x 720, drawn over a race that keeps running online
//
// BM_SeriesStandings: the standings page of a series of 159 opponents and the player over 24
// run rounds (three tables of 160 rows). BM_MultiplayerRiders: the multiplayer page racing
// online with 160 riders listed. BM_MainMenu: the main menu with its notice still showing.
// BM_NewRace: "New Race" with its 47 rows. BM_Console: the console with 50 long log lines and
// a typed line. BM_Page/N: every page of the table as the game's defaults leave it (pages 14,
// 15 and 17 are not there and draw nothing). One frame an iteration, finished with glFinish; the
// goal is under 2 ms each on llvmpipe. Run under Xvfb: xvfb-run -a -s "-screen 0 1280x1024x24"
// bin/bench_menu With VL_BENCH_SAVE=folder each page's last frame is also saved there as
// "<page>.ppm", so the pictures of two builds can be compared byte for byte (cmp) and looked at.
#include "foundation/files/files.h"
#include "foundation/font/font.h"
#include "foundation/gl/gl.h"
#include "foundation/ui/ui.h"
#include "foundation/util.h"
#include "frontend/config.h"
#include "frontend/console.h"
#include "frontend/frame.h"
#include "frontend/menu_pages.h"
#include "race/net_client.h"
#include "race/net_state.h"
#include "race/net_udp.h"
#include "race/series.h"
#include "bench/bench_window.h"

#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <GL/gl.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{

struct Setup {
    bool ok = false;
    Setup()
    {
        if (bench_fresh_home("menu", VL_BIN_DIR).empty() || !bench_gl_window(1280, 720, 16)) return;
        gl_detect_caps();
        fonts_load();
        config_set_defaults();
        menu_install();
        bench_page_view(1280, 720);
        ok = g_font.texture != 0;
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

// The frame buffer as a binary PPM "<VL_BENCH_SAVE>/<name>.ppm" (rows top-down); nothing
// without the variable.
void save_frame(const char *name)
{
    const char *folder = getenv("VL_BENCH_SAVE");
    if (!folder || !*folder) return;
    const int w = 1280, h = 720;
    std::vector<unsigned char> px((size_t)w * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    std::string path = std::string(folder) + "/" + name + ".ppm";

    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return;
    fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (int y = h - 1; y >= 0; y--)
        fwrite(&px[(size_t)y * w * 3], 1, (size_t)w * 3, f);
    fclose(f);
}

void frame(benchmark::State &state, int page, const char *name)
{
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        g_menu_page = page;
        g_menu_row = 0;
        menu_draw_page();
        glFinish();
    }
    save_frame(name);
    g_menu_page = -1;
}

void BM_SeriesStandings(benchmark::State &state)
{
    if (!setup().ok) {
        state.SkipWithError("no GL context or no fonts (run under xvfb-run after a build)");
        return;
    }
    static std::vector<SeriesEvent> events(24);
    static Series s{};
    s.title = "Bench Cup";
    s.opponents = SERIES_MAX_OPPONENTS;
    for (int k = 0; k < s.opponents; k++)
        s.numbers[k] = 20 + k;
    for (int i = 0; i < 24; i++) {
        SeriesEvent &e = events[i];
        e.name = "Round";
        for (int p = 0; p < SERIES_ENTRANTS; p++) {
            e.series_points[p] = p < 40 ? 40 - p : 0;
            e.moto_points[p] = e.series_points[p];
            e.finish[p] = (p + i * 7) % SERIES_ENTRANTS; // a different order every round
        }
    }
    s.events = events.data();
    s.event_count = 24;
    s.completed = 24;
    series_compute_round_positions(&s);
    g_series = &s;
    g_series_count = 1;
    g_series_selected = 0;
    frame(state, PAGE_SERIES_STANDINGS, "SeriesStandings");
    g_series = nullptr;
    g_series_count = 0;
}
BENCHMARK(BM_SeriesStandings)->Unit(benchmark::kMillisecond);

void BM_MultiplayerRiders(benchmark::State &state)
{
    if (!setup().ok) {
        state.SkipWithError("no GL context or no fonts (run under xvfb-run after a build)");
        return;
    }
    g_net_socket = net_udp_open();
    g_net_state = NET_RACING;
    for (int slot = 0; slot < RIDER_SLOTS; slot++) {
        g_net_lineup[slot] = slot == 3 ? 1 : 5;
        g_net_lag_ticks[slot] = slot % 40;
        NetRiderInfo &r = g_net_rider_info[slot];
        snprintf(r.bike, sizeof r.bike, "crf450(2011)");
        snprintf(r.number, sizeof r.number, "%d", slot % 1000);
        snprintf(r.name, sizeof r.name, "Rider number %d", slot);
    }
    frame(state, PAGE_MULTIPLAYER, "MultiplayerRiders");
    net_client_reset();
}
BENCHMARK(BM_MultiplayerRiders)->Unit(benchmark::kMillisecond);

void BM_MainMenu(benchmark::State &state)
{
    if (!setup().ok) {
        state.SkipWithError("no GL context or no fonts (run under xvfb-run after a build)");
        return;
    }
    double saved_now = g_now;
    g_now = 1; // the notice under the buttons is drawn too
    frame(state, PAGE_MAIN, "MainMenu");
    g_now = saved_now;
}
BENCHMARK(BM_MainMenu)->Unit(benchmark::kMillisecond);

void BM_NewRace(benchmark::State &state)
{
    if (!setup().ok) {
        state.SkipWithError("no GL context or no fonts (run under xvfb-run after a build)");
        return;
    }
    static const char *const tracks[] = {"Hollowmere Valley Motocross"};
    g_track_choice.names = tracks;
    g_track_choice.count = 1;
    g_track_choice.current = 0;
    for (int g = 0; g < GATE_SLOTS; g++) // a full gate: every kind of slot shown
        g_gate_choices[g].current = g % g_gate_choices[g].count;
    frame(state, PAGE_NEW_RACE, "NewRace");
    g_track_choice.names = nullptr;
    g_track_choice.count = 0;
}
BENCHMARK(BM_NewRace)->Unit(benchmark::kMillisecond);

void BM_Console(benchmark::State &state)
{
    if (!setup().ok) {
        state.SkipWithError("no GL context or no fonts (run under xvfb-run after a build)");
        return;
    }
    msg_ring_clear();
    for (int i = 0; i < 50; i++)
        msg_print("Lap %d: rider %d crossed the line in 1:%02d.%03d, %d.%03d s behind the leader "
                  "on hollowmere",
                  i % 10 + 1, 20 + i, i % 60, i * 37 % 1000, i % 7, i * 91 % 1000);
    ui_text_set(&g_console_line, "say that last corner was something else, see you at the gate");
    frame(state, PAGE_CONSOLE, "Console");
    ui_text_set(&g_console_line, "");
    msg_ring_clear();
}
BENCHMARK(BM_Console)->Unit(benchmark::kMillisecond);

void BM_Page(benchmark::State &state)
{
    if (!setup().ok) {
        state.SkipWithError("no GL context or no fonts (run under xvfb-run after a build)");
        return;
    }
    char name[16];
    snprintf(name, sizeof name, "Page_%d", (int)state.range(0));
    frame(state, (int)state.range(0), name);
}
BENCHMARK(BM_Page)->DenseRange(0, MENU_PAGES - 1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
