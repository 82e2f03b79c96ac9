// test_audio_driver.cpp -- the waveOut driver on SDL's disk output: the tone it writes, its log
// lines, fragments in flight, a close while the device is stuck, and readback taking over
//
// Each case runs in a child: the log file and VOKL_OPTIONS are fixed once per process.
#include "platform/audio_local.h"
#include "platform/host/host.h"
#include "platform/vokl.h"
#include "tests/common/sox_measure.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

using vltest::read_file;
using vltest::run_in_child;
using vltest::TempDir;

namespace
{

// In the child: the log into dir/log.txt, SDL's disk output into dir/out.raw, the options.
void child_setup(const TempDir &dir, const char *options)
{
    // These must be set before vokl_audio_open, because SDL picks its driver and output file from
    // the environment when its audio starts. The final 1 replaces any value inherited from the
    // parent.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
    if (options)
        setenv("VOKL_OPTIONS", options, 1);
    else
        unsetenv("VOKL_OPTIONS");
    // A set VOKL_LOGFILE wins over the name passed to vokl_log_set_file, so an inherited one would
    // send the log away from the file log_texts reads.
    unsetenv("VOKL_LOGFILE");
    // The first log entry fixes the file for the whole run, so this has to come before
    // vokl_audio_open writes its opening line.
    vokl_log_set_file((dir / "log.txt").c_str());
}

// The log lines without their time prefixes, one per line.
std::string log_texts(const TempDir &dir)
{
    std::string log = read_file(dir / "log.txt"), out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        // A last line without a newline runs to the end of the text; at then becomes size + 1 and
        // the loop stops.
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(at, end - at);
        size_t p = line.find("] ");
        // Skipping the two bytes of "] " turns "[0:00:01.25] Audio opened!" into "Audio opened!".
        // A line without that mark is kept whole.
        out += (p == std::string::npos ? line : line.substr(p + 2)) + "\n";
        at = end + 1;
    }
    return out;
}

long long ms_now(void)
{
    return (long long)host_time_ms();
}

} // namespace

TEST(WaveOut, FragmentsInFlightFollowTheMixAhead)
{
    if (!vltest::alone_in_this_process()) return;
    // ms -> fragments: 1/64 s each, 1..32
    const int cases[][2] = {{0, 1}, {10, 1}, {125, 8}, {500, 32}, {1000, 32}, {-40, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(vokl_waveout_fragments(c[0]), c[1]) << c[0];
    const int rates[][2] = {
        {10, 8000}, {63, 8000}, {22050, 22050}, {44100, 44100}, {500000, 192000}};
    for (const auto &r : rates)
        EXPECT_EQ(vokl_waveout_rate(r[0]), r[1]) << r[0];
}

TEST(WaveOut, DiskOutputCarriesTheToneSoxMeasures)
{
    if (!vltest::alone_in_this_process()) return;
    TempDir dir("vl_waveout");
    std::string result = run_in_child([&]() -> std::string {
        child_setup(dir, nullptr);
        VoklAudio *audio = vokl_audio_open(nullptr);
        if (!audio) return "no audio";
        if (g_vokl_audio_driver != &g_vokl_waveout_driver) return "not waveOut";
        std::vector<unsigned char> sine = vltest::sox_sine(dir, 22050, 441, 1.0);
        VoklSound *s = vokl_sound_create(audio, (int)sine.size(), sine.data(), 0);
        if (!s) return "no sound";
        vokl_sound_set_loop(s, 1);
        vokl_sound_play(s);
        host_sleep_ms(700);
        vokl_sound_free(s); // while the thread mixes it
        vokl_audio_close(audio);
        return "ok";
    });
    ASSERT_EQ(result, "ok");
    std::string log = log_texts(dir);
    for (const char *line : {"Opening waveOut audio...\n", "Waveout rate: 22050\n",
                             "Waveout channels: 16\n", "Waveout mixahead: 125\n", "Audio opened!\n",
                             "Audio thread begin\n", "Closing audio\n", "Audio thread end\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    EXPECT_NE(log.find("Found a "), std::string::npos) << log;
    EXPECT_EQ(log.find("Timeout"), std::string::npos) << log;
    // the disk device is mono (SDL reports no default channel count): one byte a frame
    std::string path = dir / "out.raw";
    size_t bytes = read_file(path).size();
    EXPECT_GT(bytes, 22050u / 2);
    EXPECT_NEAR(vltest::sox_stat(path, 22050, 1, "trim 0.2 0.3", "Rough   frequency"), 441, 9);
    // mono: the whole volume on the one channel, level 31 of 32
    EXPECT_NEAR(vltest::sox_stat(path, 22050, 1, "trim 0.2 0.3", "Maximum amplitude"),
                0.9 * 31 / 32, 0.03);
}

TEST(WaveOut, OptionsSetRateBudgetAndMixAhead)
{
    if (!vltest::alone_in_this_process()) return;
    const struct {
        const char *options;
        const char *lines[3];
    } cases[] = {
        {"[sound-mixahead:0][sound-rate:10]",
         {"Waveout mixahead: 15\n", "Waveout rate: 8000\n", "Waveout channels: 16\n"}},
        {"[sound-mixahead:1000][sound-channels:4][sound-rate:44100]",
         {"Waveout mixahead: 500\n", "Waveout rate: 44100\n", "Waveout channels: 4\n"}},
    };
    for (const auto &c : cases) {
        TempDir dir("vl_waveout");
        std::string result = run_in_child([&]() -> std::string {
            child_setup(dir, c.options);
            VoklAudio *audio = vokl_audio_open(nullptr);
            if (!audio) return "no audio";
            host_sleep_ms(100);
            vokl_audio_close(audio);
            return "ok";
        });
        ASSERT_EQ(result, "ok") << c.options;
        std::string log = log_texts(dir);
        for (const char *line : c.lines)
            EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    }
}

TEST(WaveOut, PausedDeviceHoldsTheFragmentsInFlight)
{
    if (!vltest::alone_in_this_process()) return;
    // "sound-mixahead" ms -> fragments the thread queues before it waits
    const int cases[][2] = {{0, 1}, {125, 8}, {1000, 32}};
    for (const auto &c : cases) {
        TempDir dir("vl_waveout");
        std::string result = run_in_child([&]() -> std::string {
            std::string options = "[sound-mixahead:" + std::to_string(c[0]) + "]";
            child_setup(dir, options.c_str());
            VoklAudio *audio = vokl_audio_open(nullptr);
            if (!audio) return "no audio";
            vokl_waveout_pause(1);
            // the thread fills what may be in flight, then waits: wait for it (a loaded
            // machine is slow), then give it a while to go past it if it would
            const long long deadline = ms_now() + 30000;
            while (vokl_waveout_written() < c[1] && ms_now() < deadline)
                host_sleep_ms(5);
            host_sleep_ms(200);
            int written = vokl_waveout_written();
            vokl_audio_close(audio);
            return std::to_string(written);
        });
        // the device may take the first fragment or two before the pause holds it; after a
        // timeout (a second without progress) the device is reset and takes more
        int written = atoi(result.c_str());
        EXPECT_GE(written, c[1]) << c[0] << " ms: " << result;
        if (log_texts(dir).find("Audio thread: Timeout") == std::string::npos) {
            EXPECT_LE(written, c[1] + 2) << c[0] << " ms: " << result;
        }
    }
}

TEST(WaveOut, OffOptionsLeaveNoSound)
{
    if (!vltest::alone_in_this_process()) return;
    TempDir dir("vl_waveout");
    std::string result = run_in_child([&]() -> std::string {
        child_setup(dir, "[waveout:off]");
        return vokl_audio_open(nullptr) || g_vokl_audio_driver ? "opened" : "ok";
    });
    EXPECT_EQ(result, "ok");
}

// The device is held paused until the thread has reported two timeouts; then it is closed.
// Nothing here measures how long anything took: the reports' log stamps lie a second apart
// or more, and a close that waited for the device would log one more timeout before the
// thread's end.
TEST(WaveOut, StuckDeviceTimesOutOncePerSecondAndStillClosesAtOnce)
{
    if (!vltest::alone_in_this_process()) return;
    const std::string timeout = "Audio thread: Timeout on fragment ";
    TempDir dir("vl_waveout");
    std::string result = run_in_child([&]() -> std::string {
        child_setup(dir, nullptr);
        VoklAudio *audio = vokl_audio_open(nullptr);
        if (!audio) return "no audio";
        if (vokl_audio_open(nullptr)) return "opened twice";
        vokl_waveout_pause(1); // the queue never drains
        // generous: a loaded machine makes the reports late, not wrong
        const long long deadline = ms_now() + 60000;
        size_t reports = 0;
        while (reports < 2 && ms_now() < deadline) {
            host_sleep_ms(10);
            std::string log = read_file(dir / "log.txt");
            reports = 0;
            for (size_t at = 0; (at = log.find(timeout, at)) != std::string::npos; at++)
                reports++;
        }
        vokl_audio_close(audio);
        return reports >= 2 ? "ok" : "no second timeout within a minute";
    });
    ASSERT_EQ(result, "ok");
    // the stamps "[h:mm:ss.cc] " of the timeout lines, in hundredths
    std::string raw = read_file(dir / "log.txt");
    std::vector<long long> stamps;
    for (size_t at = 0; (at = raw.find(timeout, at)) != std::string::npos; at++) {
        size_t line = raw.rfind('\n', at);
        line = line == std::string::npos ? 0 : line + 1;
        int h = 0, m = 0, sec = 0, cs = 0;
        ASSERT_EQ(sscanf(raw.c_str() + line, "[%d:%d:%d.%d] ", &h, &m, &sec, &cs), 4);
        stamps.push_back(((h * 60LL + m) * 60 + sec) * 100 + cs);
    }
    ASSERT_GE(stamps.size(), 2u) << raw;
    for (size_t k = 1; k < stamps.size(); k++)
        EXPECT_GE(stamps[k] - stamps[k - 1], 99) << "reports closer than a second\n" << raw;
    std::string log = log_texts(dir);
    size_t closing = log.find("Closing audio\n"), end = log.find("Audio thread end\n");
    ASSERT_NE(closing, std::string::npos) << log;
    ASSERT_NE(end, std::string::npos) << log;
    EXPECT_LT(closing, end) << log;
    EXPECT_EQ(log.find(timeout, closing), std::string::npos) << "the close waited\n" << log;
}

TEST(WaveOut, ReadbackOverWaveOutClosesItFirst)
{
    if (!vltest::alone_in_this_process()) return;
    TempDir dir("vl_waveout");
    std::string result = run_in_child([&]() -> std::string {
        child_setup(dir, nullptr);
        VoklAudio *audio = vokl_audio_open(nullptr);
        if (!audio) return "no audio";
        VoklAudio *rb = vokl_audio_open_readback(nullptr, 88320, 690);
        if (!rb || g_vokl_audio_driver != &g_vokl_readback_driver) return "no readback";
        const unsigned char *block = vokl_audio_readback(rb);
        if (!block || block[0] != 128) return "bad block";
        vokl_audio_close(rb);
        return g_vokl_audio_driver ? "still current" : "ok";
    });
    ASSERT_EQ(result, "ok");
    std::string log = log_texts(dir);
    size_t closing = log.find("Closing audio\n"), end = log.find("Audio thread end\n"),
           readback = log.find("Opening readback audio...\n");
    ASSERT_NE(readback, std::string::npos) << log;
    EXPECT_LT(closing, readback) << log;
    EXPECT_LT(end, readback) << log;
}
