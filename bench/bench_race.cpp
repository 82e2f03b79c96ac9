// bench_race.cpp -- whole race ticks on hollowmere with 8, 20 and 40 robots, recording on
//
// Runs the race harness of the tests: the race reset (timed on a loaded track), the ticks on
// the grid before the drop, and the ticks from the drop to 60 s past it. Real time needs 128
// ticks a second; "x real time" is the ratio. The ground search runs on the machine's threads,
// as in the game; VL_BENCH_THREADS=n asks for n (1 = all on the simulation's thread). With
// VL_BENCH_SAVE=folder each race's recording is kept there as "race_<robots>.vldemo", so the
// races of two builds can be compared byte for byte. Run by hand: bench_race [robots ...]
#include "tests/race/race_harness.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <string>

using namespace racetest;

static double seconds_now(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

static void report(int robots, const char *phase, int ticks, double seconds)
{
    double ms = ticks > 0 ? seconds * 1000 / ticks : 0;
    double ratio = seconds > 0 ? ticks * g_timestep / seconds : 0;
    printf("%3d robots  %-18s %6d ticks  %7.3f ms/tick  %6.2f x real time\n", robots, phase, ticks,
           ms, ratio);
    fflush(stdout);
}

// The race's recording copied to "<VL_BENCH_SAVE>/race_<robots>.vldemo"; nothing without it.
static void save_recording(RaceHarness &h, int robots)
{
    const char *folder = getenv("VL_BENCH_SAVE");
    if (!folder || !*folder) return;
    demo_record_stop();
    std::string bytes = vltest::read_file(h.home_file("demos/default.vldemo"));
    std::string path = std::string(folder) + "/race_" + std::to_string(robots) + ".vldemo";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

static int bench(int robots)
{
    RaceHarness h;
    if (!h.start_up()) {
        fprintf(stderr, "bench_race: no game data in %s\n", game_data_folder().c_str());
        return 0;
    }
    g_learn_lines = 0;
    std::vector<int> lineup(robots, LINEUP_ROBOT);
    h.reset(7, lineup, 1, 0, 3); // loads the track
    double t0 = seconds_now();
    h.reset(7, lineup, 1, 0, 3);
    double t1 = seconds_now();
    printf("%3d robots  reset on a loaded track: %.3f s\n", robots, t1 - t0);
    int start = g_race_start_tick;
    double a = seconds_now();
    h.ticks(start);
    double b = seconds_now();
    report(robots, "packed on the grid", start, b - a);
    int phase = 60 * 128;
    h.ticks(phase);
    double c = seconds_now();
    report(robots, "drop to +60 s", phase, c - b);
    int last = 10 * 128;
    h.ticks(last);
    report(robots, "+60 s to +70 s", last, seconds_now() - c);
    int finished = 0, gates = 0;
    for (Bike *bike : g_bikes)
        if (bike) {
            finished += bike->finished;
            gates += laptime_gate_count(bike);
        }
    printf("%3d robots  after 70 s: %d gates passed in all, %d finished\n", robots, gates,
           finished);
    save_recording(h, robots);
    h.shut_down();
    return 1;
}

int main(int argc, char **argv)
{
    const char *threads = getenv("VL_BENCH_THREADS");
    physics_world_set_threads(threads ? atoi(threads) : 0);
    printf("ground search on %d thread(s)\n", physics_world_threads());
    std::vector<int> counts = {8, 20, 40};
    if (argc > 1) {
        counts.clear();
        for (int i = 1; i < argc; i++)
            counts.push_back(atoi(argv[i]));
    }
    for (int n : counts)
        if (n > 0 && n <= RIDER_SLOTS && !bench(n)) return 1;
    return 0;
}
