// test_menu_starts.cpp -- races started from the New Race, Time Trial and Playback Race pages
// on the generated "hollowmere" through the real race reset, and the bike picked in the list
// chooser
//
// Every page is driven by its key handler the way a player's keys reach it; the results are
// read off the race the reset built: the slots' bikes and kinds, the lap and time-limit
// globals, the line-up, the demo files.
#include "tests/race/race_harness.h"

#include <gtest/gtest.h>

#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "frontend/cmdline.h"
#include "frontend/config.h"
#include "frontend/console.h"
#include "frontend/frame.h"
#include "frontend/menu_pages.h"
#include "present/engsnd.h"
#include "race/net_client.h"
#include "tests/common/menu_keys.h"

using racetest::RaceHarness;

namespace
{

const char *const RECORD_CLASH = "Can't record and play from same file - recording disabled";

// The demo list as start-up's scan makes it (data-name order, "@" names): the recording
// target first, then the generated hollowmere demo.
const char *s_demo_files[2] = {"@demos/default.vldemo", "@demos/hollowmere.vldemo"};
const char *s_demo_names[2] = {"default", "hollowmere"};

class MenuStarts : public ::testing::Test
{
  protected:
    RaceHarness h;

    void SetUp() override
    {
        g_learn_lines = 0; // nothing written into the shared game data's lines
        ASSERT_EQ(h.start_up(), 1);
        ASSERT_EQ(files_build_index(), 1); // the skin lists read the data names
        vltest::bind_menu_keys();
        defaults();
        config_install_race_hooks();
        g_demo_files = s_demo_files;
        g_demo_names = s_demo_names;
        g_demo_count = 2;
        menu_install();
        g_menu_key_block = 0;
        g_rotate_lineup = 0;
        g_rider_info_dirty = 0;
        g_tick = 4242; // the seed of the first reset's draws
        msg_ring_clear();
    }

    void TearDown() override
    {
        h.shut_down();
        g_learn_lines = 1;
        g_rotate_lineup = 0;
        g_menu_page = -1;
        g_menu_row = 0;
        g_demo_files = g_demo_names = nullptr;
        g_demo_count = 0;
        g_track_choice.names = nullptr; // the scan's lists are gone
        g_track_choice.count = 0;
        g_track_choice.current = 0;
        g_rider_info_dirty = 0;
    }

    // Every setting at its default and "Track" on hollowmere, as start-up leaves them.
    void defaults()
    {
        config_set_defaults();
        g_track_choice.names = g_track_long_names;
        g_track_choice.count = g_track_count;
        g_track_choice.current = -1;
        for (int i = 0; i < g_track_count; i++)
            if (strcmp(g_track_folders[i], "hollowmere") == 0) g_track_choice.current = i;
        ASSERT_GE(g_track_choice.current, 0) << "hollowmere is not among the tracks";
    }

    // Opens a page on its row 0 and sends the keys.
    static void on(int page, const std::vector<int> &keys)
    {
        g_menu_page = page;
        g_menu_row = 0;
        press(keys);
    }
    static void press(const std::vector<int> &keys)
    {
        for (int k : keys)
            menu_handle_key(k);
    }
    static std::vector<int> times(int n, int key) { return std::vector<int>((size_t)n, key); }
    static std::vector<int> join(std::initializer_list<std::vector<int>> parts)
    {
        std::vector<int> all;
        for (const std::vector<int> &p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }
    // From any row of New Race: up past the top, one down to "Start", Enter.
    static std::vector<int> start_keys() { return join({times(50, K_UP), {K_DOWN, K_ENTER}}); }

    // The grid the reset built: every slot with a bike as "slot" + L (local), R (robot) or
    // D (replayed or remote).
    static std::string grid()
    {
        std::string out;
        for (int s = 0; s < RIDER_SLOTS; s++) {
            if (!g_bikes[s]) continue;
            const char *kind = g_bike_kinds[s] == RIDER_LOCAL   ? "L"
                               : g_bike_kinds[s] == RIDER_ROBOT ? "R"
                                                                : "D";
            out += (out.empty() ? "" : " ") + std::to_string(s) + kind;
        }
        return out;
    }
    // The starting-gate settings: every gate not "Empty" as its 1-based number + H (human) or
    // R (a robot of any kind).
    static std::string gates()
    {
        std::string out;
        for (int g = 0; g < GATE_SLOTS; g++) {
            int kind = g_gate_choices[g].current;
            if (!kind) continue;
            out += (out.empty() ? "" : " ") + std::to_string(g + 1) + (kind == 1 ? "H" : "R");
        }
        return out;
    }
    static int local_slot()
    {
        for (int s = 0; s < RIDER_SLOTS; s++)
            if (g_bikes[s] && g_bike_kinds[s] == RIDER_LOCAL) return s;
        return -1;
    }
    // How often the message was shown since the ring was last cleared.
    static int shown(const char *text)
    {
        int n = 0;
        for (int i = 0; i < g_msg_ring.next; i++)
            n += strcmp(g_msg_ring.lines[i], text) == 0;
        return n;
    }
    std::string home_demo() const { return vltest::read_file(h.home_file("demos/default.vldemo")); }
};

// Keys on the New Race page, then Start: what the reset was handed and built.
TEST_F(MenuStarts, NewRaceStartsTheRaceTheSettingsDescribe)
{
    // Every gate stepped back to "Empty" with the left key, row by row.
    std::vector<int> all_empty = times(7, K_DOWN);
    for (int g = 0; g < GATE_SLOTS; g++)
        all_empty = join({all_empty, times(g_gate_choices[g].current, K_LEFT), {K_DOWN}});

    struct Case {
        const char *what;
        std::vector<int> keys; // from row 0 of New Race, before the Start keys
        std::string grid;
        int laps, time_limit, halfway, finish;
    } cases[] = {
        {"defaults", {}, "17R 18R 19L 20R 21R 22R", 5, 0, 3, 5},
        {"Minutes 2", join({times(5, K_DOWN), {K_RIGHT, K_RIGHT}}), "17R 18R 19L 20R 21R 22R", 5,
         15360, // 2 minutes of 128 ticks a second
         RACE_LAP_UNSET, RACE_LAP_UNSET},
        {"Laps 8", join({times(6, K_DOWN), times(3, K_RIGHT)}), "17R 18R 19L 20R 21R 22R", 8, 0, 4,
         8},
        {"Laps 0", join({times(6, K_DOWN), times(5, K_LEFT)}), "17R 18R 19L 20R 21R 22R", 0, 0, 0,
         0},
        // no gate asks for anybody: the reset puts one robot in slot 0 to watch, nobody rides
        {"all gates Empty", all_empty, "0R", 5, 0, 3, 5},
        {"gate 1 Human, gate 40 a four-stroke robot",
         join({times(7, K_DOWN), {K_RIGHT}, times(39, K_DOWN), times(4, K_RIGHT)}),
         "0L 17R 18R 20R 21R 22R 39R", 5, 0, 3, 5}, // gate 20's second human stays empty
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        defaults();
        on(PAGE_NEW_RACE, join({c.keys, start_keys()}));
        EXPECT_EQ(g_menu_page, -1);
        ASSERT_STREQ(g_track_folder, "hollowmere");
        EXPECT_EQ(grid(), c.grid);
        EXPECT_EQ(g_race_laps, c.laps);
        EXPECT_EQ(g_time_limit_ticks, c.time_limit);
        EXPECT_EQ(g_halfway_lap, c.halfway);
        EXPECT_EQ(g_finish_lap, c.finish);
        EXPECT_EQ(g_time_trial, 0);
        EXPECT_EQ(g_demo_record_file, nullptr); // "Record Demo" No
        EXPECT_EQ(g_lines_skill, 0);            // "Robot Skill" Novice
        // the line-up handed over is the gates' kinds, nothing beyond gate 40
        for (int s = 0; s < RIDER_SLOTS; s++)
            ASSERT_EQ(g_lineup[s], s < GATE_SLOTS ? g_gate_choices[s].current : 0) << s;
    }
}

// The robot kinds of the gates reach the reset: two-stroke and four-stroke robots by class.
TEST_F(MenuStarts, RobotKindsOfTheGatesPickTheirBikes)
{
    // gates 1-3: Robot (2 stroke), gates 4-6: Robot (4 stroke), every other gate Empty
    std::vector<int> keys = times(7, K_DOWN);
    for (int g = 0; g < GATE_SLOTS; g++) {
        int want = g < 3 ? 3 : g < 6 ? 4 : 0;
        int steps = (want - g_gate_choices[g].current + 5) % 5;
        keys = join({keys, times(steps, K_RIGHT), {K_DOWN}});
    }
    on(PAGE_NEW_RACE, join({keys, start_keys()}));
    ASSERT_EQ(grid(), "0R 1R 2R 3R 4R 5R");
    for (int s = 0; s < 6; s++)
        EXPECT_STREQ(bike_get_class(g_bikes[s]), s < 3 ? "125" : "250f") << s;
}

// "--rotate-lineup" 1: each Start moves every gate's request one gate on, so the human of
// gate 20 starts the next race from gate 21 and the one after from gate 22.
TEST_F(MenuStarts, RotatedLineupMovesTheGridOneGatePerStart)
{
    g_rotate_lineup = 1;
    ASSERT_EQ(gates(), "18R 19R 20H 21R 22R 23R");
    on(PAGE_NEW_RACE, start_keys());
    EXPECT_EQ(grid(), "17R 18R 19L 20R 21R 22R"); // this race: the grid as it was set
    EXPECT_EQ(gates(), "19R 20R 21H 22R 23R 24R");
    EXPECT_EQ(g_lineup[20], 1);
    EXPECT_EQ(g_lineup[19], 2);

    g_tick = 99;
    on(PAGE_NEW_RACE, start_keys());
    EXPECT_EQ(grid(), "18R 19R 20L 21R 22R 23R");
    EXPECT_EQ(local_slot(), 20);
    EXPECT_EQ(gates(), "20R 21R 22H 23R 24R 25R");

    // the last gate's request leaves the gates for slot 40, which no gate shows
    defaults();
    g_rotate_lineup = 1;
    on(PAGE_NEW_RACE, join({times(46, K_DOWN), {K_RIGHT}, start_keys()})); // gate 40 Human
    EXPECT_EQ(g_lineup[40], 1);
    EXPECT_EQ(g_lineup[0], 0);
    EXPECT_EQ(gates(), "19R 20R 21H 22R 23R 24R");
}

// Time Trial's Start: the player alone, 1000 laps, no time limit and no recording even with
// "Record Demo" Yes; "Robot Skill" still chooses the lines.
TEST_F(MenuStarts, TimeTrialStartsAFreeLapAlone)
{
    on(PAGE_NEW_RACE, join({times(3, K_DOWN), {K_RIGHT, K_DOWN, K_RIGHT, K_RIGHT}}));
    ASSERT_EQ(g_record_demo_choice.current, 1);
    ASSERT_EQ(g_skill_choice.current, 2);
    on(PAGE_TIME_TRIAL, {K_DOWN, K_ENTER});
    EXPECT_EQ(g_menu_page, -1);
    ASSERT_STREQ(g_track_folder, "hollowmere");
    EXPECT_EQ(g_time_trial, 1);
    EXPECT_EQ(g_race_laps, 1000);
    EXPECT_EQ(g_finish_lap, 1000);
    EXPECT_EQ(g_time_limit_ticks, 0);
    EXPECT_EQ(grid(), "0L");
    EXPECT_EQ(g_tick, 300 * 128); // the start lies long in the past
    EXPECT_EQ(g_lines_skill, 2);
    EXPECT_EQ(g_demo_record_file, nullptr);
    EXPECT_EQ(vltest::read_file(h.home_file("hollowmere/lastlap.vldemo")), "<missing>");
    EXPECT_EQ(home_demo(), "<missing>");
}

// Playback Race: the entry pressed plays its demo; "Race Against" seats the player at the
// first "Human" gate, slot 0 without one, and records when asked; "Playback Only" neither.
TEST_F(MenuStarts, PlaybackEntriesPlayTheDemoAndSeatThePlayer)
{
    struct Case {
        const char *what;
        int race_against, record, human_gate; // human_gate: 1-based, 0 = none "Human"
        int local;                            // expected slot, -1 = nobody rides
        bool recording;
    } cases[] = {
        {"Playback Only", 0, 0, 20, -1, false},
        {"Playback Only ignores Record Demo", 0, 1, 20, -1, false},
        {"Race Against at gate 20", 1, 0, 20, 19, false},
        {"Race Against at the first Human gate", 1, 1, 7, 6, true},
        {"Race Against without a Human gate", 1, 0, 0, 0, false},
        {"Race Against without a Human gate, recording", 1, 1, 0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        defaults();
        // New Race: "Record Demo", then gate 20 made a robot and the asked-for gate a human
        std::vector<int> keys =
            join({times(3, K_DOWN), times(c.record, K_RIGHT), times(26 - 3, K_DOWN), {K_RIGHT}});
        if (c.human_gate == 20)
            keys.push_back(K_LEFT); // from Robot back to Human
        else if (c.human_gate)
            keys = join({keys, times(20 - c.human_gate, K_UP), {K_RIGHT}}); // Empty to Human
        on(PAGE_NEW_RACE, keys);
        ASSERT_EQ(g_gate_choices[19].current, c.human_gate == 20 ? 1 : 2);
        g_menu_page = -1;
        msg_ring_clear();
        // Playback Race: the mode, then the second entry (hollowmere)
        on(PAGE_PLAYBACK,
           join({{K_DOWN}, times(c.race_against, K_RIGHT), times(3, K_DOWN), {K_ENTER}}));
        EXPECT_EQ(g_menu_page, -1);
        ASSERT_NE(g_demo_play_file, nullptr);
        ASSERT_STREQ(g_track_folder, "hollowmere");
        EXPECT_EQ(g_demo_play_path, nullptr); // the choice is forgotten once the race is on
        EXPECT_EQ(local_slot(), c.local);
        EXPECT_EQ(g_demo_record_file != nullptr, c.recording);
        EXPECT_EQ(shown(RECORD_CLASH), 0);
        // every demo rider is replayed, the player beside them
        int replayed = 0;
        for (int s = 0; s < RIDER_SLOTS; s++)
            replayed += g_bikes[s] && g_bike_kinds[s] == RIDER_REMOTE;
        EXPECT_EQ(replayed, g_demo_rider_count);
        EXPECT_GT(g_demo_rider_count, 0);
    }
}

// A demo entry that does not play (empty, cut short, gone since the scan) says so in the
// message ring; the race then runs on the menu's track, as for any demo that fails.
TEST_F(MenuStarts, PlaybackOfADemoThatCannotBeReadSaysSo)
{
    std::string demo = vltest::read_file(VL_BINARY_DIR "/bin/demos/hollowmere.vldemo");
    ASSERT_GT(demo.size(), 20u);
    vltest::write_file(h.home_file("demos/empty.vldemo"), "");
    vltest::write_file(h.home_file("demos/twenty.vldemo"), demo.substr(0, 20));
    const char *files[3] = {"@demos/empty.vldemo", "@demos/twenty.vldemo", "@demos/gone.vldemo"};
    const char *names[3] = {"empty", "twenty", "gone"};
    const char *said[3] = {"Can't read demo @demos/empty.vldemo: not a recorded race",
                           "Can't read demo @demos/twenty.vldemo: not a recorded race",
                           "Can't open demo @demos/gone.vldemo"};
    g_demo_files = files;
    g_demo_names = names;
    g_demo_count = 3;
    menu_install(); // the entries of the new list
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(names[k]);
        msg_ring_clear();
        on(PAGE_PLAYBACK, join({times(3 + k, K_DOWN), {K_ENTER}}));
        EXPECT_EQ(g_menu_page, -1);
        EXPECT_EQ(shown(said[k]), 1);
        EXPECT_EQ(g_demo_play_file, nullptr);
        EXPECT_STREQ(g_track_folder, "hollowmere"); // the menu's track
    }
}

// The console's pipe takes finite numbers only: a NaN or an infinity leaves the viewed bike's
// echo as it was and says why.
TEST_F(MenuStarts, ThePipeCommandTakesFiniteNumbersOnly)
{
    on(PAGE_NEW_RACE, start_keys());
    g_view_slot = local_slot();
    ASSERT_GE(g_view_slot, 0);
    ASSERT_LT(g_view_slot, ENGSND_SLOTS);
    const EngineSoundDef &def = g_engine_voices[g_view_slot].def;
    ASSERT_EQ(console_execute("/pipe 3 0.5 -0.5 0 15"), 1);
    ASSERT_EQ(shown("Pipe updated"), 1);
    EngineSoundDef before = def;
    for (const char *line :
         {"/pipe nan", "/pipe 3 inf", "/pipe 3 0.5 -1e39", "/pipe 3 0.5 nan 0 15"}) {
        msg_ring_clear();
        EXPECT_EQ(console_execute(line), 1) << line;
        EXPECT_EQ(shown("Pipe not updated: the pipe takes finite numbers"), 1) << line;
        EXPECT_EQ(memcmp(before.tap_gain, def.tap_gain, sizeof def.tap_gain), 0) << line;
        EXPECT_EQ(memcmp(before.tap_offset, def.tap_offset, sizeof def.tap_offset), 0) << line;
    }
}

// Racing against the recording target: the message whatever "Record Demo" says, no recording,
// and the recorded file is played and left as it was.
TEST_F(MenuStarts, RaceAgainstTheRecordingTargetRecordsNothing)
{
    // a recorded New Race of the default grid first
    on(PAGE_NEW_RACE, join({times(3, K_DOWN), {K_RIGHT}, start_keys()}));
    ASSERT_NE(g_demo_record_file, nullptr);
    h.ticks(64);
    demo_record_stop();
    std::string recorded = home_demo();
    ASSERT_NE(recorded, "<missing>");
    ASSERT_EQ(recorded.compare(0, 7, "VL05 6 "), 0) << recorded.substr(0, 40);

    for (int record : {1, 0}) {
        SCOPED_TRACE(record ? "Record Demo Yes" : "Record Demo No");
        g_record_demo_choice.current = record;
        g_playback_mode_choice.current = 0; // "Playback Only": the right key below turns it
        msg_ring_clear();
        on(PAGE_PLAYBACK, {K_DOWN, K_RIGHT, K_DOWN, K_DOWN, K_ENTER}); // Race Against "default"
        EXPECT_EQ(g_menu_page, -1);
        EXPECT_EQ(shown(RECORD_CLASH), 1);
        EXPECT_EQ(g_demo_record_file, nullptr);
        ASSERT_NE(g_demo_play_file, nullptr);
        EXPECT_EQ(g_demo_rider_count, 6);
        EXPECT_EQ(local_slot(), 19);
        h.ticks(64);
        demo_play_close();
        demo_record_stop();
        EXPECT_EQ(home_demo(), recorded);
    }
    // watching it only: no message
    g_playback_mode_choice.current = 0;
    msg_ring_clear();
    on(PAGE_PLAYBACK, {K_DOWN, K_DOWN, K_DOWN, K_ENTER});
    EXPECT_NE(g_demo_play_file, nullptr);
    EXPECT_EQ(shown(RECORD_CLASH), 0);
}

// The "Bike" row's chooser: the bike already ridden keeps its "Bike Graphics"; another bike
// gets its own graphics list at "default", the server is told, and the next race rides it.
TEST_F(MenuStarts, BikeChosenInTheChooserResetsItsGraphicsOnlyWhenItChanges)
{
    // a bike with graphics of its own, and its first one selected on the setup page
    int bike = -1;
    for (int i = 0; i < g_bike_choice.count && bike < 0; i++) {
        g_bike_choice.current = i;
        skin_list_build_bike();
        if (g_bike_graphics_choice.count > 1) bike = i;
    }
    ASSERT_GE(bike, 0) << "no bike has graphics in the data";
    ASSERT_LT(bike, CHOOSER_ROWS);
    on(PAGE_BIKE_SETUP, join({times(8, K_DOWN), {K_RIGHT}}));
    ASSERT_EQ(g_bike_graphics_choice.current, 1);
    const char *const *names = g_bike_graphics_choice.names;
    const char *skin = ((const char **)g_bike_skins.paths.data)[1];
    // the local rider as the reset reads it: bike name and the four skin files
    auto rider_bike_graphics = [](const char **bike_name) {
        const char *number = nullptr, *skins[4] = {};
        EXPECT_EQ(g_race_hooks.local_rider(bike_name, &number, skins), 1);
        return skins[2];
    };
    const char *name = nullptr;
    g_rider_info_dirty = 0;

    // the same bike picked again
    on(PAGE_BIKE_SETUP, {K_DOWN, K_DOWN, K_DOWN, K_ENTER});
    ASSERT_EQ(g_menu_page, PAGE_CHOOSER);
    press(join({times(2 + bike, K_DOWN), {K_ENTER}}));
    EXPECT_EQ(g_menu_page, PAGE_BIKE_SETUP);
    EXPECT_EQ(g_menu_row, 0);
    EXPECT_EQ(g_bike_choice.current, bike);
    EXPECT_EQ(g_bike_graphics_choice.current, 1);
    EXPECT_EQ(g_bike_graphics_choice.names, names);
    EXPECT_EQ(g_rider_info_dirty, 0);
    on(PAGE_NEW_RACE, start_keys());
    ASSERT_EQ(local_slot(), 19);
    EXPECT_STREQ(bike_get_model_name(g_bikes[19]), g_bike_choice.names[bike]);
    EXPECT_STREQ(rider_bike_graphics(&name), skin);
    EXPECT_STREQ(name, g_bike_choice.names[bike]);

    // another bike, from the chooser's second page
    const int other = CHOOSER_ROWS + 3;
    ASSERT_LT(other, g_bike_choice.count);
    ASSERT_NE(other, bike);
    on(PAGE_BIKE_SETUP, {K_DOWN, K_DOWN, K_DOWN, K_ENTER});
    ASSERT_EQ(g_menu_page, PAGE_CHOOSER);
    press(join({times(22, K_DOWN), {K_ENTER}, times(25, K_UP), times(2 + 3, K_DOWN), {K_ENTER}}));
    EXPECT_EQ(g_menu_page, PAGE_BIKE_SETUP);
    EXPECT_EQ(g_bike_choice.current, other);
    EXPECT_EQ(g_bike_graphics_choice.current, 0);
    ASSERT_GE(g_bike_graphics_choice.count, 1);
    EXPECT_STREQ(g_bike_graphics_choice.names[0], "default");
    std::string prefix = std::string(g_bike_choice.names[other]) + "-";
    for (int i = 1; i < g_bike_skins.paths.count; i++) {
        std::string path = ((const char **)g_bike_skins.paths.data)[i];
        size_t slash = path.find_last_of("/@");
        EXPECT_EQ(path.compare(slash + 1, prefix.size(), prefix), 0) << path;
    }
    EXPECT_EQ(g_rider_info_dirty, 1);
    g_tick = 7;
    on(PAGE_NEW_RACE, start_keys());
    ASSERT_EQ(local_slot(), 19);
    EXPECT_STREQ(bike_get_model_name(g_bikes[19]), g_bike_choice.names[other]);
    EXPECT_EQ(rider_bike_graphics(&name), nullptr); // the bike's own graphics
    EXPECT_STREQ(name, g_bike_choice.names[other]);
}

} // namespace
