// gamedata_fixture.h -- one generated data folder shared by the game-data tests
#pragma once

#include "foundation/files/files.h"
#include "foundation/ripemd160.h"
#include "foundation/util.h"
#include "bike/shape.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"
#include "tests/common/test_env.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>
#include <string>

extern char **environ;

inline const char MKDATA[] = VL_BINARY_DIR "/bin/mkdata";

inline int run_mkdata(const std::string &folder)
{
    char *argv[] = {(char *)MKDATA, (char *)folder.c_str(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, MKDATA, nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string read_file(const std::string &path, size_t limit = (size_t)-1)
{
    std::string bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char block[65536];
    size_t n;
    while (bytes.size() < limit && (n = fread(block, 1, sizeof block, f)) > 0)
        bytes.append(block, n);
    fclose(f);
    return bytes.size() > limit ? bytes.substr(0, limit) : bytes;
}

inline std::string digest_hex(const std::string &bytes)
{
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, bytes.data(), bytes.size());
    ripemd160_final(&ctx);
    char hex[41];
    for (int i = 0; i < 20; i++)
        snprintf(hex + 2 * i, 3, "%02x", ctx.digest[i]);
    return hex;
}

// Relative path -> digest of every file under folder.
inline void digest_tree(const std::string &folder, const std::string &prefix,
                        std::map<std::string, std::string> *out)
{
    DIR *d = opendir((folder + prefix).c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string rel = prefix + name;
        struct stat st;
        if (stat((folder + rel).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            digest_tree(folder, rel + "/", out);
        else
            (*out)[rel] = digest_hex(read_file(folder + rel));
    }
    closedir(d);
}

// The folder the generator wrote for this test run (ending in "/"): made on first use, removed
// when the tests end. *status is the generator's exit status.
inline const std::string &generated_data(int *status)
{
    static vltest::TempDir dir("vl_gamedata");
    static const std::string folder = dir.path + "/";
    static const int result = run_mkdata(folder);
    *status = result;
    return folder;
}

// One generated folder shared by the tests, as the game-data folder (VL_HOME), and a home
// folder of the test's own that keeps the log out of $HOME.
class GameData : public ::testing::Test
{
  protected:
    static inline std::string data;
    vltest::TempDir home_dir{"vl_gamedata_home"};
    std::string home = home_dir.path;
    vltest::ScopedEnv xdg{"XDG_DATA_HOME", home.c_str()};
    vltest::ScopedEnv vl_home{"VL_HOME"};

    static void SetUpTestSuite()
    {
        int status = -1;
        data = generated_data(&status);
        ASSERT_EQ(status, 0);
    }

    void SetUp() override
    {
        vl_home.set(data.c_str());
        files_shutdown();
        msg_ring_clear();
    }

    void TearDown() override { files_shutdown(); }
};

// The generated track "hollowmere" loaded through the game's loader, statues with their shapes.
class LoadedHollowmere : public GameData
{
  protected:
    void SetUp() override
    {
        GameData::SetUp();
        // loaded headless, as the game's tools load it: no drawing hooks left by a GL test
        g_track_hooks = TrackHooks{};
        g_terrain_hooks = TerrainHooks{};
        g_terrain_render_method = 0;
        g_track_hooks.shape_instance_new = shape_instance_new;
        g_track_folder = "hollowmere";
        loaded = track_load();
    }
    void TearDown() override
    {
        track_free();
        g_track_hooks.shape_instance_new = nullptr;
        GameData::TearDown();
    }

    int loaded = 0; // track_load's result
};
