// test_mip.cpp -- chain sizes and box-filter levels against hand-worked blocks

#include "foundation/image/image.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <vector>

typedef std::vector<uint8_t> Bytes;

TEST(ImageChain, BytesCoverEveryLevelAndOneSparePixel)
{
    struct Case {
        int w, h, depth;
        size_t bytes;
    } cases[] = {
        {1, 1, 4, 8}, // the base and the spare pixel
        {4, 2, 3, (8 + 2 + 1 + 1) * 3},
        {5, 3, 3, (15 + 2 + 1 + 1) * 3},
        {1, 7, 4, (7 + 3 + 1 + 1) * 4},
        {16384, 1, 4, 32768 * 4}, // 16384 + 8192 + ... + 1 = 32767 pixels
        {0, 4, 3, 0},
        {4, -1, 3, 0},
        {16385, 1, 3, 0},
        {1, 16385, 4, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(image_chain_bytes(c.w, c.h, c.depth), c.bytes) << c.w << "x" << c.h;
    // the largest accepted block is counted in size_t without wrapping
    EXPECT_GT(image_chain_bytes(16384, 16384, 4), (size_t)16384 * 16384 * 4);
}

// 2 x 2 RGBA blocks (top-left, top-right, bottom-left, bottom-right) and their 1 x 1 level.
TEST(ImageMip, AlphaWeightedQuads)
{
    struct Case {
        const char *what;
        uint8_t px[16];
        int flags;
        uint8_t mean[4];
    } cases[] = {
        {"one opaque pixel gives its colour, alpha 255 / 4",
         {9, 9, 9, 0, 50, 60, 70, 0, 1, 2, 3, 0, 200, 100, 40, 255},
         0,
         {200, 100, 40, 63}},
        {"max alpha keeps the opaque pixel's alpha",
         {9, 9, 9, 0, 50, 60, 70, 0, 1, 2, 3, 0, 200, 100, 40, 255},
         IMAGE_MIP_MAX_ALPHA,
         {200, 100, 40, 255}},
        {"all transparent: plain means",
         {10, 20, 30, 0, 11, 21, 31, 0, 12, 22, 32, 0, 13, 23, 34, 0},
         0,
         {11, 21, 31, 0}},
        {"all opaque: plain means",
         {10, 20, 30, 255, 11, 21, 31, 255, 12, 22, 32, 255, 13, 23, 34, 255},
         0,
         {11, 21, 31, 255}},
        // t = 447: R 35000/447, G 80120/447, B 13410/447, alpha 447 >> 2
        {"weights truncate",
         {10, 200, 30, 255, 250, 100, 0, 128, 240, 50, 60, 0, 7, 255, 90, 64},
         0,
         {78, 179, 30, 111}},
    };
    for (const Case &c : cases) {
        uint8_t block[5 * 4] = {};
        memcpy(block, c.px, 16);
        image_mip_halve(block, 2, 2, 4, c.flags);
        EXPECT_EQ(Bytes(block + 16, block + 20), Bytes(c.mean, c.mean + 4)) << c.what;
    }
}

TEST(ImageMip, PairsWhenOneSideIsOne)
{
    struct Case {
        const char *what;
        int w, h, flags;
        uint8_t px[8];
        uint8_t mean[4];
    } cases[] = {
        {"row, one opaque", 2, 1, 0, {8, 8, 8, 0, 90, 80, 70, 255}, {90, 80, 70, 127}},
        {"column, one opaque", 1, 2, 0, {8, 8, 8, 0, 90, 80, 70, 255}, {90, 80, 70, 127}},
        {"max alpha", 2, 1, IMAGE_MIP_MAX_ALPHA, {8, 8, 8, 0, 90, 80, 70, 200}, {90, 80, 70, 200}},
        {"both transparent", 2, 1, 0, {10, 20, 30, 0, 21, 41, 61, 0}, {15, 30, 45, 0}},
        {"both opaque", 1, 2, 0, {10, 20, 30, 255, 21, 41, 61, 255}, {15, 30, 45, 255}},
        // t = 300: (100 * 100 + 200 * 200) / 300 = 166
        {"weighted", 2, 1, 0, {100, 0, 0, 100, 200, 0, 0, 200}, {166, 0, 0, 150}},
    };
    for (const Case &c : cases) {
        uint8_t block[3 * 4] = {};
        memcpy(block, c.px, 8);
        image_mip_halve_row(block, c.w, c.h, 4, c.flags);
        EXPECT_EQ(Bytes(block + 8, block + 12), Bytes(c.mean, c.mean + 4)) << c.what;
        memset(block + 8, 0, 4);
        image_mip_halve(block, c.w, c.h, 4, c.flags);
        EXPECT_EQ(Bytes(block + 8, block + 12), Bytes(c.mean, c.mean + 4)) << c.what;
    }
}

// Odd sides drop the last row or column; every level lands right after the one before.
TEST(ImageMip, RgbChainLayoutWithOddSides)
{
    // 5 x 3, channel value 10 * (y * 5 + x) + channel
    const int w = 5, h = 3;
    Bytes block(image_chain_bytes(w, h, 3), 0xEE);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++)
                block[(y * w + x) * 3 + c] = (uint8_t)(10 * (y * w + x) + c);
    image_build_mips_rgb(block.data(), w, h);
    // level 1 is 2 x 1: quads (0,1,5,6) and (2,3,7,8) -> 30 and 50; level 2 is their pair mean
    const uint8_t expect[] = {30, 31, 32, 50, 51, 52, 40, 41, 42};
    EXPECT_EQ(Bytes(block.begin() + 45, block.begin() + 54), Bytes(expect, expect + 9));
    EXPECT_EQ(block[54], 0xEE) << "the spare pixel is not written";

    // a column of 5: 1 x 2 then 1 x 1; the odd last pixel is left out
    Bytes column = {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40};
    column.resize(image_chain_bytes(1, 5, 3), 0xEE);
    image_build_mips_rgb(column.data(), 1, 5);
    const uint8_t col_expect[] = {5, 5, 5, 25, 25, 25, 15, 15, 15};
    EXPECT_EQ(Bytes(column.begin() + 15, column.begin() + 24), Bytes(col_expect, col_expect + 9));
}

TEST(ImageMip, RgbaChainUsesMeanAlpha)
{
    // 4 x 4 with one opaque pixel in each quad; level 1 all alpha 63; level 2 alpha 63 again
    Bytes block(image_chain_bytes(4, 4, 4), 0);
    for (int y = 0; y < 4; y += 2)
        for (int x = 0; x < 4; x += 2) {
            uint8_t *p = &block[((y + 1) * 4 + x + 1) * 4];
            p[0] = (uint8_t)(40 * x + 1);
            p[1] = (uint8_t)(40 * y + 2);
            p[2] = 3;
            p[3] = 255;
        }
    image_build_mips_rgba(block.data(), 4, 4);
    const uint8_t level1[] = {1, 2, 3, 63, 81, 2, 3, 63, 1, 82, 3, 63, 81, 82, 3, 63};
    EXPECT_EQ(Bytes(block.begin() + 64, block.begin() + 80), Bytes(level1, level1 + 16));
    // equal alphas of 63 weigh alike: (1 + 81 + 1 + 81) / 4 = 41, (2 + 2 + 82 + 82) / 4 = 42
    const uint8_t level2[] = {41, 42, 3, 63};
    EXPECT_EQ(Bytes(block.begin() + 80, block.begin() + 84), Bytes(level2, level2 + 4));
}
