// test_cmdline.cpp -- the command line: each option's forms, clamps, bad values and messages
#include "frontend/cmdline.h"

#include "bike/wheel_effects.h"
#include "foundation/model/model.h"
#include "foundation/texture/texture.h"
#include "frontend/config.h"
#include "race/net_client.h"
#include "race/demo.h"
#include "robot/autopilot.h"
#include "world/terrain/terrain.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Values the parser stores in globals, such as g_track_folder, are not in here; the tests read
// those directly after the call.
struct ParseRun {
    int result;
    std::string err;
    CmdlineOptions options;
};

// Runs the real parser once over a hand-written argument list, with a temporary file in place of
// stderr. Only the three pointers below and the options struct start afresh on each call. Other
// globals, g_erode_amount or g_xres for example, keep what an earlier call set, so a test that
// needs a certain start value must set it first.
ParseRun parse(std::vector<std::string> args)
{
    // The program name goes in before any pointer is taken: the insert moves the strings, and a
    // short string keeps its characters inside the object, so pointers taken earlier would dangle.
    args.insert(args.begin(), "velloran");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // Rows such as a bare "--track" or a lone "--" expect a null afterwards, though rows before
    // them have set the same pointer.
    g_demo_play_path = nullptr;
    g_track_folder = nullptr;
    g_connect_host = nullptr;
    ParseRun r;
    cmdline_defaults(&r.options);
    FILE *err = tmpfile();
    r.result = cmdline_parse((int)args.size(), argv.data(), &r.options, err);
    // Required between the two uses: a stream may not switch from writing to reading without a
    // flush or a seek.
    rewind(err);
    // Text past 8192 bytes is cut off, so the whole option list must fit for the check of its last
    // line to hold.
    char buf[8192];
    size_t n = fread(buf, 1, sizeof buf, err);
    r.err.assign(buf, n);
    fclose(err);
    return r;
}

// Makes a null comparable: building a std::string from a null pointer is undefined, and some rows
// expect exactly that "nothing was set".
std::string str(const char *s)
{
    return s ? s : "(null)";
}

} // namespace

// The rows cover clamps as well as spellings: "--erode 250" is held at 100, "--lock-fps 1e-9" is
// raised to 1 and "--lock-fps -3" becomes 0, while the nan and inf rows give -1. "--fake-lag" is
// divided by 1000 and capped at 1, so 250 gives 0.25 and 2500 gives 1.
TEST(Cmdline, OptionsInEveryForm)
{
    // each row: arguments -> result, standard error, and the value it set
    const struct {
        std::vector<std::string> args;
        int result;
        const char *err;
        std::function<std::string(const ParseRun &)> value;
        // Compared as text in std::to_string's form: six decimals for a float, so 7.5 is
        // "7.500000", and none for an integer.
        const char *want;
    } cases[] = {
        {{"--erode", "250"},
         1,
         "",
         [](const ParseRun &) { return std::to_string(g_erode_amount); },
         "100.000000"},
        {{"--erode=7.5"},
         1,
         "",
         [](const ParseRun &) { return std::to_string(g_erode_amount); },
         "7.500000"},
        {{"--erode", "nan"}, -1, "Bad arg for --erode\n", nullptr, ""},
        {{"--erode"}, -1, "Bad arg for --erode\n", nullptr, ""},
        {{"--roostfrequency", "-5"},
         1,
         "",
         [](const ParseRun &) { return std::to_string(g_roost_frequency); },
         "0"},
        {{"--texture-detail", "9"},
         1,
         "",
         [](const ParseRun &) {
             // One option drives both skips, so the row joins them; 9 is held at 4 in each.
             return std::to_string(g_model_texture_skip) + "," +
                    std::to_string(g_ground_texture_skip);
         },
         "4,4"},
        {{"--texture-detail", "x"}, -1, "Bad arg for --texture-detail\n", nullptr, ""},
        {{"--ground-texture-detail=2"},
         1,
         "",
         [](const ParseRun &) { return std::to_string(g_ground_texture_skip); },
         "2"},
        {{"--fake-lag", "2500"},
         1,
         "",
         [](const ParseRun &) { return std::to_string(g_fake_lag); },
         "1.000000"},
        {{"--fake-lag", "250"},
         1,
         "",
         [](const ParseRun &) { return std::to_string(g_fake_lag); },
         "0.250000"},
        {{"--fake-loss", "150"},
         1,
         "",
         [](const ParseRun &) { return std::to_string(g_fake_loss); },
         "100"},
        {{"--lod-scale", "0"},
         1,
         "",
         [](const ParseRun &) { return std::to_string(g_lod_scale * 1e6f); },
         "1.000000"},
        {{"--lock-fps", "30"},
         1,
         "",
         [](const ParseRun &r) { return std::to_string(r.options.lock_fps); },
         "30.000000"},
        {{"--lock-fps", "1e-9"},
         1,
         "",
         [](const ParseRun &r) { return std::to_string(r.options.lock_fps); },
         "1.000000"},
        {{"--lock-fps", "-3"},
         1,
         "",
         [](const ParseRun &r) { return std::to_string(r.options.lock_fps); },
         "0.000000"},
        {{"--lock-fps", "inf"}, -1, "Bad arg for --lock-fps\n", nullptr, ""},
        {{"--detail", "0"}, -1, "Bad arg for --detail\n", nullptr, ""},
        {{"--detail", "0.5"},
         1,
         "",
         [](const ParseRun &) { return std::to_string(g_ground_detail); },
         "0.500000"},
        {{"--max-detail-distance", "40"},
         1,
         "",
         [](const ParseRun &) { return std::to_string(g_max_detail_distance_far); },
         "45.000000"},
        {{"--depth", "24"},
         1,
         "",
         [](const ParseRun &r) { return std::to_string(r.options.depth); },
         "24"},
        {{"--depth", "512"},
         1,
         "--depth 512 refused: the colour depth must be 16, 24 or 32; 16 kept\n",
         [](const ParseRun &r) { return std::to_string(r.options.depth); },
         "16"},
        {{"--width", "800", "--height=600"},
         1,
         "",
         [](const ParseRun &) { return std::to_string(g_xres) + "x" + std::to_string(g_yres); },
         "800x600"},
        {{"--width"}, 1, "", nullptr, ""},
        {{"--track", "hollowmere"},
         1,
         "",
         [](const ParseRun &) { return str(g_track_folder); },
         "hollowmere"},
        {{"--track=hollowmere"},
         1,
         "",
         [](const ParseRun &) { return str(g_track_folder); },
         "hollowmere"},
        {{"--track"}, 1, "", [](const ParseRun &) { return str(g_track_folder); }, "(null)"},
        {{"--trackhollowmere"}, -1, "bad option '--trackhollowmere'\n", nullptr, ""},
        {{"--fugly"}, 1, "", [](const ParseRun &) { return std::to_string(g_flat_shading); }, "1"},
        {{"--fugly=1"}, -1, "bad option '--fugly=1'\n", nullptr, ""},
        {{"--learn", "--nolearn"},
         1,
         "",
         [](const ParseRun &) { return std::to_string(g_learn_lines); },
         "0"},
        {{"--nolearn", "--learn"},
         1,
         "",
         [](const ParseRun &) { return std::to_string(g_learn_lines); },
         "1"},
        {{"--bikes", "8"}, 1, "--bikes doesn't do anything anymore\n", nullptr, ""},
        {{"--connect", "velloran:h:19801"},
         1,
         "",
         [](const ParseRun &) { return str(g_connect_host); },
         "h:19801"},
        {{"--connect=race.example"},
         1,
         "",
         [](const ParseRun &) { return str(g_connect_host); },
         "race.example"},
        {{"--chase-center", "1,2,3"},
         1,
         "",
         [](const ParseRun &r) { return std::to_string(r.options.chase_center[2]); },
         "3.000000"},
        {{"--chase-center", "1,2"}, -1, "Bad arg for --chase-center\n", nullptr, ""},
        {{"--", "-d.vldemo"},
         1,
         "",
         [](const ParseRun &) { return str(g_demo_play_path); },
         "-d.vldemo"},
        {{"a.vldemo"}, 1, "", [](const ParseRun &) { return str(g_demo_play_path); }, "a.vldemo"},
        {{"a.vldemo", "b.vldemo"}, -1, "Too many files!\n", nullptr, ""},
        {{"--"}, 1, "", [](const ParseRun &) { return str(g_demo_play_path); }, "(null)"},
        {{"-x"}, -1, "bad option '-x'\n", nullptr, ""},
        {{"--rotate-lineup", "3"},
         1,
         "",
         [](const ParseRun &) { return std::to_string(g_rotate_lineup); },
         "3"},
    };
    for (const auto &c : cases) {
        std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        ParseRun r = parse(c.args);
        EXPECT_EQ(r.result, c.result) << what;
        // a bad option's list of the valid ones follows its first line (tested below)
        std::string err = r.err;
        // rfind at position 0 tests only for a prefix. Adding 1 keeps the newline that the
        // expected texts include; without any newline npos + 1 wraps to 0, err becomes empty and
        // the comparison fails.
        if (err.rfind("bad option", 0) == 0) err = err.substr(0, err.find('\n') + 1);
        EXPECT_EQ(err, c.err) << what;
        if (c.value) EXPECT_EQ(c.value(r), c.want) << what;
    }
}

// A bad option (also "--help", which is none) is named, then every option follows, one a
// line; each line names an option the parser takes.
TEST(Cmdline, ABadOptionListsEveryOptionOneALine)
{
    ParseRun r = parse({"--help"});
    EXPECT_EQ(r.result, -1);
    std::vector<std::string> lines;
    // Collects only lines that end in a newline, so a last line without one would be lost and the
    // check of lines.back() would fail.
    for (size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.err.substr(at, end - at));
    ASSERT_GE(lines.size(), 3u) << r.err;
    EXPECT_EQ(lines[0], "bad option '--help'");
    EXPECT_EQ(lines[1], "Valid options:");
    EXPECT_EQ(lines.back(), "  [--] demo file");
    std::vector<std::string> listed;
    // Skips the two heading lines and leaves out the last, which describes the demo file and not
    // an option.
    for (size_t i = 2; i + 1 < lines.size(); i++) {
        ASSERT_EQ(lines[i].compare(0, 4, "  --"), 0) << lines[i];
        // The name starts after the two-space indent and runs to the next space, so "--name
        // <value>" gives "--name". With no further space find returns npos, and substr takes the
        // rest.
        std::string name = lines[i].substr(2, lines[i].find(' ', 2) - 2);
        bool takes_value = lines[i].find(" <") != std::string::npos;
        listed.push_back(name);
        if (name == "--open-home") continue; // it would open a file browser
        // The value 1 need not be valid for the option. A "Bad arg" or "refused" message still
        // shows that the parser knows the name; only "bad option" counts as a failure.
        ParseRun one = parse(takes_value ? std::vector<std::string>{name, "1"}
                                         : std::vector<std::string>{name});
        EXPECT_EQ(one.err.find("bad option"), std::string::npos) << lines[i] << ": " << one.err;
    }
    // the options of the table in its order, each once
    for (const char *name : {"--fugly", "--texture-detail", "--erode", "--width", "--height",
                             "--track", "--connect", "--chase-center", "--print-orientation"})
        EXPECT_EQ(std::count(listed.begin(), listed.end(), name), 1) << name;
    EXPECT_EQ(listed.front(), "--fugly");
    EXPECT_EQ(listed.back(), "--print-orientation");
}

// "--width" and "--height" take only what the display can show: 320 x 200 up to the widest
// and tallest listed mode; anything else is refused by name and range, the size as it was.
TEST(Cmdline, WindowSizesOutsideTheDisplayAreRefused)
{
    // The widest and the tallest mode are different entries: the limits are 1600 from one and 1024
    // from the other, so 1600x1024 passes although no mode has that size. The zero entry ends the
    // list.
    const VoklDisplayMode modes[] = {{1280, 1024, 24}, {1600, 900, 16}, {800, 600, 24}, {0, 0, 0}};
    const struct {
        std::vector<std::string> args;
        const char *size; // "xres x yres" afterwards
        // The number before "kept" is the one in force at that moment: after "--width 800" a
        // refused 1601 keeps 800, not the default 640.
        const char *err;
    } cases[] = {
        {{"--width", "-5"},
         "640x480",
         "--width -5 refused: the window width must be 320 .. 1600; 640 kept\n"},
        {{"--width", "99999"},
         "640x480",
         "--width 99999 refused: the window width must be 320 .. 1600; 640 kept\n"},
        {{"--width", "abc"},
         "640x480",
         "--width abc refused: the window width must be 320 .. 1600; 640 kept\n"},
        {{"--width=800x"},
         "640x480",
         "--width 800x refused: the window width must be 320 .. 1600; 640 kept\n"},
        {{"--height", "199"},
         "640x480",
         "--height 199 refused: the window height must be 200 .. 1024; 480 kept\n"},
        {{"--height", "99999999999999999999"},
         "640x480",
         "--height 99999999999999999999 refused: the window height must be 200 .. 1024; 480 "
         "kept\n"},
        {{"--width", "800", "--width", "1601"},
         "800x480",
         "--width 1601 refused: the window width must be 320 .. 1600; 800 kept\n"},
        {{"--width", "320", "--height", "200"}, "320x200", ""},
        {{"--width=1600", "--height=1024"}, "1600x1024", ""},
    };
    config_set_window_limits(modes);
    for (const auto &c : cases) {
        // parse does not reset the window size, so each row has to be started from the default
        // 640x480 here.
        config_set_defaults();
        ParseRun r = parse(c.args);
        std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.result, 1) << what;
        EXPECT_EQ(std::to_string(g_xres) + "x" + std::to_string(g_yres), c.size) << what;
        EXPECT_EQ(r.err, c.err) << what;
    }
    // the whole-number options say so and keep their value
    g_draw_fps = 0;
    ParseRun r = parse({"--draw-fps", "yes"});
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.err, "--draw-fps yes refused: not a whole number; 0 kept\n");
    EXPECT_EQ(g_draw_fps, 0);
    config_set_window_limits(nullptr);
    config_set_defaults();
}

// Drives the matcher on its own, with a parser state built by hand. A successful match moves next
// past what it used and a mismatch leaves it alone, except that "--" is consumed and sets
// options_done.
TEST(Cmdline, MatchOption)
{
    // Indexes as next walks them: 1 is "--x=1", 2 the bare "--x", 3 "2", 4 "--", 5 and 6 the
    // operands after it.
    std::vector<std::string> args = {"velloran", "--x=1", "--x", "2", "--", "--x", "3"};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    CmdlineParser p = {(int)argv.size(), argv.data(), 1, 0};
    const char *v = nullptr;
    EXPECT_EQ(cmdline_match_option(&p, "--x", &v), 1);
    EXPECT_STREQ(v, "1");
    EXPECT_EQ(cmdline_match_option(&p, "--x", nullptr), 1); // a flag matches the name alone
    EXPECT_EQ(cmdline_match_option(&p, "--y", &v), 0);      // "2" is no option
    // Steps over "2" by hand; the matcher leaves an argument that is not an option to its caller.
    p.next++;
    EXPECT_EQ(cmdline_match_option(&p, "--x", &v), 0); // "--": options end
    EXPECT_EQ(p.options_done, 1);
    EXPECT_EQ(cmdline_match_option(&p, "--x", &v), 0);
    // Two matches, the step by hand and the "--" bring next from 1 to 5. The "--x" there is still
    // unused, for the caller to take as an operand.
    EXPECT_EQ(p.next, 5);
}
