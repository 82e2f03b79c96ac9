// test_config.cpp -- "@config": the defaults against a file written by hand, a round trip,
// a file of mixed lines, Stability, presets; binding texts and the channel sums
#include "frontend/config.h"

#include "foundation/files/files.h"
#include "foundation/util.h"
#include "frontend/bindings.h"
#include "race/race.h"
#include "race/race_reset.h"
#include "tests/common/test_env.h"

#include <gtest/gtest.h>

#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <string>
#include <vector>

namespace
{

// Gives each test its own home folder and the default settings. The helpers go through the file on
// disk, so the tests exercise the real reader and writer together with the global widgets they
// fill.
class Config : public ::testing::Test
{
  protected:
    vltest::TestHome home{"vl_config"};
    void SetUp() override
    {
        files_shutdown();
        config_set_defaults();
    }
    void TearDown() override
    {
        files_shutdown();
        config_set_defaults(); // the settings a test read are not the next test's
    }
    // Uses EXPECT because gtest's ASSERT macros need a function that returns void, so a failed
    // write does not stop the test here.
    std::string written()
    {
        EXPECT_EQ(config_write(), 1);
        return vltest::read_file(home.home + "config");
    }
    // Replaces the file and reads it over the settings in force. Keys the text leaves out keep
    // their current value rather than the default, so a test can build up a state by several reads
    // and must call config_set_defaults when it wants a fresh start.
    void read_text(const std::string &text)
    {
        vltest::write_file(home.home + "config", text);
        config_read();
    }
};

std::string last_message()
{
    // next is the slot for the coming message, so the newest is one before it. Adding
    // MSG_RING_LINES first keeps the dividend from going negative: next 3 gives slot 2, and next 0
    // gives the last slot.
    int i = (g_msg_ring.next + MSG_RING_LINES - 1) % MSG_RING_LINES;
    return g_msg_ring.lines[i];
}

// Looks a setting up by its label, not by its key in the file: "Field Of View" is fov. For a
// choice the number is the index of its entry, as in "Robot Skill" 1 for Amateur.
double slider(const char *label)
{
    double v = -12345;
    EXPECT_EQ(config_setting_value(label, &v), 1) << label;
    return v;
}

} // namespace

TEST_F(Config, DefaultsAreTheTablesWrittenByHand)
{
    // Compared byte for byte, so a new key, a changed default, another order or another number
    // format each needs the same change in the fixture.
    std::string fixture = vltest::read_file(VL_SOURCE_DIR "/tests/fixtures/config_defaults.txt");
    EXPECT_EQ(written(), fixture);
    EXPECT_EQ(config_current_preset(), 0);
}

TEST_F(Config, EverySettingOffItsDefaultRoundTrips)
{
    // Each line is spelled just as the writer prints it, with six decimals for sliders, because
    // the check looks for the whole line. "stability" has to stand before restricted_lock and
    // direct_steering: reading it sets those sliders, and in a later position it would overwrite
    // the values given here.
    const char *changed[] = {
        "xres=1024",
        "yres=768",
        "draw_fps=1",
        "draw_time=2",
        "draw_ping=0",
        "spy=1",
        "track=otherplace",
        "record=Yes",
        "skill=Expert",
        "minutes=12.000000",
        "laps=3.000000",
        "slot00=Robot (2 stroke)",
        "slot39=Robot (4 stroke)",
        "slot19=Empty",
        "ghost_fade_distance=4.000000",
        "time_trial_abort=No",
        "name=Kit Loam",
        "number=7",
        "stability=35.000000",
        "leveling=11.000000",
        "restricted_lock=7.625000",
        "direct_steering=0.375000",
        "arcade=No",
        "front_brake=Normal",
        "rear_brake=Antilock",
        "stop_wheelies=Front Only",
        "auto_shift=No",
        "auto_dab=No",
        "sticky_dab=Yes",
        "reverse_steering=No",
        "lean_indicator=No",
        "auto_clutch_rpms=1200.000000",
        "max_dab_speed=6.000000",
        "front_sprocket_adjustment=-2.000000",
        "rider_mass_distribution=0.410000",
        "fork_oil_level_adjustment=3.000000",
        "server_name=race.example:19801",
        "server_name_hist03=old.example",
        "ground_detail=33.000000",
        "ground_texture_dim=1024x1024",
        "ground_mipmaps=No",
        "texture_compress=Always",
        "render_texture=Shaders/Copy",
        "use_shader=No",
        "roost_density=370.000000",
        "lens_flare=No",
        "reflections=No",
        "hide_rider=Yes",
        "rigid_camera=Yes",
        "model_texture_detail=2.000000",
        "fov=90.000000",
        "first_person_height=0.531250",
        "volume=3.000000",
        "playback_mode=Race Against",
        "billboard_optimize_lookahead=3",
        "throttle_key=(1.000000,0.000000)Joystick1.axis[2]",
        "left_key=(-0.062500,-0.937500)Joystick1 axis 0",
        "pause_key=(k)p",
        "screenshot_key=(k)F12",
    };
    std::string text;
    for (const char *line : changed)
        text += std::string(line) + "\n";
    read_text(text);
    std::string first = written();
    // The newline put in front lets the first line of the file match too, and ties the search to a
    // line start, so "name=" cannot be found inside "server_name=".
    for (const char *line : changed)
        EXPECT_NE(("\n" + first).find(std::string("\n") + line + "\n"), std::string::npos) << line;
    config_set_defaults();
    EXPECT_NE(written(), first);
    vltest::write_file(home.home + "config", first);
    config_read();
    config_read(); // reading twice changes nothing
    EXPECT_EQ(written(), first);
    EXPECT_EQ(g_bindings[BINDING_THROTTLE].range_min, 1.0f);
    EXPECT_EQ(g_bindings[BINDING_THROTTLE].range_max, 0.0f);
    EXPECT_EQ(g_bindings[BINDING_THROTTLE].key_name, nullptr);
}

TEST_F(Config, MixedLines)
{
    // Each alias pair holds a name accepted from the file and the bike name it stands for.
    const char *old_bike = g_bike_name_aliases[0][0], *new_bike = g_bike_name_aliases[0][1];
    // Over a thousand characters stand ahead of "laps=9": a reader with a fixed buffer that went
    // on with the rest as a new line would apply it and change the 7 set earlier.
    std::string long_line = "name=" + std::string(1030, 'q') + "laps=9";
    std::string text =
        std::string("unknown_key=5\n") + "this line has no equals sign\n" + "laps=7\r\n" +
        "slot05=Dragon\n" + "slot40=Robot\n" + "slot-1=Robot\n" + "slot3=Robot\n" + long_line +
        "\n" + "number=12345\n" + "name=" + std::string(80, 'n') + "\n" + "bike_texture=default\n" +
        "bike=" + old_bike + "\n" + "use_fbo=No\n" + "render_texture=Shaders/Copy\n" +
        "server_name_hist00=" + std::string(126, 'h') + "\n" +
        "server_name_hist01=" + std::string(127, 'h') + "\n" + "fov=abc\n" + "skill=Amateur";
    read_text(text);
    EXPECT_EQ(slider("Laps"), 7); // CR LF read as LF; the long line's laps=9 never applied
    EXPECT_EQ(g_gate_choices[5].current, 0);
    // A one-digit "slot3" is not taken for slot03.
    EXPECT_EQ(g_gate_choices[3].current, 0);
    // slot40 is one past the end and must not land in the last slot.
    EXPECT_EQ(g_gate_choices[39].current, 0);
    // Text too long for its field is cut, here to 3 characters and for the name to 63.
    EXPECT_STREQ(g_number_field.text, "123");
    EXPECT_EQ(std::string(g_name_field.text), std::string(63, 'n'));
    EXPECT_STREQ(g_bike_choice.names[g_bike_choice.current], new_bike);
    EXPECT_EQ(g_bike_graphics_choice.current, 0);
    // "use_fbo=No" came first, so the later render_texture line wins; below, the order is reversed
    // and use_fbo replaces the method.
    EXPECT_STREQ(g_render_texture_choice.names[g_render_texture_choice.current], "Shaders/Copy");
    // 126 characters are the most a history entry takes. A longer name is dropped whole, not cut
    // as the rider's name is, and the entry stays empty.
    EXPECT_EQ(std::string(g_server_history[0]), std::string(126, 'h'));
    EXPECT_STREQ(g_server_history[1], "");
    EXPECT_EQ(slider("Field Of View"), 110);
    EXPECT_EQ(slider("Robot Skill"), 1); // the last line has no line end
    // an old "use_fbo" after the method sets it
    read_text("render_texture=Shaders/Copy\nuse_fbo=No\n");
    EXPECT_STREQ(g_render_texture_choice.names[g_render_texture_choice.current], "Hardware/Copy");
    read_text("use_fbo=Yes\n");
    EXPECT_STREQ(g_render_texture_choice.names[g_render_texture_choice.current], "Hardware/Direct");
}

TEST_F(Config, StabilityDrivesItsSliders)
{
    const struct {
        const char *line;
        // Expected sliders after the read. The middle row is not halfway between the ends: roll
        // damping goes 40, 65, 80 where a straight line would give 60, so a plain blend of the two
        // end rows would fail here.
        double roll_damping, roll_limit_angle, roll_limit_factor, direct, restricted;
    } cases[] = {
        {"stability=0", 40, 90, 0, 1, 45},
        {"stability=50", 65, 42.5, 21, 1, 7.5},
        {"stability=100", 80, 35, 32, 0, 5},
        {"stability=1e30", 80, 35, 32, 0, 5}, // clamped to 100 first
        {"stability=-7", 40, 90, 0, 1, 45},
    };
    for (const auto &c : cases) {
        // There is no reset between rows: each read must itself set every dependent slider, and
        // one left alone would still hold the previous row's number.
        read_text(std::string(c.line) + "\n");
        EXPECT_DOUBLE_EQ(slider("Roll Damping"), c.roll_damping) << c.line;
        EXPECT_DOUBLE_EQ(slider("Roll Limit Angle"), c.roll_limit_angle) << c.line;
        EXPECT_DOUBLE_EQ(slider("Roll Limit Factor"), c.roll_limit_factor) << c.line;
        EXPECT_DOUBLE_EQ(slider("Direct Steering"), c.direct) << c.line;
        EXPECT_DOUBLE_EQ(slider("Restricted Lock Angle"), c.restricted) << c.line;
    }
    // a dependent key after "stability" overrides the table
    read_text("stability=0\nroll_damping=12\n");
    EXPECT_EQ(slider("Roll Damping"), 12);
    EXPECT_EQ(slider("Stability"), 0);
}

// Every numeric setting at both ends of its range and one step past each: the ends are kept,
// a value past an end reads as that end. The ranges are the settings' published ones, written
// out here by hand rather than taken from the widgets.
TEST_F(Config, EveryNumericSettingAtAndPastTheEndsOfItsRange)
{
    const struct {
        const char *key;
        // step is how far outside the range the probe goes: restricted_lock, 0 .. 45 with 0.125,
        // is tried at -0.125 and 45.125 and must read as 0 and 45.
        double lo, hi, step;
    } sliders[] = {
        {"minutes", 0, 60, 1},
        {"laps", 0, 50, 1},
        {"ghost_fade_distance", 0, 40, 1},
        {"ground_detail", 0, 100, 1},
        {"ground_texture_detail", 0, 10, 1},
        {"roost_density", 0, 1000, 10},
        {"model_detail", 0, 100, 1},
        {"model_texture_detail", 0, 10, 1},
        {"fov", 10, 170, 1},
        {"first_person_height", 0, 1, 0.03125},
        {"first_person_angle", 0, 40, 1},
        {"third_person_height", 0, 20, 1},
        {"third_person_distance", 5, 40, 1},
        {"volume", 0, 10, 1},
        {"stability", 0, 100, 1},
        {"leveling", 0, 100, 1},
        {"roll_damping", 0, 100, 1},
        {"roll_limit_angle", 0, 180, 1},
        {"roll_limit_factor", 0, 64, 1},
        {"steering_damping", 0, 100, 1},
        {"steering_strength", 0, 100, 1},
        {"max_steering_force", 0, 1000, 5},
        {"direct_steering", 0, 1, 0.125},
        {"slow_damping_speed", 0, 100, 1},
        {"slow_damping_factor", 1, 10, 0.25},
        {"land_damping_falloff", 0, 0.5, 0.0625},
        {"land_damping_factor", 1, 3, 0.25},
        {"full_lock_speed", 1, 100, 1},
        {"restricted_lock_speed", 1, 100, 1},
        {"restricted_lock", 0, 45, 0.125},
        {"auto_clutch_rpms", 0, 5000, 100},
        {"brake_torque", 0, 500, 10},
        {"rear_brake_torque", 0, 500, 10},
        {"max_dab_speed", 5, 20, 1},
        {"front_sprocket_adjustment", -2, 2, 1},
        {"rear_sprocket_adjustment", -2, 2, 1},
        {"fork_compression_adjustment", 0, 100, 1},
        {"fork_rebound_adjustment", 0, 100, 1},
        {"fork_spring_rate_adjustment", 0, 100, 1},
        {"fork_preload_adjustment", 0, 100, 1},
        {"fork_oil_level_adjustment", 0, 100, 1},
        {"shock_compression_adjustment", 0, 100, 1},
        {"shock_rebound_adjustment", 0, 100, 1},
        {"shock_spring_rate_adjustment", 0, 100, 1},
        {"shock_preload_adjustment", 0, 100, 1},
        {"rider_yspring", 0, 100, 1},
        {"rider_ydamping", 0, 100, 1},
        {"rider_zspring", 0, 100, 1},
        {"rider_zdamping", 0, 100, 1},
        {"rider_mass_distribution", 0.33, 0.5, 0.01},
    };
    // the value a key has in the written file, or NaN when it is not there
    auto value_of = [this](const std::string &key) {
        std::string text = "\n" + written();
        size_t at = text.find("\n" + key + "=");
        // at is the newline before the key, so the value begins past that newline, the key and
        // "=": at + 5 for "fov". atof stops at the line's end. A NaN for an absent key fails the
        // comparisons, as it equals nothing.
        return at == std::string::npos ? NAN : atof(text.c_str() + at + key.size() + 2);
    };
    for (const auto &r : sliders) {
        const struct {
            double given, kept;
        } tries[] = {{r.lo, r.lo}, {r.hi, r.hi}, {r.lo - r.step, r.lo}, {r.hi + r.step, r.hi}};
        for (const auto &t : tries) {
            config_set_defaults();
            char line[128];
            snprintf(line, sizeof line, "%s=%.6f\n", r.key, t.given);
            read_text(line);
            EXPECT_NEAR(value_of(r.key), t.kept, 1e-6) << line;
        }
    }
    // The window's size: from the smallest the menus are laid out for to the largest listed
    // mode; a size past either end is refused and the old one kept.
    const VoklDisplayMode modes[] = {{1280, 1024, 24}, {1024, 768, 24}, {0, 0, 0}};
    config_set_window_limits(modes);
    const struct {
        const char *key;
        double lo, hi, kept;
    } window[] = {{"xres", 320, 1280, 640}, {"yres", 200, 1024, 480}};
    for (const auto &r : window) {
        const struct {
            // Unlike a slider, a size past the end is not moved to that end: xres=319 leaves 640,
            // not 320.
            double given, kept;
        } tries[] = {{r.lo, r.lo}, {r.hi, r.hi}, {r.lo - 1, r.kept}, {r.hi + 1, r.kept}};
        for (const auto &t : tries) {
            config_set_defaults();
            char line[128];
            snprintf(line, sizeof line, "%s=%d\n", r.key, (int)t.given);
            read_text(line);
            EXPECT_EQ(value_of(r.key), t.kept) << line;
        }
    }
    config_set_window_limits(nullptr);
    // The other integers hold any 32-bit value; one past either end must not wrap.
    for (const char *key :
         {"draw_fps", "draw_time", "draw_ping", "spy", "billboard_optimize_lookahead"}) {
        const std::string k = key;
        config_set_defaults();
        // The default is remembered because the reader may either keep the old value or hold at
        // the limit; both are accepted.
        const double before = value_of(k);
        read_text(k + "=2147483647\n");
        EXPECT_EQ(value_of(k), 2147483647.0) << key;
        config_set_defaults();
        read_text(k + "=2147483648\n");
        const double high = value_of(k);
        // Wrapping would turn 2147483648 into -2147483648, which is not the limit.
        EXPECT_TRUE(high == 2147483647.0 || high == before) << key << " read as " << high;
        config_set_defaults();
        read_text(k + "=-2147483649\n");
        const double low = value_of(k);
        // Here a wrap would give +2147483647. Holding at either -2147483648 or -2147483647 is
        // accepted.
        EXPECT_TRUE(low <= -2147483647.0 || low == before) << key << " read as " << low;
    }
}

// The last numbered key of each list is a setting; one past it is not, and touches nothing.
TEST_F(Config, NumberedKeysEndAtTheirLastSlot)
{
    const struct {
        const char *line;
        bool kept; // written back as it was read
    } rows[] = {
        {"slot39=Robot (2 stroke)", true},
        {"slot40=Robot (2 stroke)", false},
        {"server_name_hist15=last.example", true},
        {"server_name_hist16=past.example", false},
    };
    const std::string defaults = written();
    for (const auto &r : rows) {
        config_set_defaults();
        read_text(std::string(r.line) + "\n");
        const std::string got = written();
        const bool found =
            ("\n" + got).find(std::string("\n") + r.line + "\n") != std::string::npos;
        EXPECT_EQ(found, r.kept) << r.line;
        // The whole text is compared, so a slot40 that spilled into a neighbouring setting is
        // caught, not just its own line.
        if (!r.kept) EXPECT_EQ(got, defaults) << r.line;
    }
}

TEST_F(Config, PresetsAndTheirNames)
{
    // Two presets with equal settings could not both pass: one would be reported as the other.
    for (int p = 0; p < GRAPHICS_PRESETS; p++) {
        config_apply_preset(p);
        EXPECT_EQ(config_current_preset(), p);
    }
    config_apply_preset(1);
    // One setting off the preset is enough to leave it. The second read changes only that one back
    // and the preset is recognised again, so it is worked out from the values.
    read_text("roost_density=10\n");
    EXPECT_EQ(config_current_preset(), -1); // Custom
    read_text("roost_density=0\n");
    EXPECT_EQ(config_current_preset(), 1); // set by hand to exactly High FPS
}

TEST_F(Config, ASettingsFileThatCannotBeWrittenKeepsTheOldOne)
{
    vltest::write_file(home.home + "config", "laps=9\n");
    // a file-size limit far below the settings' size makes the writes fail part way
    std::string out = vltest::run_in_child([] {
        // By default SIGXFSZ ends the process; when it is ignored, the write past the limit fails
        // with an error that config_write can report. The child process keeps the signal setting
        // and the limit away from the other tests.
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim = {200, 200};
        setrlimit(RLIMIT_FSIZE, &lim);
        return std::to_string(config_write());
    });
    EXPECT_EQ(out, "0");
    // Writing straight into config would have left it cut short or empty, so the old file must
    // stay untouched until the new text is complete.
    EXPECT_EQ(vltest::read_file(home.home + "config"), "laps=9\n");
}

TEST_F(Config, TheRaceReadsTheSettingsByLabel)
{
    config_install_race_hooks();
    read_text("arcade=No\nfork_preload_adjustment=61\nbike_texture=default\n");
    double v = -1;
    ASSERT_NE(g_race_hooks.setting, nullptr);
    EXPECT_EQ(g_race_hooks.setting("Arcade Physics", &v), 1);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(g_race_hooks.setting("Fork Preload", &v), 1);
    EXPECT_EQ(v, 61);
    EXPECT_EQ(g_race_hooks.setting("No Such Setting", &v), 0);
    // Filled with "x" so that the nulls expected below can only come from the call.
    const char *bike = nullptr, *number = nullptr, *skins[4] = {"x", "x", "x", "x"};
    EXPECT_EQ(g_race_hooks.local_rider(&bike, &number, skins), 1);
    EXPECT_STREQ(bike, g_bike_choice.names[0]);
    EXPECT_STREQ(number, "999");
    for (const char *s : skins)
        EXPECT_EQ(s, nullptr); // "default" has no file
}

// Values that are no setting: refused by name with the range, the setting as it was; a slider
// value outside its range is held at the end it passed, and says so.
TEST_F(Config, ValuesThatAreNoSettingAreRefusedByName)
{
    const VoklDisplayMode modes[] = {{1280, 1024, 24}, {1024, 768, 24}, {0, 0, 0}};
    config_set_window_limits(modes);
    struct Case {
        // Where a key appears twice, the first line sets a value to be kept: "volume=3" and then
        // "-inf" must leave 3, the value in force, and not the default 10.
        const char *text;
        const char *message; // the newest message afterwards
        // Runs after the read, so it sees the resulting value. The "stability=nan" row looks at
        // Roll Damping instead, to show that a refused value leaves the dependent sliders at their
        // numbers for 100.
        std::function<std::string()> value;
        const char *want;
    } cases[] = {
        {"volume=nan\n", "volume=nan refused: not a number; 10 kept",
         [] { return std::to_string(g_volume_slider.value); }, "10.000000"},
        {"volume=3\nvolume=-inf\n", "volume=-inf refused: not a number; 3 kept",
         [] { return std::to_string(g_volume_slider.value); }, "3.000000"},
        {"fov=1e999\n", "fov=1e999 refused: not a number; 110 kept",
         [] { return std::to_string(g_fov_slider.value); }, "110.000000"},
        {"volume=-4\n", "volume=-4 is outside 0 .. 10: 0 used",
         [] { return std::to_string(g_volume_slider.value); }, "0.000000"},
        {"stability=nan\n", "stability=nan refused: not a number; 100 kept",
         [] { return std::to_string(slider("Roll Damping")); }, "80.000000"},
        {"xres=1\n", "xres=1 refused: the window width must be 320 .. 1280; 640 kept",
         [] { return std::to_string(g_xres); }, "640"},
        {"xres=800\nxres=99999\n",
         "xres=99999 refused: the window width must be 320 .. 1280; 800 kept",
         [] { return std::to_string(g_xres); }, "800"},
        {"yres=-99999999999999\n",
         "yres=-99999999999999 refused: the window height must be 200 .. 1024; 480 kept",
         [] { return std::to_string(g_yres); }, "480"},
        {"yres=600px\n", "yres=600px refused: the window height must be 200 .. 1024; 480 kept",
         [] { return std::to_string(g_yres); }, "480"},
        {"draw_fps=abc\n", "draw_fps=abc refused: not a whole number; 0 kept",
         [] { return std::to_string(g_draw_fps); }, "0"},
        {"left_key=(nan,nan)foo\n",
         "left_key=(nan,nan)foo refused: not a key or axis; Left stays on left",
         [] { return std::string(g_bindings[BINDING_LEFT].key_name); }, "left"},
        {"throttle_key=(k)\n", "throttle_key=(k) refused: not a key or axis; Throttle stays on x",
         [] { return std::string(g_bindings[BINDING_THROTTLE].key_name); }, "x"},
        {"pause_key=(k)p\npause_key=(0.25,0.75)\n",
         "pause_key=(0.25,0.75) refused: not a key or axis; Pause stays on p",
         [] { return std::string(g_bindings[BINDING_PAUSE].key_name); }, "p"},
        {"console_key=\n", "console_key= refused: not a key or axis; Chat stays on t",
         [] { return std::string(g_bindings[BINDING_CHAT].key_name); }, "t"},
    };
    for (const Case &c : cases) {
        config_set_defaults();
        msg_ring_clear();
        read_text(c.text);
        EXPECT_EQ(last_message(), c.message) << c.text;
        EXPECT_EQ(c.value(), c.want) << c.text;
    }
    // what the writer writes reads back without a word
    config_set_defaults();
    std::string written_once = written();
    msg_ring_clear();
    read_text(written_once);
    // A cleared ring starts at 0, so 0 here means that nothing was reported.
    EXPECT_EQ(g_msg_ring.next, 0) << last_message();
    config_set_window_limits(nullptr);
}

// A window the window system squeezed below (or past) what the display can show is not kept:
// the settings keep the last size that was good.
TEST_F(Config, AWindowSizeOutsideTheDisplayIsNotStored)
{
    const VoklDisplayMode modes[] = {{1280, 1024, 24}, {0, 0, 0}};
    config_set_window_limits(modes);
    read_text("xres=800\nyres=600\n");
    g_xres = 1; // as the frame stores a dragged size
    g_yres = 700;
    std::string text = written();
    // Width and height are judged one by one: the width of 1 falls back to 800 while the good
    // height of 700 is stored.
    EXPECT_NE(text.find("xres=800\nyres=700\n"), std::string::npos) << text.substr(0, 40);
    g_xres = 1300;
    g_yres = 100;
    text = written();
    // Both are out of range now. The height returns to 700, which the previous write accepted, and
    // not to the 600 from the file, so a write also updates the last good size.
    EXPECT_NE(text.find("xres=800\nyres=700\n"), std::string::npos) << text.substr(0, 40);
    config_set_window_limits(nullptr);
}

// A settings file that cannot be read, or holds not one setting, is moved aside before the
// defaults replace it; an empty one is simply replaced.
TEST_F(Config, ASettingsFileThatCannotBeReadIsKeptBesideTheNewOne)
{
    // The length is given because the text holds zero bytes that would end it early. The literal
    // is split after "\x7f" because E and F are hex digits and would be read as part of the
    // escape. Its last line has an "=" but no known key, and so does not count as a setting.
    const std::string garbage("\x7f"
                              "ELF\x02\x01\x01\0\0\0\xff\xfe\n\x01=",
                              15);
    std::string config = home.home + "config";
    vltest::write_file(config, garbage);
    msg_ring_clear();
    config_read();
    EXPECT_EQ(vltest::read_file(home.home + "config.bad"), garbage);
    // "<missing>" is what read_file gives for no file: the old one was moved, not copied, and
    // config_read does not write a new one.
    EXPECT_EQ(vltest::read_file(config), "<missing>");
    EXPECT_EQ(last_message(), "Settings file " + config +
                                  " holds no settings: kept as config.bad, the defaults are used");
    EXPECT_EQ(slider("Laps"), 5);
    // a second one does not replace the first
    vltest::write_file(config, "no settings here\n");
    config_read();
    EXPECT_EQ(vltest::read_file(home.home + "config.bad"), garbage);
    EXPECT_EQ(vltest::read_file(home.home + "config.bad.1"), "no settings here\n");
    // a folder where the file should be cannot be read at all; a data folder's file of the same
    // name does not stand in for it
    std::filesystem::create_directories(config + "/inside");
    vltest::write_file(home.data + "config", "laps=9\n");
    config_read();
    EXPECT_EQ(slider("Laps"), 5);
    EXPECT_TRUE(std::filesystem::is_directory(home.home + "config.bad.2/inside"));
    EXPECT_EQ(last_message(), "Settings file " + config +
                                  " can't be read: kept as config.bad.2, the defaults are used");
    EXPECT_EQ(config_write(), 1);
    EXPECT_EQ(vltest::read_file(config).compare(0, 9, "xres=640\n"), 0);
    // an empty file, or one of blank lines, has nothing to keep
    for (const char *text : {"", "\n\r\n  \n"}) {
        vltest::write_file(config, text);
        config_read();
        EXPECT_EQ(vltest::read_file(config), text);
        // .3 would be the next name in turn, so its absence shows that nothing was moved.
        EXPECT_FALSE(std::filesystem::exists(home.home + "config.bad.3"));
    }
}

// ---- binding texts and the channel sums ----

TEST(Bindings, SettingsTexts)
{
    const struct {
        const char *text;
        // One of these is null in each row. An empty axis name, as for "(0.25,0.75)", is accepted
        // at this level, while config_read refuses such a line.
        const char *key, *axis;
        float lo, hi;
    } cases[] = {
        {"(k)left", "left", nullptr, 0, 1},
        {"left", "left", nullptr, 0, 1},
        {"  (k)right ctrl", "right ctrl", nullptr, 0, 1},
        {"(0.000000,1.000000)Joystick1.axis[1]", nullptr, "Joystick1.axis[1]", 0, 1},
        {"(1,0)Joystick1 axis 2", nullptr, "Joystick1 axis 2", 1, 0},
        {"(0.5", "(0.5", nullptr, 0, 1},
        {"(0.5,0.5)x", "(0.5,0.5)x", nullptr, 0, 1}, // equal ends are no range
        {"(nan,1)x", "(nan,1)x", nullptr, 0, 1},
        {"(0.25,0.75)", nullptr, "", 0.25f, 0.75f},
    };
    for (const auto &c : cases) {
        // Starts with a code of 7 and a range of 3 .. 4, values no row expects, so the checks show
        // that the parser overwrites them in each case.
        InputBinding b = {"Test", nullptr, 7, nullptr, nullptr, 3, 4, {}};
        // Broken range texts do not fail: "(0.5" or "(nan,1)x" becomes a key name as a whole, with
        // the default range 0 .. 1.
        EXPECT_EQ(config_parse_binding(&b, c.text), 1);
        EXPECT_STREQ(b.key_name, c.key) << c.text;
        EXPECT_STREQ(b.axis_name, c.axis) << c.text;
        EXPECT_EQ(b.key_code, 0) << c.text;
        EXPECT_EQ(b.range_min, c.lo) << c.text;
        EXPECT_EQ(b.range_max, c.hi) << c.text;
    }
}

TEST(Bindings, AxisMap)
{
    InputBinding full = {"T", nullptr, 0, "a", nullptr, 0, 1, {}};
    // raw / 32768 is placed between range_min and range_max and clamped to 0 .. 1. With these ends
    // the raw values 2048 and 30720 sit exactly on 0.0625 and 0.9375 and give 0 and 1, and 16384
    // gives (0.5 - 0.0625) / 0.875 = 0.5.
    InputBinding dead = {"T", nullptr, 0, "a", nullptr, 0.0625f, 0.9375f, {}};
    // Swapped ends work by the same formula: (x - 1) / (0 - 1) = 1 - x, so raw 32767 gives
    // 1/32768, and -5000 gives about 1.15, held at 1.
    InputBinding reversed = {"T", nullptr, 0, "a", nullptr, 1, 0, {}};
    const struct {
        const InputBinding *b;
        int raw;
        float want;
    } cases[] = {
        {&full, 0, 0},
        {&full, 16384, 0.5f},
        {&full, 32767, 32767.0f / 32768},
        {&full, -32767, 0},
        {&dead, 2048, 0},
        {&dead, 30720, 1},
        {&dead, 16384, 0.5f},
        {&reversed, 32767, 1.0f / 32768},
        {&reversed, 0, 1},
        {&reversed, -5000, 1},
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(bindings_axis_value(c.b, c.raw), c.want) << c.raw;
}

TEST(Bindings, KeysToChannels)
{
    bindings_set_defaults();
    g_bindings[BINDING_LEFT].key_code = 0x114B;
    g_bindings[BINDING_RIGHT].key_code = 0x114D;
    g_bindings[BINDING_THROTTLE].key_code = 0x102D;
    g_bindings[BINDING_LEAN_FORWARD].key_code = 0x1031;
    float ch[CHANNEL_COUNT];
    // The event only notes the key's state in the table; bindings_axis_step then sums the mappings
    // into the channels.
    bindings_key_event(g_control_table, 0x114B, 1);
    bindings_axis_step(g_control_table, ch);
    EXPECT_EQ(ch[CHANNEL_STEER], 1); // Left with Right 0
    bindings_key_event(g_control_table, 0x114D, 1);
    bindings_axis_step(g_control_table, ch);
    EXPECT_EQ(ch[CHANNEL_STEER], 0); // both: they cancel
    bindings_key_event(g_control_table, 0x114B, 0);
    bindings_key_event(g_control_table, 0x102D, 1);
    bindings_key_event(g_control_table, 0x1031, 1);
    bindings_axis_step(g_control_table, ch);
    // Right is still held from its earlier press, so releasing Left leaves -1.
    EXPECT_EQ(ch[CHANNEL_STEER], -1);
    EXPECT_EQ(ch[CHANNEL_THROTTLE], 1);
    EXPECT_EQ(ch[CHANNEL_LEAN], -1);
    // code 0 is unbound: it never matches
    g_bindings[BINDING_CLUTCH].key_code = 0;
    bindings_key_event(g_control_table, 0, 1);
    bindings_axis_step(g_control_table, ch);
    EXPECT_EQ(ch[CHANNEL_CLUTCH], 0);
    // The table is global and would carry the held keys into later tests. The entry without a
    // binding ends it.
    for (ControlMapping *m = g_control_table; m->binding; m++)
        m->value = 0;
}
