// series_test.cpp -- the generated points series loads as the game lists it
#include "gamedata_fixture.h"

#include "frontend/track_scan.h"
#include "race/series.h"

// Scans the tracks, loads the series and checks the single result field by field, from its title
// and rider numbers to both points tables of its four events. The scan comes first because each
// event holds an index into g_track_folders; both are freed at the end.
TEST_F(GameData, HollowmereCupLoadsWithoutAMessage)
{
    ASSERT_GT(track_scan(), 0);
    series_load_all();
    ASSERT_EQ(g_series_count, 1);
    const Series &s = g_series[0];
    EXPECT_STREQ(s.title, "Hollowmere Cup");
    EXPECT_STREQ(s.standings_name, "@series/hollowmere.series_standings");
    EXPECT_EQ(s.opponents, 9);
    EXPECT_EQ(s.skill, 0);
    EXPECT_EQ(s.completed, 0);
    ASSERT_EQ(s.event_count, 4);
    int expected_points[20] = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11,
                               10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
    for (int e = 0; e < 4; e++) {
        EXPECT_STREQ(g_track_folders[s.events[e].track], "hollowmere");
        EXPECT_EQ(s.events[e].laps, 3);
        EXPECT_EQ(s.events[e].minutes, 0);
        for (int i = 0; i < 40; i++) {
            int p = i < 20 ? expected_points[i] : 0;
            EXPECT_EQ(s.events[e].moto_points[i], p) << e << " " << i;
            // Only the second and fourth events give series points: e = 1 makes e % 2 equal 1 and
            // expects 25 at index 0, while e = 0 expects 0 there.
            EXPECT_EQ(s.events[e].series_points[i], e % 2 ? p : 0) << e << " " << i;
        }
    }
    for (int i = 0; i < s.opponents; i++)
        EXPECT_TRUE(s.numbers[i] >= 20 && s.numbers[i] <= 99) << s.numbers[i];
    EXPECT_STREQ(g_series_button_labels[0], "Hollowmere Cup");
    EXPECT_EQ(g_msg_ring.lines[0][0], 0);
    series_free_all();
    track_scan_free();
}
