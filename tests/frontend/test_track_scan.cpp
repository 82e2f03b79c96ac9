// test_track_scan.cpp -- the track list: terrain folders of every search folder, by long name
#include "frontend/track_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/files/files.h"
#include "tests/common/test_env.h"
#include "world/track/track.h"

class TrackScan : public ::testing::Test
{
  protected:
    vltest::TestHome test_home{"vl_track_scan"};

    void SetUp() override { files_shutdown(); }
    void TearDown() override
    {
        track_scan_free();
        files_shutdown();
    }

    std::vector<std::string> listed() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < g_track_count; i++)
            out.push_back(std::string(g_track_folders[i]) + " = " + g_track_long_names[i]);
        return out;
    }
};

// Data-name order is Beta, gamma, homebuilt, zeta; the exchange sort by long name ignoring case
// leaves the two "alpha ridge" spellings in the order the swaps put them.
TEST_F(TrackScan, ListsEveryTerrainFolderByLongName)
{
    const std::string &data = test_home.data, &home = test_home.home;
    vltest::write_file(data + "zeta/terrain.hf", "x");
    vltest::write_file(data + "zeta/desc", "alpha Ridge\r\nsecond line\n");
    vltest::write_file(data + "Beta/terrain.hf.gz", "x"); // no desc: its folder name
    vltest::write_file(data + "gamma/terrain.hf", "x");
    vltest::write_file(data + "gamma/desc", "ALPHA ridge");
    vltest::write_file(home + "homebuilt/terrain.hf", "x"); // the home folder counts too
    vltest::write_file(data + "notrack/terrain.hfx", "x");
    vltest::write_file(data + "terrain.hf", "x"); // no folder: no track
    vltest::write_file(data + "zeta/old/terrain.png", "x");

    ASSERT_EQ(track_scan(), 4);
    EXPECT_EQ(listed(), (std::vector<std::string>{"gamma = ALPHA ridge", "zeta = alpha Ridge",
                                                  "Beta = Beta", "homebuilt = homebuilt"}));
    // a second scan replaces the list
    ASSERT_EQ(track_scan(), 4);
    EXPECT_EQ(listed().size(), 4u);
}

TEST_F(TrackScan, NoTerrainNoTracks)
{
    vltest::write_file(test_home.data + "zzzz.saf", "x");
    vltest::write_file(test_home.data + "empty/desc", "Empty\n");
    EXPECT_EQ(track_scan(), 0);
    EXPECT_EQ(g_track_count, 0);
    EXPECT_EQ(g_track_folders, nullptr);
}
