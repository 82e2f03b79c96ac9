// fuzz_seeds.cpp -- writes the fuzz targets' seeds: fuzz_seeds OUT_FOLDER GAME_DATA_FOLDER
//
// Each target gets OUT_FOLDER/<target>/: small files from the generated game data (the track
// "hollowmere", shapes from "zzzz.saf") and inputs made here with the game's own writers (a
// small whole track, pictures, a bike state record). The same bytes on every run.
#include "fuzz/fuzz_common.h"

#include "bike/bike_dynamics.h"
#include "bike/bike_state.h"
#include "bike/physics_world.h"
#include "foundation/files/files.h"
#include "foundation/files/vfile.h"
#include "foundation/image/image.h"
#include "foundation/util.h"
#include "frontend/config.h"
#include "race/race_world.h"
#include "robot/autopilot.h"
#include "world/track/track.h"
#include "world/terrain/terrain.h"

#include <zlib.h>

#include <filesystem>
#include <system_error>

// One straight pass: main stores the two folders, then calls the seeds_ functions in turn, and
// each builds its bytes in memory and hands them to seed(), which ends the program if a write
// fails. Inputs made of several files are packed into one with fuzz_bundle_join. The functions are
// not independent, because they share the file layer, VL_HOME, g_terrain and s_state. Those that
// set VL_HOME shut the file layer down first and again when done. seeds_bike_state has to run
// before seeds_track, which sends the record left in s_state.
static std::string s_out, s_data; // the two folders of the command line
// Empty until seeds_bike_state fills it; seeds_track puts it at the end of its state datagram,
// which would stop after the numbers without it.
static std::string s_state;       // a bike state record of the game's own encoder

static const size_t SEED_MAX = 65536; // bigger files make slow runs; they are cut or left out

// Writes one seed, replacing a file of the same name. An error from making the folder is not
// looked at here, because the fopen that follows then fails and reports it. The result of fclose
// counts too, since buffered bytes may reach the disk only there. Empty bytes are no error: they
// give an empty file.
static void seed(const std::string &target, const std::string &name, const std::string &bytes)
{
    std::string dir = s_out + "/" + target;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    FILE *f = fopen((dir + "/" + name).c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", dir.c_str(), name.c_str());
        exit(1);
    }
}

// A file of exactly 65536 bytes is still returned whole; one byte more and the result is an empty
// string, not a cut file. Callers do not test for that, so their seed is then empty or holds just
// the bytes they add themselves.
static std::string track_file(const char *name)
{
    std::string bytes = fuzz_get(s_data + "/hollowmere/" + name);
    return bytes.size() <= SEED_MAX ? bytes : std::string();
}

// Compresses in a single deflate call. That works because the output buffer is sized from
// deflateBound, so Z_FINISH can complete without a second round; a smaller buffer would end the
// stream early.
static std::string gzip_bytes(const std::string &in)
{
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    // No header fields are set, so no file name or time gets in and the bytes do not change from
    // run to run.
    deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, in.size()) + 32, '\0');
    zs.next_in = (Bytef *)in.data();
    zs.avail_in = (uInt)in.size();
    zs.next_out = (Bytef *)&out[0];
    zs.avail_out = (uInt)out.size();
    deflate(&zs, Z_FINISH);
    // The buffer was made larger than needed, so it is cut to what deflate really wrote; total_out
    // has to be read while the stream still exists.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// A 4 x 4 tile track (9 x 9 samples, 2 ft apart): every file a track load reads, the object
// files taken from hollowmere (their places lie beyond this small field; that is fine).
static std::vector<FuzzFile> small_track(void)
{
    // The text header ends at the colon and raw samples follow at once: 9 * 9 samples of two
    // bytes, 162 bytes. Nine samples a side are two steps for each of the 4 tiles, plus the
    // closing edge.
    std::string hf = "2 2.000000 -1.000000 3.000000\n:";
    for (int j = 0; j < 9; j++)
        for (int i = 0; i < 9; i++) {
            // A fixed formula instead of random numbers keeps the heights uneven but repeatable.
            // For i = 1, j = 0 it gives 7919, or 0x1eef, stored low byte first as ef 1e; for i =
            // 0, j = 1, 104729 wraps to 39193.
            unsigned v = (unsigned)((i * 7919 + j * 104729) % 65536);
            hf += (char)(v & 0xff);
            hf += (char)(v >> 8);
        }
    std::string shading = "P6\n9 9\n255\n" + std::string(9 * 9 * 3, '\x80');
    std::string tilemap(16, '\0');
    // One byte per tile, switching between 0 and 1, the two tile types that the tileinfo text
    // below defines. With four tiles in a row, an even number, all rows are alike and the types
    // form stripes.
    for (int k = 0; k < 16; k++)
        tilemap[k] = (char)(k % 2);
    std::string tiles = "texture @tiles/dirt.ppm\nfriction 1.1 6\nroll_resist 4 14 1\naddtile\n"
                        "texture @tiles/grass.ppm\nfriction 0.9 6\nroll_resist 7 22 1\naddtile\n";
    std::vector<FuzzFile> files = {{"terrain.hf", hf},
                                   {"shading.ppm", shading},
                                   {"tilemap", tilemap},
                                   {"tileinfo", tiles},
                                   {"desc", "Small\n"}};
    const char *objects[] = {"lighting", "timing_gates", "flaggers", "statues"};
    for (const char *name : objects)
        files.push_back({name, track_file(name)});
    files.push_back({"billboards", "[ 4 0 4 ] 2 1 #ff8000#@tiles/dirt.ppm\n"});
    return files;
}

static void seeds_text(void)
{
    const char *files[] = {"lighting", "timing_gates", "flaggers", "tileinfo", "billboards"};
    for (const char *name : files)
        seed("vfile_scan", name, track_file(name));
    // Number forms that strain a scanner: an exponent on a zero, a value too small for a float but
    // not for a double, a word where a number may be expected, and a negative hexadecimal.
    seed("vfile_scan", "numbers", "12 -3.5e2 0e5000 1e-50 abc [ 1 2 3 ] key=7\n# x\n-0x1f\n");
    seed("gzip", "tileinfo.gz", gzip_bytes(track_file("tileinfo")));
    // Not an empty file: it holds a gzip header and trailer around no data.
    seed("gzip", "empty.gz", gzip_bytes(""));
    seed("gzip", "lighting.gz", gzip_bytes(track_file("lighting")));
    const char *names[] = {"hollowmere/terrain.hf", "@tiles/dirt.ppm", "a/b/c.shp", "x..y",
                           "models/bike-red.png"};
    for (int i = 0; i < 5; i++)
        seed("data_name", "n" + std::to_string(i), names[i]);
    // The archive is a table of sizes and names, a line with a dash, then the contents back to
    // back in table order. The sizes must match the contents: "hello" with its newline is 6 bytes,
    // and the compressed member's size is taken from gz itself.
    std::string gz = gzip_bytes("inside\n");
    seed("archive", "two.saf",
         "6 a.txt\n" + std::to_string(gz.size()) + " d/b.txt.gz\n-\nhello\n" + gz);
    seed("tileinfo", "tileinfo", "\x00" + track_file("tileinfo"));
    seed("tileinfo", "texturelist",
         std::string("\x01") + "2\n@tiles/dirt.ppm 1.1 4\n@g.ppm 0.9 7\n");
    seed("lighting", "lighting", track_file("lighting"));
    seed("decals", "hollowmere", track_file("decals"));
    // Lines at the edges of the format: a coordinate that overflows to infinity, a width of zero,
    // a name that climbs out of its folder, and a last line without a newline.
    seed("decals", "odd",
         "[ 1 2 ] 0.5 3 2 @decals/mud.png\n[ 1e999 0 ] 0 1 1 @a.png\n"
         "[ 4 4 ] 0 0 1 @b.png\n[ 2 2 ] 1 1 1 ../x.png\n[ 3 3 ] 0 2 2 @c");
    const char *objects[] = {"timing_gates", "billboards", "statues", "flaggers"};
    // The index goes in front of the text as one byte, 0 for timing_gates up to 3 for flaggers, so
    // the order of the array is part of the seed. The count-and-character constructor keeps the
    // zero byte.
    for (int k = 0; k < 4; k++)
        seed("track_objects", objects[k], std::string(1, (char)k) + track_file(objects[k]));
}

static void seeds_pictures(void)
{
    uint8_t rgb[5 * 3 * 3];
    uint16_t grey[5 * 3];
    // The product wraps at 256, so k = 7 gives 259 - 256 = 3. The grey values below do not wrap:
    // the largest is 14 * 4099 = 57386.
    for (int k = 0; k < 5 * 3 * 3; k++)
        rgb[k] = (uint8_t)(k * 37);
    for (int k = 0; k < 5 * 3; k++)
        grey[k] = (uint16_t)(k * 4099);
    // The game's PNG writers take a path, so the pictures pass through files in the fuzz root and
    // are read back; a picture that could not be written gives no seed.
    std::string png = fuzz_root() + "/rgb.png", png16 = fuzz_root() + "/grey.png";
    if (image_write_png_rgb(png.c_str(), rgb, 5, 3)) seed("png", "rgb.png", fuzz_get(png));
    if (image_write_png_grey16(png16.c_str(), grey, 5, 3))
        seed("png", "grey16.png", fuzz_get(png16));
    seed("png", "map.png", track_file("map.png"));
    std::string body((const char *)rgb, sizeof rgb);
    seed("pnm", "p6.ppm", "P6\n5 3\n255\n" + body);
    // A grey picture has one byte per pixel, so 5 * 3 = 15 bytes of the colour data are enough.
    // The comment line sits inside the header on purpose, between the magic and the size.
    seed("pnm", "p5.pgm", "P5\n# grey\n5 3\n255\n" + body.substr(0, 15));
    seed("pnm", "p3.ppm", "P3\n2 1\n15\n0 7 15 15 7 0\n");
    // A maximum of 65535 means two bytes per sample, so the single pixel takes six.
    seed("pnm", "p6_16.ppm", "P6\n1 1\n65535\n" + std::string("\x12\x34\x56\x78\x9a\xbc", 6));
}

static void seeds_shapes(void)
{
    // the game's own shapes, read from "zzzz.saf" through the data index
    files_shutdown();
    // VL_HOME is changed between the shutdown and the index build, so the index is built with the
    // game data folder as home. The variable is not put back and stays set for the functions that
    // follow.
    setenv("VL_HOME", s_data.c_str(), 1);
    files_build_index();
    int written = 0;
    for (int i = 0; i < g_data_index.count && written < 12; i++) {
        const DataIndexEntry *e = (const DataIndexEntry *)grow_array_at(&g_data_index, i);
        std::string name = e->name;
        // The length test must come first: for a shorter name, size() - 4 would wrap to a huge
        // position and compare would throw.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".shp") != 0) continue;
        VFile *f = vfile_open(("@" + name).c_str(), "rb");
        if (!f) continue;
        // At most the first 4096 bytes are kept, and the string is then cut to the count read, so
        // no zero padding gets into the seed.
        std::string bytes(4096, '\0');
        bytes.resize(vfile_read(f, &bytes[0], bytes.size()));
        vfile_close(f);
        // The counter moves only when a seed is written, so the numbers have no gaps and entries
        // that fail to open do not use up the limit of 12.
        seed("shape", "shape" + std::to_string(written++) + ".shp", bytes);
    }
    seed("shape", "tiny.shp", "1\n0 0 0\n0.5 1 2500 250\n");
    files_shutdown();
}

// Models of "models.saf" small enough to be seeds, and the headerless layout.
static void seeds_models(void)
{
    files_shutdown();
    setenv("VL_HOME", s_data.c_str(), 1);
    for (const char *name : {"@startgate.qm", "@rider_plate.qm", "@rider_head_lod6.qm",
                             "@crf450_swingarm.qm", "@statues/haybale.qm"}) {
        VFile *f = vfile_open(name, "rb");
        if (!f) continue;
        // A model longer than SEED_MAX is cut at that size here, not left out as track_file does.
        std::string bytes(SEED_MAX, '\0');
        bytes.resize(vfile_read(f, &bytes[0], bytes.size()));
        vfile_close(f);
        // The seed's name drops the folder, or just the leading "@" if there is none:
        // "@statues/haybale.qm" becomes "haybale.qm" and "@startgate.qm" becomes "startgate.qm".
        const char *file = strrchr(name, '/') ? strrchr(name, '/') + 1 : name + 1;
        seed("model", file, bytes);
    }
    // Three vertex rows of eight numbers, then one triangle given by the row numbers 0, 1 and 2.
    seed("model", "headerless.qm",
         "3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n");
    files_shutdown();
}

// Encodes a real bike, so the record is one the game itself can produce. The ground and the
// physics world are set up before the bike is made, and the bike is destroyed before the world it
// lives in.
static void seeds_bike_state(void)
{
    g_terrain = fuzz_flat_field();
    physics_world_create();
    Bike *b = bike_create("crf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    bike_translate(b, 30, 1, 30);
    uint8_t record[BIKE_STATE_BYTES];
    bike_encode_state(b, record);
    std::string rec((const char *)record, sizeof record);
    s_state = rec;
    // The length 2 is given outright because the prefix of the second seed starts with a zero
    // byte, where a plain C string would end. That second seed reuses the front part of the same
    // record, cut to the shorter size.
    seed("bike_state", "v5", std::string("\x01\x09", 2) + rec);
    seed("bike_state", "v4", std::string("\x00\x01", 2) + rec.substr(0, BIKE_STATE_BYTES_V4));
    bike_destroy(b);
    physics_world_destroy();
    g_terrain = nullptr;
}

// A ".braap" with its table and sample file; the class files of the generated game data.
static void seeds_engsnd(void)
{
    std::string raw;
    // Two bytes per step, 800 in all; the second runs from -3 to 3. Read as little-endian signed
    // 16-bit numbers they stay between -768 and 1023, a quiet but uneven sound.
    for (int i = 0; i < 400; i++)
        raw += std::string(1, (char)(i * 37)) + std::string(1, (char)(i % 7 - 3));
    seed("engsnd", "table",
         fuzz_bundle_join({{"t.braap", "pipe 3 1 -0.5 4 4\npipe 2\nminrpm 1200\nlowtorque -4\n"
                                       "hightorque 20\nbias 0 40 -30\nscale 1 1.01\n"
                                       "soundtable s.table\n"},
                           {"s.table", "SOUNDTABLE 2 2\n1500 9000\n0 1\n0 2 1 -1 3 a.raw\n"
                                       "-1 1 a.raw\n-1 2 a.raw\n1 0 -1 2 a.raw\n"},
                           {"a.raw", raw}}));
    // the generated class files, read from "sounds.saf" through the data index
    files_shutdown();
    setenv("VL_HOME", s_data.c_str(), 1);
    files_build_index();
    for (const char *cls : {"default50.braap", "default450f.braap"}) {
        VFile *f = vfile_open((std::string("@") + cls).c_str(), "rb");
        if (!f) continue;
        std::string text(4096, '\0');
        text.resize(vfile_read(f, &text[0], text.size()));
        vfile_close(f);
        // The text goes in under the name "t.braap" whatever the class, the same name the handmade
        // bundle uses for its first file.
        seed("engsnd", cls, fuzz_bundle_join({{"t.braap", text}}));
    }
    files_shutdown();
}

// A 32-bit number as the race server sends it (little-endian).
static std::string le(int32_t v)
{
    std::string b(4, 0);
    for (int i = 0; i < 4; i++)
        b[i] = (char)((uint32_t)v >> (8 * i));
    return b;
}

// A datagram as the net targets read it: its 2-byte little-endian length, then its bytes.
static std::string datagram(const std::string &d)
{
    return std::string(1, (char)(d.size() & 0xff)) + std::string(1, (char)(d.size() >> 8)) + d;
}

// Datagrams from the server, each after a 2-byte length, from a chosen state.
static void seeds_net_packet(void)
{
    // In these messages std::string(1, n) is a single byte of value n, the message's type, and the
    // le() numbers follow it.
    std::string welcome = std::string(1, 2) + le(5) + le(9) + le(6);
    std::string track =
        std::string(1, 4) + le(7) + le(0) + le(3) + le(0) + std::string(20, 1) + "hollowmere";
    std::string rider =
        std::string(1, 6) + le(7) + le(2) + "kx125|a.png|b.png|c.png|d.png\n12\nAnna";
    std::string grid = std::string(1, 8) + le(7) + le(160) + "crf450||||\n7\nMe";
    std::string tick = std::string(1, 10) + le(7) + le(1000) + le(990);
    // The last 39 bytes are filler of one value; seeds_track puts a really encoded bike state in
    // this place.
    std::string states = std::string(1, 11) + le(7) + le(1001) + le(0) + le(1) +
                         std::string("\x02\x00\x03\x00", 4) + le(1001) + std::string(39, 7);
    std::string chat = std::string(1, 17) + le(0) + std::string(1, 19) + "hello";
    std::string gates =
        std::string(1, 17) + le(1) + std::string(1, 21) + le(7) + le(1) + le(2) + le(3) + le(900);
    seed("net_packet", "connect",
         std::string("\x00\xa0", 2) + datagram(welcome) + datagram(track) + datagram(rider) +
             datagram(grid) + datagram(tick) + datagram(states));
    // The first byte packs two numbers, 5 in the low three bits and 7 above them: 5 + 56 = 61.
    seed("net_packet", "racing",
         std::string(1, (char)(5 | 7 << 3)) + std::string(1, 5) + datagram(states) +
             datagram(chat) + datagram(gates));
}

// Demos made by hand (a version-5 header with two riders and two frames, a version-4 one) and
// the shipped series with a standings file of two motos.
static void seeds_race(void)
{
    // Two riders times two frames, each record filled with one byte value. Its length has to agree
    // with the two riders named in the header below.
    std::string frames(2 * 2 * BIKE_STATE_BYTES, '\x80');
    seed("demo", "v5",
         "VL05 2 0 3 1800\nhollowmere\nkx125|@rider_body-alt1.png||@wheels-alt2.png|\n"
         "21\ncrf250(2009)||||\n7\n" +
             frames);
    seed("demo", "v4",
         "VL04 1 640\nt\nrm125||||\n100\n" + std::string(3 * BIKE_STATE_BYTES_V4, '\x40'));
    std::string series = fuzz_get(s_data + "/series/hollowmere.series");
    if (!series.empty())
        seed("series", "hollowmere",
             fuzz_bundle_join(
                 {{"c.series", series},
                  {"c.series_standings", "1 2 3 4 5 6 7 8 9 10 \n10 9 8 7 6 5 4 3 2 1 \n"}}));
}

// The settings as the game writes them at first, and a file of the odd lines it must survive.
static void seeds_config(void)
{
    // The defaults go out through the game's own writer and are read back from the home under the
    // fuzz root, so this seed follows any change of the settings format.
    config_set_defaults();
    config_write();
    seed("config", "defaults", fuzz_get(fuzz_root() + "/xdg/Velloran/config"));
    // Among the odd lines are carriage returns, text after a closed bracket, a huge number, an
    // 80-letter name and a line without an equals sign.
    seed("config", "odd",
         "laps=7\r\nslot05=Dragon\nslot40=Robot\nstability=1e30\nbike=kx250\n"
         "throttle_key=(0.5,0.5)x\nleft_key=(1,0)Joystick1 axis 0\nuse_fbo=No\n"
         "name=" +
             std::string(80, 'n') + "\nnoequals\n");
    files_shutdown();
}

// Argument lists, each argument ended by a NUL.
static void seeds_cmdline(void)
{
    const std::vector<std::vector<std::string>> lists = {
        {"--track", "hollowmere", "--texture-detail=9", "--erode", "250", "--fake-lag", "2500",
         "--chase-center", "0,2,1", "demo.vldemo"},
        {"--", "-odd.vldemo"},
        {"--fugly=1"},
        {"--lock-fps", "0.5", "--depth", "24", "--width"},
        {"--connect", "velloran:host:19800", "--password", "pw", "--bikes", "--roostfrequency",
         "-5", "--nolearn", "--learn", "--debug"},
        {"--lod-scale", "1e-30", "--detail", "0", "a", "b"},
    };
    int k = 0;
    for (const auto &args : lists) {
        std::string bytes;
        // The NUL comes after the last argument too, so {"--", "-odd.vldemo"} gives 3 + 12 = 15
        // bytes.
        for (const std::string &a : args)
            bytes += a + std::string(1, '\0');
        seed("cmdline", "args" + std::to_string(k++), bytes);
    }
}

// Console lines with the setup as the game writes it, and a setup written by hand.
static void seeds_console(void)
{
    config_set_defaults();
    std::string written;
    // The written setup is read back only after vfile_close succeeds. If opening or closing fails,
    // the seed is still made, with an empty file "a".
    if (VFile *f = vfile_open("@setups/a", "wb")) {
        setup_write(f);
        if (vfile_close(f)) written = fuzz_get(fuzz_root() + "/xdg/Velloran/setups/a");
    }
    // The console lines and the bundled files belong together: the commands read "a" and "c" by
    // these names, and "b" is written by one command before the next reads it.
    seed("console", "setups",
         fuzz_bundle_join(
             {{"console", "/readsetup a\n/writesetup b\n/readsetup  b \n/pipe 4 0.5 -0.5 1 9\n"
                          "/camangle 30 10\n/fov 90\n/bbopt 5\n/addkey\n/listkeys\n"
                          "/sendfile c\n/savetrackinfo\nhello there\n/togglefps\n"
                          "/readsetup c\n/namedemo x\n"},
              {"a", written},
              {"c", "stability=30\r\nFork Spring Rate=1e9\nbike=kx125\nname=" +
                        std::string(200, 'n') + "\n=\nnoequals\n"}}));
    files_shutdown();
}

static void seeds_edinfo(void)
{
    seed("edinfo", "hollowmere", track_file("edinfo"));
    // Tabs and indents, points out of order, a misspelt command with a point after it, and a last
    // gradient with three numbers instead of four.
    seed("edinfo", "odd",
         "add_gradient 10 10 60 10\nadd_point 0 0 0\nadd_point 1 12.5 4\nadd_point 1 30 -2\n"
         "add_point 0 50 0\n  add_gradient\t5 40 5 -10\nadd_point 1 0 1\nadd_point 1 0.5 9\n"
         "add_gradientX 1 2 3 4\nadd_point 0 60 0\nadd_gradient 1 2 3\n");
    // numbers at and past the bounds the profile evaluation can take
    seed("edinfo", "extremes",
         "add_gradient 30 30 60 30\nadd_point 1 0 1048576\nadd_point 1 32 -1048576\n"
         "add_point 1 33 3e38\nadd_point 1 0.0000004 0\nadd_point 1 1048576 0\n"
         "add_gradient -3e38 0 3e38 0\nadd_point 1 0 0\nadd_point 1 1e-40 5\n");
}

// The picture coded as the target reads it: a band of 3-pixel cells between marker pixels.
static void seeds_font(void)
{
    for (int charset = 0; charset < 2; charset++) {
        const int w = 31, h = 10;
        // Width and height are stored less one, here 30 and 9, so one byte can reach 256. The
        // braces build the string from single characters, which keeps the zero byte of charset 0.
        std::string bytes = {(char)(w - 1), (char)(h - 1), (char)charset};
        const uint8_t palette[16] = {255, 0, 255, 255, 255, 255, 255, 255,
                                     0,   0, 0,   255, 0,   0,   0,   0};
        bytes.append((const char *)palette, sizeof palette);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // The top row has a marker at every third pixel, 0 to 30, so the 31st pixel closes
                // the tenth cell; the left column has markers at rows 0 and 5.
                int marker = (y == 0 && x % 3 == 0) || (x == 0 && y % 5 == 0);
                // Palette entry 0 is the marker colour. Other pixels form a checkerboard of entry
                // 1 and, by charset, entry 2 or 3, which differ only in their fourth byte.
                bytes += (char)(marker ? 0 : (x + y) % 2 ? 1 : 2 + charset);
            }
        seed("font", "cells" + std::to_string(charset), bytes);
    }
}

// Pictures, aliases and animations in the home's "tx/" folder.
static void seeds_texture(void)
{
    uint8_t rgb[4 * 4 * 3];
    for (int k = 0; k < (int)sizeof rgb; k++)
        rgb[k] = (uint8_t)(k * 29);
    std::string ppm = "P6\n4 4\n255\n" + std::string((const char *)rgb, sizeof rgb);
    std::string png;
    std::string path = fuzz_root() + "/frame.png";
    if (image_write_png_rgb(path.c_str(), rgb, 4, 4)) png = fuzz_get(path);
    // The texture target loads the first file of a bundle, so in each seed here the link or
    // animation comes first and the files it names come after it.
    seed("texture", "ppm", fuzz_bundle_join({{"a.ppm", ppm}}));
    seed("texture", "p3", fuzz_bundle_join({{"b-hrepeat.ppm", "P3\n2 1\n15\n0 7 15 15 7 0\n"}}));
    seed("texture", "link", fuzz_bundle_join({{"l", "LINK  @tx/a.ppm \n"}, {"a.ppm", ppm}}));
    // Two links that name each other, so following them never reaches a picture.
    seed("texture", "cycle", fuzz_bundle_join({{"x", "LINK @tx/y\n"}, {"y", "LINK @tx/x\n"}}));
    seed("texture", "png", fuzz_bundle_join({{"c-repeat.png", png}}));
    // In the three animations the first number is the count of steps listed on the second line,
    // and the second number is the count of pictures after it: here steps 0 1 0 over two pictures.
    seed("texture", "seq",
         fuzz_bundle_join({{"w.seq", "ANIM1 3 2 4 1\n0 1 0\nPNG @tx/f0.png\nPNG !@tx/f1.png\n"},
                           {"f0.png", png},
                           {"f1.png", png}}));
    std::string q7 = "Q7 2 2\n" + std::string((const char *)rgb, 24);
    seed("texture", "seq_q7", fuzz_bundle_join({{"q.seq", "ANIM1 4 2 2 1\n0 1 1 0\n" + q7 + q7}}));
    seed("texture", "q7", fuzz_bundle_join({{"q.q7", q7}}));
    seed("texture", "seq_once",
         fuzz_bundle_join({{"o.seq", "ANIM1 2 1 1 0\n0 0\nPNG @tx/f0.png\n"}, {"f0.png", png}}));
}

// The generated track loaded once: its digest for the server's track packet and its slot
// segments for a lines file written by the game's own writer.
static void seeds_track(void)
{
    files_shutdown();
    setenv("VL_HOME", s_data.c_str(), 1);
    static TerrainField field; // the one terrain the track loads into
    g_terrain = &field;
    robot_install();
    race_world_install_hooks(); // the statues' shapes count in the digest
    g_track_folder = "hollowmere";
    if (!track_load()) {
        fprintf(stderr, "fuzz_seeds: cannot load hollowmere\n");
        exit(1);
    }
    // lines: two in the first slot segment, one in the second, three points each
    const float *gate = g_start_gates.count > 0 ? g_start_gates.pos[0] : nullptr;
    // Without a start gate the lines begin at a fixed point instead, so the seed is made either
    // way.
    float x0 = gate ? gate[0] : 100, y0 = gate ? gate[1] : 0, z0 = gate ? gate[2] : 100;
    // Pairs of segment and slot within it: slots 0 and 1 of segment 0, then slot 0 of segment 1. A
    // segment that does not exist is skipped.
    const int fill[3][2] = {{0, 0}, {0, 1}, {1, 0}};
    for (const auto &f : fill) {
        LineSlot *s = autopilot_segment_slots(f[0]);
        if (!s) continue;
        s += f[1];
        s->points = (LinePoint *)calloc(3, sizeof(LinePoint));
        s->point_count = 3;
        // The points step 10 along x and 4 along z, and slot 1 starts 4 further in z, so the two
        // lines of a segment differ. Slot 1's last point lies at x0 + 20, z0 + 12.
        for (int j = 0; j < 3; j++)
            s->points[j] = {x0 + 10.0f * (float)j, y0 + 1, z0 + 4.0f * (float)(f[1] + j),
                            j == 1 ? -30.0f : 40.0f, 0.1f * (float)j};
        s->seg_ticks = 600 + f[1];
        s->span_ticks = 1300;
        // The figures agree with each other: over two tests the sums give averages of 600 and 1275
        // ticks, not below the bests of 590 and 1250.
        s->tested = 2;
        s->best_seg_ticks = 590;
        s->best_span_ticks = 1250;
        s->sum_seg_ticks = 1200;
        s->sum_span_ticks = 2550;
        s->mishaps = 1;
    }
    if (lines_file_write("lines_novice"))
        seed("lines", "three", fuzz_get(fuzz_root() + "/xdg/Velloran/hollowmere/lines_novice"));
    seed("lines", "empty", "ct03 " + std::to_string(g_line_segments) + "\n");

    // the server's race: the track, riders in slots 1, 2 and 5, the player's grid place, a
    // tick and a state of slot 1
    std::string digest((const char *)g_track_hash, 20);
    std::string track = std::string(1, 4) + le(7) + le(0) + le(3) + le(0) + digest + "hollowmere";
    auto rider = [&](int s, const std::string &text) {
        return datagram(std::string(1, 6) + le(7) + le(s) + text);
    };
    std::string riders = rider(1, "kx125|@rider_body-alt1.png||@wheels-alt2.png|\n12\nAnna") +
                         rider(2, "crf450(2011)||||\n7\nBo") + rider(5, "yz250f\n55");
    std::string tick = std::string(1, 10) + le(7) + le(1000) + le(990);
    std::string states = std::string(1, 11) + le(7) + le(1001) + le(0) + le(1) +
                         std::string("\x01\x00\x03\x00", 4) + le(1001) + s_state;
    // The three seeds differ only in the place number of the grid message; the track and riders
    // come before it, and the tick and the state after it.
    for (int place : {0, 3, 160}) {
        std::string grid = std::string(1, 8) + le(7) + le(place) + "crf250(2009)||||\n99\nMe";
        seed("net_riders", "race" + std::to_string(place),
             std::string(1, '\x00') + datagram(track) + riders + datagram(grid) + datagram(tick) +
                 datagram(states));
    }
    std::string many;
    // Riders 1 to 39, odd slots on one bike and even slots on another, each using its slot as its
    // number and sending no name line.
    for (int s = 1; s < 40; s++)
        many += rider(s, std::string(s % 2 ? "rm125" : "kx250f") + "||||\n" + std::to_string(s));
    seed("net_riders", "many",
         std::string(1, '\x00') + datagram(track) + many +
             datagram(std::string(1, 8) + le(7) + le(0) + "crf450(2011)\n1\nMe"));
    track_free();
    g_track_folder = nullptr;
    g_terrain = nullptr;
    files_shutdown();
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: fuzz_seeds OUT_FOLDER GAME_DATA_FOLDER\n");
        return 2;
    }
    s_out = argv[1];
    s_data = argv[2];
    // Called before any seed is made, as several functions below read and write files under this
    // root.
    fuzz_root();
    seeds_text();
    seeds_pictures();
    std::vector<FuzzFile> track = small_track();
    seed("track_ride", "small", fuzz_bundle_join(track));
    // The terrain target gets just the four ground files of the same small track, so both seeds
    // describe the same field.
    std::vector<FuzzFile> ground;
    for (const FuzzFile &f : track)
        if (f.name == "terrain.hf" || f.name == "shading.ppm" || f.name == "tilemap" ||
            f.name == "tileinfo")
            ground.push_back(f);
    seed("terrain", "small", fuzz_bundle_join(ground));
    seeds_shapes();
    seeds_models();
    seeds_bike_state();
    seeds_engsnd();
    seeds_net_packet();
    seeds_race();
    seeds_config();
    seeds_cmdline();
    seeds_console();
    seeds_edinfo();
    seeds_font();
    seeds_texture();
    seeds_track();
    return 0;
}
