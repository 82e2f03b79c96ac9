// bench_present.cpp -- frames of hollowmere mid-race at 1280 x 720: twenty riders in view with
// their thrown dirt, HUD on, shaders on and off. Prints frames per second (mean and the 5th
// percentile), the time of each phase and the render statistics. Run under xvfb-run.
#include "tests/present/present_world.h"

#include <algorithm>
#include <chrono>
#include <stdio.h>

namespace
{

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The rider last on the course: the chase camera behind him sees the field ahead.
int last_rider(void)
{
    return g_standing_count > 0 ? g_standings[g_standing_count - 1].slot : 0;
}

void run(int shaders)
{
    presenttest::DrawnRace w;
    if (!w.start_up(1280, 720, shaders ? 4 : 2, shaders)) {
        fprintf(stderr, "no OpenGL context or game data\n");
        return;
    }
    w.race(5, std::vector<int>(20, LINEUP_ROBOT), 3);
    w.ride(g_race_start_tick - g_tick + 128 * 4); // the field strung out down the first straight
    enum { FRAMES = 600, WARM = 60 };
    std::vector<double> total, ground, world, hud, finish;
    double tris = 0, sprites = 0, binds = 0, switches = 0, fans = 0;
    for (int k = 0; k < FRAMES + WARM; k++) {
        w.ride(1);
        float eye[3], rot[9];
        presenttest::chase_camera(g_bikes[last_rider()], 25, 10, eye, rot);
        Clock::time_point t0 = Clock::now();
        terrain_update_step(g_terrain);
        double t_ground = ms_since(t0);
        Clock::time_point t1 = Clock::now();
        render_set_projection(1280, 720, (float)g_render_settings.fov->value);
        render_world(eye, rot, (float)g_render_settings.fov->value, -1);
        double t_world = ms_since(t1);
        Clock::time_point t2 = Clock::now();
        hud_draw(last_rider());
        hud_overlay_draw(last_rider());
        double t_hud = ms_since(t2);
        Clock::time_point t3 = Clock::now();
        glFinish();
        double t_finish = ms_since(t3);
        if (k < WARM) continue;
        total.push_back(ms_since(t0));
        ground.push_back(t_ground), world.push_back(t_world), hud.push_back(t_hud);
        finish.push_back(t_finish);
        tris += g_drawn_triangles, sprites += g_stat_billboards, binds += g_stat_texture_changes;
        switches += g_shader_switches, fans += g_terrain->fans_drawn;
    }
    if (shaders) w.save("bench_present_shaders");
    auto mean = [](const std::vector<double> &v) {
        double s = 0;
        for (double x : v)
            s += x;
        return s / (double)v.size();
    };
    std::vector<double> sorted = total;
    std::sort(sorted.begin(), sorted.end());
    double p95 = sorted[(size_t)(0.95 * (double)(sorted.size() - 1))];
    int riders = 0;
    for (Bike *b : g_bikes)
        riders += b != nullptr;
    printf("hollowmere 1280x720, %d riders, HUD on, shaders %s, %d frames\n", riders,
           shaders ? "on" : "off", FRAMES);
    printf("  frames per second: mean %.1f, 5th percentile %.1f\n", 1000 / mean(total), 1000 / p95);
    printf("  ms per frame: ground budget %.2f, world %.2f, HUD and overlays %.2f, finish %.2f\n",
           mean(ground), mean(world), mean(hud), mean(finish));
    printf("  per frame: model triangles %.0f, billboards %.0f, texture binds %.0f, shader "
           "switches %.0f, ground fan vertices %.0f\n",
           tris / FRAMES, sprites / FRAMES, binds / FRAMES, switches / FRAMES, fans / FRAMES);
}

} // namespace

int main()
{
    run(1);
    run(0);
    return 0;
}
