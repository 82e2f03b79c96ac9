// bench_startup.cpp -- the game's own start-up and shut-down in a 1280 x 720 window, and the
// cost of one "--record-video" frame. Run by hand under Xvfb (llvmpipe), with a screen larger
// than the window:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/bench_startup [runs]
//
// Start-up: from starting `velloran --track hollowmere --record-video` (a fresh home, windowed
// 1280 x 720, the generated data) until its first race frame has come whole through the pipe.
// Shut-down: from SIGTERM until the game closes its log, the last step before the pause that
// ends it (the process's exit is printed beside it). Video: in process, on a 1280 x 720 window
// of our own, one frame read back, its rows flipped and written to /dev/null.
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_window.h"
#include "frontend/capture.h"
#include "tests/common/spawn.h"

namespace
{

using Clock = std::chrono::steady_clock;
enum { WIDTH = 1280, HEIGHT = 720 };

double seconds_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

struct RunTimes {
    double startup = -1, shutdown = -1, exit = -1;
    int status = -1;
};

// The first "P6" frame of the stream: its three header lines and WIDTH x HEIGHT x 3 bytes.
struct FrameReader {
    std::string header;
    int header_lines = 0;
    size_t pixels = 0;
    bool whole() const { return pixels >= (size_t)WIDTH * HEIGHT * 3; }
    void take(const char *data, size_t n)
    {
        size_t i = 0;
        for (; i < n && header_lines < 3; i++) {
            header += data[i];
            header_lines += data[i] == '\n';
        }
        pixels += n - i;
    }
};

RunTimes one_run(const std::string &bin, int run)
{
    RunTimes t;
    char pattern[] = "/tmp/vl_bench_startup_XXXXXX";
    if (!mkdtemp(pattern)) return t;
    std::string root = pattern, home = root + "/Velloran/";
    std::filesystem::create_directories(home);
    FILE *config = fopen((home + "config").c_str(), "w");
    if (!config) return t;
    fprintf(config, "video_mode=Windowed\nxres=%d\nyres=%d\n", WIDTH, HEIGHT);
    fclose(config);
    // The log exists before the game opens it, so its closing can be watched.
    fclose(fopen((home + "lastlog.txt").c_str(), "w"));
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(watch, (home + "lastlog.txt").c_str(), IN_CLOSE_WRITE);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return t;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string game = bin + "/velloran";
    const std::vector<std::string> env = {"XDG_DATA_HOME=" + root, "VL_HOME=" + bin,
                                          "SDL_AUDIODRIVER=dummy", "CI=1"};
    Clock::time_point start = Clock::now(), term{};
    pid_t pid =
        vltest::spawn_with({game, "--track", "hollowmere", "--record-video"}, env, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (pid < 0) return t;

    FrameReader first;
    std::vector<char> block(1 << 16);
    bool eof = false, signalled = false;
    // Frames are read as they come (a full pipe would hold the game up), also while it shuts
    // down, until the stream ends and the log has closed, or nothing happens for 30 s.
    while (!eof || (signalled && t.shutdown < 0)) {
        struct pollfd p[2] = {{eof ? -1 : out[0], POLLIN, 0}, {watch, POLLIN, 0}};
        if (poll(p, 2, 30000) <= 0) break;
        if (p[0].revents) {
            ssize_t n = read(out[0], block.data(), block.size());
            if (n <= 0) eof = true;
            if (n > 0 && !first.whole()) {
                first.take(block.data(), (size_t)n);
                if (first.whole()) {
                    if (first.header != "P6\n" + std::to_string(WIDTH) + " " +
                                            std::to_string(HEIGHT) + "\n255\n")
                        fprintf(stderr, "run %d: a frame of another size: %s", run,
                                first.header.c_str());
                    t.startup = seconds_between(start, Clock::now());
                    // Only the log's closing after the signal counts.
                    while (read(watch, block.data(), block.size()) > 0) {
                    }
                    kill(pid, SIGTERM);
                    term = Clock::now();
                    signalled = true;
                }
            }
        }
        if (p[1].revents && read(watch, block.data(), block.size()) > 0 && signalled &&
            t.shutdown < 0)
            t.shutdown = seconds_between(term, Clock::now());
        if (eof && !signalled) break; // the game ended before a whole frame came
    }
    int status = 0;
    if (!signalled) kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    if (signalled) t.exit = seconds_between(term, Clock::now());
    t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    close(out[0]);
    close(watch);
    if (t.startup < 0) fprintf(stderr, "run %d: no whole frame came\n", run);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return t;
}

void print_spread(const char *what, std::vector<double> v, double goal)
{
    if (v.empty()) {
        printf("%-44s no runs\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    printf("%-44s min %7.3f  median %7.3f  max %7.3f", what, v.front(), v[v.size() / 2],
           v.back());
    if (goal > 0) printf("   (goal under %.3f)", goal);
    printf("\n");
}

void game_runs(const std::string &bin, int runs)
{
    std::vector<double> startup, shutdown, exits;
    for (int r = 0; r < runs; r++) {
        RunTimes t = one_run(bin, r);
        printf("run %d: start-up %.3f s, shut-down to the log's close %.3f s, to the exit %.3f s, "
               "status %d\n",
               r, t.startup, t.shutdown, t.exit, t.status);
        if (t.startup >= 0) startup.push_back(t.startup);
        if (t.shutdown >= 0) shutdown.push_back(t.shutdown);
        if (t.exit >= 0) exits.push_back(t.exit);
    }
    print_spread("start-up to the first race frame, s", startup, 3.0);
    print_spread("shut-down (SIGTERM to the log's close), s", shutdown, 0.5);
    print_spread("SIGTERM to the process's exit, s", exits, 0);
}

// One "--record-video" frame's own work: the read-back, the flip and the write, with the
// drawing of the frame finished before the clock starts.
void video_frames(void)
{
    SDL_Window *window = bench_gl_window(WIDTH, HEIGHT, 16);
    if (!window) {
        fprintf(stderr, "no OpenGL window: %s\n", SDL_GetError());
        return;
    }
    FILE *sink = fopen("/dev/null", "wb");
    enum { WARM = 10, FRAMES = 300 };
    std::vector<double> ms;
    for (int k = 0; k < WARM + FRAMES; k++) {
        // a frame that is not one colour: a grey level per frame and a diagonal quad
        glClearColor((float)(k % 7) / 7, 0.5f, 0.25f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBegin(GL_TRIANGLES);
        glColor3f(1, 1, 1);
        glVertex2f(-1, -1);
        glVertex2f(1, -1);
        glVertex2f(1, 1);
        glEnd();
        glFinish();
        Clock::time_point t0 = Clock::now();
        if (!video_write_frame(sink, WIDTH, HEIGHT)) fprintf(stderr, "write failed\n");
        double t = seconds_between(t0, Clock::now()) * 1000;
        if (k >= WARM) ms.push_back(t);
        SDL_GL_SwapWindow(window);
    }
    fclose(sink);
    double sum = 0;
    for (double m : ms)
        sum += m;
    std::sort(ms.begin(), ms.end());
    printf("video frame %dx%d (read-back, flip, write to /dev/null): mean %.2f ms, median %.2f, "
           "95th percentile %.2f, max %.2f   (goal under 8 ms)\n",
           WIDTH, HEIGHT, sum / ms.size(), ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back());
    SDL_GL_DeleteContext(SDL_GL_GetCurrentContext());
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace

int main(int argc, char **argv)
{
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "no DISPLAY: run under xvfb-run\n");
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    int runs = argc > 1 ? atoi(argv[1]) : 5;
    FILE *load = fopen("/proc/loadavg", "r");
    char loadavg[64] = "?";
    if (load) {
        if (!fgets(loadavg, sizeof loadavg, load)) loadavg[0] = 0;
        fclose(load);
    }
    printf("load average: %s", loadavg);
    game_runs(VL_BINARY_DIR "/bin", runs);
    video_frames();
    return 0;
}
