// test_engsnd.cpp -- engine sound: ".braap" lines, the name search, broken tables, and the
// synthesis heard through the readback driver (pitch, echo, Doppler, distance, pan, stalls)
#include "bike/bike.h"
#include "foundation/files/files.h"
#include "foundation/gl/gl.h"
#include "foundation/util.h"
#include "platform/audio_local.h"
#include "present/engsnd.h"
#include "race/race.h"
#include "tests/common/sox_measure.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

using vltest::TempDir;

namespace
{

const int RATE = ENGSND_RATE, BLOCK = 441; // ten-millisecond blocks

class EngineSound : public ::testing::Test
{
  protected:
    vltest::TestHome test_home{"vl_engsnd"};
    VoklAudio *audio = nullptr;
    EngineVoice *voice = nullptr;

    void SetUp() override
    {
        files_shutdown();
        msg_ring_clear();
        g_listener = Listener{{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
        audio = vokl_audio_open_readback(nullptr, RATE, BLOCK);
        ASSERT_TRUE(audio);
        voice = &g_engine_voices[0];
    }
    void TearDown() override
    {
        engsnd_free(voice);
        vokl_audio_close(audio);
        engsnd_free_tables();
        files_shutdown();
    }

    // A file in the home folder (data name "@" + name).
    void put(const std::string &name, const std::string &bytes)
    {
        vltest::write_file(test_home.home + name, bytes);
    }

    // A definition file "t.braap" with the text, loaded into the voice.
    void load_text(const std::string &text)
    {
        put("t.braap", text);
        engsnd_load(voice, nullptr, "t.png");
    }

    // A one-cell table "sine.table" of one cycle of a sine, 1024 samples at amplitude a.
    void put_sine_table(double a = 0.5)
    {
        std::string raw;
        for (int i = 0; i < 1024; i++) {
            int v = (int)lround(a * 32767 * sin(2 * M_PI * i / 1024));
            raw += (char)(v & 0xff);
            raw += (char)((v >> 8) & 0xff);
        }
        put("sine.raw", raw);
        put("sine.table", "SOUNDTABLE 1 1\n0\n0\n-1 1 sine.raw\n");
    }

    std::string last_message(int back = 1) const
    {
        return g_msg_ring.lines[(g_msg_ring.next - back + MSG_RING_LINES) % MSG_RING_LINES];
    }

    // Frames of 1/50 s: an update, then two readback blocks. Returns the mixed bytes.
    std::vector<unsigned char> run(int frames, float rpm, float torque, const float pos[3],
                                   const float vel[3])
    {
        std::vector<unsigned char> out;
        for (int f = 0; f < frames; f++) {
            engsnd_update_values(voice, rpm, torque, pos, vel, 1.0f);
            for (int b = 0; b < 2; b++) {
                const unsigned char *block = vokl_audio_readback(audio);
                out.insert(out.end(), block, block + 2 * BLOCK);
            }
        }
        return out;
    }
};

const float ORIGIN[3] = {0, 0, 0};

int delay_of(const EngineVoice *v, int tap)
{
    return ENGSND_RING - v->def.tap_offset[tap];
}

} // namespace

TEST_F(EngineSound, DefinitionLinesSetTheVoice)
{
    const double d231 = 231; // trunc(6 / 1140.63 * 44100)
    struct Case {
        const char *text;
        std::function<void(const EngineVoice *)> check;
    };
    const Case cases[] = {
        {"pipe 3 1 -0.5 4 4\n",
         [&](const EngineVoice *v) {
             EXPECT_EQ(delay_of(v, 4), d231);
             EXPECT_FLOAT_EQ(v->def.tap_gain[4], -0.5f);
             for (int i = 0; i < 16; i++)
                 if (i != 4) {
                     EXPECT_EQ(v->def.tap_gain[i], 0.0f) << i; // the file's reset
                 }
         }},
        {"pipe 3\n", // the rest of the line from the defaults
         [&](const EngineVoice *v) {
             EXPECT_EQ(delay_of(v, 0), d231);
             EXPECT_FLOAT_EQ(v->def.tap_gain[15], -0.85f / 16);
             // the last tap is length - min(length, taper) long
             EXPECT_EQ(delay_of(v, 15), (int)trunc(2 * (3 - 0.9182072) / 1140.63 * 44100));
         }},
        {"pipe 3 1 -0.5 0 7\npipe 2 1 -0.4 8 15   # two ranges add up\n",
         [&](const EngineVoice *v) {
             EXPECT_FLOAT_EQ(v->def.tap_gain[7], -0.5f / 8);
             EXPECT_FLOAT_EQ(v->def.tap_gain[8], -0.4f / 8);
             EXPECT_EQ(delay_of(v, 8), (int)trunc(4 / 1140.63 * 44100));
         }},
        {"pipe 500 0 -0.5 0 0\npipe -3 0 -0.5 1 1\npipe nan 0 -0.5 2 2\n",
         [&](const EngineVoice *v) {
             EXPECT_EQ(delay_of(v, 0), 32767); // 500 ft would be 38669 samples
             EXPECT_EQ(delay_of(v, 1), 1);
             EXPECT_EQ(delay_of(v, 2), 1);
         }},
        {"pipe 1 1 1 -7 99\n",
         [&](const EngineVoice *v) {
             EXPECT_FLOAT_EQ(v->def.tap_gain[0], 1.0f / 16); // taps clamped to 0..15
             EXPECT_FLOAT_EQ(v->def.tap_gain[15], 1.0f / 16);
         }},
        {"minrpm 1500\nlowtorque -4\nhightorque 20\n# minrpm 9\nscale 1 1.1 0.9\n",
         [&](const EngineVoice *v) {
             EXPECT_EQ(v->def.min_rpm, 1500);
             EXPECT_EQ(v->def.low_torque, -4);
             EXPECT_EQ(v->def.high_torque, 20);
             ASSERT_EQ(v->def.scale_count, 3);
             EXPECT_FLOAT_EQ(v->def.scale[1], 1.1f);
             EXPECT_EQ(v->def.bias_count, 1);
             EXPECT_EQ(v->def.bias[0], 0);
         }},
        {"bias\nscale  \n",
         [&](const EngineVoice *v) {
             EXPECT_EQ(v->def.bias_count, 1);
             EXPECT_EQ(v->def.bias[0], 0);
             EXPECT_EQ(v->def.scale_count, 1);
             EXPECT_EQ(v->def.scale[0], 1);
         }},
        {"  bias 10 -10 20x 5\nbiased 7\n",
         [&](const EngineVoice *v) {
             ASSERT_EQ(v->def.bias_count, 3); // "20x" gives 20, as strtod reads it
             EXPECT_EQ(v->def.bias[2], 20);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        load_text(c.text);
        c.check(voice);
        EXPECT_STREQ(voice->def.table->name, "default_four_stroke"); // the preset's table
    }
    std::string many = "bias";
    for (int i = 0; i < 150; i++)
        many += " " + std::to_string(i);
    load_text(many + "\n");
    EXPECT_EQ(voice->def.bias_count, 100);
    EXPECT_EQ(voice->def.bias[99], 99);
}

TEST_F(EngineSound, NameSearchCutsAtDashesThenTakesTheClassDefault)
{
    // files present -> the one the voice reads (each says so by its minrpm)
    const struct {
        std::vector<const char *> files;
        const char *path;
        float want;
    } cases[] = {
        {{"a-b-c", "a-b", "a"}, "a-b-c.png", 1},
        {{"a-b", "a"}, "a-b-c.png", 2},
        {{"a"}, "a-b-c.png", 3},
        {{"a"}, "@a-b-c.png", 3},
        {{"skins/a-b"}, "skins/a-b-c.png", 2},
        {{"a-b"}, "x-y/a-b-c.png", 1000}, // only the part after the last "/" is cut
        {{"a-b-c"}, "a-b-c", 1000},       // no extension: straight to the default
        {{}, "a-b-c.png", 450},           // the class's default
        {{"a"}, "../a-b.png", 450},       // not a data name: never opened
    };
    auto bike = std::make_unique<Bike>();
    bike->def.bike_class = "450f";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        vltest::TempDir scratch;
        std::filesystem::remove_all(test_home.home);
        std::filesystem::create_directories(test_home.home);
        put("default450f.braap", "minrpm 450\n");
        for (const char *f : c.files) {
            float v = strcmp(f, "a-b-c") == 0 ? 1 : strcmp(f, "a") == 0 ? 3 : 2;
            put(std::string(f) + ".braap", "minrpm " + std::to_string(v) + "\n");
        }
        files_shutdown();
        engsnd_load(voice, c.want == 1000 ? nullptr : bike.get(), c.path);
        EXPECT_EQ(voice->def.min_rpm, c.want);
    }
}

TEST_F(EngineSound, ClassPicksThePreset)
{
    const struct {
        const char *cls;
        float firings, high_torque;
    } cases[] = {{"50", 1, 1.5f}, {"125", 1, 3.5f}, {"250f", 0.5f, 2.5f}, {"xf", 0.5f, 2.5f}};
    auto bike = std::make_unique<Bike>();
    for (const auto &c : cases) {
        bike->def.bike_class = c.cls;
        engsnd_load(voice, bike.get(), nullptr);
        EXPECT_EQ(voice->def.firings_per_rev, c.firings) << c.cls;
        EXPECT_EQ(voice->def.high_torque, c.high_torque) << c.cls;
        EXPECT_EQ(voice->write_pos, 11025);
        EXPECT_EQ(voice->firing_rate, 10);
    }
}

TEST_F(EngineSound, BrokenTablesKeepThePreviousOneWithTheirMessages)
{
    put("ok.raw", std::string(64, '\x10'));
    put("empty.raw", "");
    const struct {
        const char *table;
        const char *message; // the first of the messages, before "Error reading '<table>'"
    } cases[] = {
        {"SOUNDTABLE 0 2\n", nullptr},
        {"SOUNDTABLE 1 1025\n", nullptr},
        {"SOUNDTABLE 2 1\n1000\n", nullptr},
        {"SOUNDTABLE 1 1\n0\n0\nx 1 ok.raw\n", "(0, 0) Bad remap entry"},
        {"SOUNDTABLE 1 1\n0\n0\n-1 0 ok.raw\n", "(0, 0) Bad cycle count"},
        {"SOUNDTABLE 1 1\n0\n0\n-1 0.5 ok.raw\n", "(0, 0) Bad cycle count"},
        {"SOUNDTABLE 1 2\n0\n0 1\n-1 1 ok.raw\n-1 1 missing.raw\n",
         "(0, 1) Error reading 'missing.raw'"},
        {"SOUNDTABLE 1 1\n0\n0\n-1 1 empty.raw\n", "(0, 0) Error reading 'empty.raw'"},
        {"SOUNDTABLE 1 1\n0\n0\n-1 1 ../ok.raw\n", "(0, 0) Error reading '../ok.raw'"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        std::string name = "bad" + std::to_string(n++) + ".table";
        put(name, c.table);
        load_text("minrpm 1200\nsoundtable " + name + "  \n");
        EXPECT_STREQ(voice->def.table->name, "default_four_stroke");
        EXPECT_EQ(voice->def.min_rpm, 1200);
        EXPECT_EQ(last_message(1), "Error reading '" + name + "'"); // from the definition
        EXPECT_EQ(last_message(2), "Error reading '" + name + "'"); // from the table
        if (c.message) {
            EXPECT_EQ(last_message(3), c.message);
        }
    }
    // a good one after them is taken, remap entries reduced into 0..cycles - 1
    put("good.table", "SOUNDTABLE 1 1\n0\n0\n-5 6 -1 4 ok.raw\n");
    load_text("soundtable good.table\n");
    ASSERT_STREQ(voice->def.table->name, "good.table");
    const SoundCell &cell = voice->def.table->cells[0];
    ASSERT_EQ(cell.remap_count, 2);
    EXPECT_EQ(cell.remap[0], 3);
    EXPECT_EQ(cell.remap[1], 2);
    EXPECT_EQ(cell.count, 32);
    EXPECT_FLOAT_EQ(cell.samples[0], (float)0x1010 / 32768);
    EXPECT_EQ(voice->voices[2].samples, cell.samples);
}

TEST_F(EngineSound, FundamentalIsRpmTimesFiringsOverSixtyWithItsFloors)
{
    put_sine_table();
    TempDir dir("vl_engsnd");
    // rpm, minrpm, firings per revolution -> Hz heard
    const struct {
        float rpm, min_rpm;
        const char *stroke;
        double hz;
    } cases[] = {
        {24000, 1000, "", 200},    // four-stroke: half a firing a revolution
        {12000, 1000, "125", 200}, // two-stroke: one
        {1000, 4800, "", 40},      // raised to the minimum rpm
        {100, 100, "", 5},         // never below 5 Hz
    };
    auto bike = std::make_unique<Bike>();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hz);
        put("t.braap", "minrpm " + std::to_string(c.min_rpm) + "\nsoundtable sine.table\n");
        bike->def.bike_class = c.stroke;
        engsnd_load(voice, c.stroke[0] ? bike.get() : nullptr, "t.png");
        run(50, c.rpm, 0, ORIGIN, ORIGIN); // let the stream's start pass
        std::vector<unsigned char> out = run(100, c.rpm, 0, ORIGIN, ORIGIN); // two seconds
        std::string path = dir / "engine.raw";
        vltest::write_bytes_file(path, out);
        // sox's rough frequency reads the slope's power: the 8-bit steps go first. At a few
        // hertz the small step where each firing cuts its cycle short outweighs the sine's own
        // slope, so there the crossings below are the measure.
        if (c.hz >= 20)
            EXPECT_NEAR(vltest::sox_stat(path, RATE, 2, "remix 1 sinc -600", "Rough   frequency"),
                        c.hz, c.hz * 0.03 + 0.5);
        int ups = 0;
        for (size_t i = 2; i < out.size(); i += 2)
            ups += out[i - 2] < 128 && out[i] >= 128;
        EXPECT_NEAR(ups / 2.0, c.hz, c.hz * 0.03 + 0.5);
    }
}

TEST_F(EngineSound, OneTapEchoesItsDelayLaterAtItsGain)
{
    put_sine_table(0.3);
    // the same firings with and without the tap: the difference is the echo alone
    put("t.braap", "soundtable sine.table\n");
    engsnd_load(voice, nullptr, "t.png");
    run(20, 6000, 0, ORIGIN, ORIGIN);
    std::vector<float> dry(voice->ring, voice->ring + ENGSND_RING);
    put("t.braap", "soundtable sine.table\npipe 3 1 -0.5 4 4\n");
    engsnd_load(voice, nullptr, "t.png");
    run(20, 6000, 0, ORIGIN, ORIGIN);
    const int d = 231;
    ASSERT_EQ(delay_of(voice, 4), d);
    int checked = 0;
    // the newest 12000 samples, all of them from the ring's latest pass
    for (int w = voice->write_pos - 12000; w < voice->write_pos; w++) {
        int i = (w + ENGSND_RING) % ENGSND_RING;
        float want = dry[i] + -0.5f * voice->ring[(i - d + ENGSND_RING) % ENGSND_RING];
        ASSERT_NEAR(voice->ring[i], want, 1e-5) << w;
        checked++;
    }
    EXPECT_EQ(checked, 12000);
}

TEST_F(EngineSound, DopplerDistanceAndPanFollowTheListener)
{
    put_sine_table();
    put("t.braap", "soundtable sine.table\n");
    engsnd_load(voice, nullptr, "t.png");
    const double c = 1140.63, v = 200;
    const float far_[3] = {0, 0, -100};
    // source velocity, listener velocity -> heard rate
    const struct {
        float source[3], listener[3];
        double rate;
    } cases[] = {
        {{0, 0, 200}, {0, 0, 0}, 44100 / (1 - v / c)},  // source closing
        {{0, 0, -200}, {0, 0, 0}, 44100 / (1 + v / c)}, // source opening
        {{0, 0, 0}, {0, 0, -200}, 44100 * (1 + v / c)}, // listener closing
        {{0, 0, 0}, {0, 0, 200}, 44100 * (1 - v / c)},  // listener opening
        {{0, 0, 1100}, {0, 0, 0}, 44100 * 0.125},       // faster than 7/8 of sound
        {{0, 0, 1200}, {0, 0, 0}, 44100 * 0.125},       // faster than sound
    };
    for (const auto &k : cases) {
        memcpy(g_listener.velocity, k.listener, sizeof k.listener);
        engsnd_update_values(voice, 6000, 0, far_, k.source, 1.0f);
        EXPECT_NEAR(voice->stream->rate, k.rate, 1.0) << k.source[2] << " " << k.listener[2];
    }
    memset(g_listener.velocity, 0, sizeof g_listener.velocity);
    // distance: full volume up to 1 ft, a third at 96 ft (1 + 95/48 = 2.98)
    const float near_[3] = {0, 0.5f, 0}, at96[3] = {0, 0, 96};
    engsnd_update_values(voice, 6000, 0, near_, ORIGIN, 1.0f);
    EXPECT_EQ(voice->stream->volume, 32767);
    engsnd_update_values(voice, 6000, 0, at96, ORIGIN, 1.0f);
    EXPECT_EQ(voice->stream->volume, (int)(32767 / (1 + 95.0 / 48)));
    engsnd_update_values(voice, 6000, 0, at96, ORIGIN, 0.5f);
    EXPECT_EQ(voice->stream->volume, (int)(32767 * 0.5 / (1 + 95.0 / 48)));
    voice->presence = 0; // a replayed rider whose frame is missing
    engsnd_update_values(voice, 6000, 0, at96, ORIGIN, 1.0f);
    EXPECT_EQ(voice->stream->volume, 0);
    voice->presence = 1;
    // on the listener's right: louder right, as sox measures the mix
    TempDir dir("vl_engsnd");
    const float right[3] = {10, 0, 0}, left[3] = {-10, 0, 0};
    for (const float *p : {right, left}) {
        std::vector<unsigned char> out = run(60, 6000, 0, p, ORIGIN);
        std::string path = dir / "pan.raw";
        vltest::write_bytes_file(path, out);
        double l = vltest::sox_stat(path, RATE, 2, "remix 1 trim 0.5", "RMS     amplitude");
        double r = vltest::sox_stat(path, RATE, 2, "remix 2 trim 0.5", "RMS     amplitude");
        if (p == right) {
            EXPECT_GT(r, 0.05);
            EXPECT_LT(l, r * 0.1);
        } else {
            EXPECT_GT(l, 0.05);
            EXPECT_LT(r, l * 0.1);
        }
    }
    // turned half round, the same source is on the left
    g_listener.orientation[0] = -1;
    g_listener.orientation[8] = -1;
    engsnd_update_values(voice, 6000, 0, right, ORIGIN, 1.0f);
    EXPECT_EQ(voice->stream->pan, -32767);
}

TEST_F(EngineSound, LongStallMakesAtMost8820SamplesAndLeavesAGap)
{
    put_sine_table();
    put("t.braap", "soundtable sine.table\n");
    engsnd_load(voice, nullptr, "t.png");
    run(50, 6000, 0, ORIGIN, ORIGIN);
    int before = voice->write_pos;
    for (int b = 0; b < 50; b++) // half a second of play without an update
        vokl_audio_readback(audio);
    engsnd_update_values(voice, 6000, 0, ORIGIN, ORIGIN, 1.0f);
    EXPECT_EQ((voice->write_pos - before + ENGSND_RING) % ENGSND_RING, ENGSND_MAX_BATCH);
    // steady again: the writer stays 0.1 s ahead of the play position
    run(40, 6000, 0, ORIGIN, ORIGIN);
    engsnd_update_values(voice, 6000, 0, ORIGIN, ORIGIN, 1.0f);
    int ahead = (voice->write_pos - vokl_sound_position(voice->stream) + ENGSND_RING) % ENGSND_RING;
    EXPECT_EQ(ahead, ENGSND_LEAD);
}

TEST_F(EngineSound, HostileNumbersNeverReachTheRing)
{
    put_sine_table();
    put("flat.table", "SOUNDTABLE 2 2\n3000 3000\n0.5 0.5\n-1 1 sine.raw\n-1 1 sine.raw\n"
                      "-1 1 sine.raw\n-1 1 sine.raw\n");
    const char *defs[] = {
        "soundtable sine.table\nlowtorque 5\nhightorque 5\n", // torque span 0
        "soundtable flat.table\n",                            // row and column spans 0
        "soundtable sine.table\nminrpm 1e12\n",               // firing rate capped
        "soundtable sine.table\nbias nan\n",
        "soundtable sine.table\nscale inf\n",
    };
    const float nan3[3] = {NAN, 0, 0};
    for (const char *d : defs) {
        SCOPED_TRACE(d);
        load_text(d);
        run(30, 6000, 5, ORIGIN, ORIGIN);
        run(2, NAN, 0, ORIGIN, ORIGIN);
        EXPECT_EQ(voice->stream->volume, 0);
        EXPECT_EQ(voice->stream->rate, 44100);
        run(2, 6000, INFINITY, ORIGIN, ORIGIN);
        run(2, 6000, 0, nan3, ORIGIN);
        EXPECT_EQ(voice->stream->volume, 0);
        run(10, 6000, 5, ORIGIN, ORIGIN);
        for (int i = 0; i < ENGSND_RING; i++)
            ASSERT_TRUE(std::isfinite(voice->ring[i]) && fabsf(voice->ring[i]) <= 16) << i;
        EXPECT_LE(voice->firing_rate, 44100);
        EXPECT_GE(voice->firing_rate, 5);
        EXPECT_EQ(voice->stream->volume, 32767);
    }
}

TEST_F(EngineSound, WithoutAudioTheStreamIsNullAndUpdatesDoNothing)
{
    vokl_audio_close(audio);
    audio = nullptr;
    engsnd_load(voice, nullptr, nullptr);
    EXPECT_EQ(voice->stream, nullptr);
    engsnd_update_values(voice, 6000, 0, ORIGIN, ORIGIN, 1.0f);
    EXPECT_EQ(voice->write_pos, 11025);
}

TEST_F(EngineSound, RaceHooksSetUpFreeAndSilenceTheSlotsVoice)
{
    RaceHooks saved = g_race_hooks;
    engsnd_install_race_hooks();
    put("t.braap", "minrpm 1700\n");
    auto bike = std::make_unique<Bike>();
    bike->def.bike_class = "250f";
    g_race_hooks.engine_voice_load(7, bike.get(), "t.png");
    EngineVoice *v = &g_engine_voices[7];
    EXPECT_TRUE(v->stream);
    EXPECT_EQ(v->def.min_rpm, 1700);
    EXPECT_EQ(v->def.firings_per_rev, 0.5f);
    g_race_hooks.engine_voice_demo_frame(7, 0);
    EXPECT_EQ(v->presence, 0);
    g_race_hooks.engine_voice_load(7, bike.get(), "t.png"); // a new bike: the old stream goes
    EXPECT_EQ(v->presence, 1);
    g_race_hooks.engine_voice_free(7);
    EXPECT_EQ(v->stream, nullptr);
    g_race_hooks.engine_voice_load(-1, bike.get(), nullptr); // slots outside the table: nothing
    g_race_hooks.engine_voice_free(160);
    g_race_hooks.engine_voice_demo_frame(500, 1);
    g_race_hooks = saved;
}
