// test_engine_mix.cpp -- engine voices heard together, in the game's recording format (88320 Hz,
// 690 stereo frames a tick): each voice's level from the volume setting, distance and side as
// sox measures it, the field summed and clipped (never wrapped) around 128, and the generated
// engines at the start gate
#include "bike/bike.h"
#include "foundation/files/files.h"
#include "foundation/gl/gl.h"
#include "foundation/util.h"
#include "platform/audio_local.h"
#include "present/engsnd.h"
#include "tests/common/sox_measure.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using vltest::TempDir;

namespace
{

const int RATE = 88320, BLOCK = 690; // the recording's rate and frames per tick

class EngineMix : public ::testing::Test
{
  protected:
    vltest::TestHome test_home{"vl_engmix"};
    // the build's generated game data, for the class defaults and their tables
    vltest::ScopedEnv data{"VL_HOME", (std::string(VL_BINARY_DIR) + "/bin/").c_str()};
    VoklAudio *audio = nullptr;
    TempDir dir{"vl_engmix"};

    void SetUp() override
    {
        files_shutdown();
        msg_ring_clear();
        g_listener = Listener{{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
        audio = vokl_audio_open_readback(nullptr, RATE, BLOCK);
        ASSERT_TRUE(audio);
    }
    void TearDown() override
    {
        for (EngineVoice &v : g_engine_voices)
            engsnd_free(&v);
        vokl_audio_close(audio);
        engsnd_free_tables();
        files_shutdown();
    }

    // One cycle of a sine at amplitude a as a one-cell table "sine.table", and "sine.braap"
    // playing it without a pipe, so a voice's stream carries the sine alone.
    void put_sine(double a)
    {
        std::string raw;
        for (int i = 0; i < 1024; i++) {
            int v = (int)lround(a * 32767 * sin(2 * M_PI * i / 1024));
            raw += (char)(v & 0xff);
            raw += (char)((v >> 8) & 0xff);
        }
        vltest::write_file(test_home.home + "sine.raw", raw);
        vltest::write_file(test_home.home + "sine.table", "SOUNDTABLE 1 1\n0\n0\n-1 1 sine.raw\n");
        vltest::write_file(test_home.home + "sine.braap", "soundtable sine.table\n");
    }

    // A rider in slot s: its engine, where it is and what it does.
    struct Rider {
        int slot;
        float pos[3];
        float rpm, torque;
    };

    // Ticks of the race: every rider's engine updated, then the tick's block mixed. The first
    // `settle` ticks (the streams' silent start) are not kept.
    std::vector<unsigned char> ticks(const std::vector<Rider> &riders, int n, float volume,
                                     int settle = 64)
    {
        static const float still[3] = {0, 0, 0};
        std::vector<unsigned char> out;
        for (int t = 0; t < settle + n; t++) {
            for (const Rider &r : riders)
                engsnd_update_values(&g_engine_voices[r.slot], r.rpm, r.torque, r.pos, still,
                                     volume);
            const unsigned char *block = vokl_audio_readback(audio);
            if (t >= settle) out.insert(out.end(), block, block + 2 * BLOCK);
        }
        return out;
    }

    std::string save(const std::vector<unsigned char> &bytes, const char *name)
    {
        std::string path = dir / name;
        vltest::write_bytes_file(path, bytes);
        return path;
    }
};

// What a sine byte at the stream's extreme adds at level L: bytes run round(127 s + 127), and
// the mixer's table gives sign(m - 128) floor(L (|m - 128| - 1) / 32).
int peak_at(int level, int byte)
{
    int s = byte - 128, mag = s < 0 ? -s : s;
    return mag == 0 ? 0 : level * (mag - 1) / 32;
}

} // namespace

TEST_F(EngineMix, EachVoiceGetsTheLevelOfItsVolumeDistanceAndSide)
{
    put_sine(0.5); // stream bytes 64 .. 191
    // volume setting x 0.1 (x 0.25 behind a menu over another rider), where the engine is
    // -> the two levels out of 32 (hand-worked from volume 32767 v / max(1, 1 + (d - 1) / 48)
    // and pan 32767 x the side)
    const struct {
        float volume, pos[3];
        int left, right;
    } cases[] = {
        {1.0f, {0, 0, 0}, 15, 15},    // at the listener
        {1.0f, {0, 0.5f, 0}, 15, 15}, // within a foot: no distance loss
        {0.5f, {0, 0, 0}, 7, 7},      // "Volume" 5
        {0.25f, {0, 0, 0}, 3, 3},     // behind a menu page
        {0.0f, {0, 0, 0}, 0, 0},      // "Volume" 0
        {1.0f, {0, 0, -97}, 5, 5},    // 97 ft ahead: a third
        {1.0f, {10, 0, 0}, 0, 26},    // 10 ft to the right
        {1.0f, {-15, 0, -20}, 17, 4}, // 25 ft, ahead and to the left
        {0.6f, {-10, 0, 0}, 16, 0},   // 10 ft to the left at "Volume" 6
    };
    int slot = 3;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.pos[0] << "," << c.pos[2]);
        EngineVoice *v = &g_engine_voices[slot];
        engsnd_load(v, nullptr, "sine.png");
        std::string path = save(
            ticks({{slot, {c.pos[0], c.pos[1], c.pos[2]}, 6000, 0}}, 128, c.volume), "one.raw");
        EXPECT_EQ(v->stream->node[0].level, c.left);
        EXPECT_EQ(v->stream->node[1].level, c.right);
        // what sox hears on each side: the sine's extremes at that level
        const int levels[2] = {c.left, c.right};
        for (int side = 0; side < 2; side++) {
            double hi = peak_at(levels[side], 191) / 128.0, lo = -peak_at(levels[side], 64) / 128.0;
            EXPECT_NEAR(vltest::sox_channel_stat(path, RATE, side + 1, "Maximum amplitude"), hi,
                        0.5 / 128)
                << side;
            EXPECT_NEAR(vltest::sox_channel_stat(path, RATE, side + 1, "Minimum amplitude"), lo,
                        0.5 / 128)
                << side;
        }
        engsnd_free(v);
    }
}

TEST_F(EngineMix, VoicesAddUpAndClipAroundTheMiddleWithoutWrapping)
{
    put_sine(0.5); // alone, centred at full volume: -29 .. +29 around 128
    // voices playing the same engine side by side at the listener -> how many are heard:
    // each centred voice takes two of the 16 mixed channels
    const struct {
        int voices, heard;
    } cases[] = {{1, 1}, {2, 2}, {4, 4}, {5, 5}, {8, 8}, {9, 8}};
    std::vector<unsigned char> single;
    double single_rms = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.voices);
        std::vector<Rider> riders;
        for (int i = 0; i < c.voices; i++) {
            engsnd_load(&g_engine_voices[i], nullptr, "sine.png");
            riders.push_back({i, {0, 0, 0}, 6000, 0});
        }
        std::vector<unsigned char> out = ticks(riders, 128, 1.0f);
        for (int i = 0; i < c.voices; i++)
            engsnd_free(&g_engine_voices[i]);
        if (c.voices == 1) single = out;
        ASSERT_EQ(out.size(), single.size());
        // every sample is the sum, held at the ends of the 8-bit range, centred at 128
        int clipped = 0;
        for (size_t i = 0; i < out.size(); i++) {
            int sum = c.heard * (single[i] - 128);
            int want = sum < -128 ? -128 : sum > 127 ? 127 : sum;
            clipped += want != sum;
            ASSERT_EQ(out[i] - 128, want) << "sample " << i;
        }
        std::string path = save(out, "field.raw");
        double rms = vltest::sox_stats(path, RATE, 2, "RMS lev dB");
        double peak = vltest::sox_stats(path, RATE, 2, "Pk lev dB");
        if (c.voices == 1) {
            single_rms = rms;
            EXPECT_NEAR(peak, 20 * log10(29 / 128.0), 0.2);
        }
        if (!clipped) {
            // unclipped, n voices in step are 20 log10 n dB louder
            EXPECT_NEAR(rms - single_rms, 20 * log10(c.heard), 0.05);
        } else {
            EXPECT_NEAR(peak, 0, 0.01); // full scale
            EXPECT_LT(rms - single_rms, 20 * log10(c.heard));
            EXPECT_NEAR(vltest::sox_stat(path, RATE, 2, "", "Maximum amplitude"), 127 / 128.0,
                        1e-3);
            EXPECT_NEAR(vltest::sox_stat(path, RATE, 2, "", "Minimum amplitude"), -1, 1e-3);
        }
        EXPECT_EQ(clipped > 0, c.heard * 29 > 127);
    }
}

TEST_F(EngineMix, GeneratedEnginesAtTheGateSumToTheirVoicesAlone)
{
    // the 450 four-stroke of the default bike, six at the gate as a race starts: the player's
    // own 2.5 ft below the listener, the robots from 14 to 76 ft off to the left
    auto bike = std::make_unique<Bike>();
    bike->def.bike_class = "450f";
    const float gate[6][3] = {{0, -2.5f, 0},  {-13, -2, -14}, {-9, -2, -11},
                              {-70, -2, -28}, {-66, -2, -27}, {-62, -2, -26}};
    // the player's engine, the robots' (each `spread` rpm above the one before), torque
    const struct {
        const char *what;
        float own, robots, spread, torque;
    } states[] = {
        {"all idling", 1500, 1500, 37, -5},
        {"all at full throttle", 11000, 11000, 37, 30},
        {"robots on the limiter", 1500, 13250, 0, 0}, // in step: the loudest
    };
    for (const auto &st : states) {
        SCOPED_TRACE(st.what);
        std::vector<Rider> field;
        for (int i = 0; i < 6; i++)
            field.push_back({20 + i,
                             {gate[i][0], gate[i][1], gate[i][2]},
                             i ? st.robots + st.spread * i : st.own,
                             i ? st.torque : 0});
        // each engine alone, then all six: the same streams, so the mix is their sum, clipped
        std::vector<int> sum;
        for (const Rider &r : field) {
            engsnd_load(&g_engine_voices[r.slot], bike.get(), nullptr);
            ASSERT_STREQ(g_engine_voices[r.slot].def.table->name, "sounds/four_stroke.table");
            std::vector<unsigned char> alone = ticks({r}, 256, 1.0f);
            engsnd_free(&g_engine_voices[r.slot]);
            if (sum.empty()) {
                // the player's own engine alone is heard and stays short of full scale
                std::string path = save(alone, "own.raw");
                EXPECT_LT(vltest::sox_stats(path, RATE, 2, "Pk lev dB"), -1.0);
                EXPECT_GT(vltest::sox_stats(path, RATE, 2, "RMS lev dB"), -40);
                sum.assign(alone.size(), 0);
            }
            for (size_t i = 0; i < alone.size(); i++)
                sum[i] += alone[i] - 128;
        }
        for (const Rider &r : field)
            engsnd_load(&g_engine_voices[r.slot], bike.get(), nullptr);
        std::vector<unsigned char> all = ticks(field, 256, 1.0f);
        ASSERT_EQ(all.size(), sum.size());
        for (size_t i = 0; i < all.size(); i++) {
            int want = sum[i] < -128 ? -128 : sum[i] > 127 ? 127 : sum[i];
            ASSERT_EQ(all[i] - 128, want) << "sample " << i;
        }
        // the field is louder on the robots' side
        std::string path = save(all, "gate.raw");
        EXPECT_GT(vltest::sox_channel_stat(path, RATE, 1, "RMS     amplitude"),
                  vltest::sox_channel_stat(path, RATE, 2, "RMS     amplitude"));
        for (const Rider &r : field)
            engsnd_free(&g_engine_voices[r.slot]);
    }
}

TEST_F(EngineMix, ANewVoiceStartsAfterItsQuarterSecondAndPlaysInOrder)
{
    put_sine(0.9); // 50 Hz at 6000 rpm: at level 15 a step of at most one code a frame
    // ticks between engine updates: 128, 32 and 16 frames a second
    for (int every : {1, 4, 8}) {
        SCOPED_TRACE(every);
        EngineVoice *v = &g_engine_voices[5];
        engsnd_load(v, nullptr, "sine.png");
        static const float here[3] = {0, 0, 0};
        std::vector<unsigned char> left;
        for (int t = 0; t < 192; t++) { // a second and a half
            if (t % every == 0) engsnd_update_values(v, 6000, 0, here, here, 1.0f);
            const unsigned char *block = vokl_audio_readback(audio);
            for (int i = 0; i < BLOCK; i++)
                left.push_back(block[2 * i]);
        }
        engsnd_free(v);
        // silent until the stream's first written sample (0.25 s at 44100 Hz) and its first
        // firing (0.1 s at the starting 10 Hz), then the sine from its start: no fragment of
        // later samples heard early, no splice
        size_t first = 0;
        while (first < left.size() && left[first] == 128)
            first++;
        EXPECT_EQ(first / (RATE / 100), 35u) << first; // within the 10 ms after 0.35 s
        int steepest = 0;
        size_t at = 0;
        for (size_t i = 1; i < left.size(); i++)
            if (abs(left[i] - left[i - 1]) > steepest) {
                steepest = abs(left[i] - left[i - 1]);
                at = i;
            }
        EXPECT_LE(steepest, 2) << "at frame " << at;
        std::vector<unsigned char> last(left.end() - RATE / 2, left.end());
        EXPECT_EQ(*std::max_element(last.begin(), last.end()), 128 + 15 * (241 - 128 - 1) / 32);
    }
}
