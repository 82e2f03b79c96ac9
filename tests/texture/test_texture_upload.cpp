// test_texture_upload.cpp -- levels, wrap modes, border colour and power-of-two fitting on real GL
#include "texture_test.h"

#include <stdlib.h>

namespace
{

// Uploads pixel blocks built in memory and reads sizes, texels and parameters back from GL. The
// helper fills level 0 with pseudo-random bytes from a fixed seed and lets the image code build
// the smaller levels behind it, giving one tightly packed block that holds the whole chain. The
// tests pass such blocks to the upload functions, or to the fitting function alone, and compare
// with the block or with sizes worked out by hand. The cache is not involved, so the tests that
// upload delete their textures themselves.
std::vector<uint8_t> chain_of(int w, int h, int depth, unsigned seed)
{
    std::vector<uint8_t> block(image_chain_bytes(w, h, depth));
    srand(seed);
    for (size_t i = 0; i < (size_t)w * h * depth; i++)
        block[i] = (uint8_t)(rand() >> 7);
    if (depth == 3)
        image_build_mips_rgb(block.data(), w, h);
    else
        image_build_mips_rgba(block.data(), w, h);
    return block;
}

typedef TextureTest TextureUpload;

TEST_F(TextureUpload, OddWidthRgbLevelsReadBackAsTheChain)
{
    const int w = 7, h = 5;
    std::vector<uint8_t> block = chain_of(w, h, 3, 1);
    // A row of 7 RGB texels is 21 bytes. With an alignment of 4 GL would step 24 bytes per row and
    // shear the picture, so the upload has to set its own alignment.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4); // the default; upload must not depend on it
    unsigned id = texture_upload(block.data(), w, h, 3, 0);
    ASSERT_NE(id, 0u);
    size_t offset = 0;
    int lw = w, lh = h;
    // Walks the levels 7x5, 3x2 and 1x1 while offset moves through the packed block by the size of
    // each level read.
    for (int k = 0;; k++) {
        int gw, gh;
        std::vector<uint8_t> got = tex_level(id, k, 3, &gw, &gh);
        ASSERT_EQ(gw, lw) << "level " << k;
        ASSERT_EQ(gh, lh) << "level " << k;
        std::vector<uint8_t> want(block.begin() + offset, block.begin() + offset + got.size());
        EXPECT_EQ(got, want) << "level " << k;
        offset += got.size();
        if (lw == 1 && lh == 1) break;
        // A side that reaches 1 stays at 1 while the other goes on halving, as GL requires of a
        // complete chain.
        lw = lw / 2 ? lw / 2 : 1;
        lh = lh / 2 ? lh / 2 : 1;
    }
    // 7x5 + 3x2 + 1x1 at the unclamped halved sizes (the 1x0 level counts nothing)
    EXPECT_EQ(g_texture_memory, (unsigned long)(35 + 6 + 1) * 3);
    GLuint t = id;
    glDeleteTextures(1, &t);
}

TEST_F(TextureUpload, BorderIsTheMostFrequentEdgeColour)
{
    const int w = 8, h = 8;
    std::vector<uint8_t> block(image_chain_bytes(w, h, 3));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &block[(y * w + x) * 3];
            bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            // Five of the 28 edge pixels are red, so an average would be tinted where the most
            // frequent colour is pure green. The 36 inner pixels outnumber the green ones and are
            // strongly blue, so counting them by mistake would show as well.
            bool red = edge && (x + y) % 5 == 0; // a few red pixels among green ones
            p[0] = red ? 250 : 20;
            p[1] = red ? 10 : (edge ? 240 : 30);
            p[2] = edge ? 5 : 200;
        }
    image_build_mips_rgb(block.data(), w, h);
    unsigned id = texture_upload(block.data(), w, h, 3, 0);
    // Filled with values that no check expects, so a query that writes nothing cannot pass.
    float border[4] = {9, 9, 9, 9};
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    // green 240 lies in bin 6 of 8 (7 * 240 / 255 = 6), red 20 and blue 5 in bin 0
    EXPECT_FLOAT_EQ(border[0], 0);
    EXPECT_FLOAT_EQ(border[1], 6 / 7.0f);
    EXPECT_FLOAT_EQ(border[2], 0);
    EXPECT_FLOAT_EQ(border[3], 0);

    std::vector<uint8_t> rgba = chain_of(4, 4, 4, 2);
    // With only level 0 present the filter must not use mipmaps, or GL would treat the texture as
    // incomplete; hence GL_LINEAR below.
    unsigned id4 = texture_upload(rgba.data(), 4, 4, 4, TEXTURE_SINGLE_LEVEL);
    glBindTexture(GL_TEXTURE_2D, id4);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_FLOAT_EQ(border[0] + border[1] + border[2] + border[3], 0);
    GLint min_filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    EXPECT_EQ(min_filter, GL_LINEAR);
    // Starts at -1 so that the 0 must come from GL.
    GLint levels = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &levels);
    EXPECT_EQ(levels, 0); // single level: nothing at level 1
    glBindTexture(GL_TEXTURE_2D, 0);
    GLuint ids[2] = {id, id4};
    glDeleteTextures(2, ids);
}

TEST_F(TextureUpload, FitDropsLevelsOnlyWhileBothSidesExceed128)
{
    // Levels are dropped before the sides are rounded up. 129x129 is halved to 64x64 and stays
    // there; rounding first would give 256 and then 128. 300x200 with a drop of 2 is halved once
    // to 150x100, stops because 100 is not above 128, and is then rounded up to 256x128.
    struct {
        int w, h, drop, want_w, want_h;
    } cases[] = {
        {1024, 1024, 2, 256, 256}, {256, 1024, 2, 128, 512}, {300, 200, 0, 512, 256},
        {300, 200, 2, 256, 128},   {64, 64, 3, 64, 64},      {129, 129, 1, 64, 64},
    };
    for (auto &c : cases) {
        std::vector<uint8_t> block = chain_of(c.w, c.h, 3, 3);
        unsigned id = texture_upload_fit(block.data(), c.w, c.h, 3, c.drop, 0);
        int gw = 0, gh = 0;
        tex_level(id, 0, 3, &gw, &gh);
        EXPECT_EQ(gw, c.want_w) << c.w << "x" << c.h << " drop " << c.drop;
        EXPECT_EQ(gh, c.want_h) << c.w << "x" << c.h << " drop " << c.drop;

        // The fitting function takes over a malloc block and returns the one to free, so it gets a
        // copy: the vector must keep its own memory.
        uint8_t *copy = (uint8_t *)malloc(block.size());
        memcpy(copy, block.data(), block.size());
        int fw = c.w, fh = c.h;
        uint8_t *fit = texture_fit_pow2(copy, &fw, &fh, 3, c.drop);
        EXPECT_EQ(fw, c.want_w);
        EXPECT_EQ(fh, c.want_h);
        free(fit);
        GLuint t = id;
        glDeleteTextures(1, &t);
    }
}

TEST_F(TextureUpload, ResamplingIsNearestNeighbour)
{
    // 3 x 1 RGB: 0, 1, 2 -> 4 x 1 takes source x * 3 / 4: 0, 0, 1, 2
    std::vector<uint8_t> block(image_chain_bytes(3, 1, 3));
    for (int x = 0; x < 3; x++)
        block[x * 3] = block[x * 3 + 1] = block[x * 3 + 2] = (uint8_t)(x * 100);
    image_build_mips_rgb(block.data(), 3, 1);
    uint8_t *copy = (uint8_t *)malloc(block.size());
    memcpy(copy, block.data(), block.size());
    int w = 3, h = 1;
    uint8_t *fit = texture_fit_pow2(copy, &w, &h, 3, 0);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 1);
    // Integer division picks the source: x = 2 gives 6 / 4 = 1 and so 100, x = 3 gives 9 / 4 = 2
    // and so 200. Blending would give values between these.
    int want[4] = {0, 0, 100, 200};
    for (int x = 0; x < 4; x++)
        EXPECT_EQ(fit[x * 3], want[x]) << x;
    free(fit);
}

} // namespace
