// test_track_objects.cpp -- timing gates, billboards, statues and flaggers: files and rules

#include "tests/common/world_test_home.h"

#include <math.h>

#include <map>
#include <string>
#include <vector>

// Texture cache stand-in: ids for the names it knows, and the list of every name asked for.
static std::map<std::string, int> s_textures;
static std::vector<std::string> s_asked;

// The name is recorded before the lookup, so a failed request shows up in s_asked too, in the
// order asked and with repeats kept. Unknown names give 0, which the tests below take as "not
// loaded". The lookup uses find and not the [] operator, which would add each unknown name to the
// map.
static int fake_texture_load(const char *name)
{
    s_asked.push_back(name);
    auto it = s_textures.find(name);
    return it == s_textures.end() ? 0 : it->second;
}

// The count last passed to the line slot hook. The tests set it to -1 beforehand, so -1 afterwards
// means that the hook was not called.
static int s_segments;
static void fake_line_slots(int segments)
{
    s_segments = segments;
}

class TrackObjects : public TrackHome
{
  protected:
    void SetUp() override
    {
        TrackHome::SetUp();
        s_textures.clear();
        s_asked.clear();
        s_segments = -1;
        g_track_hooks.texture_load = fake_texture_load;
        g_track_hooks.line_slots_alloc = fake_line_slots;
    }

    // Reads the file, writes it, reads that and writes again: the two writes must agree byte
    // for byte. Returns the first write.
    std::string fixpoint(const char *file, void (*read)(const char *), int (*write)(void))
    {
        read(data_name(file).c_str());
        EXPECT_EQ(write(), 1);
        std::string first = get(file);
        // Drops the objects of the first read, so that the second write shows what the file itself
        // carried and not what was still in memory. The objects of the second read stay loaded,
        // and the callers go on to check them.
        reset_objects();
        read(data_name(file).c_str());
        EXPECT_EQ(write(), 1);
        EXPECT_EQ(get(file), first);
        return first;
    }
};

// ---- timing gates ----

static const char GATES[] = "startinggate:\n"
                            "[ 10 0.5 20 ] 3.5\n"
                            "[ 12 0.5 20 ] -10\n"
                            "checkpoints:\n"
                            "8 [ 100 1 100 ] [ 0 0 1 ]\n"
                            "9.5 [ 200 2 150.25 ] [ 1 0 0 ]\n"
                            "10 [ 300 3 200 ] [ 0 0 -1 ]\n"
                            "firstlap:\n"
                            "0 1 100002 7 -4\n"
                            "normallap:\n"
                            "1 200002\n";

TEST_F(TrackObjects, TimingGatesReadAndNormalised)
{
    put("timing_gates", GATES);
    timing_gates_read(data_name("timing_gates").c_str());

    ASSERT_EQ(g_start_gates.count, 2);
    // 3.5 is just past pi, so one full turn comes off and leaves about -2.783.
    EXPECT_NEAR(g_start_gates.angle[0], 3.5 - 2 * M_PI, 1e-5);
    // Wrapping a negative angle must land inside -pi..pi: -10 + 4 pi.
    EXPECT_NEAR(g_start_gates.angle[1], -10 + 4 * M_PI, 1e-5);
    // Each gate's statue stands 3 ft behind it along its heading.
    ASSERT_EQ(g_statues.count, 2);
    // Uses the wrapped angle, which has the same sine and cosine as 3.5. With sin about -0.351 and
    // cos about -0.936 the statue stands near x = 11.05, z = 22.81.
    float a = g_start_gates.angle[0];
    EXPECT_NEAR(statue(0).x, 10 - 3 * sin(a), 1e-4);
    EXPECT_NEAR(statue(0).z, 20 - 3 * cos(a), 1e-4);
    // The middle number of the gate's position is handed on to its statue as the height offset.
    EXPECT_FLOAT_EQ(statue(0).y_offset, 0.5f);
    EXPECT_STREQ(statue(0).shape_name, "@startgate.shp");

    ASSERT_EQ(g_checkpoint_count, 3);
    EXPECT_FLOAT_EQ(g_checkpoints[1].radius, 9.5f);
    EXPECT_FLOAT_EQ(g_checkpoints[1].pos[2], 150.25f);
    ASSERT_EQ(g_first_lap_gates, 5);
    ASSERT_EQ(g_normal_lap_gates, 2);
    // Both lists lie in one array, the five first-lap entries and then the two normal-lap ones.
    // Indices are clamped to the three checkpoints, so 7 becomes 2 and -4 becomes 0. An entry of
    // 100000 or more is an untimed gate: 100002 stays as it is, and 200002 comes down to 100002,
    // which is still untimed and still checkpoint 2.
    const int expect[] = {0, 1, 100002, 2, 0, 1, 100002};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(g_lap_gates[i], expect[i]) << i;
    // Counts the entries below 100000. The first lap has 0, 1, 2 and 0, and the normal lap has
    // just its 1.
    EXPECT_EQ(g_first_lap_timed, 4);
    EXPECT_EQ(g_normal_lap_timed, 1);
    // One segment for each timed entry of both lists: 4 + 1 = 5. The untimed entries add none.
    EXPECT_EQ(s_segments, 5);
}

TEST_F(TrackObjects, TimingGatesFixpoint)
{
    put("timing_gates", GATES);
    std::string first = fixpoint("timing_gates", timing_gates_read, timing_gates_write);
    // The file is written from the clamped entries, so the 7 and -4 of the input come back as 2
    // and 0. A second read then has nothing left to change, which is what makes the two writes
    // agree.
    EXPECT_NE(first.find("firstlap:\n0 1 100002 2 0 \n"), std::string::npos) << first;
    // With a start position of 0, rfind can match at the very beginning or not at all, so this is
    // a "starts with" test.
    EXPECT_EQ(first.rfind("startinggate:\n", 0), 0u);
    // The same bytes into a folder given by its path, as the data generator writes them.
    const std::string out = root + "/out/hollow";
    ASSERT_EQ(timing_gates_write_to(out.c_str()), 1);
    EXPECT_EQ(vltest::read_file(out + "/timing_gates"), first);
    // Without a track folder there is no place to write to, and the writer reports that with 0.
    g_track_folder = nullptr;
    EXPECT_EQ(timing_gates_write(), 0);
}

// Gates exist only with a checkpoint and a timed entry in both lists; start gates stay.
TEST_F(TrackObjects, LapLayoutRules)
{
    // The first case is the smallest layout that works: 1 + 1 timed entries, so 2 segments. The
    // next five each take away one thing: the normallap section, its entries, the timed entry of
    // the first list, that of the second, and the checkpoint. In the last one the normal lap
    // begins with an untimed gate but has three timed ones after it, so 1 + 3 = 4 segments.
    struct Case {
        const char *text;
        int gates; // checkpoints kept
        int segments;
    } cases[] = {
        {"checkpoints:\n5 [1 2 3] [0 0 1]\nfirstlap:\n0\nnormallap:\n0\n", 1, 2},
        {"checkpoints:\n5 [1 2 3] [0 0 1]\nfirstlap:\n0\n", 0, -1},
        {"checkpoints:\n5 [1 2 3] [0 0 1]\nfirstlap:\n0\nnormallap:\n\n", 0, -1},
        {"checkpoints:\n5 [1 2 3] [0 0 1]\nfirstlap:\n100000\nnormallap:\n0\n", 0, -1},
        {"checkpoints:\n5 [1 2 3] [0 0 1]\nfirstlap:\n0\nnormallap:\n100000\n", 0, -1},
        {"checkpoints:\nfirstlap:\n0\nnormallap:\n0\n", 0, -1},
        {"checkpoints:\n5 [1 2 3] [0 0 1]\n5 [4 5 6] [0 0 1]\nfirstlap:\n0\n"
         "normallap:\n100000 1 0 1\n",
         2, 4},
    };
    for (const Case &c : cases) {
        put("timing_gates", std::string("startinggate:\n[ 1 0 1 ] 0.5\n") + c.text);
        reset_objects();
        // Without this a case that should not reach the hook would still see the count of the case
        // before it.
        s_segments = -1;
        timing_gates_read(data_name("timing_gates").c_str());
        EXPECT_EQ(g_checkpoint_count, c.gates) << c.text;
        // The array must be null when the layout is refused, so a null test is enough to tell
        // whether there are laps.
        EXPECT_EQ(g_lap_gates != nullptr, c.gates > 0) << c.text;
        EXPECT_EQ(s_segments, c.segments) << c.text;
        EXPECT_EQ(g_start_gates.count, 1) << c.text;
    }
}

TEST_F(TrackObjects, TimingGatesMissingFileLeavesNone)
{
    put("timing_gates", GATES);
    timing_gates_read(data_name("timing_gates").c_str());
    // A file that cannot be read still clears what the previous read left. The good file goes in
    // first, because otherwise the zeros below would prove nothing.
    timing_gates_read(data_name("nothing").c_str());
    EXPECT_EQ(g_checkpoint_count, 0);
    EXPECT_EQ(g_start_gates.count, 0);
    EXPECT_EQ(g_lap_gates, nullptr);
}

// ---- billboards ----

TEST_F(TrackObjects, BillboardColourPrefix)
{
    s_textures["tree.png"] = 5;
    struct Case {
        const char *name, *proper;
        int r, g, b, texture;
    } cases[] = {
        {"#ff8000#tree.png", "tree.png", 255, 128, 0, 5},
        {"#ff80#tree.png", "#ff80#tree.png", 255, 255, 255, 0},
        {"#GG8000#tree.png", "#GG8000#tree.png", 255, 255, 255, 0},
        {"tree.png", "tree.png", 255, 255, 255, 5},
        {"#0a0B0c#tree.png", "tree.png", 10, 11, 12, 5},
    };
    for (const Case &c : cases) {
        int i = billboard_add(1, 2, 3, 4, 5, c.name);
        ASSERT_GE(i, 0);
        const TrackBillboard &b = billboard(i);
        EXPECT_STREQ(b.name, c.proper) << c.name;
        EXPECT_EQ(b.r, c.r) << c.name;
        EXPECT_EQ(b.g, c.g) << c.name;
        EXPECT_EQ(b.b, c.b) << c.name;
        EXPECT_EQ(b.a, 255);
        EXPECT_EQ(b.texture, c.texture) << c.name;
    }
    // Each billboard has two entries in the order array, so the five added here make ten. Code
    // that adds billboards must keep the two arrays in step.
    EXPECT_EQ(g_billboard_order.count, 2 * g_billboards.count);
    // A null name is allowed. The billboard is still added at the end of the array, with no name
    // and no texture.
    int unnamed = billboard_add(0, 0, 0, 1, 1, nullptr);
    EXPECT_EQ(unnamed, g_billboards.count - 1);
    EXPECT_EQ(billboard(unnamed).name, nullptr);
    EXPECT_EQ(billboard(unnamed).texture, 0);
}

// Billboards whose texture did not load are written back with their names.
TEST_F(TrackObjects, BillboardsFixpointKeepsUnloadedTextures)
{
    s_textures["@bush.png"] = 3;
    put("billboards", "[ 10 1.5 20 ] 4 2 @bush.png\n"
                      "[ 11.125 0 21 ] 3 1 #ff8000#@missing.png\n"
                      "[ -5 2 7.75 ] 1 1 @gone.ppm\n");
    // The stored name has lost its colour prefix, so the writer has to rebuild "#ff8000#" from the
    // colour fields. The second and third lines have no texture registered, which shows that
    // writing does not depend on a successful load.
    std::string first = fixpoint("billboards", billboards_read, billboards_write);
    ASSERT_EQ(g_billboards.count, 3);
    EXPECT_EQ(billboard(0).texture, 3);
    EXPECT_EQ(billboard(1).texture, 0);
    EXPECT_STREQ(billboard(1).name, "@missing.png");
    EXPECT_FLOAT_EQ(billboard(2).y_offset, 2);
    EXPECT_FLOAT_EQ(billboard(2).z, 7.75f);
    EXPECT_NE(first.find("#ff8000#@missing.png\n"), std::string::npos) << first;
    EXPECT_NE(first.find("@gone.ppm\n"), std::string::npos) << first;
}

TEST_F(TrackObjects, BillboardsWriteFromFirstEditable)
{
    billboard_add(0, 0, 0, 1, 1, "@dyn.png");
    // Billboards below this index are left out of the file. Here index 0 is skipped and index 1 is
    // written.
    g_billboards_first_editable = 1;
    billboard_add(1, 0, 1, 1, 1, "@mine.png");
    ASSERT_EQ(billboards_write(), 1);
    // Numbers are written with six decimals, and a white billboard gets no colour prefix.
    EXPECT_EQ(get("billboards"), "[1.000000 0.000000 1.000000] 1.000000 1.000000 @mine.png\n");
}

// A name that would leave the data folders ends the reading of the file.
TEST_F(TrackObjects, BadNamesEndReading)
{
    // These cover climbing out with "..", an absolute path, a backslash, and a climb hidden behind
    // a harmless first folder.
    const char *bad[] = {"@../../etc/passwd", "/etc/passwd", "@a\\b.png", "@x/../../y"};
    for (const char *name : bad) {
        reset_objects();
        put("billboards", std::string("[ 1 0 1 ] 1 1 @ok.png\n[ 2 0 2 ] 1 1 ") + name +
                              "\n[ 3 0 3 ] 1 1 @ok.png\n");
        billboards_read(data_name("billboards").c_str());
        // One is left, not two: the line with the bad name is dropped, and the good line after it
        // is not read either.
        EXPECT_EQ(g_billboards.count, 1) << name;
        reset_objects();
        // Here the bad name sits in the second of the three name columns, so the check has to
        // cover more than the first.
        put("statues",
            std::string("[ 1 0 1 ] 0 null null null\n[ 2 0 2 ] 0 null ") + name + " null\n");
        statues_read(data_name("statues").c_str());
        EXPECT_EQ(g_statues.count, 1) << name;
    }
    // The list is not cleared between the names, so this looks at the requests of the whole loop.
    // A climbing name must be refused before it reaches the texture loader, not after.
    for (const std::string &asked : s_asked)
        EXPECT_EQ(asked.find(".."), std::string::npos) << asked;
}

// The colour prefix comes off before the name is checked; a prefix alone is no name. For
// billboards and for the flaggers' billboards alike.
TEST_F(TrackObjects, ColourPrefixedNamesAreCheckedWithoutThePrefix)
{
    const char *bad[] = {"#ff8000#/etc/passwd", "#ff8000#../x.png", "#ff8000#@../x.png",
                         "#ffffff#"};
    for (const char *name : bad) {
        SCOPED_TRACE(name);
        reset_objects();
        s_asked.clear();
        // The first line has a valid prefix before a valid name, so the count of 1 below shows
        // that prefixes as such are accepted and that the second line fails because of what
        // follows its prefix.
        put("billboards", std::string("[ 1 0 1 ] 1 1 #00ff00#@ok.png\n[ 2 0 2 ] 1 1 ") + name +
                              "\n[ 3 0 3 ] 1 1 @ok.png\n");
        billboards_read(data_name("billboards").c_str());
        EXPECT_EQ(g_billboards.count, 1);
        reset_objects();
        // The start board and the global flagger are complete, so reading gets as far as the
        // flagger line, where the name under test is the flagger's own picture.
        put("flaggers", std::string("[ 1 2 3 ] [ 4 5 6 ] 2 3 1.5 @b0.png @b1.png @b2.png @b3.png "
                                    "@b4.png\n[ 7 8 9 ] 1 2 @flag.png @half.png @white.png "
                                    "@chequer.png\n[ 10 1 11 ] 1 1 0 0 0 0 ") +
                            name + " @yellow.png\n");
        flaggers_read(data_name("flaggers").c_str());
        EXPECT_EQ(g_flaggers.count, 0);
        for (const std::string &asked : s_asked) {
            EXPECT_EQ(asked.find(".."), std::string::npos) << asked;
            // "#ffffff#" leaves an empty name once the prefix is gone, and "#ff8000#/etc/passwd"
            // leaves an absolute one. Neither may be passed to the loader.
            EXPECT_FALSE(asked.empty() || asked[0] == '/') << asked;
        }
    }
}

// Numbers that overflow to infinity (the writers would print "inf", which no reader takes back)
// are refused when read, so that a save and a reload keep the same gates and flaggers.
TEST_F(TrackObjects, NonFiniteGatesAndFlaggersAreRefused)
{
    // 1e39 fits a double but is beyond the largest float, about 3.4e38, so it turns infinite when
    // narrowed. The other two overflow a double already.
    const char *bad[] = {"1e39", "-1e999", "3e38000"};
    for (const char *b : bad) {
        SCOPED_TRACE(b);
        std::string v = b;
        reset_objects();
        // Five checkpoints, with the bad number in the radius of the second, the position of the
        // third and the direction of the fourth. The first and last are good, so a count of 2
        // means that each bad line was skipped and reading went on.
        put("timing_gates", "checkpoints:\n5 [1 2 3] [0 0 1]\n" + v + " [4 5 6] [0 0 1]\n" +
                                "5 [4 " + v + " 6] [0 0 1]\n5 [4 5 6] [0 " + v +
                                " 1]\n5 [7 8 9] [1 0 0]\nfirstlap:\n0 1\nnormallap:\n0 1\n");
        timing_gates_read(data_name("timing_gates").c_str());
        EXPECT_EQ(g_checkpoint_count, 2);
        std::string gates = fixpoint("timing_gates", timing_gates_read, timing_gates_write);
        EXPECT_EQ(gates.find("inf"), std::string::npos);
        EXPECT_EQ(gates.find("nan"), std::string::npos);
        EXPECT_EQ(g_checkpoint_count, 2);

        const std::string board = "[ 1 2 3 ] [ 4 5 6 ] 2 3 1.5 @b0.png @b1.png @b2.png @b3.png "
                                  "@b4.png\n",
                          global = "[ 7 8 9 ] 1 2 @flag.png @half.png @white.png @chequer.png\n",
                          flagger = "[ 10 1 11 ] 1 1 0 0 0 0 @man.png @yellow.png\n",
                          names = " @b0.png @b1.png @b2.png @b3.png @b4.png\n",
                          flags = " @flag.png @half.png @white.png @chequer.png\n";
        // Each case puts the bad number in one place: three in the start board, two in the global
        // flagger and two in the flagger itself. The rest of the text is good.
        const std::string cases[] = {
            "[ 1 2 3 ] [ 4 5 6 ] " + v + " 3 1.5" + names + global + flagger,
            "[ 1 2 3 ] [ 4 5 6 ] 2 " + v + " 1.5" + names + global + flagger,
            "[ 1 2 3 ] [ 4 5 6 ] 2 3 " + v + names + global + flagger,
            board + "[ 7 8 9 ] " + v + " 2" + flags + flagger,
            board + "[ 7 8 9 ] 1 " + v + flags + flagger,
            board + global + "[ 10 1 11 ] " + v + " 1 0 0 0 0 @man.png @yellow.png\n",
            board + global + "[ 10 1 11 ] 1 " + v + " 0 0 0 0 @man.png @yellow.png\n",
        };
        for (const std::string &c : cases) {
            reset_objects();
            put("flaggers", c);
            flaggers_read(data_name("flaggers").c_str());
            // Damage in an earlier part costs the flagger too, even when its own line is good,
            // because a part that fails ends the reading.
            EXPECT_EQ(g_flaggers.count, 0) << c;
            // Parts before the damaged one may already have added their billboards. Those can
            // stay, but no infinite size or width may be among them.
            for (int i = 0; i < g_billboards.count; i++) {
                EXPECT_TRUE(std::isfinite(billboard(i).size)) << c;
                EXPECT_TRUE(std::isfinite(billboard(i).width)) << c;
            }
            EXPECT_TRUE(std::isfinite(g_start_board.move_time)) << c;
        }
    }
}

// Objects the bikes meet stand within 2^20 ft of the origin: farther out a float foot is lost
// and the physics gets noise. The edge is kept, past it the object is skipped with the track's
// bad-number warning and the reading goes on.
static bool shown(const char *text)
{
    for (int k = 1; k <= 40; k++) {
        // Steps back from the newest line. Adding MSG_RING_LINES before the modulo keeps the index
        // from going negative at the wrap: with next at 0 and k at 1 it gives the last slot. Text
        // older than the 40 latest lines is not found.
        int i = (g_msg_ring.next - k + MSG_RING_LINES) % MSG_RING_LINES;
        if (strstr(g_msg_ring.lines[i], text)) return true;
    }
    return false;
}

TEST_F(TrackObjects, FarOutGatesCheckpointsAndStatuesAreSkipped)
{
    struct Case {
        const char *value;
        int kept;
    } cases[] = {{"1048576", 1}, {"-1048576", 1}, {"1048704", 0}, {"1e8", 0}, {"-3e9", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        std::string v = c.value;
        reset_objects();
        // The warning of an earlier case would otherwise still be in the ring and be found for a
        // value that is kept.
        msg_ring_clear();
        put("timing_gates", "startinggate:\n[ " + v + " 0 5 ] 0\n[ 5 " + v +
                                " 5 ] 0\n[ 1 0 1 ] 0\n" + "checkpoints:\n5 [1 2 " + v +
                                "] [0 0 1]\n5 [7 8 9] [1 0 0]\n" +
                                "firstlap:\n0 1\nnormallap:\n0 1\n");
        timing_gates_read(data_name("timing_gates").c_str());
        // The value is x in the first gate and z in the second, and the third gate is good. That
        // makes three gates when the value is kept and one when it is not. The checkpoints have
        // one such line and one good one, so 2 or 1.
        EXPECT_EQ(g_start_gates.count, 1 + 2 * c.kept);
        EXPECT_EQ(g_checkpoint_count, 1 + c.kept);
        EXPECT_EQ(shown("Warning: start gate with a bad number skipped"), !c.kept);
        // Start gates add statues of their own, so they must be gone before the statues of the
        // file are counted.
        reset_objects();
        put("statues", "[ " + v + " 0 2 ] 0 null null null\n[ 1 0 " + v +
                           " ] 0 null null null\n[ 3 0 4 ] 0 null null null\n");
        statues_read(data_name("statues").c_str());
        EXPECT_EQ(g_statues.count, 1 + 2 * c.kept);
        // At the edge value the statue is kept, and its orientation must still come out finite.
        for (int i = 0; i < g_statues.count; i++) {
            const TrackStatue &st = *(const TrackStatue *)grow_array_at(&g_statues, i);
            for (float m : st.orientation)
                EXPECT_TRUE(std::isfinite(m)) << i;
        }
    }
}

// ---- statues ----

static ModelMesh *fake_model_load(const char *name)
{
    // The address of a static serves as a model that is "found". The tests compare the pointer
    // with null and do not read through it.
    static int models[4];
    if (strcmp(name, "@rock.qm") == 0) return (ModelMesh *)&models[0];
    return nullptr;
}

static int fake_shaders()
{
    return 1;
}

TEST_F(TrackObjects, StatuesFixpointKeepsNames)
{
    g_track_hooks.model_load = fake_model_load;
    // One statue whose model loads, one whose model is not found, and one with no names. The word
    // null is read as a null pointer, not as a file called "null", and is written back as the same
    // word.
    put("statues", "[ 1 0.5 2 ] 0.25 @rock.qm @rock.png @rock.shp\n"
                   "[ 3 0 4 ] 4 @lost.qm @lost.png @lost.shp\n"
                   "[ 5 1 6 ] -1.5 null null null\n");
    std::string first = fixpoint("statues", statues_read, statues_write);
    ASSERT_EQ(g_statues.count, 3);
    EXPECT_NE(statue(0).model, nullptr);
    EXPECT_EQ(statue(1).model, nullptr);
    EXPECT_EQ(statue(2).model_name, nullptr);
    EXPECT_EQ(statue(2).texture_name, nullptr);
    EXPECT_EQ(statue(2).shape_name, nullptr);
    // 2^heading for upright statues, 0 for turned ones.
    EXPECT_FLOAT_EQ(statue(0).facing, 0);
    // A heading of 4 gives 2^4 = 16, whereas the 0.25 of the statue before it gives 0.
    EXPECT_FLOAT_EQ(statue(1).facing, 16);
    EXPECT_NE(first.find("@lost.qm @lost.png @lost.shp\n"), std::string::npos) << first;
    EXPECT_NE(first.find("-1.500000 null null null\n"), std::string::npos) << first;
}

TEST_F(TrackObjects, StatueMapSearchOrder)
{
    g_track_hooks.model_load = fake_model_load;
    g_track_hooks.shaders_in_use = fake_shaders;
    // The search puts _norm before a "-repeat" ending, then tries the name without that ending,
    // and then falls back to the model's name, as "@rock.qm" does for "@stone.ppm". Each name is
    // tried as .seq, .png and .ppm, and the first hit ends the search.
    struct Case {
        const char *texture;
        const char *norm_hit; // the one that exists, null for none
        std::vector<std::string> norm_asked;
    } cases[] = {
        {"@rock-repeat.png",
         nullptr,
         {"@rock_norm-repeat.seq", "@rock_norm-repeat.png", "@rock_norm-repeat.ppm",
          "@rock_norm.seq", "@rock_norm.png", "@rock_norm.ppm"}},
        {"@rock-repeat.png",
         "@rock_norm-repeat.png",
         {"@rock_norm-repeat.seq", "@rock_norm-repeat.png"}},
        {"@stone.ppm",
         "@stone_norm.ppm",
         {"@stone_norm.seq", "@stone_norm.png", "@stone_norm.ppm"}},
        {"@stone.ppm",
         "@rock_norm.png",
         {"@stone_norm.seq", "@stone_norm.png", "@stone_norm.ppm", "@rock_norm.seq",
          "@rock_norm.png"}},
    };
    for (const Case &c : cases) {
        s_textures.clear();
        s_textures[c.texture] = 1;
        if (c.norm_hit) s_textures[c.norm_hit] = 7;
        s_asked.clear();
        int i = statue_add(0, 0, 0, 0, "@rock.qm", c.texture, nullptr);
        // The texture itself, the normal-map search, then the specular-map search.
        ASSERT_GE(s_asked.size(), c.norm_asked.size() + 1);
        std::vector<std::string> norm(s_asked.begin() + 1,
                                      s_asked.begin() + 1 + c.norm_asked.size());
        EXPECT_EQ(norm, c.norm_asked) << c.texture;
        EXPECT_EQ(statue(i).normal_map, c.norm_hit ? 7 : 0) << c.texture;
        EXPECT_EQ(statue(i).texture, 1);
        // The specular search comes last and runs whether or not a normal map was found.
        EXPECT_NE(s_asked.back().find("_spec"), std::string::npos) << c.texture;
    }
}

TEST_F(TrackObjects, TextureLoadSuffixed)
{
    s_textures["@a_norm.png"] = 9;
    // The ending is replaced, so "@a_norm.png" is what gets asked for. A name with another ending
    // gives 0, and so does "png", which is shorter than the ending it is compared with.
    EXPECT_EQ(texture_load_suffixed("@a.png", ".png", "_norm.png"), 9);
    EXPECT_EQ(texture_load_suffixed("@a.ppm", ".png", "_norm.png"), 0);
    EXPECT_EQ(texture_load_suffixed("png", ".png", "_norm.png"), 0);
}

// ---- flaggers ----

static const char FLAGGERS[] = "[ 1 2 3 ] [ 4 5 6 ] 2 3 1.5 @board0.png @b1.png @b2.png @b3.png "
                               "@b4.png\n"
                               "[ 7 8 9 ] 1 2 @flag.png @half.png @white.png @chequer.png\n"
                               "[ 10 1 11 ] 1 1 0 5 -3 1 @man.png @yellow.png\n"
                               "[ 12 1 13 ] 1 1 -1 -1 -1 -1 #ff0000#@man.png @yellow.png\n";

TEST_F(TrackObjects, FlaggersReadClampAndFixpoint)
{
    // The checkpoints are read first because the flaggers' checkpoint numbers are clamped against
    // their count, which is 2 here.
    put("timing_gates", "checkpoints:\n5 [1 2 3] [0 0 1]\n5 [4 5 6] [0 0 1]\n"
                        "firstlap:\n0 1\nnormallap:\n0 1\n");
    timing_gates_read(data_name("timing_gates").c_str());
    s_textures["@man.png"] = 4;
    s_textures["@yellow.png"] = 6;
    put("flaggers", FLAGGERS);
    std::string first = fixpoint("flaggers", flaggers_read, flaggers_write);
    // The start board, the global flagger and each flagger own a billboard in the shared array and
    // refer to it by index, in the order in which they are read.
    EXPECT_EQ(g_start_board.billboard, 0);
    EXPECT_FLOAT_EQ(g_start_board.move_time, 1.5f);
    EXPECT_FLOAT_EQ(g_start_board.b[2], 6);
    EXPECT_EQ(g_global_flagger.billboard, 1);
    ASSERT_EQ(g_flaggers.count, 2);
    // From 0, 5, -3, 1 in the file: 5 comes down to the last checkpoint, 1, and -3 comes up to -1,
    // which stands for no checkpoint.
    const int cp[4] = {0, 1, -1, 1};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(flagger(0).checkpoints[i], cp[i]);
    EXPECT_EQ(flagger(0).texture, 4);
    EXPECT_EQ(flagger(0).yellow_texture, 6);
    EXPECT_EQ(billboard(flagger(1).billboard).r, 255);
    EXPECT_EQ(billboard(flagger(1).billboard).g, 0);
    EXPECT_NE(first.find("#ff0000#@man.png @yellow.png\n"), std::string::npos) << first;
}

// Each part is read only when the one before it was read in full.
TEST_F(TrackObjects, FlaggersStopAtFirstIncompleteSection)
{
    // The board line has three of its five pictures. The line after it is complete by itself but
    // must stay unread, which the index of -1 below shows.
    put("flaggers", "[ 1 2 3 ] [ 4 5 6 ] 2 3 1.5 @board0.png @b1.png @b2.png\n"
                    "[ 7 8 9 ] 1 2 @flag.png @half.png @white.png @chequer.png\n");
    flaggers_read(data_name("flaggers").c_str());
    EXPECT_EQ(g_global_flagger.billboard, -1);
    EXPECT_EQ(g_flaggers.count, 0);
    // A missing file leaves the defaults: no billboard, and a move time of 1 instead of the 1.5 in
    // the file read before.
    flaggers_read(data_name("none").c_str());
    EXPECT_EQ(g_start_board.billboard, -1);
    EXPECT_FLOAT_EQ(g_start_board.move_time, 1);
}
