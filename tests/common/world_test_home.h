// world_test_home.h -- a throw-away home with a track folder "t" for the track and race tests
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/files/files.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"
#include "tests/common/test_env.h"
#include "world/track/track.h"

// The file layer's home folder and data folder in a fresh temp dir (vltest::TestHome); the
// track folder "t" lives in the home folder, where the file layer writes. Every track list and
// hook is emptied first; the folder and the variables go when the test ends.
class TrackHome : public ::testing::Test
{
  protected:
    vltest::TestHome test_home{"vl_track"};
    std::string root, home, track;

    void SetUp() override
    {
        root = test_home.root.path;
        home = test_home.root / "xdg/Velloran";
        track = home + "/t";
        std::error_code ec;
        std::filesystem::create_directories(track, ec);
        files_shutdown();
        g_track_hooks = TrackHooks{};
        g_track_folder = "t";
        reset_objects();
    }

    void TearDown() override
    {
        reset_objects();
        g_track_hooks = TrackHooks{};
        g_track_folder = nullptr;
        files_shutdown();
    }

    static void reset_objects()
    {
        g_billboards.count = 0;
        g_billboard_order.count = 0;
        g_statues.count = 0;
        g_flaggers.count = 0;
        g_billboards_first_editable = 0;
        g_statues_first_editable = 0;
    }

    void put(const std::string &name, const std::string &bytes)
    {
        vltest::write_file(track + "/" + name, bytes);
    }

    // The file's bytes, empty when it is missing.
    std::string get(const std::string &name)
    {
        std::string bytes = vltest::read_file(track + "/" + name);
        return bytes == "<missing>" ? std::string() : bytes;
    }

    static std::string data_name(const char *file) { return std::string("@t/") + file; }

    const TrackBillboard &billboard(int i)
    {
        return *(const TrackBillboard *)grow_array_at(&g_billboards, i);
    }
    const TrackStatue &statue(int i) { return *(const TrackStatue *)grow_array_at(&g_statues, i); }
    const TrackFlagger &flagger(int i)
    {
        return *(const TrackFlagger *)grow_array_at(&g_flaggers, i);
    }
};
