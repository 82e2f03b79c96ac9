// test_game_run.cpp -- the game itself started as a player starts it: a fresh home, the
// generated data and an X server of the test's own. A windowed race on hollowmere sized by the
// window system and ended by SIGTERM; the runs that end at once with their status and those
// that go on without a race or with a demo's; a race's laps set through the menus by key
// presses, the game then quit from its own quit page.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/common/spawn.h"
#include "tests/common/test_env.h"

namespace
{

const std::string GAME = VL_BINARY_DIR "/bin/velloran";
const std::string DATA = VL_BINARY_DIR "/bin";
const char *const WINDOWED_320 = "video_mode=Windowed\nxres=320\nyres=240\n";

using Strings = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

void pause_for(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Starts argv[0] (looked up on PATH) with the inherited environment in which the given
// variables replace those of the same names; standard output and error go to the named files
// when given; close_fd is not passed on. Returns the pid, or -1.
pid_t spawn(const Strings &args, const Strings &env, const std::string &out = "",
            const std::string &err = "", int close_fd = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (close_fd >= 0) posix_spawn_file_actions_addclose(&actions, close_fd);
    if (!out.empty())
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    if (!err.empty())
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    pid_t pid = vltest::spawn_with(args, env, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status (128 + the signal when killed by one); -1 when the child has not ended
// within the time, after which it is killed.
int wait_status(pid_t pid, double seconds = 60)
{
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0) return -1;
        pause_for(0.02);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

bool on_path(const char *program)
{
    const char *path = getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// An X server of the test's own, so that the keys sent and the pictures read back belong to
// the game's window alone, whatever else the tests draw on the shared display.
struct PrivateDisplay {
    pid_t pid = -1;
    std::string name; // ":N", empty when the server did not come up
    PrivateDisplay()
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        // -noreset: a server resets when its last client leaves, and a game started in that
        // moment finds no X server and falls back to SDL's off-screen driver
        pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-screen", "0",
                     "1280x1024x24", "-nolisten", "tcp"},
                    {}, "/dev/null", "/dev/null", fds[0]);
        close(fds[1]);
        // The server writes its display number once it takes connections.
        std::string number;
        struct pollfd p = {fds[0], POLLIN, 0};
        char c;
        while (pid > 0 && poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty()) name = ":" + number;
    }
    ~PrivateDisplay()
    {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;
};

// A window's pixels as ImageMagick read them from the X server, rows from the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char *at(int x, int y) const { return &rgb[((size_t)y * width + x) * 3]; }
};

Picture read_ppm(const std::string &path)
{
    Picture pic;
    std::string bytes = vltest::read_file(path);
    int w = 0, h = 0, max = 0, used = 0;
    if (sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255) return pic;
    size_t start = (size_t)used + 1, size = (size_t)w * h * 3;
    if (bytes.size() < start + size) return pic;
    pic.width = w;
    pic.height = h;
    pic.rgb.assign(bytes.begin() + start, bytes.begin() + start + size);
    return pic;
}

// The pixels that differ between two pictures of one size in the rows from `top` down.
long differing_pixels(const Picture &a, const Picture &b, int top)
{
    if (a.width != b.width || a.height != b.height) return -1;
    long n = 0;
    for (int y = top; y < a.height; y++)
        for (int x = 0; x < a.width; x++)
            n += memcmp(a.at(x, y), b.at(x, y), 3) != 0;
    return n;
}

// "@config" as (key, value) pairs in the order written.
std::vector<std::pair<std::string, std::string>> settings_of(const std::string &config)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::stringstream lines(config);
    for (std::string line; std::getline(lines, line);) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return out;
}

struct Game {
    pid_t pid = -1;
    std::string home; // the home folder, ending in "/"
    std::string log() const { return vltest::read_file(home + "lastlog.txt"); }
    std::string config() const { return vltest::read_file(home + "config"); }
};

class GameRun : public ::testing::Test
{
  protected:
    vltest::TempDir root{"vl_game_run"};
    std::unique_ptr<PrivateDisplay> display;
    std::vector<pid_t> started; // games a failed check left running are ended before the display

    void TearDown() override
    {
        for (pid_t pid : started)
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
    }

    void SetUp() override
    {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
        for (const char *tool : {"Xvfb", "xdotool", "import"})
            if (!on_path(tool)) GTEST_FAIL() << "no " << tool << " (scripts/packages installs it)";
        display = std::make_unique<PrivateDisplay>();
        ASSERT_FALSE(display->name.empty()) << "Xvfb did not start";
    }

    // Starts the game with a home of its own under root/tag ("@config" written first unless
    // empty) and the data folder.
    Game start(const std::string &tag, const std::string &config, const Strings &args,
               const std::string &data = DATA, const std::string &err = "", const Strings &env = {})
    {
        Game game;
        game.home = root / (tag + "/Velloran/");
        std::filesystem::create_directories(game.home);
        if (!config.empty()) vltest::write_file(game.home + "config", config);
        Strings all = {GAME};
        all.insert(all.end(), args.begin(), args.end());
        // The game's own exit leak pass stops Mesa's render threads and may crash doing it;
        // the modules' leaks are checked by their own test programs. CI keeps the message box
        // of missing data from waiting for a click.
        Strings vars = {
            "DISPLAY=" + display->name, "XDG_DATA_HOME=" + root / tag, "VL_HOME=" + data,
            "SDL_AUDIODRIVER=dummy",    "ASAN_OPTIONS=detect_leaks=0", "CI=1"};
        vars.insert(vars.end(), env.begin(), env.end());
        game.pid = spawn(all, vars, "", err);
        if (game.pid > 0) started.push_back(game.pid);
        return game;
    }

    // Runs an X tool on the test's display; its standard output.
    std::string x_tool(const Strings &args)
    {
        std::string out = root / "tool.out";
        pid_t pid = spawn(args, {"DISPLAY=" + display->name}, out);
        if (pid < 0 || wait_status(pid, 30) != 0) return "";
        return vltest::read_file(out);
    }

    bool wait_for_log(const Game &game, const std::string &text, double seconds = 60)
    {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (game.log().find(text) == std::string::npos) {
            if (Clock::now() > end || waitpid(game.pid, nullptr, WNOHANG) != 0) return false;
            pause_for(0.1);
        }
        return true;
    }

    // The game's mapped window (the only one on this display), or "" when none comes. The
    // deadline is generous: the sanitizer build on a loaded machine maps its window late.
    std::string window_of(const Game &game, double seconds = 120)
    {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end && waitpid(game.pid, nullptr, WNOHANG) == 0) {
            std::string ids =
                x_tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(game.pid)});
            if (ids.empty())
                ids = x_tool({"xdotool", "search", "--onlyvisible", "--name", "^Velloran$"});
            if (!ids.empty()) return ids.substr(0, ids.find('\n'));
            pause_for(0.1);
        }
        return "";
    }

    Picture screenshot(const std::string &window)
    {
        std::string path = root / "shot.ppm";
        unlink(path.c_str());
        x_tool({"import", "-window", window, "-depth", "8", "ppm:" + path});
        return read_ppm(path);
    }

    // Waits until the main loop draws: before it the window is blank or one colour (start-up's
    // clear colour); the loop shows the title picture in the middle of a dark screen.
    bool wait_until_drawn(const std::string &window, double seconds = 30)
    {
        const unsigned char clear[3] = {50, 153, 204};
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            Picture pic = screenshot(window);
            if (pic.width > 0) {
                const unsigned char *middle = pic.at(pic.width / 2, pic.height / 2),
                                    *corner = pic.at(0, pic.height - 1);
                if (memcmp(middle, corner, 3) != 0 && memcmp(corner, clear, 3) != 0) return true;
            }
            pause_for(0.1);
        }
        return false;
    }

    // The window of a game started without a track, once its main loop draws the menu over the
    // title picture; "" when that does not come.
    std::string menu_window(const Game &game)
    {
        std::string window = game.pid > 0 ? window_of(game) : "";
        if (window.empty() || !wait_until_drawn(window)) return "";
        pause_for(0.5); // a few frames more: the keys then land in frames of their own
        return window;
    }

    // Presses the keys one at a time into the focused window, far enough apart that each lands
    // in a frame of its own (a page change holds back the rest of its frame's keys).
    void press(const std::string &window, const Strings &keys)
    {
        x_tool({"xdotool", "windowfocus", "--sync", window});
        Strings args = {"xdotool", "key", "--delay", "300"};
        args.insert(args.end(), keys.begin(), keys.end());
        x_tool(args);
    }

    std::string stop(const Game &game)
    {
        kill(game.pid, SIGTERM);
        int status = wait_status(game.pid);
        return status == 0 ? "" : "status " + std::to_string(status);
    }
};

TEST_F(GameRun, WindowedRaceSizedByTheWindowSystemKeepsItsSizeAndEverySetting)
{
    // A first run on a fresh home writes every key of the settings table with its default.
    Game first = start("first", "", {});
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(wait_for_log(first, "GL_VERSION")) << first.log();
    EXPECT_EQ(stop(first), "");
    auto defaults = settings_of(first.config());
    ASSERT_FALSE(defaults.empty()) << first.config();

    Game game = start("sized", WINDOWED_320, {"--track", "hollowmere"});
    ASSERT_GT(game.pid, 0);
    ASSERT_TRUE(wait_for_log(game, "texture memory used")) << game.log();
    std::string window = window_of(game);
    ASSERT_FALSE(window.empty());
    x_tool({"xdotool", "windowsize", window, "400", "300"});
    EXPECT_TRUE(wait_for_log(game, "WM_SIZE message 400x300", 20)) << game.log();
    pause_for(1.5); // frames drawn at the new size
    EXPECT_EQ(stop(game), "");

    // The same keys in the same order; the window's mode and its new size, the rest as before.
    const std::map<std::string, std::string> changed = {
        {"video_mode", "Windowed"}, {"xres", "400"}, {"yres", "300"}};
    auto kept = settings_of(game.config());
    ASSERT_EQ(kept.size(), defaults.size()) << game.config();
    for (size_t i = 0; i < kept.size(); i++) {
        EXPECT_EQ(kept[i].first, defaults[i].first);
        auto c = changed.find(kept[i].first);
        EXPECT_EQ(kept[i].second, c != changed.end() ? c->second : defaults[i].second)
            << kept[i].first;
    }

    // Start-up's and shut-down's lines in their steps' order: window, audio, OpenGL, the race;
    // then bikes, track, audio, window.
    const char *steps[] = {"Logfile ",
                           "Creating window",
                           "Opening waveOut audio",
                           "GL_VENDOR: ",
                           "Loading track...",
                           "texture memory used",
                           "WM_SIZE message 400x300",
                           "Deallocating bikes",
                           "Finished deallocating bikes",
                           "Deallocating track",
                           "Closing audio",
                           "Destroying window",
                           "Window shutdown complete"};
    std::string log = game.log();
    size_t at = 0;
    for (const char *step : steps) {
        size_t found = log.find(step, at);
        EXPECT_NE(found, std::string::npos) << "\"" << step << "\" after byte " << at << "\n"
                                            << log;
        if (found != std::string::npos) at = found + strlen(step);
    }
}

TEST_F(GameRun, RunsThatEndAtOnce)
{
    // The generated data less the track: every archive and folder but those with a terrain.
    std::string no_tracks = root / "no_tracks";
    std::filesystem::create_directories(no_tracks);
    for (const auto &entry : std::filesystem::directory_iterator(DATA)) {
        std::string name = entry.path().filename();
        bool data = entry.is_directory() ? !std::filesystem::exists(entry.path() / "terrain.hf")
                                         : entry.path().extension() == ".saf";
        if (data) std::filesystem::create_symlink(entry.path(), no_tracks + "/" + name);
    }
    std::string empty = root / "empty";
    std::filesystem::create_directories(empty);
    struct Case {
        const char *name;
        Strings args;
        std::string data;
        int status;
        const char *err; // on standard error
    } cases[] = {
        {"no game data", {}, empty, 0, "Can't find game data"},
        {"no tracks", {}, no_tracks, 1, "No tracks found\n"},
        {"a bad option", {"--bogus"}, DATA, 1, "bad option '--bogus'\n"},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string err = root / ("err" + std::to_string(n));
        Game game = start("home" + std::to_string(n++), "", c.args, c.data, err);
        ASSERT_GT(game.pid, 0) << c.name;
        EXPECT_EQ(wait_status(game.pid, 30), c.status) << c.name;
        EXPECT_NE(vltest::read_file(err).find(c.err), std::string::npos)
            << c.name << ": " << vltest::read_file(err);
    }
}

TEST_F(GameRun, RunsThatGoOnWithoutARaceOrWithTheDemosRace)
{
    // The title picture with no page open: the main menu of a run without a track, closed by Esc.
    Game plain = start("plain", WINDOWED_320, {});
    std::string window = menu_window(plain);
    ASSERT_FALSE(window.empty()) << plain.log();
    press(window, {"Escape"});
    pause_for(0.5);
    Picture title = screenshot(window);
    EXPECT_EQ(stop(plain), "");
    ASSERT_GT(title.width, 0);

    std::string not_a_demo = root / "notes.vldemo";
    vltest::write_file(not_a_demo, "a note, not a race\n");
    struct Case {
        const char *name;
        Strings args;
        const char *ready; // logged once the run is under way
        Strings logged, not_logged;
        bool title; // the title picture shows, no page over it
    } cases[] = {
        {"a server to join and a track: neither race nor menu",
         {"--connect", "127.0.0.1:9", "--track", "hollowmere"},
         "Contacting server",
         {},
         {"Resetting...", "Loading track"},
         true},
        {"a demo file plays on the demo's track",
         {DATA + "/demos/hollowmere.vldemo"},
         "texture memory used",
         {"Loading track...", "Loading bikes..."},
         {},
         false},
        {"a file that is no demo: no race",
         {not_a_demo},
         "GL_VERSION",
         {},
         {"Resetting..."},
         false},
    };
    int n = 0;
    for (const Case &c : cases) {
        Game game = start("run" + std::to_string(n++), WINDOWED_320, c.args);
        ASSERT_GT(game.pid, 0) << c.name;
        EXPECT_TRUE(wait_for_log(game, c.ready)) << c.name << "\n" << game.log();
        std::string id = window_of(game);
        EXPECT_FALSE(id.empty()) << c.name;
        pause_for(1);
        if (c.title && !id.empty()) {
            // The top lines hold the messages, which differ between the runs.
            long differ = differing_pixels(screenshot(id), title, title.height / 6);
            EXPECT_EQ(differ, 0) << c.name;
        }
        EXPECT_EQ(stop(game), "") << c.name;
        std::string log = game.log();
        for (const std::string &text : c.logged)
            EXPECT_NE(log.find(text), std::string::npos) << c.name << ": " << text << "\n" << log;
        for (const std::string &text : c.not_logged)
            EXPECT_EQ(log.find(text), std::string::npos) << c.name << ": " << text << "\n" << log;
    }
}

TEST_F(GameRun, LapsSetInTheMenusAreKeptAfterQuittingFromTheQuitPage)
{
    Game game = start("menus", WINDOWED_320, {});
    std::string window = menu_window(game);
    ASSERT_FALSE(window.empty()) << game.log();
    // "New Race"; down to "Laps" (its sixth row) and two steps up from 5; Esc closes the page,
    // Esc opens the main menu; down to "Quit" (its ninth row); then any key quits.
    press(window, {"Return", "Down",  "Down",   "Down",   "Down", "Down",   "Down",
                   "Right",  "Right", "Escape", "Escape", "Down", "Down",   "Down",
                   "Down",   "Down",  "Down",   "Down",   "Down", "Return", "x"});
    EXPECT_EQ(wait_status(game.pid, 30), 0);
    std::string config = game.config();
    EXPECT_NE(config.find("\nlaps=7.000000\n"), std::string::npos) << config;
}

// What a player can type or leave behind, each run as a real game on a fresh home: the window
// size the window system reports, the settings file after the run, what standard error and
// the log say. Nothing out of range reaches the window or the file; the run goes on with the
// last good value, or ends as before with its reason on standard error.
TEST_F(GameRun, WhatAPlayerTypesOrLeavesBehindNeverBreaksTheNextStart)
{
    std::string demo = vltest::read_file(DATA + "/demos/hollowmere.vldemo");
    ASSERT_GT(demo.size(), 20u);
    std::string empty = root / "empty.vldemo", cut = root / "cut.vldemo";
    std::string missing = root / "missing.vldemo";
    vltest::write_file(empty, "");
    vltest::write_file(cut, demo.substr(0, 20));
    const std::string windowed = "video_mode=Windowed\n";
    const std::string garbage("\x7f"
                              "ELF\x02\x01\x01\0\0\0\xff\n",
                              12);
    using Settings = std::map<std::string, std::string>;
    struct Case {
        const char *name;
        std::string config; // "@config" before the run, "" for none
        Strings args, env;
        Strings keys;      // pressed once the menu is drawn
        int status;        // -1: the game runs until it is stopped
        const char *size;  // the window, "" when none is made
        Settings settings; // in the file afterwards; empty: the file is as it was before
        Strings err, log;  // on standard error, in the log
    } cases[] = {
        {"--width -5, windowed",
         windowed,
         {"--width", "-5"},
         {},
         {},
         -1,
         "640x480",
         {{"xres", "640"}, {"yres", "480"}},
         {"--width -5 refused: the window width must be 320 .. 1280; 640 kept\n"},
         {}},
        {"--width 99999, windowed",
         windowed,
         {"--width", "99999"},
         {},
         {},
         -1,
         "640x480",
         {{"xres", "640"}},
         {"--width 99999 refused: the window width must be 320 .. 1280; 640 kept\n"},
         {}},
        {"--width 99999, full screen",
         "",
         {"--width", "99999"},
         {},
         {},
         -1,
         "1280x1024",
         {{"xres", "640"}, {"video_mode", "Default Fullscreen"}},
         {"--width 99999 refused: the window width must be 320 .. 1280; 640 kept\n"},
         {}},
        {"--width abc",
         windowed + "xres=400\n",
         {"--width", "abc"},
         {},
         {},
         -1,
         "400x480",
         {{"xres", "400"}},
         {"--width abc refused: the window width must be 320 .. 1280; 400 kept\n"},
         {}},
        {"a good size from the command line",
         windowed,
         {"--width", "800", "--height=600"},
         {},
         {},
         -1,
         "800x600",
         {{"xres", "800"}, {"yres", "600"}},
         {},
         {}},
        {"a height in the file far below zero",
         windowed + "yres=-99999999999999\n",
         {},
         {},
         {},
         -1,
         "640x480",
         {{"yres", "480"}},
         {"yres=-99999999999999 refused: the window height must be 200 .. 1024; 480 kept\n"},
         {}},
        {"a width in the file of one pixel",
         windowed + "xres=1\n",
         {},
         {},
         {},
         -1,
         "640x480",
         {{"xres", "640"}},
         {"xres=1 refused: the window width must be 320 .. 1280; 640 kept\n"},
         {}},
        {"numbers that are none and bindings that bind nothing",
         windowed + "volume=nan\nleft_key=(nan,nan)foo\nthrottle_key=(k)\n",
         {},
         {},
         {},
         -1,
         "640x480",
         {{"volume", "10.000000"}, {"left_key", "(k)left"}, {"throttle_key", "(k)x"}},
         {"volume=nan refused: not a number; 10 kept\n",
          "left_key=(nan,nan)foo refused: not a key or axis; Left stays on left\n",
          "throttle_key=(k) refused: not a key or axis; Throttle stays on x\n"},
         {}},
        {"--help",
         "",
         {"--help"},
         {},
         {},
         1,
         "",
         {{"xres", "640"}},
         {"bad option '--help'\nValid options:\n  --fugly\n", "\n  --width <pixels>\n"},
         {}},
        {"a track not installed",
         windowed,
         {"--track", "nosuchtrack"},
         {},
         {},
         -1,
         "640x480",
         {{"track", "hollowmere"}},
         {"No track \"nosuchtrack\" is installed: Hollowmere is used\n"},
         {"No track \"nosuchtrack\" is installed: Hollowmere is used\n", "Loading track..."}},
        {"an empty demo",
         windowed,
         {empty},
         {},
         {},
         -1,
         "640x480",
         {{"xres", "640"}},
         {},
         {"Can't read demo " + empty + ": not a recorded race\n"}},
        {"a demo of 20 bytes",
         windowed,
         {cut},
         {},
         {},
         -1,
         "640x480",
         {{"xres", "640"}},
         {},
         {"Can't read demo " + cut + ": not a recorded race\n"}},
        {"a demo that is not there",
         windowed,
         {missing},
         {},
         {},
         -1,
         "640x480",
         {{"xres", "640"}},
         {},
         {"Can't open demo " + missing + "\n"}},
        {"a console line that is no command",
         windowed,
         {},
         {},
         {"Escape", "t", "slash", "f", "o", "o", "Return"},
         -1,
         "640x480",
         {{"xres", "640"}},
         {},
         {"No such command: foo\n"}},
        {"a settings file that cannot be read",
         garbage,
         {},
         {},
         {},
         -1,
         "1280x1024",
         {{"xres", "640"}, {"video_mode", "Default Fullscreen"}},
         {" holds no settings: kept as config.bad, the defaults are used\n"},
         {}},
        {"a window that cannot be made",
         windowed + "xres=800\nlaps=3\n",
         {},
         {"SDL_VIDEODRIVER=nosuchdriver"},
         {},
         1,
         "",
         {},
         {"Can't register window class (nosuchdriver not available)\n"},
         {"Error: Can't register window class"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string tag = "input" + std::to_string(n++), err = root / (tag + ".err");
        Game game = start(tag, c.config, c.args, DATA, err, c.env);
        ASSERT_GT(game.pid, 0);
        if (c.status >= 0) {
            EXPECT_EQ(wait_status(game.pid, 30), c.status);
        } else {
            std::string window = c.keys.empty() ? window_of(game) : menu_window(game);
            ASSERT_FALSE(window.empty()) << game.log();
            if (!c.keys.empty()) press(window, c.keys);
            std::string geometry = x_tool({"xdotool", "getwindowgeometry", window});
            EXPECT_NE(geometry.find(std::string("Geometry: ") + c.size + "\n"), std::string::npos)
                << geometry;
            EXPECT_EQ(stop(game), "");
        }
        std::string config = game.config();
        if (c.settings.empty()) {
            EXPECT_EQ(config, c.config);
        } else {
            std::map<std::string, std::string> after;
            for (const auto &kv : settings_of(config))
                after[kv.first] = kv.second;
            for (const auto &want : c.settings)
                EXPECT_EQ(after[want.first], want.second) << want.first << "\n" << config;
        }
        if (c.config == garbage) {
            EXPECT_EQ(vltest::read_file(game.home + "config.bad"), garbage);
        }
        std::string said = vltest::read_file(err), log = game.log();
        for (const std::string &text : c.err)
            EXPECT_NE(said.find(text), std::string::npos) << text << "\n" << said;
        for (const std::string &text : c.log)
            EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    }
}

} // namespace

// A data folder beside root: the generated data with a track "bigmere" of 4096 x 4096 tiles
// (flat ground, hollowmere's other files), whose heights and error metric take seconds to
// build and whose load then fails on the shading of the wrong size.
static std::string big_track_data(const std::string &root)
{
    std::string data = root + "/big_data";
    std::filesystem::create_directories(data + "/bigmere");
    for (const auto &entry : std::filesystem::directory_iterator(DATA))
        if (entry.path().filename() != "hollowmere")
            std::filesystem::create_symlink(entry.path(),
                                            data + "/" + entry.path().filename().string());
    for (const auto &entry : std::filesystem::directory_iterator(DATA + "/hollowmere")) {
        std::string name = entry.path().filename();
        if (name != "terrain.hf" && name != "tilemap" && name.rfind("lines_", 0) != 0)
            std::filesystem::create_symlink(entry.path(), data + "/bigmere/" + name);
    }
    vltest::write_file(data + "/bigmere/terrain.hf", "12 2.0 0 10\n");
    vltest::write_file(data + "/bigmere/tilemap", std::string((size_t)4096 * 4096, '\0'));
    return data;
}

// SIGTERM in each state that may run for seconds between two frames, and in the ordinary ones:
// the game goes through its shut-down (the track released, the settings written) within a
// second of the signal and ends with status 0. The deadline is on the event, not a timing.
TEST_F(GameRun, SigtermInEveryStateEndsTheGameThroughItsShutDown)
{
    // a loopback port that takes the client's packets and never answers
    int silent = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    ASSERT_EQ(bind(silent, (sockaddr *)&addr, sizeof addr), 0);
    ASSERT_EQ(getsockname(silent, (sockaddr *)&addr, &size), 0);
    std::string server = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    std::string big = big_track_data(root.path);
    struct Case {
        const char *name;
        Strings args;
        std::string data;
        const char *after; // the log line that shows the state has begun
        double pause;      // seconds from that line to the signal
    } cases[] = {
        {"the main menu", {}, DATA, "Audio opened!", 1.0},
        {"a race", {"--track", "hollowmere"}, DATA, "texture memory used", 1.0},
        {"connecting to a server that never answers",
         {"--connect", server},
         DATA,
         "Audio opened!",
         1.0},
        {"loading a 4096-tile track", {"--track", "bigmere"}, big, "Loading track...", 0.2},
    };
    const std::string done = "Finished deallocating track";
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Game game = start("term" + std::to_string(n++), WINDOWED_320, c.args, c.data);
        ASSERT_GT(game.pid, 0);
        ASSERT_TRUE(wait_for_log(game, c.after, 120)) << game.log();
        pause_for(c.pause);
        auto count = [](const std::string &log, const std::string &text) {
            size_t k = 0;
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
                k++;
            return k;
        };
        size_t before = count(game.log(), done);
        auto deadline = Clock::now() + std::chrono::seconds(1);
        kill(game.pid, SIGTERM);
        while (count(game.log(), done) == before && Clock::now() < deadline)
            pause_for(0.02);
        EXPECT_GT(count(game.log(), done), before) << game.log();
        EXPECT_EQ(wait_status(game.pid, 30), 0);
        std::string config = game.config();
        EXPECT_NE(config.find("xres=320\n"), std::string::npos) << config;
    }
    close(silent);
}

// A track whose ground lies near 1e8 ft, where a float quarter-foot lift is lost to rounding:
// the race reset still places the bikes and ends, the race runs, and SIGTERM ends the game
// through its shut-down (the log closes within a second; the exit follows its closing pause).
TEST_F(GameRun, TrackWithItsGroundFarUpStartsItsRaceAndHearsSigterm)
{
    std::string data = root / "high_data";
    std::filesystem::create_directories(data + "/highmere");
    for (const auto &entry : std::filesystem::directory_iterator(DATA))
        if (entry.path().filename() != "hollowmere")
            std::filesystem::create_symlink(entry.path(),
                                            data + "/" + entry.path().filename().string());
    std::string hollow = DATA + "/hollowmere";
    for (const auto &entry : std::filesystem::directory_iterator(hollow))
        if (entry.path().filename() != "terrain.hf")
            std::filesystem::create_symlink(entry.path(),
                                            data + "/highmere/" + entry.path().filename().string());
    int n;
    float s, lo, hi;
    ASSERT_EQ(
        sscanf(vltest::read_file(hollow + "/terrain.hf").c_str(), "%d %f %f %f", &n, &s, &lo, &hi),
        4);
    vltest::write_file(data + "/highmere/terrain.hf", std::to_string(n) + " " + std::to_string(s) +
                                                          " 100000000 " +
                                                          std::to_string(1e8 + (hi - lo)) + "\n");
    Game game = start("high", WINDOWED_320, {"--track", "highmere"}, data);
    ASSERT_GT(game.pid, 0);
    ASSERT_TRUE(wait_for_log(game, "texture memory used", 120)) << game.log();
    pause_for(1);
    auto signalled = Clock::now();
    kill(game.pid, SIGTERM);
    EXPECT_TRUE(wait_for_log(game, "Deallocating track", 1.0)) << game.log();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - signalled).count(), 1.5);
    EXPECT_EQ(wait_status(game.pid, 30), 0);
}
