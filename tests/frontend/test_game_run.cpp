// test_game_run.cpp -- the game itself started as a player starts it: a fresh home, the
// generated data, a windowed race on hollowmere ended by SIGTERM; and the runs that must end
// at once with their status

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/test_env.h"

extern char **environ;

namespace
{

const std::string GAME = VL_BINARY_DIR "/bin/velloran";

// Starts the game with the arguments and the environment changes; returns its pid.
pid_t start_game(const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    std::vector<std::string> all = {GAME};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // The given variables replace the inherited ones of the same names.
    std::vector<std::string> envs;
    for (char **e = environ; *e; e++) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string &v : env)
            replaced |= entry.compare(0, v.find('=') + 1, v, 0, v.find('=') + 1) == 0;
        if (!replaced) envs.push_back(entry);
    }
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char *> envp;
    for (std::string &e : envs)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, GAME.c_str(), nullptr, nullptr, argv.data(), envp.data());
    return pid;
}

int wait_status(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class GameRun : public ::testing::Test
{
  protected:
    vltest::TempDir home{"vl_game_run"};
    std::string velloran = home.path + "/Velloran/";
    void SetUp() override
    {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
        mkdir(velloran.c_str(), 0755);
    }
    std::vector<std::string> env(const char *data = VL_BINARY_DIR "/bin")
    {
        // The game's own exit leak pass stops Mesa's render threads and may crash doing it;
        // the modules' leaks are checked by their own test programs.
        return {"XDG_DATA_HOME=" + home.path, std::string("VL_HOME=") + data,
                "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"};
    }
};

TEST_F(GameRun, WindowedRaceEndsBySigtermAndKeepsTheSettings)
{
    vltest::write_file(velloran + "config", "video_mode=Windowed\nxres=320\nyres=240\nlaps=7\n");
    pid_t pid = start_game({"--track", "hollowmere"}, env());
    ASSERT_GT(pid, 0);
    // Wait until the race is loaded and drawn (the log says so), at most a minute.
    std::string log;
    for (int i = 0; i < 600 && log.find("texture memory used") == std::string::npos; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        log = vltest::read_file(velloran + "lastlog.txt");
    }
    EXPECT_NE(log.find("texture memory used"), std::string::npos) << log;
    std::this_thread::sleep_for(std::chrono::seconds(2)); // some frames of the race
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_status(pid), 0);
    std::string config = vltest::read_file(velloran + "config");
    EXPECT_NE(config.find("xres=320\n"), std::string::npos) << config;
    EXPECT_NE(config.find("yres=240\n"), std::string::npos) << config;
    EXPECT_NE(config.find("laps=7"), std::string::npos) << config;
    log = vltest::read_file(velloran + "lastlog.txt");
    // Shut-down in its order.
    size_t bikes = log.find("Deallocating bikes"), track = log.find("Deallocating track"),
           audio = log.find("Closing audio");
    EXPECT_NE(bikes, std::string::npos);
    EXPECT_LT(bikes, track);
    EXPECT_LT(track, audio);
}

TEST_F(GameRun, RunsThatEndAtOnce)
{
    vltest::TempDir empty{"vl_game_run_empty"};
    struct Case {
        const char *name;
        std::vector<std::string> args;
        bool no_data;
        int status;
    } cases[] = {
        {"no game data", {}, true, 0},
        {"a bad option", {"--bogus"}, false, 1},
    };
    for (const Case &c : cases) {
        pid_t pid = start_game(c.args, c.no_data ? env(empty.path.c_str()) : env());
        ASSERT_GT(pid, 0) << c.name;
        EXPECT_EQ(wait_status(pid), c.status) << c.name;
    }
}

} // namespace
