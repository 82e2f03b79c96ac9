// test_voice_mixer.cpp -- the software mixer through the readback driver: pitch, pan, zero-crossing
// level changes, the channel budget, one-shots, resampling, writes and the guarded edges
#include "platform/audio_local.h"
#include "platform/vokl.h"
#include "tests/common/sox_measure.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

using vltest::TempDir;

namespace
{

// The readback driver as the current one, at rate Hz in blocks of `block` frames.
struct Readback {
    VoklAudio *audio;
    int block;
    Readback(int rate, int frames) : block(frames)
    {
        audio = vokl_audio_open_readback(nullptr, rate, frames);
    }
    ~Readback() { vokl_audio_close(audio); }
    // One mixed block as bytes (left, right interleaved).
    std::vector<unsigned char> pull()
    {
        const unsigned char *b = vokl_audio_readback(audio);
        return b ? std::vector<unsigned char>(b, b + 2 * block) : std::vector<unsigned char>();
    }
    std::vector<unsigned char> pull_blocks(int n)
    {
        std::vector<unsigned char> all;
        for (int i = 0; i < n; i++) {
            std::vector<unsigned char> b = pull();
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }
};

// What the mixer adds for sample byte m at level L.
int table_value(int level, int m)
{
    int s = m - 128;
    if (level == 0 || s == 0) return 0;
    int mag = level * ((s < 0 ? -s : s) - 1) / 32;
    return s < 0 ? -mag : mag;
}

// A square wave: `half` samples at 128 + a, then `half` at 128 - a, `periods` times.
std::vector<unsigned char> square(int half, int a, int periods)
{
    std::vector<unsigned char> v;
    for (int p = 0; p < periods; p++) {
        v.insert(v.end(), half, (unsigned char)(128 + a));
        v.insert(v.end(), half, (unsigned char)(128 - a));
    }
    return v;
}

VoklSound *make(Readback &rb, const std::vector<unsigned char> &samples, int rate = 0)
{
    return vokl_sound_create(rb.audio, (int)samples.size(), samples.data(), rate);
}

} // namespace

TEST(Mixer, SoxSineKeepsItsPitchAtHalfSingleAndDoubleRate)
{
    TempDir dir("vl_mixer");
    const int rate = 22050;
    std::vector<unsigned char> sine = vltest::sox_sine(dir, rate, 441, 1.0);
    ASSERT_EQ(sine.size(), (size_t)rate);
    Readback rb(rate, 345);
    ASSERT_TRUE(rb.audio);
    const struct {
        int playback_rate;
        double hz;
    } cases[] = {{rate / 2, 220.5}, {rate, 441}, {rate * 2, 882}};
    for (const auto &c : cases) {
        VoklSound *s = make(rb, sine);
        ASSERT_TRUE(s);
        vokl_sound_set_loop(s, 1);
        vokl_sound_set_rate(s, c.playback_rate);
        vokl_sound_play(s);
        std::vector<unsigned char> out = rb.pull_blocks(64); // one second
        vokl_sound_free(s);
        std::string path = dir / "mix.raw";
        vltest::write_bytes_file(path, out);
        for (const char *channel : {"remix 1 lowpass 2000", "remix 2 lowpass 2000"}) {
            double f = vltest::sox_stat(path, rate, 2, channel, "Rough   frequency");
            EXPECT_NEAR(f, c.hz, c.hz * 0.02) << c.playback_rate << " channel " << channel;
        }
        // our own count of upward zero crossings on the left
        int ups = 0;
        for (size_t i = 2; i < out.size(); i += 2)
            ups += out[i - 2] < 128 && out[i] >= 128;
        EXPECT_NEAR(ups, c.hz, c.hz * 0.02 + 1);
    }
}

TEST(Mixer, ReadbackAt88320HzGivesBlocksOf690FramesSoxMeasuresRight)
{
    TempDir dir("vl_mixer");
    std::vector<unsigned char> sine = vltest::sox_sine(dir, 22080, 690, 1.0);
    Readback rb(88320, 690);
    ASSERT_TRUE(rb.audio);
    VoklSound *s = make(rb, sine, 22080); // resampled to 88320: four copies of each sample
    ASSERT_TRUE(s);
    vokl_sound_set_loop(s, 1);
    vokl_sound_play(s);
    std::vector<unsigned char> out = rb.pull_blocks(128); // 128 ticks = one second
    EXPECT_EQ(out.size(), 128u * 1380u);
    vokl_sound_free(s);
    std::string path = dir / "mix.raw";
    vltest::write_bytes_file(path, out);
    EXPECT_NEAR(vltest::sox_stat(path, 88320, 2, "remix 1 lowpass 2000", "Rough   frequency"), 690,
                10);
    // centred, full volume: level 15 of 32 on each side
    double peak = vltest::sox_stat(path, 88320, 2, "remix 2", "Maximum amplitude");
    EXPECT_NEAR(peak, 0.9 * 15 / 32, 0.03);
}

TEST(Mixer, PanGivesEachChannelItsLevelOver32)
{
    // pan -> expected left and right levels at full volume
    const struct {
        int pan, left, right;
    } cases[] = {{-0x8000, 31, 0}, {0, 15, 15}, {0x7fff, 0, 31}, {-0x4000, 23, 7}};
    Readback rb(22050, 100);
    ASSERT_TRUE(rb.audio);
    std::vector<unsigned char> wave = square(25, 127, 4);
    for (const auto &c : cases) {
        VoklSound *s = make(rb, wave);
        vokl_sound_set_pan(s, c.pan);
        vokl_sound_set_loop(s, 1);
        vokl_sound_play(s);
        std::vector<unsigned char> out = rb.pull();
        vokl_sound_free(s);
        for (int i = 0; i < 100; i++) {
            ASSERT_EQ(out[2 * i], 128 + table_value(c.left, wave[i])) << c.pan << " frame " << i;
            ASSERT_EQ(out[2 * i + 1], 128 + table_value(c.right, wave[i])) << c.pan << " " << i;
        }
    }
}

TEST(Mixer, MonoOutputPutsTheWholeVolumeOnItsOneChannel)
{
    std::vector<int32_t> acc(64);
    std::vector<unsigned char> bytes(64);
    VoklMixOutput mono{bytes.data(), acc.data(), nullptr, 16, 0, 22050, 64, 0};
    std::vector<unsigned char> wave = square(8, 100, 4);
    VoklSound *s = vokl_mixer_sound_create(&mono, (int)wave.size(), wave.data(), 0);
    ASSERT_TRUE(s);
    vokl_mixer_set_pan(s, 0x7fff); // any pan is full left in mono
    vokl_mixer_play(s);
    vokl_mixer_mix(&mono);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(bytes[i], 128 + table_value(31, wave[i])) << i;
    vokl_mixer_sound_free(s);
}

TEST(Mixer, VolumeChangeLandsOnTheNextZeroCrossing)
{
    Readback rb(22050, 64);
    ASSERT_TRUE(rb.audio);
    std::vector<unsigned char> wave = square(50, 100, 4); // sign changes every 50 samples
    VoklSound *s = make(rb, wave);
    vokl_sound_set_loop(s, 1);
    vokl_sound_play(s);
    rb.pull();                                  // positions 0..63 at level 15
    vokl_sound_set_volume(s, 0x3fff);           // level 7 from the next crossing, at position 100
    std::vector<unsigned char> out = rb.pull(); // positions 64..127
    vokl_sound_free(s);
    for (int i = 0; i < 64; i++) {
        int pos = 64 + i, level = pos < 100 ? 15 : 7;
        ASSERT_EQ(out[2 * i], 128 + table_value(level, wave[pos])) << "frame " << i;
    }
}

TEST(Mixer, BudgetOf16MixesTheFirst16AndAdvancesTheRest)
{
    Readback rb(22050, 64);
    ASSERT_TRUE(rb.audio);
    // byte 137 adds 7 at level 31: 16 voices make 112, 20 would clip at 127
    std::vector<unsigned char> wave(1000, 137);
    std::vector<VoklSound *> voices;
    for (int i = 0; i < 20; i++) {
        VoklSound *s = make(rb, wave);
        vokl_sound_set_pan(s, -0x8000); // level 31 left, 0 right (silent, no budget)
        vokl_sound_play(s);
        voices.push_back(s);
    }
    std::vector<unsigned char> out = rb.pull();
    for (int i = 0; i < 64; i++) {
        ASSERT_EQ(out[2 * i], 128 + 16 * 7) << i;
        ASSERT_EQ(out[2 * i + 1], 128) << i;
    }
    for (VoklSound *s : voices)
        EXPECT_EQ(vokl_sound_position(s), 64); // heard or not, all move on
    // freeing five of the heard ones lets the last four in
    for (int i = 0; i < 5; i++)
        vokl_sound_free(voices[i]);
    out = rb.pull();
    EXPECT_EQ(out[0], 128 + 15 * 7);
    for (int i = 5; i < 20; i++) {
        EXPECT_EQ(vokl_sound_position(voices[i]), 128);
        vokl_sound_free(voices[i]);
    }
}

TEST(Mixer, OneShotEndsLeavesTheListsAndReportsZero)
{
    Readback rb(22050, 64);
    ASSERT_TRUE(rb.audio);
    std::vector<unsigned char> wave(100, 200);
    VoklSound *s = make(rb, wave);
    vokl_sound_play(s);
    EXPECT_EQ(vokl_sound_position(s), 0); // restart pending until the first block
    rb.pull();
    EXPECT_EQ(vokl_sound_position(s), 64);
    std::vector<unsigned char> out = rb.pull(); // samples 64..99, then silence
    EXPECT_EQ(vokl_sound_position(s), 0);
    EXPECT_EQ(out[2 * 35], 128 + table_value(15, 200));
    EXPECT_EQ(out[2 * 36], 128);
    out = rb.pull();
    for (unsigned char b : out)
        ASSERT_EQ(b, 128);
    vokl_sound_play(s); // and it plays again from the start
    out = rb.pull();
    EXPECT_EQ(out[0], 128 + table_value(15, 200));
    vokl_sound_free(s);
}

TEST(Mixer, CreateResamplesNearestLowerAndRefusesEmptySounds)
{
    Readback rb(22050, 16);
    ASSERT_TRUE(rb.audio);
    const unsigned char in[6] = {10, 20, 30, 40, 50, 60};
    VoklSound *s = vokl_sound_create(rb.audio, 6, in, 11025); // 12 samples, each doubled
    ASSERT_TRUE(s);
    ASSERT_EQ(s->block->length, 12u);
    for (int k = 0; k < 12; k++)
        EXPECT_EQ(s->block->samples[k], in[k / 2]);
    vokl_sound_free(s);
    s = vokl_sound_create(rb.audio, 6, in, 33075); // 4 samples: inputs 0, 1, 3, 4
    ASSERT_TRUE(s);
    ASSERT_EQ(s->block->length, 4u);
    const unsigned char want[4] = {10, 20, 40, 50};
    EXPECT_EQ(memcmp(s->block->samples, want, 4), 0);
    vokl_sound_free(s);
    EXPECT_EQ(vokl_sound_create(rb.audio, 0, in, 0), nullptr);
    EXPECT_EQ(vokl_sound_create(rb.audio, 1, in, 44100), nullptr); // resamples to 0 bytes
    EXPECT_EQ(vokl_sound_create(rb.audio, -5, in, 0), nullptr);
}

TEST(Mixer, StepLongerThanTheSamplesWrapsByModulo)
{
    Readback rb(1000, 63);
    ASSERT_TRUE(rb.audio);
    std::vector<unsigned char> wave(10, 160);
    VoklSound *s = make(rb, wave);
    vokl_sound_set_loop(s, 1);
    vokl_sound_set_rate(s, 25000); // 25 bytes a frame over 10 samples
    vokl_sound_play(s);
    std::vector<unsigned char> out = rb.pull();
    EXPECT_EQ(vokl_sound_position(s), 63 * 25 % 10);
    for (int i = 0; i < 63; i++)
        ASSERT_EQ(out[2 * i], 128 + table_value(15, 160));
    vokl_sound_set_volume(s, 0); // silent advance by modulo as well
    rb.pull();
    rb.pull();
    EXPECT_EQ(vokl_sound_position(s), (3 * 63 * 25) % 10);
    vokl_sound_free(s);
}

TEST(Mixer, WriteWrapsAndKeepsOnlyTheTailOfLongData)
{
    Readback rb(22050, 16);
    ASSERT_TRUE(rb.audio);
    std::vector<unsigned char> zero(8, 0);
    VoklSound *s = make(rb, zero);
    VoklSound *twin = vokl_sound_clone(s);
    ASSERT_TRUE(twin);
    const unsigned char data[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(vokl_sound_write(s, 3, data + 1, 6), 1); // 6, 7, then wraps to 0
    const unsigned char want1[8] = {3, 0, 0, 0, 0, 0, 1, 2};
    EXPECT_EQ(memcmp(twin->block->samples, want1, 8), 0); // the clone shares the samples
    EXPECT_EQ(vokl_sound_write(s, 11, data, 2), 1);       // bytes 3..10 from position 5
    const unsigned char want2[8] = {6, 7, 8, 9, 10, 3, 4, 5};
    EXPECT_EQ(memcmp(s->block->samples, want2, 8), 0);
    EXPECT_EQ(vokl_sound_write(s, 2, data + 9, -1), 1); // negative positions wrap too
    EXPECT_EQ(s->block->samples[7], 9);
    EXPECT_EQ(s->block->samples[0], 10);
    vokl_sound_free(s);
    EXPECT_EQ(twin->block->samples[7], 9); // still there for the last sharer
    vokl_sound_free(twin);
}

TEST(Mixer, SoundFreedWhilePlayingLeavesTheLists)
{
    Readback rb(22050, 32);
    ASSERT_TRUE(rb.audio);
    std::vector<unsigned char> wave(100, 180);
    VoklSound *a = make(rb, wave), *b = make(rb, wave), *c = make(rb, wave);
    for (VoklSound *s : {a, b, c}) {
        vokl_sound_set_loop(s, 1);
        vokl_sound_play(s);
    }
    rb.pull();
    vokl_sound_free(b);                         // the middle of a list
    vokl_sound_free(a);                         // its head
    std::vector<unsigned char> out = rb.pull(); // reads freed memory if b or a stayed linked
    EXPECT_EQ(out[0], 128 + table_value(15, 180));
    vokl_sound_free(c);
    out = rb.pull();
    EXPECT_EQ(out[0], 128);
}

TEST(AudioFrontEnd, SoundCallsWithoutADriverDoNothing)
{
    ASSERT_EQ(g_vokl_audio_driver, nullptr);
    const unsigned char b[4] = {1, 2, 3, 4};
    EXPECT_EQ(vokl_sound_create(nullptr, 4, b, 0), nullptr);
    EXPECT_EQ(vokl_audio_readback(nullptr), nullptr);
    EXPECT_EQ(vokl_audio_update(nullptr), 0);
    vokl_audio_close(nullptr);
}
