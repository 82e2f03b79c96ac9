// mkdata_sounds.cpp -- the engine sounds: sample tables of firing cycles and the class ".braap"s
//
// Each table cell holds four firing cycles recorded at its engine speed, as raw little-endian
// 16-bit samples at 44100 Hz: one cycle is the time between two firings at that speed, so the
// synthesis plays each at its own pitch. A cycle is a pulse (a short decaying burst with seeded
// noise) through two resonances of the exhaust, faded at its end so that the next firing starts
// clean; more load makes it brighter (a higher, narrower second resonance, more noise) and
// louder. Only + - * / and integer hashing are used, so the bytes are the same everywhere.
#include "tools/mkdata/mkdata_local.h"

#include <stdio.h>

#include <string>
#include <vector>

namespace
{

const int RATE = 44100;
const int CYCLES = 4;
const int ROWS = 5, COLUMNS = 2;
const float ROW_RPM[ROWS] = {1500, 4375, 7250, 10125, 13000};
const float PI = 3.14159265358979f;

struct Engine {
    const char *name;      // "four_stroke" or "two_stroke"
    float firings;         // per revolution
    float low_hz, high_hz; // the two resonances at no load (Hz)
    float bright_hz;       // how far full load raises the second one (Hz)
    float decay;           // per-sample decay of the pulse
    uint32_t seed;
    // Peak of each row's cells against full scale at no load (twice that at full load): a fast
    // engine fires many short cycles that barely decay, so at one peak it is far louder than at
    // idle, and a two-stroke fires twice as often into a shorter, more resonant pipe; the rows
    // fall with rpm so that a full gate row at the limiter stays inside the 8-bit mix while an
    // engine at idle stays clearly heard.
    float row_peak[ROWS];
};

const Engine ENGINES[2] = {
    {"four_stroke", 0.5f, 170, 620, 380, 0.9965f, 0x4f53u, {0.495f, 0.45f, 0.27f, 0.18f, 0.135f}},
    {"two_stroke", 1.0f, 310, 1350, 900, 0.9930f, 0x5453u, {0.495f, 0.45f, 0.22f, 0.117f, 0.085f}},
};

// sin(x) for |x| <= pi by its Taylor series, after folding into -pi/2 .. pi/2.
float mk_sin(float x)
{
    while (x > PI)
        x -= 2 * PI;
    while (x < -PI)
        x += 2 * PI;
    if (x > PI / 2) x = PI - x;
    if (x < -PI / 2) x = -PI - x;
    float x2 = x * x, term = x, sum = x;
    for (int k = 1; k < 8; k++) {
        term = -term * x2 / (float)((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

float mk_cos(float x)
{
    return mk_sin(x + PI / 2);
}

// -1..1 from the hash.
float noise(uint32_t seed, uint32_t a, uint32_t b)
{
    return (float)(mk_hash(seed, a, b) & 0xffff) / 32767.5f - 1.0f;
}

// A two-pole resonator at hz with pole radius r, normalised to about unit peak gain.
struct Resonator {
    float a1, a2, gain, y1 = 0, y2 = 0;
    Resonator(float hz, float r)
    {
        a1 = 2 * r * mk_cos(2 * PI * hz / RATE);
        a2 = -r * r;
        gain = 1 - r;
    }
    float step(float x)
    {
        float y = gain * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The samples of one cell: four cycles at rpm under load (0 or 1).
std::vector<float> cell_samples(const Engine &e, int row, float load)
{
    float firing_hz = ROW_RPM[row] * e.firings / 60;
    int period = (int)(RATE / firing_hz + 0.5f);
    std::vector<float> out;
    for (int c = 0; c < CYCLES; c++) {
        // each cycle a little different, as real firings are
        float jitter = 1 + 0.04f * noise(e.seed, (uint32_t)row * 16 + (uint32_t)c, 1);
        Resonator low(e.low_hz * jitter, 0.995f);
        Resonator high((e.high_hz + e.bright_hz * load) * jitter, 0.990f + 0.004f * load);
        float envelope = 1;
        int fade = period / 8;
        for (int n = 0; n < period; n++) {
            float burst = n < 40 ? 1.0f - n / 40.0f : 0.0f;
            float hiss = noise(e.seed + 1, (uint32_t)(row * 8 + c), (uint32_t)n);
            float x = envelope * (burst * 6 + hiss * (0.15f + 0.35f * load));
            envelope *= e.decay;
            float y = low.step(x) + (1.5f + 3.5f * load) * high.step(x);
            if (n >= period - fade) y *= (float)(period - n) / fade;
            out.push_back(y);
        }
    }
    return out;
}

std::string raw16(const std::vector<float> &v, float peak_wanted)
{
    float peak = 0;
    for (float s : v)
        peak = s > peak ? s : -s > peak ? -s : peak;
    float scale = peak > 0 ? peak_wanted * 32767 / peak : 0;
    std::string bytes;
    for (float s : v) {
        float f = s * scale;
        int i = (int)(f < 0 ? f - 0.5f : f + 0.5f);
        i = i < -32768 ? -32768 : i > 32767 ? 32767 : i;
        bytes += (char)(i & 0xff);
        bytes += (char)((i >> 8) & 0xff);
    }
    return bytes;
}

std::string format_float(float v)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The table text and its cell files.
void build_table(const Engine &e, std::vector<ArchiveFile> *out)
{
    std::string name = std::string("sounds/") + e.name;
    std::string text = "SOUNDTABLE 5 2\n";
    for (int r = 0; r < ROWS; r++)
        text += format_float(ROW_RPM[r]) + (r + 1 < ROWS ? " " : "\n");
    text += "0 1\n";
    // the order the four cycles come in, varied per cell so that no pattern repeats evenly
    static const char *const REMAPS[4] = {"0 2 1 3 -1", "1 3 0 2 -1", "2 0 3 1 -1", "3 1 2 0 -1"};
    for (int r = 0; r < ROWS; r++)
        for (int c = 0; c < COLUMNS; c++) {
            std::string cell =
                name + "/" + format_float(ROW_RPM[r]) + "_" + std::to_string(c) + ".raw";
            text += std::string(REMAPS[(r * 2 + c) % 4]) + " 4 " + cell + "\n";
            out->push_back({cell, raw16(cell_samples(e, r, (float)c), e.row_peak[r] * (1 + c))});
        }
    out->push_back({name + ".table", text});
}

struct ClassSound {
    const char *file;
    const char *text;
};

const ClassSound CLASSES[5] = {
    {"default50.braap", "# 50cc two-stroke: short pipe, buzzing\n"
                        "pipe 1.2 0.25 -0.6 0 15\n"
                        "minrpm 2500\n"
                        "lowtorque -1\nhightorque 4\n"
                        "bias 0 60 -40 25\nscale 1 1.01 0.99\n"
                        "soundtable sounds/two_stroke.table\n"},
    {"default125.braap", "# 125 two-stroke\n"
                         "pipe 1.6 0.3 -0.5 0 11\npipe 0.8 0.2 -0.2 12 15\n"
                         "minrpm 2000\n"
                         "lowtorque -3\nhightorque 14\n"
                         "bias 0 50 -35 20 -10\nscale 1 1.008 0.994\n"
                         "soundtable sounds/two_stroke.table\n"},
    {"default250.braap", "# 250 two-stroke\n"
                         "pipe 1.9 0.35 -0.75 0 15\n"
                         "minrpm 1600\n"
                         "lowtorque -5\nhightorque 26\n"
                         "bias 0 40 -30 20\nscale 1 1.006 0.996 1.003\n"
                         "soundtable sounds/two_stroke.table\n"},
    {"default250f.braap", "# 250 four-stroke\n"
                          "pipe 4.2 0.9 -0.8 0 15\n"
                          "minrpm 1400\n"
                          "lowtorque -4\nhightorque 20\n"
                          "bias 0 30 -25 10\nscale 1 1.01 0.99 1.005\n"
                          "soundtable sounds/four_stroke.table\n"},
    {"default450f.braap", "# 450 four-stroke: long pipe, deep\n"
                          "pipe 5 0.9182072 -0.85 0 13\npipe 2.5 0.5 -0.15 14 15\n"
                          "minrpm 1200\n"
                          "lowtorque -5\nhightorque 30\n"
                          "bias 0 45 -30 15 -20\nscale 1 1.012 0.99 1.004\n"
                          "soundtable sounds/four_stroke.table\n"},
};

} // namespace

std::vector<ArchiveFile> sounds_build(void)
{
    std::vector<ArchiveFile> out;
    for (const Engine &e : ENGINES)
        build_table(e, &out);
    for (const ClassSound &c : CLASSES)
        out.push_back({c.file, c.text});
    return out;
}
