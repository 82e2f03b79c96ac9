// bench_present.cpp -- frames of hollowmere mid-race at 1280 x 720: twenty riders in view with
// their thrown dirt, HUD on, the game's default settings, shaders on and off. Each pass runs in a
// process of its own (the models compile their display lists for the mode they are loaded in, so
// a second pass in the same process would draw the first pass's lists), three times; the median
// of the three is reported with the load average, since the machine may be shared. Prints frames
// per second (mean and the 5th percentile), the time of each phase and the render statistics.
// Run under xvfb-run: xvfb-run -a -s "-screen 0 1280x1024x24" bin/bench_present
#include "tests/present/present_world.h"

#include "frontend/config.h"

#include <algorithm>
#include <chrono>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

using Clock = std::chrono::steady_clock;

enum { RUNS = 3 };

double ms_since(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The rider last on the course: the chase camera behind him sees the field ahead.
int last_rider(void)
{
    return g_standing_count > 0 ? g_standings[g_standing_count - 1].slot : 0;
}

void load_average(char *out, size_t size)
{
    double l[3] = {0, 0, 0};
    if (getloadavg(l, 3) != 3) l[0] = l[1] = l[2] = -1;
    snprintf(out, size, "load average %.2f %.2f %.2f", l[0], l[1], l[2]);
}

double mean(const std::vector<double> &v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? 0 : s / (double)v.size();
}

// One pass in this process. The last line of its output, "result <mean fps> <5th pct fps>",
// is what the parent reads. 0 when there is no context or no data.
int pass(int shaders)
{
    presenttest::DrawnRace w;
    int method = g_render_texture_choice.current; // the game's default ground method
    if (!w.start_up(1280, 720, method, shaders)) {
        fprintf(stderr, "no OpenGL context or game data\n");
        return 0;
    }
    glEnable(GL_CULL_FACE); // the fixed state the game's start-up sets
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
    w.save(shaders ? "bench_present_shaders" : "bench_present_no_shaders");
    std::vector<double> sorted = total;
    std::sort(sorted.begin(), sorted.end());
    double p95 = sorted[(size_t)(0.95 * (double)(sorted.size() - 1))];
    int riders = 0;
    for (Bike *b : g_bikes)
        riders += b != nullptr;
    char load[96];
    load_average(load, sizeof load);
    printf("hollowmere 1280x720, %d riders, HUD on, ground method %d, shaders %s, %d frames (%s)\n",
           riders, method, shaders ? "on" : "off", FRAMES, load);
    printf("  frames per second: mean %.1f, 5th percentile %.1f\n", 1000 / mean(total), 1000 / p95);
    printf("  ms per frame: ground budget %.2f, world %.2f, HUD and overlays %.2f, finish %.2f\n",
           mean(ground), mean(world), mean(hud), mean(finish));
    printf("  per frame: model triangles %.0f, billboards %.0f, texture binds %.0f, shader "
           "switches %.0f, ground fan vertices %.0f\n",
           tris / FRAMES, sprites / FRAMES, binds / FRAMES, switches / FRAMES, fans / FRAMES);
    printf("result %.2f %.2f\n", 1000 / mean(total), 1000 / p95);
    fflush(stdout);
    return 1;
}

// Runs "self --pass on|off" and reads its result line; 0 when the child failed.
int child_pass(const char *self, int shaders, double *fps, double *p5)
{
    int out[2];
    if (pipe(out) != 0) return 0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    char pass_arg[] = "--pass", mode[4];
    snprintf(mode, sizeof mode, "%s", shaders ? "on" : "off");
    char *argv[] = {(char *)self, pass_arg, mode, nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, self, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return 0;
    }
    FILE *f = fdopen(out[0], "r");
    char line[512];
    int got = 0;
    while (f && fgets(line, sizeof line, f)) {
        if (sscanf(line, "result %lf %lf", fps, p5) == 2)
            got = 1;
        else
            fputs(line, stdout);
    }
    if (f) fclose(f);
    int status = 0;
    waitpid(pid, &status, 0);
    return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--pass") == 0)
        return pass(strcmp(argv[2], "on") == 0) ? 0 : 1;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    int failed = 0;
    for (int shaders : {1, 0}) {
        std::vector<double> fps, p5;
        for (int r = 0; r < RUNS; r++) {
            double f = 0, p = 0;
            if (!child_pass(self, shaders, &f, &p)) {
                failed = 1;
                continue;
            }
            fps.push_back(f), p5.push_back(p);
        }
        char load[96];
        load_average(load, sizeof load);
        printf("shaders %s, median of %zu runs: %.1f fps mean, %.1f fps at the 5th percentile "
               "(%s; goal 60 / 50)\n\n",
               shaders ? "on" : "off", fps.size(), median(fps), median(p5), load);
        fflush(stdout);
    }
    return failed;
}
