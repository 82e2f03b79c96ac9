// test_startup_steps.cpp -- start-up left after each step of a table, then shut-down, in this
// process: no crash, the settings file written in a fresh home with every key, and nothing
// released that was never made; a second start-up in the same process works like the first
#include "frontend/startup.h"

#include "bike/physics_world.h"
#include "bike/rider_slots.h"
#include "foundation/files/files.h"
#include "foundation/util.h"
#include "frontend/frame.h"
#include "frontend/mainloop.h"
#include "frontend/startup_audio.h"
#include "platform/vokl.h"
#include "race/net_client.h"
#include "tests/common/test_env.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <string.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <ostream>
#include <string>
#include <vector>

namespace
{

enum { RUN_ALL = 0 };

// The player's settings: a small window (the default mode would cover the whole screen).
const char SETTINGS[] = "video_mode=Windowed\nxres=320\nyres=240\n";

struct StopCase {
    const char *name;
    int stop_after;   // the step after which start-up leaves, RUN_ALL for none
    int hide_window;  // hide the window after the audio: it never gives a surface
    int frames;       // main-loop frames run when start-up went through
    int window, race; // what start-up had made when it stopped
};

void PrintTo(const StopCase &c, std::ostream *os)
{
    *os << c.name;
}

// What the hook saw and the state of the game at the moment start-up stopped.
struct Seen {
    int last_step = 0;
    int had_window = 0, had_world = 0, had_group = 0, had_bikes = 0, had_audio = 0;
};

const StopCase *s_case;
Seen s_seen;
std::string s_log_path; // the home's log, read by the signalling thread

int step_hook(int step)
{
    s_seen.last_step = step;
    if (s_case->hide_window && step == 20) SDL_HideWindow((SDL_Window *)vokl_window_hwnd(g_window));
    if (step != s_case->stop_after) return 1;
    s_seen.had_window = g_window != nullptr;
    s_seen.had_world = g_ode_world != nullptr;
    s_seen.had_group = g_contact_group != nullptr;
    s_seen.had_audio = g_audio != nullptr;
    for (int s = 0; s < RIDER_SLOTS; s++)
        s_seen.had_bikes += g_bikes[s] != nullptr;
    return 0;
}

// The keys of a settings file, in their order.
std::vector<std::string> keys_of(const std::string &text)
{
    std::vector<std::string> keys;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        size_t eq = line.find('=');
        if (eq != std::string::npos) keys.push_back(line.substr(0, eq));
        at = end + 1;
    }
    return keys;
}

const StopCase CASES[] = {
    {"AfterTheDataCheck", 3, 0, 0, 0, 0},      {"AfterTheSettings", 11, 0, 0, 0, 0},
    {"AfterTheTrackScan", 15, 0, 0, 0, 0},     {"AfterTheWindow", 19, 0, 0, 1, 0},
    {"AfterTheAudio", 20, 0, 0, 1, 0},         {"WindowNeverReady", RUN_ALL, 1, 0, 1, 0},
    {"AfterTheFirstSwap", 26, 0, 0, 1, 0},     {"AfterTheBindings", 27, 0, 0, 1, 0},
    {"AfterThePhysicsWorld", 29, 0, 0, 1, 0},  {"AfterTheFirstRace", 32, 0, 0, 1, 1},
    {"ThroughTwoFrames", RUN_ALL, 0, 2, 1, 1},
};

class StartupFixture
{
  protected:
    vltest::TempDir root{"vl_startup_steps"};
    std::string home = root.path + "/Velloran/";
    vltest::ScopedEnv xdg{"XDG_DATA_HOME", root.path.c_str()};
    vltest::ScopedEnv data{"VL_HOME", VL_BINARY_DIR "/bin"};
    vltest::ScopedEnv audio{"SDL_AUDIODRIVER", "dummy"};
    void set_up()
    {
        files_shutdown();     // the folders of this home, not an earlier test's
        g_quit_requested = 0; // as in a fresh run: nobody asked the loop to end yet
        vltest::write_file(home + "config", SETTINGS);
    }
    void tear_down()
    {
        g_startup_step_hook = nullptr;
        files_shutdown();
    }

    // Start-up with the case's stop, the case's frames, shut-down; returns the status.
    int run(const StopCase &c)
    {
        s_case = &c;
        s_seen = Seen();
        g_startup_step_hook = step_hook;
        char prog[] = "velloran", track[] = "--track", name[] = "hollowmere";
        char *argv[] = {prog, track, name, nullptr};
        MainLoop loop{};
        int status = startup_run(3, argv, &loop);
        g_startup_step_hook = nullptr;
        if (status < 0) {
            for (int f = 0; f < c.frames; f++)
                EXPECT_EQ(mainloop_frame(&loop), 1) << f;
            status = shutdown_run(&loop);
        }
        return status;
    }
};

// Every start-up test's fixture: skipped without a display, the home and its settings made
// first; Base is GoogleTest's plain or parameterised test.
template <class Base> class StartupTest : public Base, protected StartupFixture
{
  protected:
    void SetUp() override
    {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
        set_up();
    }
    void TearDown() override { tear_down(); }
};

using StartupSteps = StartupTest<::testing::TestWithParam<StopCase>>;

TEST_P(StartupSteps, ShutDownReleasesWhatWasMadeAndWritesTheSettings)
{
    const StopCase &c = GetParam();
    EXPECT_EQ(run(c), 0);
    if (c.stop_after != RUN_ALL) {
        EXPECT_EQ(s_seen.last_step, c.stop_after);
        EXPECT_EQ(s_seen.had_window, c.window);
        EXPECT_EQ(s_seen.had_world, c.stop_after >= 29);
        EXPECT_EQ(s_seen.had_group, c.stop_after >= 29);
        EXPECT_EQ(s_seen.had_audio, c.stop_after >= 20);
        EXPECT_EQ(s_seen.had_bikes > 0, c.race);
    }
    if (c.hide_window) {
        EXPECT_EQ(s_seen.last_step, 20); // straight to shut-down after the wait
    }
    // everything is down again
    EXPECT_EQ(g_window, nullptr);
    EXPECT_EQ(g_ode_world, nullptr);
    EXPECT_EQ(g_contact_group, nullptr);
    EXPECT_EQ(g_audio, nullptr);
    for (int s = 0; s < RIDER_SLOTS; s++)
        ASSERT_EQ(g_bikes[s], nullptr) << s;
    // What was never opened is not closed, by the log. The log file is chosen once a run (by
    // the run's first log entry), so the log is read when this case runs alone in its process,
    // as ctest runs it.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1) {
        std::string log = vltest::read_file(home + "lastlog.txt");
        int audio = c.stop_after == RUN_ALL || c.stop_after >= 20;
        EXPECT_EQ(log.find("Closing audio") != std::string::npos, audio) << log;
        EXPECT_EQ(log.find("Deallocating bikes") != std::string::npos, c.race) << log;
    }
    std::string config = vltest::read_file(home + "config");
    if (c.stop_after != RUN_ALL && c.stop_after < 11) { // never read: left as it was
        EXPECT_EQ(config, SETTINGS) << c.name;
        return;
    }
    // written back: every key, the window's size among them
    std::vector<std::string> keys = keys_of(config);
    for (const char *key : {"xres", "yres", "track", "laps", "video_mode", "volume", "bike",
                            "stability", "billboard_optimize_lookahead"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key << "\n" << config;
    EXPECT_NE(config.find("video_mode=Windowed\n"), std::string::npos) << config;
    EXPECT_NE(config.find("xres=320\n"), std::string::npos) << config;
}

INSTANTIATE_TEST_SUITE_P(Stops, StartupSteps, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<StopCase> &info) {
                             return std::string(info.param.name);
                         });

// SIGTERM while start-up waits for a window that never gives a surface (up to 161 tries, 1/16 s
// apart): the wait ends, the shut-down releases everything and writes the settings within a
// second of the signal, and start-up returns 0.
class StartupSignal : public ::testing::Test, protected StartupFixture
{
  protected:
    void SetUp() override
    {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
        set_up();
    }
    void TearDown() override
    {
        tear_down();
        vokl_quit_signal_install(); // the quit noted here does not reach a later test
    }
};

std::atomic<int> s_shut_down_in_time;

int hide_then_signal(int step)
{
    if (step != 20) return 1;
    SDL_HideWindow((SDL_Window *)vokl_window_hwnd(g_window));
    std::string log = s_log_path;
    std::thread([log] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(getpid(), SIGTERM);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) {
            if (vltest::read_file(log).find("Finished deallocating track") != std::string::npos) {
                s_shut_down_in_time = 1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }).detach();
    return 1;
}

TEST_F(StartupSignal, SigtermWhileTheWindowIsNeverReadyShutsDownWithinASecond)
{
    // the shut-down is seen in the run's log, and the log file is chosen once a run
    if (!vltest::alone_in_this_process()) return;
    s_log_path = home + "lastlog.txt";
    s_shut_down_in_time = 0;
    g_startup_step_hook = hide_then_signal;
    char prog[] = "velloran", track[] = "--track", name[] = "hollowmere";
    char *argv[] = {prog, track, name, nullptr};
    MainLoop loop{};
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(startup_run(3, argv, &loop), 0);
    g_startup_step_hook = nullptr;
    EXPECT_EQ(s_shut_down_in_time.load(), 1) << vltest::read_file(s_log_path);
    // the whole wait would have been 10 s; the shut-down's closing pause is 1 s
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
              5.0);
    EXPECT_EQ(g_window, nullptr);
    EXPECT_EQ(g_audio, nullptr);
    EXPECT_NE(vltest::read_file(home + "config").find("xres=320\n"), std::string::npos);
}

// A race server's socket on the loopback: the game's packets to it are read here.
struct FakeServer {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int port = 0;
    FakeServer()
    {
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd >= 0 && bind(fd, (sockaddr *)&a, sizeof a) == 0 &&
            getsockname(fd, (sockaddr *)&a, &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~FakeServer()
    {
        if (fd >= 0) close(fd);
    }
    // The next packet within the wait, empty when none came.
    std::vector<unsigned char> receive(int wait_ms)
    {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, wait_ms) != 1) return {};
        unsigned char buf[2048];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::vector<unsigned char>(buf, buf + n) : std::vector<unsigned char>();
    }
};

using StartupOnline = StartupTest<::testing::Test>;

} // namespace

// "--connect" with "--track": no race is started and no page opened; the client contacts the
// server from the loop's ticks, and shut-down tells the server it is leaving (packet 15 with
// the client's slot and session, here still "none" and 0) and closes the socket.
TEST_F(StartupOnline, ShutDownLeavesTheServer)
{
    FakeServer server;
    ASSERT_GT(server.port, 0);
    std::string host = "127.0.0.1:" + std::to_string(server.port);
    char prog[] = "velloran", connect[] = "--connect", track[] = "--track", name[] = "hollowmere";
    char *argv[] = {prog, connect, &host[0], track, name, nullptr};
    MainLoop loop{};
    ASSERT_EQ(startup_run(5, argv, &loop), -1);
    EXPECT_EQ(g_menu_page, -1);
    for (int s = 0; s < RIDER_SLOTS; s++)
        EXPECT_EQ(g_bikes[s], nullptr) << s;
    std::vector<unsigned char> first;
    for (int f = 0; f < 100 && first.empty(); f++) {
        ASSERT_EQ(mainloop_frame(&loop), 1);
        first = server.receive(10);
    }
    ASSERT_FALSE(first.empty()) << "the client never contacted the server";
    EXPECT_NE(g_net_socket, -1);
    while (!server.receive(0).empty()) { // what else the client sent before shut-down
    }
    EXPECT_EQ(shutdown_run(&loop), 0);
    EXPECT_EQ(server.receive(1000),
              (std::vector<unsigned char>{15, NET_SLOT_NONE, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(g_net_socket, -1);
    EXPECT_EQ(g_connect_host, nullptr);
    bool said = false;
    for (const auto &line : g_msg_ring.lines)
        said |= strcmp(line, "Disconnecting\n") == 0;
    EXPECT_TRUE(said);
}

// ---- out of memory in the running game ----

namespace
{

// At the step after the audio: the address space held to what is in use plus 32 MB, then an
// allocation bigger than that whole limit (what another thread unmaps meanwhile cannot make
// room for it), as a long race or a big track would ask for.
int allocate_beyond_the_limit(int step)
{
    if (step != 20) return 1;
    if (!g_window || !g_audio) _exit(3); // the test needs both open
    long pages = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f || fscanf(f, "%ld", &pages) != 1) _exit(4);
    fclose(f);
    rlim_t in_use = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE);
    rlimit limit = {in_use + (32u << 20), in_use + (32u << 20)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(5);
    xmalloc((size_t)in_use + ((size_t)64 << 20));
    _exit(6); // not reached: the allocation cannot succeed
}

void start_up_and_run_out_of_memory()
{
    setenv("CI", "1", 1); // the message goes to stderr, no dialog
    g_startup_step_hook = allocate_beyond_the_limit;
    char prog[] = "velloran", track[] = "--track", name[] = "hollowmere";
    char *argv[] = {prog, track, name, nullptr};
    MainLoop loop{};
    startup_run(3, argv, &loop);
    _exit(7); // not reached
}

using StartupOutOfMemory = StartupTest<::testing::Test>;

} // namespace

// The game's allocation failure closes the sound and the window before it shows "Out of
// virtual memory" and ends with status 1; the child's log says in which order.
TEST_F(StartupOutOfMemory, ClosesAudioAndWindowBeforeTheMessage)
{
#if defined(__SANITIZE_ADDRESS__)
    // the sanitizer's allocator answers the limit itself and ends the child before xmalloc sees
    // a null
    GTEST_SKIP() << "an address-space limit under the address sanitizer";
#endif
    // the child's log is read, and the log file is chosen once a run
    if (!vltest::alone_in_this_process()) return;
    EXPECT_EXIT(start_up_and_run_out_of_memory(), testing::ExitedWithCode(1),
                "Error: Out of virtual memory");
    std::string log = vltest::read_file(home + "lastlog.txt");
    size_t audio = log.find("Closing audio"), window = log.find("Destroying window"),
           message = log.find("Error: Out of virtual memory");
    ASSERT_NE(message, std::string::npos) << log;
    ASSERT_NE(audio, std::string::npos) << log;
    ASSERT_NE(window, std::string::npos) << log;
    EXPECT_LT(audio, window) << log;
    EXPECT_LT(window, message) << log;
}

// What the command line names and the game cannot find: a track not installed, a demo missing,
// empty or cut short. Start-up says so in the message ring and goes on as without it: the
// track of the settings, the title view.
TEST_F(StartupOnline, ATrackOrDemoNotThereIsSaidInTheMessageRing)
{
    std::string empty = root.path + "/empty.vldemo", cut = root.path + "/cut.vldemo";
    std::string missing = root.path + "/missing.vldemo";
    vltest::write_file(empty, "");
    vltest::write_file(
        cut, vltest::read_file(VL_BINARY_DIR "/bin/demos/hollowmere.vldemo").substr(0, 20));
    const struct {
        std::vector<std::string> args;
        std::string said;
        const char *track; // the folder the race runs on, null: no race
    } cases[] = {
        {{"--track", "nosuchtrack"},
         "No track \"nosuchtrack\" is installed: Hollowmere is used",
         "hollowmere"},
        {{empty}, "Can't read demo " + empty + ": not a recorded race", nullptr},
        {{cut}, "Can't read demo " + cut + ": not a recorded race", nullptr},
        {{missing}, "Can't open demo " + missing, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.said);
        std::vector<std::string> args = {"velloran"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        MainLoop loop{};
        ASSERT_EQ(startup_run((int)args.size(), argv.data(), &loop), -1);
        int said = 0;
        for (const auto &line : g_msg_ring.lines)
            said += c.said == line;
        EXPECT_EQ(said, 1);
        int bikes = 0;
        for (int s = 0; s < RIDER_SLOTS; s++)
            bikes += g_bikes[s] != nullptr;
        EXPECT_EQ(bikes > 0, c.track != nullptr);
        EXPECT_EQ(shutdown_run(&loop), 0);
    }
}
