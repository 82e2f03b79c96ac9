// test_q.cpp -- the predictive Q6/Q7 format: a hand-worked 2 x 2 file and an encoder round trip

#include "foundation/image/image.h"
#include "foundation/files/vfile.h"
#include "image_test.h"

#include <stdlib.h>
#include <string.h>

namespace
{

// Pixels of the hand-worked image, RGBA, raster order.
const uint8_t HAND_PIXELS[16] = {10,  200, 30, 255, 250, 100, 0,  128, //
                                 240, 50,  60, 0,   7,   255, 90, 64};
// Its residuals, worked by hand: the first pixel against 0; the top right against its left;
// the bottom left against the one above; the last against clamp(left + above - above-left):
// R 240 + 250 - 10 -> 255, G 50 + 100 - 200 -> 0, B 30, A 0 + 128 - 255 -> 0.
const uint8_t HAND_Q7[16] = {10,  200, 30, 255, 240, 156, 226, 129, //
                             230, 106, 30, 1,   8,   255, 60,  64};
// The same residuals with each fourth byte dropped: channels are predicted separately, so leaving
// out alpha changes no R, G or B value.
const uint8_t HAND_Q6[12] = {10, 200, 30, 240, 156, 226, 230, 106, 30, 8, 255, 60};

// The encoder the game lacks: residual = value - prediction (mod 256) from the source pixels.
Bytes q_encode(const Bytes &rgba, int w, int h, int channels)
{
    // Three channels give Q6 and four give Q7. The header also carries a comment line, so each
    // round trip has the reader skip one.
    std::string header = std::string("Q") + (channels == 3 ? "6" : "7") + "\n# test encoder\n" +
                         std::to_string(w) + " " + std::to_string(h) + "\n";
    Bytes out(header.begin(), header.end());
    // Reads as int, since the sums and differences below leave the range of a byte. The source is
    // four bytes a pixel even when three channels are written.
    auto at = [&](int x, int y, int c) { return (int)rgba[((size_t)y * w + x) * 4 + c]; };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < channels; c++) {
                // Stays 0 for the top left pixel alone, whose residual is therefore its own value.
                int p = 0;
                if (y == 0 && x > 0)
                    p = at(x - 1, y, c);
                else if (x == 0 && y > 0)
                    p = at(x, y - 1, c);
                else if (x > 0 && y > 0) {
                    // Gradient prediction, clamped before it is subtracted, so the reader must
                    // clamp at the same point. The hand-worked B of the last pixel: 60 + 0 - 30 =
                    // 30, and 90 - 30 leaves the residual 60.
                    p = at(x - 1, y, c) + at(x, y - 1, c) - at(x - 1, y - 1, c);
                    p = p < 0 ? 0 : p > 255 ? 255 : p;
                }
                // The cast wraps a negative difference: G at the top right of the hand-worked
                // image is 100 - 200 = -100, stored as 156. Adding the prediction modulo 256 gives
                // 100 back.
                out.push_back((uint8_t)(at(x, y, c) - p));
            }
    return out;
}

// Joins a text header and the first n bytes of a body. The header's terminating zero is not
// written, and n may be less than the image needs, which is how the short files are made.
Bytes q_file(const char *header, const uint8_t *body, size_t n)
{
    Bytes file(header, header + strlen(header));
    file.insert(file.end(), body, body + n);
    return file;
}

// Reads a Q file at depth; the whole block (chain included) or empty on failure.
bool read_q(const std::string &path, int depth, Bytes *block, int *w, int *h)
{
    VFile *file = vfile_open(path.c_str(), "rb");
    if (!file) return false;
    char token[16] = {};
    uint8_t *data = nullptr;
    // The format token is read here and handed over, so image_read_q starts just behind it. The
    // width of 15 leaves room for the terminator in token.
    int ok = vfile_scanf(file, "%15s", token) == 1 && image_read_q(token, file, &data, w, h, depth);
    vfile_close(file);
    if (!ok) return false;
    // The chain size counts one pixel more than the levels hold, so that pixel is left off. For 2
    // x 2 at depth 4 this leaves 20 bytes: 16 of base and 4 of the 1 x 1 level.
    block->assign(data, data + image_chain_bytes(*w, *h, depth) - depth);
    free(data);
    return true;
}

// Drops the alpha of each pixel. The input length must be a multiple of four.
Bytes rgb_of(const Bytes &rgba)
{
    Bytes rgb;
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), rgba.begin() + (long)i, rgba.begin() + (long)i + 3);
    return rgb;
}

} // namespace

TEST(ImageQ, HandWorkedTwoByTwo)
{
    std::string dir = test_subdir("q_hand");
    // The two headers differ on purpose: one has a comment line and both sizes on one line, the
    // other puts each size on its own line.
    write_file(dir + "/a.q7", q_file("Q7\n# by hand\n2 2\n", HAND_Q7, sizeof HAND_Q7));
    write_file(dir + "/a.q6", q_file("Q6\n2\n2\n", HAND_Q6, sizeof HAND_Q6));
    Bytes rgba(HAND_PIXELS, HAND_PIXELS + 16);
    Bytes rgb = rgb_of(rgba);
    // What a Q6 file must give at depth 4: the colours unchanged and alpha 0, not 255.
    Bytes rgb_no_alpha = rgba;
    for (size_t i = 3; i < rgb_no_alpha.size(); i += 4)
        rgb_no_alpha[i] = 0;
    // 1 x 1 levels: plain means (126, 151, 45); alpha-weighted (t = 447) 78, 179, 30, alpha 111;
    // with every alpha 0 the plain means again
    struct Case {
        // Each file is read at its own depth and at the other one. The weighted red is (10*255 +
        // 250*128 + 240*0 + 7*64) / 447 = 78, rounded down; alpha itself stays a plain mean, 447 /
        // 4 = 111.
        const char *file;
        int depth;
        Bytes base, level1;
    } cases[] = {
        {"a.q7", 4, rgba, {78, 179, 30, 111}},
        {"a.q7", 3, rgb, {126, 151, 45}},
        {"a.q6", 3, rgb, {126, 151, 45}},
        {"a.q6", 4, rgb_no_alpha, {126, 151, 45, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at depth " + std::to_string(c.depth));
        Bytes block;
        int w, h;
        ASSERT_TRUE(read_q(dir + "/" + c.file, c.depth, &block, &w, &h));
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 2);
        EXPECT_EQ(Bytes(block.begin(), block.begin() + 4 * c.depth), c.base);
        // Compares everything after the base, so a missing or surplus level fails here too.
        EXPECT_EQ(Bytes(block.begin() + 4 * c.depth, block.end()), c.level1);
    }
}

// With no neighbours the residuals are the pixel itself, and a 1 x 1 image has no smaller level,
// so the block is just four bytes. The header is all on one line here.
TEST(ImageQ, OnePixelIsOneResidualGroup)
{
    std::string path = test_subdir("q_one") + "/one.q7";
    const uint8_t body[] = {1, 2, 3, 4};
    write_file(path, q_file("Q7 1 1\n", body, 4));
    Bytes block;
    int w, h;
    ASSERT_TRUE(read_q(path, 4, &block, &w, &h));
    EXPECT_EQ(block, Bytes(body, body + 4));
}

TEST(ImageQ, EncoderRoundTrip)
{
    std::string dir = test_subdir("q_round");
    // The single column is predicted only from above and the single row only from the left; the
    // other sizes use all the predictions, with odd sides that do not halve evenly in the chain.
    struct Case {
        int w, h, channels;
    } cases[] = {{9, 5, 4}, {9, 5, 3}, {1, 6, 4}, {7, 1, 3}, {64, 33, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Bytes rgba = noise((size_t)c.w * c.h * 4, (uint32_t)(c.w * 100 + c.h));
        // Q6 stores no alpha and the reader fills in 0. The source must hold the same, both for
        // the comparison and for the mips built from it below.
        if (c.channels == 3)
            for (size_t i = 3; i < rgba.size(); i += 4)
                rgba[i] = 0;
        write_file(dir + "/r.q", q_encode(rgba, c.w, c.h, c.channels));
        Bytes block;
        int w, h;
        ASSERT_TRUE(read_q(dir + "/r.q", 4, &block, &w, &h));
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        EXPECT_EQ(Bytes(block.begin(), block.begin() + (long)rgba.size()), rgba);
        // the chain is the one the mip builder makes from that base
        Bytes chain(image_chain_bytes(c.w, c.h, 4));
        memcpy(chain.data(), rgba.data(), rgba.size());
        image_build_mips_rgba(chain.data(), c.w, c.h);
        // Cuts the same spare pixel that read_q leaves off, or the lengths would differ.
        chain.resize(chain.size() - 4);
        EXPECT_EQ(block, chain);
    }
}

// Reads one Q7 file through both callers: image_read_pnm_or_q gives three bytes a pixel, 12 in
// all, and image_load_rgba gives four, 16 in all. Each block is released with free by the caller.
TEST(ImageQ, PnmOrQAndLoadRgbaPickTheDepth)
{
    std::string dir = test_subdir("q_callers");
    write_file(dir + "/a.q7", q_file("Q7\n2 2\n", HAND_Q7, sizeof HAND_Q7));
    VFile *file = vfile_open((dir + "/a.q7").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    uint8_t *block = nullptr;
    int w, h;
    ASSERT_TRUE(image_read_pnm_or_q(file, &block, &w, &h));
    vfile_close(file);
    EXPECT_EQ(Bytes(block, block + 12), rgb_of(Bytes(HAND_PIXELS, HAND_PIXELS + 16)));
    free(block);

    ASSERT_TRUE(image_load_rgba((dir + "/a.q7").c_str(), &block, &w, &h));
    EXPECT_EQ(Bytes(block, block + 16), Bytes(HAND_PIXELS, HAND_PIXELS + 16));
    free(block);
}

// The 2 x 2 bodies need 16 bytes for Q7 and 12 for Q6, so 15 and 11 are each one short. The Q8 row
// has a full 1 x 1 body, so only its letter can be refused.
TEST(ImageQ, BadFilesFail)
{
    std::string dir = test_subdir("q_bad");
    Bytes body = noise(64, 3);
    struct Case {
        const char *what;
        const char *header;
        size_t body_bytes;
    } cases[] = {
        {"short body by one byte", "Q7\n2 2\n", 15},
        {"short Q6 body", "Q6\n2 2\n", 11},
        {"zero width", "Q7\n0 2\n", 16},
        {"missing height", "Q7\n2\n", 0},
        {"negative height", "Q6\n2 -2\n", 12},
        {"width over 16384", "Q6\n16385 1\n", 64},
        {"no separator", "Q7\n1 1", 0},
        {"bad second letter", "Q8\n1 1\n", 4},
    };
    for (const Case &c : cases) {
        write_file(dir + "/bad.q", q_file(c.header, body.data(), c.body_bytes));
        Bytes block;
        int w, h;
        EXPECT_FALSE(read_q(dir + "/bad.q", 4, &block, &w, &h)) << c.what;
    }
}
