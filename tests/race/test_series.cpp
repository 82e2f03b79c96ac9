// test_series.cpp -- ".series" files, their "_standings", rounds and recording a result
#include "tests/race/race_test_world.h"

#include <stdlib.h>

using namespace racetest;

// Points tables of a file: 40 numbers each.
static std::string points(int first, int step)
{
    std::string s;
    // The points fall by the step and are clamped at zero, so the row always holds 40 numbers.
    // With 25 and 3 it runs 25, 22, 19 down to 1 at index 8, then zeros.
    for (int i = 0; i < 40; i++)
        s += std::to_string(first - step * i > 0 ? first - step * i : 0) + " ";
    return s + "\n";
}

// Builds one event as three lines: name, track and laps (3), then the moto points, then the series
// points. With scores at 0 the series row is all zeros, which makes the event a moto that leaves
// its round open; nonzero scores let it close the round.
static std::string event(const std::string &name, const std::string &track, int scores)
{
    return name + " " + track + " 0 3\n" + points(10, 2) + (scores ? points(25, 3) : points(0, 0));
}

// The head carries two lines of the file: opponent count, skill word and bike numbers on the
// first, the event count on the second. Callers therefore put a line break inside it.
static std::string series_file(const std::string &title, const std::string &head,
                               const std::string &events)
{
    return title + "\n" + head + "\n" + events;
}

class SeriesFiles : public RaceTestWorld
{
  protected:
    // Writes under the data folder and returns the full path, because series_read takes the path
    // and the bare file name separately.
    std::string put(const std::string &name, const std::string &text)
    {
        vltest::write_file(test_home.data + name, text);
        return test_home.data + name;
    }
    // Starts zeroed, so TearDown can free both pointers even in a test that never reads a series
    // into it.
    Series s{};
    void TearDown() override
    {
        free(s.events);
        free(s.standings_name);
        RaceTestWorld::TearDown();
    }
};

// Novice, Amateur and Pro must read as skills 0, 1 and 2. Cases with ok 0 leave the title null,
// and neither title nor skill is compared for them.
TEST_F(SeriesFiles, LoadedOrDropped)
{
    const std::string two = "2 Amateur 20 33\n1\n" + event("\"Moto 1\"", "hollowmere", 1);
    struct Case {
        const char *what;
        std::string text;
        int ok;
        const char *title = nullptr;
        int skill = 0;
    } cases[] = {
        {"quoted title", "\"Spring Cup 2\"\n" + two, 1, "Spring Cup 2", 1},
        {"one-word title", "Spring\n" + two, 1, "Spring", 1},
        {"other skill word", series_file("X", "1 Pro 20\n1", event("E", "t", 0)), 1, "X", 2},
        {"novice", series_file("X", "1 Novice 20\n1", event("E", "t", 0)), 1, "X", 0},
        {"no events", series_file("X", "1 Novice 20\n0", ""), 1, "X", 0},
        {"unknown track", series_file("X", "1 Novice 20\n1", event("E", "nowhere", 0)), 0},
        {"160 opponents", series_file("X", "160 Novice" + std::string(160 * 3, ' ') + "\n0", ""),
         0},
        {"-1 opponents", series_file("X", "-1 Novice\n0", ""), 0},
        {"huge event count", series_file("X", "1 Novice 20\n2000000000", event("E", "t", 0)), 0},
        {"negative event count", series_file("X", "1 Novice 20\n-3", ""), 0},
        {"short opponent list", "X\n3 Novice 20 21\n", 0},
        {"short points list", "X\n1 Novice 20\n1\nE t 0 3\n1 2 3\n", 0},
        {"missing event", series_file("X", "1 Novice 20\n2", event("E", "t", 0)), 0},
        {"unterminated title", "\"Spring\n" + two, 0},
    };
    for (const Case &c : cases) {
        std::string path = put("c.series", c.text);
        int ok = series_read(&s, path.c_str(), "c.series");
        EXPECT_EQ(ok, c.ok) << c.what;
        // Both flags are needed: a file that loads when it should be dropped has a null expected
        // title, which must not reach the comparison.
        if (ok && c.ok) {
            EXPECT_STREQ(s.title, c.title) << c.what;
            EXPECT_EQ(s.skill, c.skill) << c.what;
            EXPECT_STREQ(s.standings_name, "@c.series_standings");
        }
        // Runs after failed reads too, so series_read has to leave these pointers null or
        // freeable. Zeroing the struct afterwards keeps the next case from seeing old fields and
        // TearDown from freeing twice.
        free(s.events);
        free(s.standings_name);
        s = Series{};
    }
    // every field of a good one
    std::string path = put("d.series", "\"Spring Cup\"\n" + two + "");
    ASSERT_EQ(series_read(&s, path.c_str(), "d.series"), 1);
    EXPECT_EQ(s.opponents, 2);
    EXPECT_EQ(s.numbers[0], 20);
    EXPECT_EQ(s.numbers[1], 33);
    ASSERT_EQ(s.event_count, 1);
    EXPECT_STREQ(s.events[0].name, "Moto 1");
    EXPECT_EQ(s.events[0].track, 0);
    EXPECT_EQ(s.events[0].laps, 3);
    EXPECT_EQ(s.events[0].moto_points[0], 10);
    // The moto row is 10 less 2 per place, so index 4 holds 10 - 8 = 2, and index 39 would be
    // negative but is clamped to 0.
    EXPECT_EQ(s.events[0].moto_points[4], 2);
    EXPECT_EQ(s.events[0].moto_points[39], 0);
    EXPECT_EQ(s.events[0].series_points[1], 22);
    // The file gives only 40 series points; entries beyond them must read as zero.
    EXPECT_EQ(s.events[0].series_points[159], 0);
}

TEST_F(SeriesFiles, LoadAllListsGoodFilesInNameOrder)
{
    // Written in reverse name order, so the expected order cannot come from the order of creation.
    put("series/b.series", series_file("Bee", "1 Novice 20\n1", event("E", "t", 1)));
    put("series/a.series", series_file("\"A Cup\"", "1 Novice 20\n1", event("E", "t", 1)));
    // Promises one opponent but gives no number, so this file is dropped without disturbing its
    // neighbours.
    put("series/bad.series", "Bad\n1 Novice\n");
    // A valid series whose extension has a capital S; the count of 2 below shows that it is not
    // listed.
    put("series/c.Series", series_file("Case", "1 Novice 20\n1", event("E", "t", 1)));
    series_load_all();
    ASSERT_EQ(g_series_count, 2);
    EXPECT_STREQ(g_series[0].title, "A Cup");
    EXPECT_STREQ(g_series[1].title, "Bee");
    EXPECT_STREQ(g_series_button_labels[0], "A Cup");
    EXPECT_STREQ(g_series_button_labels[1], "Bee");
    // The label list ends with a null pointer right after the last title.
    EXPECT_EQ(g_series_button_labels[2], nullptr);
    EXPECT_EQ(g_series_racing, -1);
    EXPECT_EQ(g_msg_ring.lines[0][0], 0); // nothing shown
}

// Two entrants and a player; event 1 is a moto without series points, event 2 closes the round.
TEST_F(SeriesFiles, OneRoundOfTwoMotos)
{
    put("r.series",
        series_file("R", "2 Novice 20 21\n2", event("M1", "t", 0) + event("M2", "t", 1)));
    ASSERT_EQ(series_read(&s, (test_home.data + "r.series").c_str(), "r.series"), 1);
    // moto points 10 8 6: entrant 0 is 1st then 3rd (16), entrant 1 3rd then 1st (16),
    // the player 2nd twice (16): all equal; the better place in moto 2 wins the round.
    put("r.series_standings", "1 3 2 \n3 1 2 \n");
    // Each line is one event and each column one entrant, the player last. Places count from 1 in
    // the file and from 0 in memory.
    series_read_standings(&s);
    ASSERT_EQ(s.completed, 2);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(s.events[0].round_position[k], -1) << k;
    EXPECT_EQ(s.events[1].round_position[1], 0);
    EXPECT_EQ(s.events[1].round_position[2], 1);
    EXPECT_EQ(s.events[1].round_position[0], 2);
}

TEST_F(SeriesFiles, StandingsLinesOutOfRangeOrShortEndTheReading)
{
    // Three events, so that the case with four lines has one too many.
    put("r.series", series_file("R", "2 Novice 20 21\n3",
                                event("M1", "t", 0) + event("M2", "t", 1) + event("M3", "t", 1)));
    ASSERT_EQ(series_read(&s, (test_home.data + "r.series").c_str(), "r.series"), 1);
    struct {
        const char *text;
        int completed;
    } cases[] = {
        {"1 2 3 \n2 1 \n1 2 3 \n", 1}, // a short second line
        {"1 2 3 \n2 1 4 \n", 1},       // 4 is past N + 1
        {"1 2 3 \n0 1 2 \n", 1},       // positions start at 1
        {"1 2 3 \n-7 1 2 \n", 1},
        {"1 2 3 \n2 1 3 \n3 2 1 \n1 2 3 \n", 3}, // lines past the event count are not counted
        {"", 0},
    };
    for (auto c : cases) {
        put("r.series_standings", c.text);
        // All cases reuse the same Series, so each reading must count afresh: the empty text has
        // to bring completed from 3 back to 0.
        series_read_standings(&s);
        EXPECT_EQ(s.completed, c.completed) << c.text;
    }
}

// Sets up a loaded series with event 0 being raced. Opponents 20, 21 and 22 have indices 0, 1 and
// 2 in the finish array, and the player has index 3.
class SeriesResult : public SeriesFiles
{
  protected:
    void SetUp() override
    {
        SeriesFiles::SetUp();
        put("series/r.series",
            series_file("R", "3 Novice 20 21 22\n2", event("M1", "t", 0) + event("M2", "t", 1)));
        series_load_all();
        ASSERT_EQ(g_series_count, 1);
        g_series_racing = 0;
        g_series_racing_event = 0;
        g_finish_lap = 1;
    }
    Series &series() { return g_series[0]; }
};

// Left before the end: the robots in their current order, the player last.
TEST_F(SeriesResult, LeavingEarlyPlacesRobotsInOrderAndPlayerLast)
{
    // Slots are deliberately out of number order, so a result indexed by slot instead of bike
    // number would fail.
    Bike *r21 = put_bike(0, RIDER_ROBOT, "21"), *r20 = put_bike(1, RIDER_ROBOT, "20");
    Bike *me = put_bike(2, RIDER_LOCAL, "7"), *r22 = put_bike(3, RIDER_ROBOT, "22");
    ride(me, 2, 0, 100);
    ride(r21, 2, 0, 120);
    ride(r20, 1, 0, 100);
    ride(r22, 0, 0, 100);
    // The live order is player, 21, 20, 22: the player and 21 both have two gates, at ticks 200
    // and 240. Recording then moves the unfinished player from first to last.
    race_update_standings(); // nobody has finished
    series_record_result();
    EXPECT_EQ(series().completed, 1);
    const int *finish = series().events[0].finish;
    EXPECT_EQ(finish[1], 0); // 21
    EXPECT_EQ(finish[0], 1); // 20
    EXPECT_EQ(finish[2], 2); // 22
    EXPECT_EQ(finish[3], 3); // the player
    // Recording clears the raced series, so another result needs g_series_racing set again.
    EXPECT_EQ(g_series_racing, -1);
    EXPECT_EQ(vltest::read_file(test_home.home + "series/r.series_standings"), "2 1 3 4 \n");
}

TEST_F(SeriesResult, FinishedCleanPlayerKeepsItsPlace)
{
    Bike *me = put_bike(0, RIDER_LOCAL, "7"), *r21 = put_bike(1, RIDER_ROBOT, "21");
    ride(me, F, 0, 100);
    ride(r21, F - 1, 0, 100);
    race_update_standings();
    ASSERT_TRUE(me->finished);
    // Called by hand because 21 is one gate short of the finish, which keeps the race from
    // becoming final and recording itself.
    series_record_result();
    const int *finish = series().events[0].finish;
    EXPECT_EQ(finish[3], 0);
    EXPECT_EQ(finish[1], 1);
    // Opponents without a bike share the last index, so a finish row need not hold distinct
    // places.
    EXPECT_EQ(finish[0], 3); // not in the race: last
    EXPECT_EQ(finish[2], 3);
}

// The player carries an opponent's number: that opponent is placed once, by its own bike.
TEST_F(SeriesResult, PlayerNumberedLikeAnOpponent)
{
    Bike *me = put_bike(0, RIDER_LOCAL, "21"), *r20 = put_bike(1, RIDER_ROBOT, "20");
    Bike *r21 = put_bike(2, RIDER_ROBOT, "21"), *r22 = put_bike(3, RIDER_ROBOT, "22");
    ride(me, 3, 0, 100);
    ride(r20, 3, 0, 110);
    ride(r21, 3, 0, 120);
    ride(r22, 3, 0, 130);
    // With every bike marked finished, the next standings update makes the results final.
    me->finished = r20->finished = r21->finished = r22->finished = 1;
    race_update_standings();
    ASSERT_EQ(g_results_final, 1); // the final classification records the result itself
    const int *finish = series().events[0].finish;
    EXPECT_EQ(finish[3], 0);
    EXPECT_EQ(finish[0], 1);
    EXPECT_EQ(finish[1], 2);
    EXPECT_EQ(finish[2], 3);
    EXPECT_EQ(series().completed, 1);
}

TEST_F(SeriesResult, StandingsWrittenAndReadBack)
{
    Bike *me = put_bike(0, RIDER_LOCAL, "7");
    Bike *r[3] = {put_bike(1, RIDER_ROBOT, "22"), put_bike(2, RIDER_ROBOT, "20"),
                  put_bike(3, RIDER_ROBOT, "21")};
    for (int event = 0; event < 2; event++) {
        // The shift by event changes the robots' order: 22, 20, 21 in the first event and 21, 22,
        // 20 in the second. Swapped or repeated rows would therefore show up.
        for (int i = 0; i < 3; i++)
            ride(r[i], 1, 0, 100 + 10 * ((i + event) % 3));
        ride(me, 0, 0, 100);
        g_series_racing = 0;
        g_series_racing_event = event;
        race_update_standings();
        series_record_result();
    }
    ASSERT_EQ(series().completed, 2);
    Series copy = series();
    // The struct copy still points at the original events. Without its own array, the overwriting
    // below would also destroy the values compared against.
    copy.events = (SeriesEvent *)malloc(2 * sizeof(SeriesEvent));
    memcpy(copy.events, series().events, 2 * sizeof(SeriesEvent));
    // No place can be -5, so matching finishes afterwards must have come from the file.
    for (int k = 0; k < 4; k++)
        copy.events[0].finish[k] = copy.events[1].finish[k] = -5;
    series_read_standings(&copy);
    EXPECT_EQ(copy.completed, 2);
    for (int e = 0; e < 2; e++)
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(copy.events[e].finish[k], series().events[e].finish[k]) << e << " " << k;
            EXPECT_EQ(copy.events[e].round_position[k], series().events[e].round_position[k]);
        }
    // The second event has series points and closes the round, so its positions are filled in.
    EXPECT_NE(copy.events[1].round_position[0], -1);
    // Only the events array belongs to the copy; its other pointers are still shared with the
    // loaded series.
    free(copy.events);
    // a result for an event other than the next is not recorded
    g_series_racing = 0;
    // Two events are complete, so event 0 is not the next one and the count must stay at 2.
    g_series_racing_event = 0;
    series_record_result();
    EXPECT_EQ(series().completed, 2);
}
