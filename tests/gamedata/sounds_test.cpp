// sounds_test.cpp -- the generated engine sounds: every class finds its definition and table,
// the mix's firing period follows rpm, and sox hears it louder and the cells brighter with load
#include "bike/bike.h"
#include "foundation/files/vfile.h"
#include "foundation/gl/gl.h"
#include "platform/vokl.h"
#include "present/engsnd.h"
#include "tests/common/sox_measure.h"
#include "tests/gamedata/gamedata_fixture.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <memory>
#include <vector>

namespace
{

// Plays one engine voice into an audio output whose mixed blocks are read back as bytes, so pitch
// and loudness can be measured without a sound card. SetUp opens the output, a test sets the
// bike's class and calls engsnd_load, and hold() then alternates voice updates with block reads.
// The bytes go either to strongest_period, which finds the pitch, or to sox, which gives the
// level. The last test needs no voice and measures the recorded cells straight from the game's
// files.
class GeneratedSounds : public GameData
{
  protected:
    VoklAudio *audio = nullptr;
    EngineVoice *voice = &g_engine_voices[1];
    std::unique_ptr<Bike> bike = std::make_unique<Bike>();

    void SetUp() override
    {
        GameData::SetUp();
        // The listener sits at the origin, the same point hold() passes for the engine, so the
        // measured level does not vary with position between runs.
        g_listener = Listener{{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
        // A block is 441 frames; with two channels of one byte each that makes the 882 bytes
        // hold() copies.
        audio = vokl_audio_open_readback(nullptr, ENGSND_RATE, 441);
        ASSERT_TRUE(audio);
    }
    void TearDown() override
    {
        // The voice goes first, while the audio output and the tables that voice->def.table points
        // to still exist.
        engsnd_free(voice);
        vokl_audio_close(audio);
        engsnd_free_tables();
        GameData::TearDown();
    }

    // Seconds of the engine held at rpm and torque, 50 updates a second, mixed; the first
    // half second (the stream's start) is dropped.
    std::vector<unsigned char> hold(float seconds, float rpm, float torque)
    {
        static const float here[3] = {0, 0, 0};
        std::vector<unsigned char> out;
        // One second gives 50 + 25 = 75 updates; the first 25 are dropped and 50 * 2 * 882 = 88200
        // bytes are kept.
        int frames = (int)(seconds * 50) + 25;
        for (int f = 0; f < frames; f++) {
            engsnd_update_values(voice, rpm, torque, here, here, 1.0f);
            // Two blocks per update are 882 frames, 1/50 s at 44100 Hz, so sound and updates keep
            // the same time.
            for (int b = 0; b < 2; b++) {
                const unsigned char *block = vokl_audio_readback(audio);
                if (f >= 25) out.insert(out.end(), block, block + 882);
            }
        }
        return out;
    }
};

// The strongest period, in samples, of the left channel between lo and hi samples: the lag
// whose autocorrelation is largest.
int strongest_period(const std::vector<unsigned char> &stereo, int lo, int hi)
{
    std::vector<float> x;
    for (size_t i = 0; i < stereo.size(); i += 2)
        x.push_back(stereo[i] - 128.0f);
    int best = lo;
    double best_r = -1e30;
    for (int lag = lo; lag <= hi; lag++) {
        double r = 0;
        for (size_t i = 0; i + lag < x.size(); i++)
            r += x[i] * x[i + lag];
        // The strict comparison keeps the shortest lag on a tie.
        if (r > best_r) {
            best_r = r;
            best = lag;
        }
    }
    return best;
}

} // namespace

TEST_F(GeneratedSounds, EveryClassReadsItsDefinitionAndTable)
{
    const struct {
        const char *cls, *table;
        float min_rpm, firings;
    } cases[] = {
        {"50", "sounds/two_stroke.table", 2500, 1},
        {"125", "sounds/two_stroke.table", 2000, 1},
        {"250", "sounds/two_stroke.table", 1600, 1},
        {"250f", "sounds/four_stroke.table", 1400, 0.5f},
        {"450f", "sounds/four_stroke.table", 1200, 0.5f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cls);
        bike->def.bike_class = c.cls;
        engsnd_load(voice, bike.get(), nullptr);
        ASSERT_STREQ(voice->def.table->name, c.table);
        EXPECT_EQ(voice->def.min_rpm, c.min_rpm);
        EXPECT_EQ(voice->def.firings_per_rev, c.firings);
        const SoundTable *t = voice->def.table;
        ASSERT_EQ(t->rows, 5);
        ASSERT_EQ(t->columns, 2);
        // Cells are stored row by row with two columns, so cell 1 is the first row under load and
        // cell 9 is in the fifth row.
        EXPECT_EQ(t->cells[0].row_value, 1500);
        EXPECT_EQ(t->cells[9].row_value, 13000);
        EXPECT_EQ(t->cells[1].column_value, 1);
        for (int i = 0; i < 10; i++) {
            const SoundCell &cell = t->cells[i];
            EXPECT_EQ(cell.cycles, 4);
            EXPECT_EQ(cell.remap_count, 4);
            // four cycles of one firing period at the row's speed
            int period = (int)(44100 / (cell.row_value * c.firings / 60) + 0.5f);
            // For the four-stroke at 1500 rpm: 1500 * 0.5 / 60 is 12.5 firings a second, a period
            // of 3528 samples and a cell of 14112.
            EXPECT_EQ(cell.count, 4 * period) << i;
        }
        EXPECT_EQ(g_msg_ring.shown, 0) << g_msg_ring.lines[0];
    }
}

TEST_F(GeneratedSounds, PitchFollowsRpmAndLoadMakesItLouder)
{
    vltest::TempDir dir("vl_sounds");
    bike->def.bike_class = "450f";
    engsnd_load(voice, bike.get(), nullptr);
    // the firing period (four-stroke: 120 / rpm seconds) is the mix's strongest period
    const float rpms[] = {3000, 6000, 9000};
    for (float rpm : rpms) {
        std::vector<unsigned char> out = hold(1.0f, rpm, 30);
        // At 3000 rpm this is 1764 samples, searched from 883 to 2646. That range leaves out half
        // the period and twice the period, where a periodic sound can correlate just as well.
        int want = (int)(44100 * 120 / rpm);
        EXPECT_NEAR(strongest_period(out, want / 2 + 1, want * 3 / 2), want, want * 0.03) << rpm;
    }
    // sox on the mix: louder under load
    double rms[2];
    for (int load = 0; load < 2; load++) {
        std::vector<unsigned char> out = hold(1.0f, 3000, load ? 30 : -5);
        std::string path = dir / "engine.raw";
        vltest::write_bytes_file(path, out);
        rms[load] = vltest::sox_stats(path, ENGSND_RATE, 2, "RMS lev dB");
    }
    // 3 dB is about 1.4 times the amplitude.
    EXPECT_GT(rms[1], rms[0] + 3) << rms[0] << " " << rms[1];
}

TEST_F(GeneratedSounds, CellsAreBrighterAndLouderWithLoad)
{
    vltest::TempDir dir("vl_sounds");
    for (const char *engine : {"four_stroke", "two_stroke"})
        for (const char *rpm : {"1500", "7250", "13000"}) {
            double freq[2], rms[2];
            for (int load = 0; load < 2; load++) {
                std::string name = std::string("@sounds/") + engine + "/" + rpm + "_" +
                                   std::to_string(load) + ".raw";
                VFile *f = vfile_open(name.c_str(), "rb");
                ASSERT_TRUE(f) << name;
                std::vector<unsigned char> bytes(1 << 16);
                // Cuts the 64 KiB buffer down to what was read, so sox does not measure trailing
                // zeros.
                bytes.resize(vfile_read(f, bytes.data(), bytes.size()));
                vfile_close(f);
                std::string path = dir / "cell.raw";
                vltest::write_bytes_file(path, bytes);
                char fmt[160];
                snprintf(fmt, sizeof fmt, "sox -t raw -r 44100 -e signed -b 16 -c 1 '%s' -n stat",
                         path.c_str());
                std::string out = vltest::command_output(fmt);
                size_t a = out.find("Rough   frequency:"), b = out.find("RMS     amplitude:");
                ASSERT_NE(a, std::string::npos);
                // Both labels are 18 characters long, so the number starts right after them; atof
                // skips the blanks.
                freq[load] = atof(out.c_str() + a + 18);
                rms[load] = atof(out.c_str() + b + 18);
            }
            EXPECT_GT(freq[1], freq[0] * 1.2) << engine << " " << rpm;
            EXPECT_GT(rms[1], rms[0] * 1.4) << engine << " " << rpm;
        }
}

namespace
{

// The game's recorded mix (88320 Hz, 690 stereo frames a tick, as "--record-audio" writes it)
// of the generated engines standing in the start gate's row.
class GateMix : public GameData
{
  protected:
    enum { RATE = 88320, BLOCK = 690, GATES = 20 };
    VoklAudio *audio = nullptr;
    std::unique_ptr<Bike> bike = std::make_unique<Bike>();
    vltest::TempDir dir{"vl_gatemix"};

    void SetUp() override
    {
        GameData::SetUp();
        audio = vokl_audio_open_readback(nullptr, RATE, BLOCK);
        ASSERT_TRUE(audio);
    }
    void TearDown() override
    {
        for (EngineVoice &v : g_engine_voices)
            engsnd_free(&v);
        vokl_audio_close(audio);
        engsnd_free_tables();
        GameData::TearDown();
    }

    // `riders` engines of class cls in the gate row (4 ft apart across the start straight,
    // facing +x) at rpm (each a little off, as no two engines run in step, and in no order
    // along the row, so neither side runs faster)
    // and torque, heard from the chase camera 10 ft behind and 5 ft above the rider in gate
    // `viewed`; two seconds after the streams' start, the path of the raw mix.
    std::string gate(const char *cls, int riders, int viewed, float rpm, float torque)
    {
        bike->def.bike_class = cls;
        float row_z[GATES];
        for (int g = 0; g < GATES; g++)
            row_z[g] = (g - (GATES - 1) * 0.5f) * 4.0f;
        // the camera looks along +x: its right is +z
        g_listener = Listener{{-10, 5, row_z[viewed]}, {0, 0, -1, 0, 1, 0, 1, 0, 0}, {0, 0, 0}};
        int first = viewed - riders / 2;
        first = first < 0 ? 0 : first + riders > GATES ? GATES - riders : first;
        for (int i = 0; i < riders; i++)
            engsnd_load(&g_engine_voices[i], bike.get(), nullptr);
        static const float still[3] = {0, 0, 0};
        std::vector<unsigned char> out;
        for (int t = 0; t < 128 * 3; t++) {
            for (int i = 0; i < riders; i++) {
                float pos[3] = {0, 1.5f, row_z[first + i]};
                engsnd_update_values(&g_engine_voices[i], rpm + 37.0f * (float)(i * 7 % 20), torque,
                                     pos, still, 1.0f);
            }
            const unsigned char *block = vokl_audio_readback(audio);
            if (t >= 128) out.insert(out.end(), block, block + 2 * BLOCK);
        }
        for (int i = 0; i < riders; i++)
            engsnd_free(&g_engine_voices[i]);
        std::string path = dir / (std::string(cls) + ".raw");
        vltest::write_bytes_file(path, out);
        return path;
    }
};

// Share of the samples at either end of the 8-bit range.
double clipped_share(const std::string &path)
{
    std::string bytes = vltest::read_file(path);
    size_t n = 0;
    for (unsigned char b : bytes)
        n += b == 0 || b == 255;
    return bytes.empty() ? 1 : (double)n / (double)bytes.size();
}

} // namespace

TEST_F(GateMix, TwentyEnginesAtFullThrottleStayUnderFullScaleAndOneIdlingIsHeard)
{
    for (const char *cls : {"50", "125", "250", "250f", "450f"}) {
        SCOPED_TRACE(cls);
        // the whole row flat out, heard from the middle of it
        std::string full = gate(cls, GATES, GATES / 2, 12500, 100);
        double share = clipped_share(full);
        double rms[2], peak[2];
        for (int c = 0; c < 2; c++) {
            rms[c] = vltest::sox_channel_stat(full, RATE, c + 1, "RMS     amplitude");
            peak[c] = vltest::sox_channel_stat(full, RATE, c + 1, "Maximum amplitude");
        }
        printf("%s full: clipped %.4f%%  RMS %.4f %.4f  peak %.4f %.4f\n", cls, share * 100, rms[0],
               rms[1], peak[0], peak[1]);
        EXPECT_LT(share, 0.001);
        // the rider in the middle hears both halves of the row alike
        EXPECT_NEAR(20 * log10(rms[0] / rms[1]), 0, 1.0) << rms[0] << " " << rms[1];
        // one engine idling alone, the viewed rider's own
        std::string idle = gate(cls, 1, GATES / 2, 1500, -10);
        double idle_rms = vltest::sox_stats(idle, RATE, 2, "RMS lev dB");
        printf("%s idle: RMS %.2f dB  peak %.2f dB\n", cls, idle_rms,
               vltest::sox_stats(idle, RATE, 2, "Pk lev dB"));
        EXPECT_GT(idle_rms, -33.0);
    }
}
