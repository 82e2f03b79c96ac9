// terrain_test.h -- fixtures of the terrain tests: a temp track folder and small fields
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/files/files.h"
#include "foundation/util.h"
#include "tests/common/test_env.h"
#include "world/terrain/terrain.h"

// A temp folder for the track files of a test, inside a throw-away home of the file layer
// (vltest::TestHome), so that a save lands in saved_folder(name). All of it goes when the test
// ends.
class TerrainFolder : public ::testing::Test
{
  protected:
    vltest::TestHome test_home{"vl_terrain"};
    std::string dir;

    void SetUp() override
    {
        dir = test_home.root / "track";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        files_shutdown();
        msg_ring_clear();
        g_terrain_hooks = TerrainHooks{};
    }
    void TearDown() override
    {
        terrain_free(g_terrain);
        files_shutdown();
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    // Where terrain_save puts the files of g_track_folder = name.
    std::string saved_folder(const std::string &name) const { return test_home.home + name; }

    void write(const std::string &name, const std::string &bytes) const
    {
        vltest::write_file(path(name), bytes);
    }

    // A square binary PNM image with every byte given (depth 3 "P6", depth 1 "P5").
    static std::string pnm(int w, int h, int depth, uint8_t value)
    {
        std::string s = std::string(depth == 3 ? "P6" : "P5") + "\n" + std::to_string(w) + " " +
                        std::to_string(h) + "\n255\n";
        return s + std::string((size_t)w * h * depth, (char)value);
    }

    // "terrain.hf" with inline samples, low byte first.
    static std::string inline_hf(int n, float s, float lo, float hi, const std::vector<uint16_t> &v)
    {
        char head[128];
        snprintf(head, sizeof head, "%d %g %g %g\n:", n, s, lo, hi);
        std::string out = head;
        for (uint16_t x : v) {
            out += (char)(x & 0xff);
            out += (char)(x >> 8);
        }
        return out;
    }

    // The smallest complete track: inline heights, shading of one value, types, tile map.
    void write_track(int n, const std::vector<uint16_t> &v, int tiles = 1, uint8_t tile_byte = 0)
    {
        int samples = (2 << n) + 1, w = 1 << n;
        for (const char *optional : {"shading.ppm", "shadows.pgm", "tileinfo", "terrain.png"})
            remove(path(optional).c_str());
        write("terrain.hf", inline_hf(n, 1.0f, 0.0f, 10.0f, v));
        write("shadingx2.ppm", pnm(samples, samples, 3, 100));
        std::string list;
        for (int k = 0; k < tiles; k++)
            list += "tiles/t" + std::to_string(k) + ".png\n";
        write("texturelist", list);
        write("tilemap", std::string((size_t)w * w, (char)tile_byte));
    }

    // Whether one of the last lines shown to the player contains text.
    static bool shown(const char *text)
    {
        for (int k = 1; k <= 40; k++) {
            int i = (g_msg_ring.next - k + MSG_RING_LINES) % MSG_RING_LINES;
            if (strstr(g_msg_ring.lines[i], text)) return true;
        }
        return false;
    }
};

// Random 16-bit samples from a fixed seed.
inline std::vector<uint16_t> random_samples(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint16_t> v((size_t)count);
    for (uint16_t &x : v)
        x = (uint16_t)(rng() & 0xffff);
    return v;
}
