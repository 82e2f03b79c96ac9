// track_test_home.h -- a throw-away home folder and track folder for the track tests
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/files/files.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"
#include "world/track/track.h"

// XDG_DATA_HOME and VL_HOME point into a fresh temporary folder; the track folder "t" lives in
// the home folder, where the file layer writes. Every track list and hook is emptied first.
class TrackHome : public ::testing::Test
{
  protected:
    // root is the temporary folder that TearDown deletes; home and track lie inside it.
    std::string root, home, track;

    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vl-track-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("VL_HOME", (root + "/data").c_str(), 1);
        home = root + "/xdg/Velloran";
        track = home + "/t";
        // mkdir makes one level at a time, so the parents come before their children.
        mkdir((root + "/xdg").c_str(), 0755);
        mkdir((root + "/data").c_str(), 0755);
        mkdir(home.c_str(), 0755);
        mkdir(track.c_str(), 0755);
        // Called after the environment is set, so that the file layer does not go on with folders
        // from an earlier test.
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
        std::string cmd = "rm -rf '" + root + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    // Sets counts to 0 and keeps the allocated storage. Start gates, checkpoints and lap lists are
    // left alone.
    static void reset_objects()
    {
        g_billboards.count = 0;
        g_billboard_order.count = 0;
        g_statues.count = 0;
        g_flaggers.count = 0;
        g_billboards_first_editable = 0;
        g_statues_first_editable = 0;
    }

    // Binary mode keeps null bytes and line ends as given; an existing file is replaced.
    void put(const std::string &name, const std::string &bytes)
    {
        std::ofstream out(track + "/" + name, std::ios::binary);
        out << bytes;
    }

    // A file that does not exist reads as an empty string, which the digest tests use to tell that
    // it is absent.
    std::string get(const std::string &name)
    {
        std::ifstream in(track + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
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
