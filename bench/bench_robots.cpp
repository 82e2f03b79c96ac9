// bench_robots.cpp -- robot races on hollowmere: ticks per second and the robots' own share
//
// A timed driver (run by hand): 1, 8, 20 and 40 robots on grid slots, mixed personalities, one
// seed, on the amateur lines, ridden through the physics world's tick. Each race is measured
// for 10 s of race time twice: packed right after the gate drop, and spread out 60 s later.
// Figures: ticks per second, the real-time ratio, the share of the tick spent in the robots'
// own code (their steps with the picks, and line learning) and the slowest single pick. Then
// the line analysis with every slot of hollowmere's 38 segments full (16 points each).
// Goals: robot code under 10% of the tick at 40 robots, no pick over 1 ms, 1 robot at least
// 100x real time, 40 at least 2x mid-race, the analysis under 50 ms.
#include "tests/robot/robot_race_fixture.h"

#include <stdio.h>
#include <time.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static const int kMeasureTicks = 10 * 128;

static void measure(robotrace::RobotRace *race, int n, const char *phase)
{
    AutopilotTimes times = {};
    autopilot_time_into(&times);
    double t0 = now();
    for (int i = 0; i < kMeasureTicks; i++)
        race->tick();
    double wall = now() - t0;
    autopilot_time_into(nullptr);
    double robots = times.steps + times.learning;
    printf("%3d robots %-7s %8.0f ticks/s %7.1fx real time  robots %5.2f%% (steps %.2f%%, picks "
           "%.2f%%, learning %.2f%%)  %ld picks, slowest %.3f ms\n",
           n, phase, kMeasureTicks / wall, kMeasureTicks / wall / 128, 100 * robots / wall,
           100 * (times.steps - times.picks) / wall, 100 * times.picks / wall,
           100 * times.learning / wall, times.pick_count, 1000 * times.max_pick);
}

static void race_bench(int n)
{
    robotrace::RobotRace race(1);
    if (!race.loaded) {
        printf("hollowmere or its lines not found under " VL_BINARY_DIR "/bin\n");
        return;
    }
    const char *who[4] = {"pell", "quillet", "dorn", "tester"};
    for (int s = 0; s < n; s++)
        race.add_robot(s, who[s % 4]);
    race.start(2024, 5);
    while (g_tick < robotrace::kStartTick)
        race.tick();
    measure(&race, n, "packed");
    while (g_tick < robotrace::kStartTick + 60 * 128)
        race.tick();
    measure(&race, n, "spread");
}

// Every slot full of a 16-point line on one circle: every pair compatible, the worst case.
static void analysis_bench(void)
{
    robotrace::RobotRace race(1);
    if (!race.loaded) return;
    for (int S = 0; S < g_line_segments; S++)
        for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++) {
            LineSlot *s = &autopilot_segment_slots(S)[i];
            autopilot_line_slot_reset(s);
            s->points = (LinePoint *)xmalloc(sizeof(LinePoint) * 16);
            for (int j = 0; j < 16; j++) {
                float a = 0.05f * j + 0.01f * i;
                s->points[j] = {500 + 200 * cosf(a), 0, 500 + 200 * sinf(a), 40, 0};
            }
            s->point_count = 16;
            s->tested = 5 + i % 7;
            s->sum_seg_ticks = s->tested * (900 + 13 * i);
            s->line_id = ++g_line_serial;
        }
    double best = 1e9;
    for (int k = 0; k < 5; k++) {
        double t0 = now();
        autopilot_analyze_lines();
        best = fmin(best, now() - t0);
    }
    printf("autopilot_analyze_lines, %d x 45 slots of 16 points: %.1f ms\n", g_line_segments,
           1000 * best);
}

int main(void)
{
    for (int n : {1, 8, 20, 40})
        race_bench(n);
    analysis_bench();
    return 0;
}
