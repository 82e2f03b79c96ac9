// test_png_read.cpp -- PNG files made by ImageMagick and netpbm, read back against their pixels

#include "foundation/image/image.h"
#include "foundation/util.h"
#include "image_test.h"

#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <zlib.h>

namespace
{

// Has ImageMagick and netpbm write PNG files during the run, reads them back through the image
// readers and compares the result with pixels that come from somewhere other than those readers.
// In the table test make_source leaves the raw samples in src.raw, convert turns them into a PNG,
// Png reads it, and expected_pixels asks convert or goes back to src.raw, so the source must be
// made before the expectation. The later tests cover info text, mip levels, 16-bit grey, RGBA
// loading, files that must fail and a gzipped file. They share the 13 x 7 size and the habit of
// working inside a folder of their own.
const int W = 13, H = 7;

// Says where the expected pixels come from. The 16-bit cases do not ask convert, because the
// reader must truncate: sample 0x12FF has to give 0x12, where a rounded scale to 8 bits would give
// 0x13.
enum Expect {
    FROM_CONVERT, // ImageMagick's own 8-bit reading of the file
    HIGH_BYTES,   // the source's 16-bit samples, v >> 8
};

// One file to make and read. The colour type, bit depth, interlace and tRNS fields describe the
// file that convert must produce and are checked before the result is judged; depth describes what
// the reader returns. The two differ for a palette file: colour type 3 gives depth 3, or 4 once it
// has a tRNS chunk.
struct ReadCase {
    const char *name;
    const char *source; // raw source for convert: "rgb", "rgba", "binary-rgba", "grey2", "grey4",
                        // "grey-levels1/2/4", "grey-alpha", "rgb16", "grey16", "palette"
    const char *convert_args; // between the source and the output file
    // The numbers as they stand in the PNG header: colour type 0 is grey, 2 RGB, 3 palette, 4 grey
    // with alpha, 6 RGBA; interlace 1 is Adam7.
    int colour_type, bit_depth, interlace;
    bool trns;
    int depth; // what the reader must report
    Expect expect;
};

// Source pixels for convert and the -size/-depth/format prefix that reads them.
std::string make_source(const std::string &dir, const std::string &kind)
{
    // Pixels, not bytes; each kind multiplies it by its own bytes per pixel. A new kind must fill
    // data with exactly the amount its format and depth imply, since convert is told the size and
    // reads the file with no header.
    size_t n = (size_t)W * H;
    Bytes data;
    std::string format = "rgb", depth = "8";
    if (kind == "rgb") {
        data = noise(n * 3, 1);
    } else if (kind == "rgba") {
        data = noise(n * 4, 2);
        format = "rgba";
    } else if (kind == "palette" || kind == "binary-rgba") {
        // few colours (a palette fits); binary-rgba adds fully transparent pixels
        const uint8_t colours[4][4] = {
            {10, 20, 30, 255}, {200, 0, 0, 255}, {0, 99, 7, 255}, {77, 66, 55, 0}};
        Bytes pick = noise(n, 3);
        for (size_t i = 0; i < n; i++) {
            // The modulus keeps the fourth colour, the transparent one, out of the palette kind,
            // which also copies only three bytes per pixel. With binary-rgba a noise byte of 7
            // picks 7 % 4 = 3, the transparent entry.
            const uint8_t *c = colours[pick[i] % (kind == "palette" ? 3 : 4)];
            data.insert(data.end(), c, c + (kind == "palette" ? 3 : 4));
        }
        if (kind == "binary-rgba") format = "rgba";
    } else if (kind.compare(0, 11, "grey-levels") == 0) {
        // The digit right after the eleven characters of "grey-levels", so "grey-levels4" gives 4
        // bits.
        int bits = kind[11] - '0';
        // Spreads the levels over 0 to 255 with no remainder: 1 bit gives a step of 255, 2 bits
        // 85, 4 bits 17. Each value can therefore be stored in that few bits without loss. With 2
        // bits a noise byte of 7 becomes 7 % 4 = 3, then 3 * 85 = 255.
        int step = 255 / ((1 << bits) - 1);
        for (uint8_t v : noise(n, 4))
            data.push_back((uint8_t)((v % (1 << bits)) * step));
        format = "gray";
    } else if (kind == "grey8") {
        data = noise(n, 5);
        format = "gray";
    } else if (kind == "grey-alpha") {
        // Two noise bytes per pixel, grey and alpha. The grey goes into R, G and B alike, so that
        // the RGBA source can be stored as colour type 4 without losing anything.
        Bytes v = noise(n * 2, 6);
        for (size_t i = 0; i < n; i++) {
            const uint8_t px[4] = {v[2 * i], v[2 * i], v[2 * i], v[2 * i + 1]};
            data.insert(data.end(), px, px + 4);
        }
        format = "rgba";
    } else if (kind == "rgb16") {
        data = noise(n * 6, 7);
        depth = "16";
    } else if (kind == "grey16") {
        data = noise(n * 2, 8);
        format = "gray";
        depth = "16";
    }
    // Each call overwrites src.raw in the same folder. Callers that compare with the source read
    // it back before the next call.
    write_file(dir + "/src.raw", data);
    // The MSB option makes convert take the first byte of a 16-bit sample as the high one, which
    // is the order expected_pixels and the grey test use when they read src.raw. Eight-bit sources
    // are not affected.
    return "-endian MSB -size " + std::to_string(W) + "x" + std::to_string(H) + " -depth " + depth +
           " " + format + ":" + dir + "/src.raw";
}

// The arguments end in a format prefix such as "PNG24:" and the output path is appended straight
// to it, so a trailing space would split the two. Plain "PNG:" leaves the choice of type to
// convert, which is why those rows pin colour type and bit depth with defines.
const ReadCase READ_CASES[] = {
    {"PNG24", "rgb", "PNG24:", 2, 8, 0, false, 3, FROM_CONVERT},
    {"PNG32", "rgba", "PNG32:", 6, 8, 0, false, 4, FROM_CONVERT},
    {"PNG8 without tRNS", "palette", "PNG8:", 3, 8, 0, false, 3, FROM_CONVERT},
    {"PNG8 with tRNS", "binary-rgba", "PNG8:", 3, 8, 0, true, 4, FROM_CONVERT},
    {"RGB with tRNS", "binary-rgba", "PNG24:", 2, 8, 0, true, 4, FROM_CONVERT},
    {"grey 1 bit", "grey-levels1", "-define png:color-type=0 -define png:bit-depth=1 PNG:", 0, 1, 0,
     false, 3, FROM_CONVERT},
    {"grey 2 bits", "grey-levels2", "-define png:color-type=0 -define png:bit-depth=2 PNG:", 0, 2,
     0, false, 3, FROM_CONVERT},
    {"grey 4 bits", "grey-levels4", "-define png:color-type=0 -define png:bit-depth=4 PNG:", 0, 4,
     0, false, 3, FROM_CONVERT},
    {"grey 8 bits", "grey8", "-define png:color-type=0 -define png:bit-depth=8 PNG:", 0, 8, 0,
     false, 3, FROM_CONVERT},
    {"grey and alpha", "grey-alpha", "-define png:color-type=4 -define png:bit-depth=8 PNG:", 4, 8,
     0, false, 4, FROM_CONVERT},
    {"16-bit RGB", "rgb16", "PNG48:", 2, 16, 0, false, 3, HIGH_BYTES},
    {"16-bit grey", "grey16", "-define png:color-type=0 -define png:bit-depth=16 PNG:", 0, 16, 0,
     false, 3, HIGH_BYTES},
    {"Adam7 interlaced RGBA", "rgba", "-interlace PNG PNG32:", 6, 8, 1, false, 4, FROM_CONVERT},
    {"Adam7 interlaced grey 2 bits", "grey-levels2",
     "-interlace PNG -define png:color-type=0 -define png:bit-depth=2 PNG:", 0, 2, 1, false, 3,
     FROM_CONVERT},
};

// The 8-bit pixels expected for a case, depth bytes each.
Bytes expected_pixels(const std::string &dir, const ReadCase &c, const std::string &png)
{
    Bytes out;
    if (c.expect == FROM_CONVERT) {
        std::string format = c.depth == 4 ? "rgba:-" : "rgb:-";
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns Bytes. If convert fails, the comparison in the caller
        // runs on whatever was collected.
        EXPECT_TRUE(run_output("convert " + png + " -depth 8 " + format, &out));
        return out;
    }
    // Relies on src.raw still being the source of this very case.
    Bytes src = read_file(dir + "/src.raw");
    for (size_t i = 0; i < src.size(); i += 2) {
        // The reader reports grey as three channels, so a grey sample with bytes 12 34 is expected
        // as 12 12 12. An rgb16 source already holds three samples per pixel and needs one copy of
        // each.
        int copies = std::string(c.source) == "grey16" ? 3 : 1;
        for (int k = 0; k < copies; k++)
            out.push_back(src[i]); // big-endian: the first byte is v >> 8
    }
    return out;
}

// Reads a file on construction and owns the two malloc'ed results until the end of the scope. Both
// pointers start as null and free accepts null, so an object whose read failed can be destroyed
// like any other. Do not copy one: both copies would free the same memory.
struct Png {
    uint8_t *block = nullptr;
    char *info = nullptr;
    int w = 0, h = 0, depth = 0;
    int ok = 0;
    explicit Png(const std::string &path)
    {
        ok = image_read_png(path.c_str(), &block, &w, &h, &depth, &info);
    }
    ~Png()
    {
        free(block);
        free(info);
    }
    // The base level only; the mip levels that follow it in the block are left out. Call it after
    // a successful read, when block and the sizes are set.
    Bytes base() const { return Bytes(block, block + (size_t)w * h * depth); }
};

// The newest line of the message ring. The next index names the slot to be written next, so the
// newest is one before it; adding the ring size first keeps the index from going below zero. With
// next at 0 the result is the last slot.
std::string last_message()
{
    return g_msg_ring.lines[(g_msg_ring.next + MSG_RING_LINES - 1) % MSG_RING_LINES];
}

} // namespace

TEST(ImagePngRead, ImageMagickFiles)
{
    REQUIRE_IMAGEMAGICK();
    std::string dir = test_subdir("png_read");
    for (const ReadCase &c : READ_CASES) {
        SCOPED_TRACE(c.name);
        std::string png = dir + "/t.png";
        ASSERT_EQ(run("convert " + make_source(dir, c.source) + " " + c.convert_args + png), 0);
        // the file really is of the kind this case is about
        Bytes file = read_file(png);
        PngHeader ihdr;
        // These checks stop the test if convert picked another storage form. Otherwise a 2-bit
        // grey case saved as 8-bit, say, could pass without ever reaching the code it is meant
        // for.
        ASSERT_TRUE(png_header(file, &ihdr));
        ASSERT_EQ(ihdr.colour_type, c.colour_type);
        ASSERT_EQ(ihdr.bit_depth, c.bit_depth);
        ASSERT_EQ(ihdr.interlace, c.interlace);
        ASSERT_EQ(png_has_chunk(file, "tRNS"), c.trns);

        Png got(png);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.w, W);
        EXPECT_EQ(got.h, H);
        // Fatal on a mismatch, since the depth decides how many bytes base() copies and how large
        // the chain below is.
        ASSERT_EQ(got.depth, c.depth);
        EXPECT_EQ(got.base(), expected_pixels(dir, c, png));
        // the chain is the one the mip builder makes from that base
        Bytes chain(image_chain_bytes(W, H, got.depth));
        memcpy(chain.data(), got.block, (size_t)W * H * got.depth);
        if (got.depth == 4)
            image_build_mips_rgba(chain.data(), W, H);
        else
            image_build_mips_rgb(chain.data(), W, H);
        // The last pixel of the chain is spare and the mip builder does not write it, so it is
        // left out. For 13 x 7 the levels hold 91 + 18 + 3 + 1 = 113 pixels, and with depth 3 the
        // comparison covers 339 of 342 bytes.
        EXPECT_EQ(memcmp(chain.data(), got.block, chain.size() - got.depth), 0);
    }
}

// Text chunks before the image data, ImageMagick's own after it, then the side file.
TEST(ImagePngRead, InfoTextInFileOrderThenSideFile)
{
    REQUIRE_IMAGEMAGICK();
    REQUIRE_PNGCHECK();
    std::string dir = test_subdir("png_text");
    std::string png = dir + "/t.png";
    // Date and time chunks are excluded because they could add text of their own to the file, and
    // the exact info string is compared below.
    ASSERT_EQ(run("convert " + make_source(dir, "rgb") +
                  " -define png:exclude-chunks=date,time -set comment '[after]' PNG24:" + dir +
                  "/im.png"),
              0);
    Bytes file = read_file(dir + "/im.png");
    // A tEXt chunk holds a keyword, a zero byte and the text. The zero is appended as a char,
    // since a string literal would end at it.
    file = png_insert_chunk(file, "tEXt", std::string("Title") + '\0' + "[before]", true);
    write_file(png, file);
    ASSERT_EQ(run("pngcheck -q " + png + " >/dev/null"), 0) << "the edited file is not valid";

    {
        Png got(png);
        ASSERT_TRUE(got.ok);
        ASSERT_NE(got.info, nullptr);
        // Only the texts appear, joined with nothing between them; the keyword "Title" is not part
        // of the result.
        EXPECT_STREQ(got.info, "[before][after]");
    }
    // The side file is named after the whole picture name, here t.png.info. It is written after
    // the first read, so that read shows the chunks alone.
    write_file(png + ".info", std::string("[side]\nline two\n"));
    {
        Png got(png);
        ASSERT_TRUE(got.ok);
        ASSERT_NE(got.info, nullptr);
        EXPECT_STREQ(got.info, "[before][after][side]\nline two\n");
    }
    // no text anywhere: null
    ASSERT_EQ(run("convert " + make_source(dir, "rgb") + " -strip PNG24:" + dir + "/bare.png"), 0);
    // Uses a name of its own, because t.png now has a side file that would supply text.
    Png bare(dir + "/bare.png");
    ASSERT_TRUE(bare.ok);
    EXPECT_EQ(bare.info, nullptr);
}

TEST(ImagePngRead, MaxAlphaFlagFromInfoText)
{
    REQUIRE_IMAGEMAGICK();
    std::string dir = test_subdir("png_maxalpha");
    const uint8_t px[16] = {9, 9, 9, 0, 50, 60, 70, 0, 1, 2, 3, 0, 200, 100, 40, 255};
    write_file(dir + "/src.rgba", Bytes(px, px + 16));
    std::string png = dir + "/m.png";
    ASSERT_EQ(run("convert -size 2x2 -depth 8 rgba:" + dir + "/src.rgba PNG32:" + png), 0);
    {
        Png got(png);
        ASSERT_TRUE(got.ok);
        // The 2 x 2 RGBA base takes 16 bytes, so byte 19 is the alpha of the 1 x 1 level. The
        // plain mean of 0, 0, 0 and 255 is 63.
        EXPECT_EQ(got.block[16 + 3], 63);
    }
    // The picture stays as it is and only the side file is added, so the change from 63 to 255 can
    // come from nothing but the flag.
    write_file(png + ".info", std::string("[mip_max_alpha]"));
    Png got(png);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.block[16 + 3], 255);
    // The colour is the opaque pixel's own, because the three others have alpha 0 and weigh
    // nothing.
    EXPECT_EQ(Bytes(got.block + 16, got.block + 19), Bytes(px + 12, px + 15));
}

// 64 x 96 picture: base 64 x 64 on top; level 1 (32 x 32) under it at the left; the smaller
// levels stacked downwards in the column at x = 32.
TEST(ImagePngRead, CustomMipLevelsTakenFromThePicture)
{
    REQUIRE_IMAGEMAGICK();
    std::string dir = test_subdir("png_custom");
    const int pw = 64, ph = 96;
    // Noise makes every level differ from a box-filtered one, so generated levels could not pass
    // for the ones in the picture.
    Bytes picture = noise((size_t)pw * ph * 3, 21);
    write_file(dir + "/src.rgb", picture);
    std::string png = dir + "/c.png";
    ASSERT_EQ(run("convert -size 64x96 -depth 8 rgb:" + dir + "/src.rgb PNG24:" + png), 0);
    write_file(png + ".info", std::string("[mip_custom]"));
    // Rectangles in chain order, largest first. The column at x = 32 starts at y = 64 and each
    // level begins where the one above ends: 64 + 16 = 80, 80 + 8 = 88, then 92 and 94.
    struct Rect {
        int x, y, w, h;
    } levels[] = {{0, 0, 64, 64}, {0, 64, 32, 32}, {32, 64, 16, 16}, {32, 80, 8, 8},
                  {32, 88, 4, 4}, {32, 92, 2, 2},  {32, 94, 1, 1}};
    // The rows of each rectangle are joined without gaps, as the levels lie in the block: 5461
    // pixels in all, 16383 bytes.
    Bytes expect;
    for (const Rect &r : levels)
        for (int y = r.y; y < r.y + r.h; y++)
            expect.insert(expect.end(), picture.begin() + ((long)y * pw + r.x) * 3,
                          picture.begin() + ((long)y * pw + r.x + r.w) * 3);
    Png got(png);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.w, 64);
    // Two thirds of the picture's 96 rows; the lower third holds the smaller levels and does not
    // count as texture.
    EXPECT_EQ(got.h, 64);
    EXPECT_EQ(got.depth, 3);
    EXPECT_EQ(Bytes(got.block, got.block + expect.size()), expect);
}

TEST(ImagePngRead, CustomMipLevelsThatDoNotFit)
{
    REQUIRE_IMAGEMAGICK();
    std::string dir = test_subdir("png_custom_bad");
    // The first picture's height does not divide into a base and a half-height strip, so all 100
    // rows stay texture. The second does divide, 96 = 64 + 32, and fails only when the levels are
    // placed, so it keeps the 64-row base.
    struct Case {
        int pw, ph;
        int h; // the texture's height
        const char *message;
    } cases[] = {
        {64, 100, 100, "Warning: Invalid height for custom MIP map in '"},
        {1, 96, 64, "custom MIP map"}, // level 2 would start at x = 1, outside a 1-wide picture
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.pw) + "x" + std::to_string(c.ph));
        Bytes picture = noise((size_t)c.pw * c.ph * 3, 22);
        write_file(dir + "/src.rgb", picture);
        std::string png = dir + "/c.png";
        ASSERT_EQ(run("convert -size " + std::to_string(c.pw) + "x" + std::to_string(c.ph) +
                      " -depth 8 rgb:" + dir + "/src.rgb PNG24:" + png),
                  0);
        write_file(png + ".info", std::string("[mip_custom]"));
        Png got(png);
        // A bad layout is a warning and not a failure: the read still succeeds.
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.w, c.pw);
        EXPECT_EQ(got.h, c.h);
        EXPECT_NE(last_message().find(c.message), std::string::npos) << last_message();
        // the chain is generated from the base level instead
        Bytes chain(image_chain_bytes(c.pw, c.h, 3));
        // The base is the top of the picture, so its first rows can be copied as they are; for the
        // 1 x 96 case that is 192 of 288 bytes.
        memcpy(chain.data(), picture.data(), (size_t)c.pw * c.h * 3);
        image_build_mips_rgb(chain.data(), c.pw, c.h);
        EXPECT_EQ(memcmp(chain.data(), got.block, chain.size() - 3), 0);
    }
}

TEST(ImagePngRead, Grey16Samples)
{
    REQUIRE_IMAGEMAGICK();
    std::string dir = test_subdir("png_grey16");
    struct Case {
        const char *name, *source, *args;
        bool wide; // 16-bit samples in the file
    } cases[] = {
        {"16-bit grey", "grey16", "-define png:color-type=0 -define png:bit-depth=16 PNG:", true},
        {"8-bit grey", "grey8", "-define png:color-type=0 -define png:bit-depth=8 PNG:", false},
        {"grey 4 bits", "grey-levels4",
         "-define png:color-type=0 -define png:bit-depth=4 PNG:", false},
        {"grey pixels stored as RGB", "grey8", "-define png:color-type=2 PNG24:", false},
        {"grey and alpha", "grey-alpha",
         "-define png:color-type=4 -define png:bit-depth=8 PNG:", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string png = dir + "/g.png";
        ASSERT_EQ(run("convert " + make_source(dir, c.source) + " " + c.args + png), 0);
        Bytes src = read_file(dir + "/src.raw");
        // Wide files must give back the exact sample. Narrow ones are widened by repeating the
        // byte, so the 4-bit level stored as 0x11 becomes 0x1111 and 255 becomes 65535. The
        // grey-alpha source has four bytes per pixel; the loop takes the first, the grey, and so
        // expects alpha to be ignored.
        std::vector<uint16_t> expect;
        if (c.wide)
            for (size_t i = 0; i < src.size(); i += 2)
                expect.push_back((uint16_t)(src[i] << 8 | src[i + 1]));
        else
            for (size_t i = 0; i < src.size(); i += std::string(c.source) == "grey-alpha" ? 4 : 1)
                expect.push_back((uint16_t)(src[i] * 257)); // 0x80 becomes 0x8080
        uint16_t *samples = nullptr;
        int w, h;
        ASSERT_TRUE(image_read_png_grey16(png.c_str(), &samples, &w, &h));
        EXPECT_EQ(w, W);
        EXPECT_EQ(h, H);
        EXPECT_EQ(std::vector<uint16_t>(samples, samples + (size_t)w * h), expect);
        // The caller owns the samples and releases them with free.
        free(samples);
    }
}

TEST(ImagePngRead, LoadRgbaWidensRgb)
{
    REQUIRE_IMAGEMAGICK();
    std::string dir = test_subdir("png_rgba");
    std::string png = dir + "/f.png";
    ASSERT_EQ(run("convert " + make_source(dir, "rgb") + " PNG24:" + png), 0);
    Bytes rgb = read_file(dir + "/src.raw");
    uint8_t *block = nullptr;
    int w, h;
    ASSERT_TRUE(image_load_rgba(png.c_str(), &block, &w, &h));
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    Bytes expect;
    // PNG24 is lossless, so the raw source serves as the expectation, with an opaque alpha added
    // after every three bytes.
    for (size_t i = 0; i < rgb.size(); i += 3) {
        expect.insert(expect.end(), rgb.begin() + (long)i, rgb.begin() + (long)i + 3);
        expect.push_back(255);
    }
    EXPECT_EQ(Bytes(block, block + expect.size()), expect);
    image_build_mips_rgba(block, w, h); // the block has room for the chain (ASan checks)
    free(block);
}

// Sizes from the file are checked before anything is allocated for them; broken files fail.
TEST(ImagePngRead, OversizedAndBrokenFilesFail)
{
    REQUIRE_IMAGEMAGICK();
    REQUIRE_NETPBM();
    std::string dir = test_subdir("png_bad");
    // The limit of 16384 per side is tested from both directions: one pixel more must fail in
    // either dimension, and widest.png at the limit must load.
    ASSERT_EQ(run("pbmmake -white 16385 1 | pnmtopng > " + dir + "/wide.png"), 0);
    ASSERT_EQ(run("pbmmake -white 1 16385 | pnmtopng > " + dir + "/tall.png"), 0);
    ASSERT_EQ(run("pbmmake -white 16384 1 | pnmtopng > " + dir + "/widest.png"), 0);
    ASSERT_EQ(run("convert " + make_source(dir, "rgba") + " PNG32:" + dir + "/good.png"), 0);
    Bytes good = read_file(dir + "/good.png");
    write_file(dir + "/half.png", Bytes(good.begin(), good.begin() + (long)good.size() / 2));
    // An IEND chunk is 12 bytes: length, type and CRC of four bytes each, with no data.
    write_file(dir + "/no_end.png", Bytes(good.begin(), good.end() - 12)); // IEND cut off
    Bytes crc = good;
    // Walks the chunks from the end of the 8-byte signature. Each takes 12 bytes besides its n
    // bytes of data, so adding 12 + n reaches the next one.
    for (size_t at = 8; at + 12 <= crc.size();) { // flip a byte inside IDAT
        // The first byte is widened before the shift, because a byte promoted to int and shifted
        // by 24 could run into the sign bit.
        uint32_t n = (uint32_t)crc[at] << 24 | crc[at + 1] << 16 | crc[at + 2] << 8 | crc[at + 3];
        if (memcmp(&crc[at + 4], "IDAT", 4) == 0) {
            // Data starts 8 bytes into the chunk, after length and type. The byte in the middle
            // changes while the stored CRC stays, so the two no longer agree.
            crc[at + 8 + n / 2] ^= 0x55;
            break;
        }
        at += 12 + n;
    }
    write_file(dir + "/crc.png", crc);
    write_file(dir + "/not.png", std::string("P6\n1 1\n255\nabc"));

    // The file missing.png is never created, so it stands for a path that cannot be opened. All
    // three readers must refuse every name in the list.
    const char *bad[] = {"wide.png", "tall.png", "half.png",   "no_end.png",
                         "crc.png",  "not.png",  "missing.png"};
    for (const char *name : bad) {
        std::string path = dir + "/" + name;
        Png got(path);
        EXPECT_FALSE(got.ok) << name;
        uint16_t *samples = nullptr;
        int w, h;
        EXPECT_FALSE(image_read_png_grey16(path.c_str(), &samples, &w, &h)) << name;
        uint8_t *block = nullptr;
        EXPECT_FALSE(image_load_rgba(path.c_str(), &block, &w, &h)) << name;
    }
    Png widest(dir + "/widest.png");
    EXPECT_TRUE(widest.ok);
    EXPECT_EQ(widest.w, 16384);
}

TEST(ImagePngRead, GzipFileThroughTheFileLayer)
{
    REQUIRE_IMAGEMAGICK();
    std::string dir = test_subdir("png_gz");
    std::string png = dir + "/z.png";
    ASSERT_EQ(run("convert " + make_source(dir, "rgba") + " PNG32:" + png), 0);
    // The expected pixels are taken before gzip runs, because gzip replaces z.png with z.png.gz
    // and convert is given the plain name.
    Bytes expect;
    ASSERT_TRUE(run_output("convert " + png + " -depth 8 rgba:-", &expect));
    ASSERT_EQ(run("gzip -n " + png), 0);
    Png got(png); // found as z.png.gz
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.base(), expect);
}

// A 50-byte PNG whose text chunk declares 2 GB fails at once: libpng is not let to allocate
// (and clear) the chunk before the short read would stop it.
TEST(ImagePngRead, HugeDeclaredChunkFailsWithoutTheAllocation)
{
    std::string dir = test_subdir("png_chunk");
    // Builds a chunk as length, type, data and CRC, numbers with the high byte first. The length
    // is passed separately so that it can differ from the data really present; the CRC covers type
    // and data but not the length.
    auto chunk = [](const char *type, const std::string &data, uint32_t declared) {
        std::string c;
        for (int k = 3; k >= 0; k--)
            c += (char)(declared >> (8 * k));
        std::string body = std::string(type) + data;
        uint32_t crc = (uint32_t)crc32(0, (const Bytef *)body.data(), (uInt)body.size());
        c += body;
        for (int k = 3; k >= 0; k--)
            c += (char)(crc >> (8 * k));
        return c;
    };
    // The explicit length of 13 is needed because the header is full of zero bytes, at which a
    // plain literal would end.
    const std::string ihdr("\0\0\0\x04\0\0\0\x04\x08\x02\0\0\0", 13); // 4 x 4 RGB
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr, 13);
    // Keeps the length, the type and the seven letters of "Comment", and drops the CRC. The file
    // is 8 + 25 + 15 = 48 bytes.
    png += chunk("tEXt", "Comment", 0x7ffffff0u).substr(0, 4 + 4 + 7); // the rest never comes
    write_file(dir + "/huge.png", png);
    ASSERT_LT(png.size(), 60u);
    struct rusage before, after;
    // The peak resident size of a process never goes down, so the first reading is taken right
    // before the two readers run and the difference shows only what they add to the peak.
    getrusage(RUSAGE_SELF, &before);
    Png got(dir + "/huge.png");
    uint16_t *samples = nullptr;
    int w, h;
    EXPECT_FALSE(got.ok);
    EXPECT_FALSE(image_read_png_grey16((dir + "/huge.png").c_str(), &samples, &w, &h));
    getrusage(RUSAGE_SELF, &after);
    // kilobytes: the peak did not take the declared 2 GB
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024);
}
