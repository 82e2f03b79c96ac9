// test_demo.cpp -- demo headers and frames, playback, the state history and its interpolation
#include "tests/race/race_test_world.h"

#include "bike/bike_dynamics.h"
#include "bike/bike_state.h"
#include "foundation/files/vfile.h"

#include <map>

using namespace racetest;

// A texture cache that only remembers names: id i + 1 is the i-th name asked for.
static std::vector<std::string> s_textures;
static unsigned stub_texture_load(const char *name)
{
    for (size_t i = 0; i < s_textures.size(); i++)
        if (s_textures[i] == name) return (unsigned)i + 1;
    s_textures.push_back(name);
    return (unsigned)s_textures.size();
}
static const char *stub_texture_name(unsigned id)
{
    return id >= 1 && id <= s_textures.size() ? s_textures[id - 1].c_str() : nullptr;
}

// Models are only held by the bikes, never read: one placeholder stands for every model.
static char s_model_placeholder;
static ModelMesh *stub_model_get(const char *)
{
    return (ModelMesh *)&s_model_placeholder;
}

static std::map<int, float> s_voice; // slot -> the last demo-frame flag
static void voice_flag(int slot, float present)
{
    s_voice[slot] = present;
}

class Demos : public RaceTestWorld
{
  protected:
    void SetUp() override
    {
        RaceTestWorld::SetUp();
        s_textures.clear();
        s_voice.clear();
        g_bike_asset_hooks = BikeAssetHooks{};
        g_bike_asset_hooks.texture_load = stub_texture_load;
        g_bike_asset_hooks.model_get = stub_model_get;
        g_bike_hooks.texture_name = stub_texture_name;
        g_race_hooks.engine_voice_demo_frame = voice_flag;
    }
    void TearDown() override
    {
        g_bike_asset_hooks = BikeAssetHooks{};
        g_bike_hooks = BikeHooks{};
        RaceTestWorld::TearDown();
    }
    std::string default_demo() { return vltest::read_file(home_file("demos/default.vldemo")); }
    void put_demo(const std::string &bytes)
    {
        vltest::write_file(home_file("demos/default.vldemo"), bytes);
    }
    static std::string state_of(const Bike *b)
    {
        uint8_t s[BIKE_STATE_BYTES];
        bike_encode_state(b, s);
        return std::string((const char *)s, sizeof s);
    }
    static std::string frame_pos(const Bike *b)
    {
        const dReal *p = dBodyGetPosition(b->body[BIKE_FRAME]);
        char text[96];
        snprintf(text, sizeof text, "%.9g %.9g %.9g", p[0], p[1], p[2]);
        return text;
    }
};

// Three recorded riders (slots 0, 2, 5) and a replayed one (slot 3) that is not recorded.
TEST_F(Demos, HeaderBytesAndFramesForThreeRiders)
{
    const char *skins0[4] = {"@rider_body-alt1.png", "@rider_head-alt2.png", "@kx125-alt1.png",
                             "@wheels-alt2.png"};
    const char *skins5[4] = {"@rider_body-alt3.png", nullptr, nullptr, "@wheels-alt1.png"};
    Bike *b0 = put_bike(0, RIDER_LOCAL, "7", "kx125", skins0);
    Bike *b2 = put_bike(2, RIDER_ROBOT, "33", "crf250(2009)");
    put_bike(3, RIDER_REMOTE, "9");
    Bike *b5 = put_bike(5, RIDER_ROBOT, "20", "yz125", skins5);
    g_time_limit_ticks = 38400;
    g_race_laps = 3;
    g_race_start_tick = 1800;
    g_track_folder = "hollowmere";
    demo_record_start();
    ASSERT_NE(g_demo_record_file, nullptr);
    demo_record_frame();
    std::string frame1 = state_of(b0) + state_of(b2) + state_of(b5);
    bike_translate(b2, 1, 0, 0);
    demo_record_frame();
    std::string frame2 = state_of(b0) + state_of(b2) + state_of(b5);
    demo_record_stop();
    EXPECT_EQ(g_demo_record_file, nullptr);
    // the file's skin order: riding gear, bike graphics, wheel graphics, helmet
    std::string header = "VL05 3 38400 3 1800\n"
                         "hollowmere\n"
                         "kx125|@rider_body-alt1.png|@kx125-alt1.png|@wheels-alt2.png|"
                         "@rider_head-alt2.png\n"
                         "7\n"
                         "crf250(2009)|" +
                         std::string(b2->def.rider_skin) + "|" + b2->def.bike_skin + "|" +
                         b2->def.wheel_skin + "|" + b2->def.head_skin +
                         "\n"
                         "33\n"
                         "yz125|@rider_body-alt3.png|" +
                         b5->def.bike_skin + "|@wheels-alt1.png|" + b5->def.head_skin +
                         "\n"
                         "20\n";
    EXPECT_EQ(default_demo(), header + frame1 + frame2);

    // Played back, the skins come back in bike_create's places.
    ASSERT_EQ(demo_play_start(), 1);
    EXPECT_EQ(g_demo_rider_count, 3);
    EXPECT_EQ(g_demo_version, 5);
    EXPECT_EQ(g_demo_frames_offset, (int)header.size());
    EXPECT_STREQ(g_demo_track_name, "hollowmere");
    const DemoRider &r0 = g_demo_riders[0];
    EXPECT_STREQ(r0.bike, "kx125");
    EXPECT_STREQ(r0.number, "7");
    const char *got0[4] = {r0.gear, r0.helmet, r0.bike_graphics, r0.wheel_graphics};
    for (int i = 0; i < 4; i++)
        EXPECT_STREQ(got0[i], skins0[i]) << i;
    Bike *again =
        bike_create(r0.bike, 9, r0.number, r0.gear, r0.helmet, r0.bike_graphics, r0.wheel_graphics);
    bikes.push_back(again);
    EXPECT_STREQ(bike_get_rider_texture_name(again), skins0[0]);
    EXPECT_STREQ(bike_get_head_texture_name(again), skins0[1]);
    EXPECT_STREQ(bike_get_bike_texture_name(again), skins0[2]);
    EXPECT_STREQ(bike_get_wheel_texture_name(again), skins0[3]);
    EXPECT_STREQ(g_demo_riders[2].number, "20");
    EXPECT_EQ(g_time_limit_ticks, 38400);
    EXPECT_EQ(g_race_laps, 3);
    EXPECT_EQ(g_race_start_tick, 1800);
}

TEST_F(Demos, HeaderNamesAreCutAtBarOrControlCharacter)
{
    char out[64];
    struct {
        const char *in, *out;
    } cases[] = {{"plain", "plain"}, {"a|b", "a"}, {"line\nbreak", "line"}, {"tab\there", "tab"},
                 {"", ""},           {"|", ""},    {"del\x7fx", "del"}};
    for (auto c : cases) {
        demo_header_text(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
    demo_header_text(nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
}

// Version 4: three riders, 26-byte records; the second rider's bike is unknown. Two ticks of
// frames are read and the file stays aligned on the third rider.
TEST_F(Demos, VersionFourDemoStaysAligned)
{
    std::string bytes = "VL04 3 0 2 1000\nt\n"
                        "kx125||||\n12\n"
                        "zz999||||\n4\n"
                        "rm125||||\n100\n";
    const int offset = (int)bytes.size();
    std::vector<std::string> records;
    for (int tick = 0; tick < 2; tick++)
        for (int r = 0; r < 3; r++) {
            std::string rec(26, '\0');
            for (int i = 0; i < 26; i++)
                rec[i] = (char)(0x40 + 7 * r + 3 * tick + (i % 5));
            records.push_back(rec);
            bytes += rec;
        }
    put_demo(bytes);
    ASSERT_EQ(demo_play_start(), 1);
    EXPECT_EQ(g_demo_version, 4);
    EXPECT_EQ(g_demo_frames_offset, offset);
    EXPECT_STREQ(g_demo_riders[1].bike, "zz999");
    EXPECT_STREQ(g_demo_riders[2].number, "100");
    EXPECT_EQ(g_demo_riders[0].gear, nullptr);
    Bike *b[3];
    for (int r = 0; r < 3; r++)
        b[r] = put_bike(r, RIDER_REMOTE, g_demo_riders[r].number, g_demo_riders[r].bike);
    demo_play_frame();
    demo_play_frame();
    EXPECT_EQ(g_demo_play_file->position, offset + 6 * 26);
    // the third rider holds exactly what its second record decodes to
    Bike *check = put_bike(7, RIDER_REMOTE, "x", "rm125");
    bike_decode_state(check, (const uint8_t *)records[5].data(), 4, 1);
    EXPECT_EQ(frame_pos(b[2]), frame_pos(check));
    EXPECT_EQ(s_voice[0], 1.0f);
    EXPECT_EQ(s_voice[2], 1.0f);
}

TEST_F(Demos, ThreeNumberHeaderPlaysWithNoLapsAndStartAtFourteenSeconds)
{
    put_demo("VL5 0 640\nhollowmere\n");
    ASSERT_EQ(demo_play_start(), 1);
    EXPECT_EQ(g_race_laps, 0);
    EXPECT_EQ(g_race_start_tick, 1792);
    EXPECT_EQ(g_time_limit_ticks, 640);
    EXPECT_EQ(g_demo_rider_count, 0);
}

TEST_F(Demos, BadHeadersAreRefusedWithNothingChanged)
{
    const char *cases[] = {
        "",
        "VL05 1 0\n",        // no track line
        "VL05 1\nt\n",       // two numbers
        "VL06 0 0 1 1\nt\n", // unknown version
        "XX05 0 0 1 1\nt\n",
        "VL05 161 0 1 1\nt\n", // more riders than slots
        "VL05 -1 0 1 1\nt\n",
        "VL05 0 -5 1 1\nt\n", // negative time limit
        "VL05 0 1073741825 1 1\nt\n",
        "VL05 0 0 1001 1\nt\n", // laps
        "VL05 0 0 -1 1\nt\n",
        "VL05 0 0 1 -1\nt\n", // start tick
        "VL05 0 0 1 99999999999\nt\n",
        "VL05 0 0 1 1\nunknown\n", // not a listed track
        "VL05 0 0 1 1\n../../etc\n",
        "VL05 0 0 1 1\nt",                 // track line without its newline
        "VL05 2 0 1 1\nt\nkx125||||\n7\n", // one rider short
        "VL05 1 0 1 1\nt\nkx125||||\n",    // no number line
        "VL05 1 0 1 1\nt\nkx125||||\n7",   // number line without its newline
    };
    for (const char *c : cases) {
        g_time_limit_ticks = 11;
        g_race_laps = 22;
        g_race_start_tick = 33;
        put_demo(c);
        EXPECT_EQ(demo_play_start(), 0) << c;
        EXPECT_EQ(g_demo_play_file, nullptr) << c;
        EXPECT_EQ(g_demo_rider_count, 0);
        EXPECT_EQ(g_time_limit_ticks, 11) << c;
        EXPECT_EQ(g_race_laps, 22) << c;
        EXPECT_EQ(g_race_start_tick, 33) << c;
    }
    // an unsafe skin name counts as none; the demo still plays
    put_demo("VL05 1 0 1 1\nt\nkx125|/etc/passwd|@../x.png|@ok.png|a\\b\n7\n");
    ASSERT_EQ(demo_play_start(), 1);
    EXPECT_EQ(g_demo_riders[0].gear, nullptr);
    EXPECT_EQ(g_demo_riders[0].bike_graphics, nullptr);
    EXPECT_STREQ(g_demo_riders[0].wheel_graphics, "@ok.png");
    EXPECT_EQ(g_demo_riders[0].helmet, nullptr);
}

// Two riders; the last frame holds 20 bytes: both stay where they were and fall silent.
TEST_F(Demos, ShortLastFrameLeavesRidersInPlaceAndSilent)
{
    Bike *src0 = put_bike(10, RIDER_ROBOT, "1"), *src1 = put_bike(11, RIDER_ROBOT, "2");
    std::string bytes = "VL05 2 0 1 1\nt\nkx125||||\n1\nkx125||||\n2\n" + state_of(src0) +
                        state_of(src1) + state_of(src0).substr(0, 20);
    put_demo(bytes);
    ASSERT_EQ(demo_play_start(), 1);
    Bike *b0 = put_bike(0, RIDER_REMOTE, "1"), *b1 = put_bike(1, RIDER_REMOTE, "2");
    demo_play_frame();
    EXPECT_EQ(s_voice[0], 1.0f);
    EXPECT_EQ(s_voice[1], 1.0f);
    std::string p0 = frame_pos(b0), p1 = frame_pos(b1);
    demo_play_frame();
    EXPECT_EQ(frame_pos(b0), p0);
    EXPECT_EQ(frame_pos(b1), p1);
    EXPECT_EQ(s_voice[0], 0.0f);
    EXPECT_EQ(s_voice[1], 0.0f);
}

TEST_F(Demos, SaveNameRenamesTheRecordingAndATakenNameIsReported)
{
    put_bike(0, RIDER_LOCAL);
    strcpy(g_demo_save_name, "mine.vldemo");
    demo_record_start();
    demo_record_frame();
    demo_record_stop();
    EXPECT_EQ(g_demo_save_name[0], 0);
    std::string saved = vltest::read_file(home_file("demos/mine.vldemo"));
    EXPECT_EQ(saved.substr(0, 4), "VL05");
    EXPECT_EQ(default_demo(), "<missing>");
    // the same name again: the file layer never replaces, so the loss is shown
    strcpy(g_demo_save_name, "mine.vldemo");
    demo_record_start();
    demo_record_stop();
    EXPECT_NE(default_demo(), "<missing>");
    EXPECT_EQ(vltest::read_file(home_file("demos/mine.vldemo")), saved);
    int last = (g_msg_ring.next + MSG_RING_LINES - 1) % MSG_RING_LINES;
    EXPECT_STREQ(g_msg_ring.lines[last], "Can't save demo as mine.vldemo");
}

// ---- the state history ----

static void fill_state(uint8_t s[BIKE_STATE_BYTES], int seed)
{
    for (int i = 0; i < BIKE_STATE_BYTES; i++)
        s[i] = (uint8_t)(seed * 31 + i * 7);
    s[18] |= 1;
}

TEST_F(Demos, HistorySampleNewestBetweenOlderAndEmpty)
{
    Bike *live = put_bike(4, RIDER_REMOTE);
    uint8_t a[BIKE_STATE_BYTES], b[BIKE_STATE_BYTES], out[BIKE_STATE_BYTES];
    uint8_t want[BIKE_STATE_BYTES];
    // empty: the live bike's state, as encoded
    net_state_history_sample(4, out, 100);
    EXPECT_EQ(std::string((char *)out, sizeof out), state_of(live));
    // no bike, no history: zeros
    net_state_history_sample(9, out, 100);
    EXPECT_EQ(std::string((char *)out, sizeof out), std::string(BIKE_STATE_BYTES, '\0'));

    fill_state(a, 1);
    fill_state(b, 2);
    net_state_history_add(4, 100, a);
    net_state_history_add(4, 100, b); // same tick as the head: ignored
    net_state_history_add(4, 110, b);
    // newer than every entry: the newest, byte 18's low bit cleared
    net_state_history_sample(4, out, 200);
    memcpy(want, b, sizeof want);
    want[18] &= 0xfe;
    EXPECT_EQ(0, memcmp(out, want, sizeof out));
    // exactly the newer one
    net_state_history_sample(4, out, 110);
    EXPECT_EQ(0, memcmp(out, want, sizeof out));
    // between: the interpolation
    net_state_history_sample(4, out, 105);
    net_state_lerp(want, a, b, 0.5f);
    EXPECT_EQ(0, memcmp(out, want, sizeof out));
    EXPECT_EQ(out[18] & 1, 0);
    // older than all: nothing older in the history, the live bike
    net_state_history_sample(4, out, 50);
    EXPECT_EQ(std::string((char *)out, sizeof out), state_of(live));
    // after wrapping the ring, the oldest ticks are gone
    for (int t = 111; t < 111 + STATE_HISTORY_LEN; t++)
        net_state_history_add(4, t, a);
    net_state_history_sample(4, out, 112);
    memcpy(want, a, sizeof want);
    want[18] &= 0xfe;
    EXPECT_EQ(0, memcmp(out, want, sizeof out));
}

TEST_F(Demos, LerpAnglesAcrossZeroQuaternionSignAndFlagBit)
{
    uint8_t a[BIKE_STATE_BYTES] = {}, b[BIKE_STATE_BYTES] = {}, out[BIKE_STATE_BYTES];
    a[34] = 250, b[34] = 10;
    a[35] = 10, b[35] = 250;
    // a quaternion (0.6, 0.8, 0, 0) and its negation: the same rotation
    auto put_q = [](uint8_t *p, const double q[4]) {
        for (int i = 0; i < 4; i++) {
            unsigned v = (unsigned)floor((q[i] + 1) / 2 * 65535);
            p[2 * i] = (uint8_t)v;
            p[2 * i + 1] = (uint8_t)(v >> 8);
        }
    };
    const double q[4] = {0.6, 0.8, 0, 0}, nq[4] = {-0.6, -0.8, 0, 0};
    put_q(a + 9, q);
    put_q(b + 9, nq);
    put_q(a + 26, q);
    put_q(b + 26, q);
    a[18] = 0x81, b[18] = 0x83;
    a[36] = 0x52, b[36] = 0x39;
    net_state_lerp(out, a, b, 0.5f);
    EXPECT_EQ(out[34], 2);
    EXPECT_EQ(out[35], 2);
    for (int i = 0; i < 4; i++) {
        double c = (out[9 + 2 * i] | out[10 + 2 * i] << 8) / 65535.0 * 2 - 1;
        EXPECT_NEAR(c, -q[i], 1e-4) << i; // a is turned to b's side, not averaged to nothing
    }
    for (int i = 0; i < 4; i++) { // equal ends stay put, give or take the last code
        int got = out[26 + 2 * i] | out[27 + 2 * i] << 8, had = a[26 + 2 * i] | a[27 + 2 * i] << 8;
        EXPECT_LE(abs(got - had), 1) << i;
    }
    EXPECT_EQ(out[18] & 1, 0);
    EXPECT_EQ(out[18], 0x82);
    EXPECT_EQ(out[36], 0x55); // high nibble a's, low 2 + 0.5 x (9 - 2) = 5.5 -> 5
    // f = 0 copies a, flag bit and all
    net_state_lerp(out, a, b, 0);
    EXPECT_EQ(0, memcmp(out, a, sizeof out));
}

// Online, racing in slot 0: frames start 127 ticks late; a rider silent for a second is
// written without its position.
TEST_F(Demos, DelayedFramesStartLateAndBlankSilentRiders)
{
    g_net_socket = 3;
    g_net_slot = 0;
    g_net_race_slot = 0;
    Bike *me = put_bike(0, RIDER_LOCAL);
    put_bike(1, RIDER_REMOTE);
    g_net_rider_info[0] = {"kx125", "7", "me", "", "", "", ""};
    g_net_rider_info[1] = {"rm125", "9", "them", "", "", "", ""};
    demo_record_start();
    ASSERT_NE(g_demo_record_file, nullptr);
    uint8_t s1[BIKE_STATE_BYTES];
    fill_state(s1, 5);
    for (g_tick = 0; g_tick < 127; g_tick++)
        demo_record_frame_delayed();
    for (int t = 0; t <= 200; t++)
        net_state_history_add(1, t, s1);
    g_net_newest_state_tick[1] = 200;
    g_tick = 200 + 127; // 127 ticks of silence: fine
    demo_record_frame_delayed();
    g_tick = 200 + 128; // a whole second: blanked
    demo_record_frame_delayed();
    demo_record_stop();
    g_net_socket = -1;
    std::string file = default_demo();
    std::string header = "VL05 2 0 0 0\nt\nkx125||||\n7\nrm125||||\n9\n";
    ASSERT_EQ(file.substr(0, header.size()), header);
    ASSERT_EQ(file.size(), header.size() + 4 * BIKE_STATE_BYTES);
    std::string mine = file.substr(header.size(), BIKE_STATE_BYTES);
    EXPECT_EQ(mine, state_of(me)); // no history: the live bike
    uint8_t want[BIKE_STATE_BYTES];
    memcpy(want, s1, sizeof want);
    want[18] &= 0xfe;
    EXPECT_EQ(file.substr(header.size() + BIKE_STATE_BYTES, BIKE_STATE_BYTES),
              std::string((char *)want, sizeof want));
    memset(want, 0, 9);
    want[37] = want[38] = 0;
    EXPECT_EQ(file.substr(header.size() + 3 * BIKE_STATE_BYTES, BIKE_STATE_BYTES),
              std::string((char *)want, sizeof want));
}
