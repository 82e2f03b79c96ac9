// test_png_write.cpp -- our PNG writers, read back by ImageMagick and checked by pngcheck

#include "foundation/image/image.h"
#include "image_test.h"
#include "tests/common/test_env.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

namespace
{

// Odd, unequal sides: swapped width and height would show, and an RGB row is 13 * 3 = 39 bytes, so
// any padding of rows to an even or 4-byte length would break the comparisons.
const int W = 13, H = 7;

// Joins two noise bytes into each sample, high byte first, so n samples use up 2 * n bytes and
// both halves of a sample vary.
std::vector<uint16_t> grey_samples(size_t n, uint32_t seed)
{
    Bytes b = noise(2 * n, seed);
    std::vector<uint16_t> s(n);
    for (size_t i = 0; i < n; i++)
        s[i] = (uint16_t)(b[2 * i] << 8 | b[2 * i + 1]);
    return s;
}

// Checks the header fields first, then has pngcheck go over the whole file. The colour types are
// PNG's own: 2 is RGB, 0 is greyscale. A fatal failure in here returns from this helper only; the
// calling test carries on.
void expect_valid_png(const std::string &path, int colour_type, int bit_depth)
{
    Bytes file = read_file(path);
    PngHeader ihdr;
    ASSERT_TRUE(png_header(file, &ihdr));
    EXPECT_EQ(ihdr.colour_type, colour_type);
    EXPECT_EQ(ihdr.bit_depth, bit_depth);
    EXPECT_EQ(ihdr.interlace, 0);
    REQUIRE_PNGCHECK();
    EXPECT_EQ(run("pngcheck -q " + path + " >/dev/null"), 0) << path;
}

} // namespace

TEST(ImagePngWrite, RgbRowsAreBottomUpInMemory)
{
    REQUIRE_IMAGEMAGICK();
    std::string path = test_subdir("png_write_rgb") + "/shot.png";
    Bytes pixels = noise((size_t)W * H * 3, 31);
    ASSERT_TRUE(image_write_png_rgb(path.c_str(), pixels.data(), W, H));
    expect_valid_png(path, 2, 8);
    Bytes read;
    // rgb:- is raw samples with no header, top row first, so a right answer is exactly 13 * 7 * 3
    // = 273 bytes.
    ASSERT_TRUE(run_output("convert " + path + " -depth 8 rgb:-", &read));
    Bytes expect;
    // With H = 7 the first pass copies row 6, bytes 234 to 272, and the last pass copies row 0.
    for (int y = H - 1; y >= 0; y--) // the file's top row is the last row in memory
        expect.insert(expect.end(), pixels.begin() + (long)y * W * 3,
                      pixels.begin() + (long)(y + 1) * W * 3);
    EXPECT_EQ(read, expect);
    // the text form names the same top-left pixel
    Bytes text;
    ASSERT_TRUE(run_output("convert " + path + " -depth 8 txt:- | sed -n 2p", &text));
    char want[64];
    snprintf(want, sizeof want, "0,0: (%d,%d,%d)", expect[0], expect[1], expect[2]);
    EXPECT_EQ(std::string(text.begin(), text.end()).find(want), 0u)
        << std::string(text.begin(), text.end());
}

TEST(ImagePngWrite, Grey16SamplesKeepAllSixteenBits)
{
    REQUIRE_IMAGEMAGICK();
    std::string path = test_subdir("png_write_grey") + "/height.png";
    std::vector<uint16_t> samples = grey_samples((size_t)W * H, 32);
    // With its bytes swapped this sample would come back as 0x0201; the next two pin both ends of
    // the range.
    samples[0] = 0x0102; // the byte order shows
    samples[1] = 0xFFFF;
    samples[2] = 0;
    ASSERT_TRUE(image_write_png_grey16(path.c_str(), samples.data(), W, H));
    expect_valid_png(path, 0, 16);
    Bytes read;
    // -endian MSB makes convert send the high byte first, which is the order the loop below joins
    // them in.
    ASSERT_TRUE(run_output("convert " + path + " -endian MSB -depth 16 gray:-", &read));
    // Fatal, because the loop indexes read by the number of samples.
    ASSERT_EQ(read.size(), samples.size() * 2);
    std::vector<uint16_t> got(samples.size());
    for (size_t i = 0; i < got.size(); i++)
        got[i] = (uint16_t)(read[2 * i] << 8 | read[2 * i + 1]);
    EXPECT_EQ(got, samples);

    // The file also goes through the project's own reader, which hands over a malloc'd array that
    // the test must free.
    uint16_t *back = nullptr;
    int w, h;
    ASSERT_TRUE(image_read_png_grey16(path.c_str(), &back, &w, &h));
    EXPECT_EQ(std::vector<uint16_t>(back, back + samples.size()), samples);
    free(back);
}

TEST(ImagePngWrite, ReplacesAnOldFile)
{
    std::string dir = test_subdir("png_write_over");
    std::string path = dir + "/shot.png";
    // The old content is no PNG, so a valid header afterwards proves it was replaced, and the
    // folder listing shows that no temporary file stays behind.
    write_file(path, std::string("old"));
    Bytes pixels = noise(4 * 4 * 3, 33);
    ASSERT_TRUE(image_write_png_rgb(path.c_str(), pixels.data(), 4, 4));
    expect_valid_png(path, 2, 8);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"shot.png"});
}

// A write that fails half-way (the file-size limit makes write() come up short) reports it and
// leaves the old file whole, with nothing else left beside it.
TEST(ImagePngWrite, ShortWriteKeepsTheOldFile)
{
    std::string dir = test_subdir("png_write_short");
    std::string path = dir + "/shot.png";
    const std::string old = "the old screenshot";
    write_file(path, old);
    // The raw RGB data is 256 * 256 * 3 = 196608 bytes and the grey data 131072, against a limit
    // of 4096.
    const int side = 256; // noise does not compress: far past the limit below
    Bytes pixels = noise((size_t)side * side * 3, 34);
    std::vector<uint16_t> samples = grey_samples((size_t)side * side, 35);
    // Both writers aim at the same path, so the second pass also needs the first to have left the
    // old file as it was.
    for (int grey = 0; grey < 2; grey++) {
        SCOPED_TRACE(grey ? "grey16" : "rgb");
        // the limit stays with the child
        std::string result = vltest::run_in_child([&] {
            // By default SIGXFSZ kills the process that passes the limit; when it is ignored,
            // write() returns to the writer with an error or a short count, which is the case
            // under test.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            int ok = grey ? image_write_png_grey16(path.c_str(), samples.data(), side, side)
                          : image_write_png_rgb(path.c_str(), pixels.data(), side, side);
            return std::string(ok ? "reported success" : "reported failure");
        });
        EXPECT_EQ(result, "reported failure");
        Bytes now = read_file(path);
        EXPECT_EQ(std::string(now.begin(), now.end()), old);
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"shot.png"});
    }
}

TEST(ImagePngWrite, BadSizesAndPathsFail)
{
    std::string dir = test_subdir("png_write_bad");
    std::string path = dir + "/shot.png";
    write_file(path, std::string("old"));
    write_file(dir + "/plain", std::string("a file, not a folder"));
    // Room for 4 x 4 pixels, enough for the folder case. The 16385 x 1 case is larger than either
    // buffer, so the writers have to refuse the size before they read a pixel.
    Bytes pixels(16 * 3);
    std::vector<uint16_t> samples(16);
    struct Case {
        const char *what;
        std::string path;
        int w, h;
    } cases[] = {
        {"zero width", path, 0, 4},
        {"negative height", path, 4, -1},
        {"over 16384", path, 16385, 1},
        {"folder is a file", dir + "/plain/shot.png", 4, 4},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(image_write_png_rgb(c.path.c_str(), pixels.data(), c.w, c.h)) << c.what;
        EXPECT_FALSE(image_write_png_grey16(c.path.c_str(), samples.data(), c.w, c.h)) << c.what;
    }
    // None of the refused calls may have touched the existing file or added one to the folder.
    Bytes now = read_file(path);
    EXPECT_EQ(std::string(now.begin(), now.end()), "old");
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"plain", "shot.png"}));
}
