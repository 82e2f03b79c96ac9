// image_test.h -- helpers for the image tests: a private temp folder, outside tools, PNG chunks
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// The run's own temp folder (made before main; XDG_DATA_HOME and VL_HOME point inside it).
const std::string &test_dir();
// A fresh empty folder under it for one test.
std::string test_subdir(const char *name);

// ImageMagick's convert (not a stand-in) and the netpbm tools are installed.
bool have_imagemagick();
bool have_netpbm();
bool have_pngcheck();

// Runs a shell command whose arguments the test built itself; its exit status.
int run(const std::string &command);
// Standard output of a command (binary), and whether it exited 0.
bool run_output(const std::string &command, Bytes *out);

Bytes read_file(const std::string &path);
void write_file(const std::string &path, const Bytes &data);
void write_file(const std::string &path, const std::string &text);
bool file_exists(const std::string &path);
// Names in a folder, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string &path);

// Deterministic noise.
Bytes noise(size_t n, uint32_t seed);

// IHDR fields of a PNG file; false when it has none.
struct PngHeader {
    uint32_t w, h;
    int bit_depth, colour_type, interlace;
};
bool png_header(const Bytes &png, PngHeader *out);
bool png_has_chunk(const Bytes &png, const char *type);
// The file with a chunk (its CRC from zlib) put before the first IDAT, or before IEND.
Bytes png_insert_chunk(const Bytes &png, const char *type, const std::string &data,
                       bool before_idat);

// Decimal samples of a plain PNM after its header (magic, w, h[, maxval]); for netpbm's output.
std::vector<int> plain_pnm_samples(const Bytes &text, int *w, int *h, int *maxval);

// The outside references are part of the test run (scripts/packages installs them): a missing
// one fails the test that needs it rather than letting it pass unchecked.
#define REQUIRE_IMAGEMAGICK()                                                                      \
    do {                                                                                           \
        if (!have_imagemagick())                                                                   \
            GTEST_FAIL()                                                                           \
                << "ImageMagick's convert is missing or a stand-in (install imagemagick)";         \
    } while (0)
#define REQUIRE_NETPBM()                                                                           \
    do {                                                                                           \
        if (!have_netpbm()) GTEST_FAIL() << "netpbm tools are missing (install netpbm)";           \
    } while (0)
#define REQUIRE_PNGCHECK()                                                                         \
    do {                                                                                           \
        if (!have_pngcheck()) GTEST_FAIL() << "pngcheck is missing (install pngcheck)";            \
    } while (0)
