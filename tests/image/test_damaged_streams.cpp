// test_damaged_streams.cpp -- pictures inside gzip(1) files that were damaged after compression
#include "foundation/files/vfile.h"
#include "foundation/image/image.h"
#include "image_test.h"

#include <stdlib.h>

namespace
{

const int W = 64, H = 48; // several of the file layer's inflate blocks

struct Damage {
    const char *what;
    void (*apply)(Bytes *gz);
};

// gzip(1)'s trailer: CRC-32, then the length, in the last 8 bytes.
const Damage kDamages[] = {
    {"wrong trailer CRC", [](Bytes *gz) { (*gz)[gz->size() - 8] ^= 0x01; }},
    {"flipped data byte", [](Bytes *gz) { (*gz)[gz->size() / 2] ^= 0x10; }},
    {"cut end", [](Bytes *gz) { gz->resize(gz->size() - 3); }},
};

// dir/name compressed by gzip(1) and damaged: dir/name.gz, the plain file gone.
void gzip_and_damage(const std::string &dir, const std::string &name, const Damage &d)
{
    ASSERT_EQ(run("gzip -n -f " + dir + "/" + name), 0);
    Bytes gz = read_file(dir + "/" + name + ".gz");
    ASSERT_GT(gz.size(), 100u);
    d.apply(&gz);
    write_file(dir + "/" + name + ".gz", gz);
}

Bytes pnm(const char *magic, int channels)
{
    std::string head =
        std::string(magic) + "\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
    Bytes file(head.begin(), head.end());
    Bytes body = noise((size_t)W * H * channels, 77);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

} // namespace

// A stream whose check fails delivers nothing it cannot vouch for: each reader fails and
// leaves no picture.
TEST(DamagedStreams, PpmPgmAndPngInsideDamagedGzipFail)
{
    for (const Damage &d : kDamages) {
        SCOPED_TRACE(d.what);
        std::string dir = test_subdir((std::string("damaged_") + d.what[0] + d.what[1]).c_str());
        write_file(dir + "/p.ppm", pnm("P6", 3));
        write_file(dir + "/g.pgm", pnm("P5", 1));
        bool png = have_imagemagick() && run("convert " + dir + "/p.ppm " + dir + "/c.png") == 0;
        gzip_and_damage(dir, "p.ppm", d);
        gzip_and_damage(dir, "g.pgm", d);
        if (png) gzip_and_damage(dir, "c.png", d);
        if (HasFatalFailure()) return;

        uint8_t *pixels = nullptr;
        int w = 0, h = 0, depth = 0;
        VFile *f = vfile_open((dir + "/p.ppm").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(image_read_pnm_or_q(f, &pixels, &w, &h), 0);
        EXPECT_EQ(vfile_failed(f), 1);
        vfile_close(f);
        EXPECT_EQ(pixels, nullptr);

        f = vfile_open((dir + "/g.pgm").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(image_read_pgm(f, &pixels, &w, &h), 0);
        vfile_close(f);
        EXPECT_EQ(pixels, nullptr);

        if (!png) continue;
        char *info = nullptr;
        EXPECT_EQ(image_read_png((dir + "/c.png").c_str(), &pixels, &w, &h, &depth, &info), 0);
        EXPECT_EQ(pixels, nullptr);
        free(info);
        uint16_t *grey = nullptr;
        EXPECT_EQ(image_read_png_grey16((dir + "/c.png").c_str(), &grey, &w, &h), 0);
        EXPECT_EQ(grey, nullptr);
    }
}
