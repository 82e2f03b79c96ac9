// test_pnm.cpp -- PPM and PGM files made by netpbm, hand-made headers, and bad headers

#include "foundation/image/image.h"
#include "foundation/files/vfile.h"
#include "image_test.h"

#include <stdlib.h>

namespace
{

// Checks the PPM and PGM readers against netpbm's own reading of the same files, and against small
// files written by hand. Tests go through read_any, which opens the file in the file layer and
// picks the colour or the grey reader; the chain test calls the colour reader itself because it
// needs the bytes after the base level. For the netpbm cases add_comments first rewrites the
// header, and netpbm must accept the result before our reader is tried.
const int W = 13, H = 7; // odd sides catch row-stride mistakes

// netpbm's header ("P6\n13 7\n7\n") rewritten with comment lines around its numbers; netpbm
// itself must still read the result (checked by the caller).
Bytes add_comments(const Bytes &pnm)
{
    std::string s(pnm.begin(), pnm.end());
    size_t at = 2; // past the magic
    std::string numbers[3];
    // Collects width, height and maxval as text. The loop stops right behind the last digit of
    // maxval, so at then points to the single separator before the body.
    for (std::string &n : numbers) {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\t' || s[at] == '\r'))
            at++;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9')
            n += s[at++];
    }
    // Ends without a newline, because the original separator is copied together with the body. A
    // second one would shift a binary body by a byte.
    std::string header = s.substr(0, 2) + "\n# written by netpbm\n#\n  " + numbers[0] +
                         " # width\n# height next\n" + numbers[1] + "\n# maxval\n" + numbers[2];
    Bytes out(header.begin(), header.end());
    out.insert(out.end(), pnm.begin() + (long)at, pnm.end()); // the one separator and the body
    return out;
}

// Reads a file with the reader a magic calls for; the pixels (RGB for PPM, grey for PGM).
bool read_any(const std::string &path, bool grey, Bytes *pixels, int *w, int *h)
{
    VFile *file = vfile_open(path.c_str(), "rb");
    if (!file) return false;
    uint8_t *data = nullptr;
    // The two readers return different layouts: one byte per pixel for grey, three for colour.
    int ok = grey ? image_read_pgm(file, &data, w, h) : image_read_pnm_or_q(file, &data, w, h);
    // Closed before the result is looked at, so a failed read does not leave the file open.
    vfile_close(file);
    if (!ok) return false;
    // Takes the base level only; for colour files the block goes on with the mip levels, which are
    // not copied.
    pixels->assign(data, data + (size_t)*w * *h * (grey ? 1 : 3));
    free(data);
    return true;
}

} // namespace

// Every file comes from netpbm; the expected pixels are netpbm's own reading of the same file
// (its plain form), scaled by v * 255 / maxval, truncated.
TEST(ImagePnm, NetpbmFilesWithCommentsAndMaxvals)
{
    REQUIRE_NETPBM();
    std::string dir = test_subdir("pnm");
    // The header is spelled out byte by byte and must match W and H: 13 7, maxval 255.
    Bytes src = {'P', '6', '\n', '1', '3', ' ', '7', '\n', '2', '5', '5', '\n'};
    Bytes body = noise(W * H * 3, 11);
    src.insert(src.end(), body.begin(), body.end());
    write_file(dir + "/src.ppm", src);

    // The commands run inside the test folder and read src.ppm there. Maxvals above 255 need two
    // bytes per sample in the binary forms, and the piped pnmtoplainpnm gives the text forms P3
    // and P2.
    struct Case {
        const char *name, *command; // the command's output is the file under test
        bool grey;
    } cases[] = {
        {"P6 maxval 7", "pamdepth 7 src.ppm", false},
        {"P6 maxval 100", "pamdepth 100 src.ppm", false},
        {"P6 maxval 1000, two-byte samples", "pamdepth 1000 src.ppm", false},
        {"P6 maxval 65535", "pamdepth 65535 src.ppm", false},
        {"P3 maxval 7", "pamdepth 7 src.ppm | pnmtoplainpnm", false},
        {"P3 maxval 100", "pamdepth 100 src.ppm | pnmtoplainpnm", false},
        {"P3 maxval 255", "pnmtoplainpnm src.ppm", false},
        {"P5 maxval 255", "ppmtopgm src.ppm", true},
        {"P5 maxval 7", "ppmtopgm src.ppm | pamdepth 7", true},
        {"P5 maxval 100", "ppmtopgm src.ppm | pamdepth 100", true},
        {"P5 maxval 1000", "ppmtopgm src.ppm | pamdepth 1000", true},
        {"P2 maxval 7", "ppmtopgm src.ppm | pamdepth 7 | pnmtoplainpnm", true},
        {"P2 maxval 100", "ppmtopgm src.ppm | pamdepth 100 | pnmtoplainpnm", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes made;
        ASSERT_TRUE(run_output("cd " + dir + " && " + c.command, &made));
        write_file(dir + "/plain.pnm", add_comments(made));
        Bytes plain;
        ASSERT_TRUE(run_output("pnmtoplainpnm " + dir + "/plain.pnm", &plain))
            << "netpbm refuses the commented file";
        int pw, ph, maxval;
        std::vector<int> samples = plain_pnm_samples(plain, &pw, &ph, &maxval);
        // Confirms that netpbm saw the full picture, one sample per pixel for grey and three for
        // colour, before its numbers serve as the expectation.
        ASSERT_EQ(samples.size(), (size_t)W * H * (c.grey ? 1 : 3));
        // Truncated, not rounded: with maxval 100 a sample of 50 gives 12750 / 100 = 127, and with
        // maxval 7 a sample of 3 gives 765 / 7 = 109. Even 65535 * 255 fits in an int.
        Bytes expect;
        for (int v : samples)
            expect.push_back((uint8_t)(v * 255 / maxval));

        Bytes got;
        int w = 0, h = 0;
        ASSERT_TRUE(read_any(dir + "/plain.pnm", c.grey, &got, &w, &h));
        EXPECT_EQ(w, W);
        EXPECT_EQ(h, H);
        EXPECT_EQ(got, expect);
    }
}

TEST(ImagePnm, PpmComesWithItsChain)
{
    std::string path = test_subdir("pnm_chain") + "/a.ppm";
    // 2 x 2, maxval 15: 15 -> 255, 7 -> 119, 1 -> 17, 0 -> 0; level 1 = (255 + 119 + 17 + 0) / 4
    std::string file = "P6\n2 2\n15\n";
    // All three channels of a pixel are equal, so each level can be checked with one number per
    // pixel.
    const uint8_t body[] = {15, 15, 15, 7, 7, 7, 1, 1, 1, 0, 0, 0};
    file.append((const char *)body, sizeof body);
    write_file(path, file);
    VFile *f = vfile_open(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t *block = nullptr;
    int w, h;
    ASSERT_TRUE(image_read_pnm_or_q(f, &block, &w, &h));
    vfile_close(f);
    // Twelve bytes of base and then the 1 x 1 level: the sum is 391, and 391 / 4 truncates to 97.
    const uint8_t expect[] = {255, 255, 255, 119, 119, 119, 17, 17, 17, 0, 0, 0, 97, 97, 97};
    EXPECT_EQ(Bytes(block, block + 15), Bytes(expect, expect + 15));
    free(block);
}

// Headers and bodies that must fail, never giving pixels the file did not hold.
TEST(ImagePnm, BadFilesFail)
{
    std::string dir = test_subdir("pnm_bad");
    // Most bodies are long enough for the header they follow, so that the header alone is wrong.
    // The short ones miss by a single byte: 11 of 12 for P6, 23 of 24 with two-byte samples, 3 of
    // 4 for P5.
    struct Case {
        const char *what;
        std::string text;
        size_t body_bytes; // noise after the text
        bool grey;
    } cases[] = {
        {"zero width", "P6\n0 5\n255\n", 64, false},
        {"negative height", "P6\n4 -5\n255\n", 64, false},
        {"width over 16384", "P6\n16385 1\n255\n", 16385 * 3, false},
        {"height over 16384", "P5\n1 16385\n255\n", 16385, true},
        {"width that wraps an int", "P6\n99999999999 1\n255\n", 64, false},
        {"maxval 0", "P6\n2 2\n0\n", 12, false},
        {"maxval over 65535", "P6\n1 1\n65536\n", 6, false},
        {"missing maxval", "P6\n2 2\n", 0, false},
        {"unknown magic", "P4\n2 2\n255\n", 12, false},
        {"short P6 body", "P6\n2 2\n255\n", 11, false},
        {"short two-byte P6 body", "P6\n2 2\n1000\n", 23, false},
        {"no separator", "P6\n2 2\n255", 0, false},
        {"short P5 body", "P5\n2 2\n255\n", 3, true},
        {"P3 sample missing", "P3\n2 1\n255\n1 2 3 4 5\n", 0, false},
        {"P3 negative sample", "P3\n1 1\n255\n1 -2 3\n", 0, false},
        {"P2 sample missing", "P2\n2 2\n255\n1 2 3\n", 0, true},
        {"P5 given to the colour reader", "P5\n1 1\n255\n", 3, false},
        {"P6 given to the grey reader", "P6\n1 1\n255\n", 3, true},
    };
    for (const Case &c : cases) {
        Bytes file(c.text.begin(), c.text.end());
        Bytes body = noise(c.body_bytes, 5);
        file.insert(file.end(), body.begin(), body.end());
        write_file(dir + "/bad.pnm", file);
        Bytes got;
        int w, h;
        // The last two cases have a valid file and the wrong reader: each reader must refuse the
        // other's magic.
        EXPECT_FALSE(read_any(dir + "/bad.pnm", c.grey, &got, &w, &h)) << c.what;
    }
}

TEST(ImagePnm, LargestSideIsAccepted)
{
    std::string path = test_subdir("pnm_big") + "/wide.pgm";
    std::string text = "P5\n16384 1\n255\n";
    Bytes file(text.begin(), text.end());
    // One byte for each of the 16384 pixels. With maxval 255 the scale v * 255 / 255 changes
    // nothing, so the body itself is the expected result.
    Bytes body = noise(16384, 9);
    file.insert(file.end(), body.begin(), body.end());
    write_file(path, file);
    Bytes got;
    int w, h;
    ASSERT_TRUE(read_any(path, true, &got, &w, &h));
    EXPECT_EQ(w, 16384);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(got, body);
}

// The readers work on any file-layer stream, gzip included.
TEST(ImagePnm, GzipFileReadsLikeThePlainOne)
{
    std::string dir = test_subdir("pnm_gz");
    std::string text = "P6\n3 2\n255\n";
    Bytes file(text.begin(), text.end());
    // 3 x 2 pixels of three bytes; with maxval 255 they come back unchanged.
    Bytes body = noise(18, 4);
    file.insert(file.end(), body.begin(), body.end());
    write_file(dir + "/z.ppm", file);
    // Leaves only z.ppm.gz in the folder, so the plain name opened below has to be resolved by the
    // file layer.
    ASSERT_EQ(run("gzip -n " + dir + "/z.ppm"), 0);
    Bytes got;
    int w, h;
    ASSERT_TRUE(read_any(dir + "/z.ppm", false, &got, &w, &h));
    EXPECT_EQ(got, body);
}
