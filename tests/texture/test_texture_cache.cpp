// test_texture_cache.cpp -- loading by name: formats, names, links, animations, purging
#include "texture_test.h"

namespace
{

// Loads pictures, links and ".seq" animations by name through the texture cache and checks the
// pixels and parameters GL holds, the messages logged and the bytes counted. A test writes its
// files into the data folder, mostly with ImageMagick's convert, loads them under "@" names and
// compares ids: equal ids mean a shared cache entry, 0 means refused. The cache outlives a single
// load, so loops that rewrite one file name empty it with texture_cache_shutdown before loading
// again. Globals for compression, generation and budget have to be set before the load they are
// meant to affect.
typedef TextureTest TextureCache;

GLint wrap(unsigned id, GLenum axis)
{
    GLint v = 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameteriv(GL_TEXTURE_2D, axis, &v);
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
}

TEST_F(TextureCache, PicturesFromImageMagickReadBackAsTheirPixels)
{
    REQUIRE_CONVERT();
    convert("-size 8x4 gradient:red-blue", "rgb.png", "PNG24:");
    convert("-size 4x4 gradient:'rgba(255,0,0,0.2)'-'rgba(0,255,0,1)'", "rgba.png", "PNG32:");
    convert("-seed 5 -size 8x8 plasma:fractal", "pic.ppm", "PPM:");
    struct {
        const char *name;
        int depth;
    } cases[] = {{"rgb.png", 3}, {"rgba.png", 4}, {"pic.ppm", 3}};
    // Pictures whose sides are powers of two are not resized, so level 0 must equal the file's
    // pixels exactly.
    for (auto &c : cases) {
        unsigned id = texture_load((std::string("@") + c.name).c_str());
        ASSERT_NE(id, 0u) << c.name;
        EXPECT_EQ(tex_level(id, 0, c.depth), raw(c.name, c.depth)) << c.name;
        EXPECT_STREQ(texture_name_by_id(id), (std::string("@") + c.name).c_str());
    }
    EXPECT_EQ(msg_count("Non power of 2"), 0);
}

TEST_F(TextureCache, PngTextIsKeptAndAsksForCompression)
{
    REQUIRE_CONVERT();
    convert("-size 8x8 xc:orange -set comment '[compress] skin options'", "text.png", "PNG24:");
    convert("-size 8x8 xc:orange -strip", "plain.png", "PNG24:");
    convert("-size 8x8 xc:orange -set comment '[compress]'", "packed.png", "PNG24:");
    g_texture_compress = 0; // never: the pixels stay exact
    unsigned id = texture_load("@text.png");
    ASSERT_NE(id, 0u);
    // Stops the test here if no text was kept, since strstr must not be given a null pointer.
    ASSERT_NE(texture_info_by_id(id), nullptr);
    EXPECT_NE(strstr(texture_info_by_id(id), "[compress] skin options"), nullptr);
    EXPECT_EQ(tex_level(id, 0, 3), raw("text.png", 3));
    GLint internal = 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_EQ(internal, GL_RGB);
    unsigned plain = texture_load("@plain.png");
    EXPECT_EQ(texture_info_by_id(plain), nullptr);
    // the memory of each load is counted once: 8x8 + 4x4 + 2x2 + 1x1 texels at 3 bytes
    EXPECT_EQ(g_texture_memory, 2ul * 85 * 3);

    // per texture: the text asks for compression; the level sizes GL reports are counted
    g_texture_compress = 1;
    // GL keeps error flags until they are read; clearing old ones makes the check after the load
    // speak for that load alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    unsigned long before = g_texture_memory;
    unsigned packed = texture_load("@packed.png");
    ASSERT_NE(packed, 0u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_GT(g_texture_memory, before);
    // 85 texels at 3 bytes is the uncompressed size, 255 bytes, which compression must not exceed.
    EXPECT_LE(g_texture_memory - before, 85ul * 3);
}

TEST_F(TextureCache, NamesShareEntriesAndWarnOnCase)
{
    REQUIRE_CONVERT();
    convert("-size 4x4 xc:navy", "Tach.png", "PNG24:");
    unsigned a = texture_load("!@Tach.png");
    ASSERT_NE(a, 0u);
    // The leading "!" is not part of the entry's name: both spellings give one id, and the stored
    // name has no "!".
    EXPECT_EQ(texture_load("@Tach.png"), a);
    EXPECT_EQ(msg_count("case mismatch"), 0);
    // There is just the one file, Tach.png; the other spelling finds its entry regardless of case,
    // and the warning is the only difference.
    EXPECT_EQ(texture_load("@tach.png"), a);
    EXPECT_EQ(msg_count("Warning: case mismatch on '@tach.png'"), 1);
    EXPECT_STREQ(texture_name_by_id(a), "@Tach.png");
}

TEST_F(TextureCache, WrapModesFollowTheName)
{
    REQUIRE_CONVERT();
    // "h" repeats across (S) and "v" down (T); a name with neither word is clamped both ways.
    struct {
        const char *name;
        GLint s, t;
    } cases[] = {{"a-repeat.png", GL_REPEAT, GL_REPEAT},
                 {"a-hrepeat.png", GL_REPEAT, GL_CLAMP_TO_EDGE},
                 {"a-vrepeat.png", GL_CLAMP_TO_EDGE, GL_REPEAT},
                 {"a.png", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE}};
    for (auto &c : cases) {
        convert("-size 4x4 xc:gray", c.name, "PNG24:");
        unsigned id = texture_load((std::string("@") + c.name).c_str());
        ASSERT_NE(id, 0u);
        EXPECT_EQ(wrap(id, GL_TEXTURE_WRAP_S), c.s) << c.name;
        EXPECT_EQ(wrap(id, GL_TEXTURE_WRAP_T), c.t) << c.name;
    }
}

TEST_F(TextureCache, NonPowerOfTwoIsFittedAndWarned)
{
    REQUIRE_CONVERT();
    convert("-size 300x200 xc:teal", "wide.png", "PNG24:");
    unsigned id = texture_load("@wide.png");
    int w = 0, h = 0;
    tex_level(id, 0, 3, &w, &h);
    // Sides go up to the next power of two: 300 becomes 512 although 256 is nearer, and 200
    // becomes 256.
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 256);
    EXPECT_EQ(msg_count("Warning: Non power of 2 texture '@wide.png'"), 1);

    convert("-size 1024x1024 xc:teal", "big.png", "PNG24:");
    convert("-size 256x1024 xc:teal", "tall.png", "PNG24:");
    g_model_texture_skip = 2;
    tex_level(texture_load("@big.png"), 0, 3, &w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    tex_level(texture_load("@tall.png"), 0, 3, &w, &h);
    // big.png is halved twice, 1024 to 256. For tall.png two halvings would give 64 x 256, but
    // just one is expected, so the skip is not applied in full to narrow pictures.
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 512);
}

TEST_F(TextureCache, LinksResolveCyclesAndDeepChainsToWhite)
{
    REQUIRE_CONVERT();
    make_white();
    convert("-size 4x4 xc:red", "red.png", "PNG24:");
    write("self.png", "LINK @self.png\n");
    // The target may stand on a later line with spaces around it.
    write("to-red.png", "LINK\n  @red.png  \n");
    // chain0 passes through 41 link files before red.png, more than the cache follows, so it ends
    // in white like a link to itself.
    for (int i = 0; i < 40; i++)
        write("chain" + std::to_string(i) + ".png", "LINK @chain" + std::to_string(i + 1) + ".png");
    write("chain40.png", "LINK @red.png");

    // Both targets are loaded first, so that the links below can be told apart by id.
    unsigned white = texture_load("@colors/white.png");
    unsigned red = texture_load("@red.png");
    ASSERT_NE(white, 0u);
    ASSERT_NE(red, 0u);
    EXPECT_EQ(texture_load("@self.png"), white);
    EXPECT_EQ(texture_load("@to-red.png"), red);
    EXPECT_EQ(texture_load("@to-red.png"), red); // through the stored link, not the file
    EXPECT_EQ(texture_load("@chain0.png"), white);
    EXPECT_EQ(texture_load("@chain30.png"), red); // a chain of 10 is followed
}

TEST_F(TextureCache, LinkTargetsMustBeDataNames)
{
    REQUIRE_CONVERT();
    make_white();
    convert("-size 4x4 xc:red", "red.png", "PNG24:");
    std::string outside = test_home.root.path + "/outside.png";
    // A real picture that convert could write, so the 0 for the link to its full path comes from
    // refusing the name and not from a missing file.
    ASSERT_TRUE(sh("convert -size 4x4 xc:blue PNG24:'" + outside + "'"));
    const char *targets[] = {"@../outside.png", "../outside.png", "", "@/etc/passwd", "@a\\b.png"};
    for (const char *t : targets) {
        write("bad.png", std::string("LINK ") + t);
        // Each round reuses the name bad.png; emptying the cache makes it read the file again.
        texture_cache_shutdown();
        EXPECT_EQ(texture_load("@bad.png"), 0u) << t;
    }
    write("abs.png", "LINK " + outside);
    EXPECT_EQ(texture_load("@abs.png"), 0u);
    EXPECT_GE(msg_count("names no data file"), 1);
    // A "!" before the "@" is allowed in a link's target too.
    write("bang.png", "LINK !@red.png");
    EXPECT_NE(texture_load("@bang.png"), 0u);
}

// A ".seq" of three solid frames shown in the steps 0 1 2 1, two ticks a step.
std::string seq(int loop, int step_time, const char *steps = "0 1 2 1")
{
    // The header holds the number of steps, the number of images, ticks per step and the loop
    // flag; then come the steps as image indices, and one line for each image. The extra spaces
    // around @f1.png show that names are trimmed.
    return "ANIM1\n4 3 " + std::to_string(step_time) + " " + std::to_string(loop) + "\n" + steps +
           "\nPNG @f0.png\nPNG  @f1.png  \nPNG @f2.png\n";
}

TEST_F(TextureCache, AnimationsStepByTheTick)
{
    REQUIRE_CONVERT();
    // Pure red, green and blue: the byte that is 255 in a pixel has the same index as the image
    // shown.
    const char *colours[] = {"rgb(255,0,0)", "rgb(0,255,0)", "rgb(0,0,255)"};
    for (int i = 0; i < 3; i++)
        convert(std::string("-size 4x4 xc:'") + colours[i] + "'", "f" + std::to_string(i) + ".png",
                "PNG24:");
    write("once.seq", seq(0, 2));
    write("loop.seq", seq(1, 2));
    unsigned once = texture_load("@once.seq");
    unsigned loop = texture_load("@loop.seq");
    ASSERT_NE(once, 0u);
    ASSERT_NE(loop, 0u);
    texture_anim_start(once, 100);
    texture_anim_start(loop, 100);
    // The step is (tick - 100) / 2, and 0 before the start. Tick 113 gives 13 / 2 = 6; the looping
    // one shows step 6 % 4 = 2, image 2, while the other stays on its last step, image 1, from
    // tick 106 on.
    struct {
        int tick, once_image, loop_image;
    } cases[] = {{90, 0, 0},  {100, 0, 0}, {101, 0, 0}, {102, 1, 1}, {104, 2, 2},
                 {106, 1, 1}, {108, 1, 0}, {110, 1, 1}, {113, 1, 2}, {500, 1, 0}};
    for (auto &c : cases) {
        texture_animate(c.tick);
        // A 4 x 4 picture has three levels, and a step has to replace all of them or distant
        // surfaces would show an old image.
        for (int level = 0; level < 3; level++) {
            std::vector<uint8_t> a = tex_level(once, level, 3), b = tex_level(loop, level, 3);
            EXPECT_EQ(a[c.once_image], 255) << "tick " << c.tick << " level " << level;
            EXPECT_EQ(b[c.loop_image], 255) << "tick " << c.tick << " level " << level;
        }
    }
    texture_anim_pause(loop);
    // Were it running, tick 102 would show step 1, the green image.
    texture_animate(102);
    EXPECT_EQ(tex_level(loop, 0, 3)[0], 255); // stays on the image shown at 500
    // Starting again ends the pause and counts from the new tick: tick 2 is step 1.
    texture_anim_start(loop, 0);
    texture_animate(2);
    EXPECT_EQ(tex_level(loop, 0, 3)[1], 255);
}

TEST_F(TextureCache, BadSequencesFailWithAMessage)
{
    REQUIRE_CONVERT();
    for (int i = 0; i < 3; i++)
        convert("-size 4x4 xc:white", "f" + std::to_string(i) + ".png", "PNG24:");
    convert("-size 8x8 xc:white", "big.png", "PNG24:");
    // The number in a message is the position of the bad entry, counted from 0: in "0 1 3 1" it is
    // position 2, whose image 3 does not exist among images 0 to 2. An empty message means that
    // only the refusal is checked.
    struct {
        std::string text;
        const char *message;
    } cases[] = {
        {seq(1, 0), "Error reading .seq frame"},
        {seq(1, 2, "0 1 3 1"), "Error reading .seq frame 2"},
        {seq(1, 2, "0 -1 2 1"), "Error reading .seq frame 1"},
        {"ANIM1\n5000 1 2 1\n", "Error reading .seq frame"},
        {"ANIM1\n1 2 2 1\n0\nPNG @f0.png\nJPG x\n", "Error reading .seq frame 1"},
        {"ANIM1\n1 2 2 1\n0\nPNG @f0.png\nPNG @../f1.png\n", "Can't read @../f1.png"},
        {"ANIM1\n1 2 2 1\n0\nPNG @f0.png\nPNG @missing.png\n", "Can't read @missing.png"},
        {"ANIM1\n1 2 2 1\n0\nPNG @f0.png\nPNG @big.png\n", "Width/height mismatch reading .seq"},
        {"ANIM1\n1 2 2 1\n0\nPNG @f0.png\nPNG", "EOF while reading .seq"},
        {"ANIM1\n1 2 2 1\n0\nPNG @f0.png\n", ""},
    };
    for (auto &c : cases) {
        // Cleared for each case, so a count of 1 belongs to this file.
        msg_ring_clear();
        write("bad.seq", c.text);
        texture_cache_shutdown();
        EXPECT_EQ(texture_load("@bad.seq"), 0u) << c.text;
        if (c.message[0]) {
            EXPECT_EQ(msg_count(c.message), 1) << c.text;
        }
    }
}

TEST_F(TextureCache, PurgeDeletesWhatTheNewGenerationDidNotUse)
{
    REQUIRE_CONVERT();
    for (const char *n : {"keep.png", "track-a.png", "track-b.png"})
        convert("-size 4x4 xc:gray", n, "PNG24:");
    convert("-size 4x4 xc:gray", "ground.ppm", "PPM:");
    // The purge's "deleting" messages counted at the end need this.
    g_verbosity = 1;
    unsigned keep = texture_load("@keep.png"); // start-up: permanent
    g_texture_generation = 1;
    unsigned a = texture_load("@track-a.png");
    unsigned b = texture_load("@track-b.png");
    // The test never frees px. After the purge it serves just as a key to look up and must not be
    // read.
    uint8_t *px = nullptr;
    int w, h;
    ASSERT_EQ(image_load("@ground.ppm", &px, &w, &h), 1);
    EXPECT_EQ(px[3], 255); // widened to RGBA
    EXPECT_STREQ(image_name_by_pixels(px), "@ground.ppm");

    texture_purge_old(); // same generation: nothing goes
    EXPECT_TRUE(glIsTexture(a) && glIsTexture(b) && glIsTexture(keep));

    // A new generation makes the earlier entries old; loading track-a again marks it as used, and
    // track-b is left behind. keep.png comes from generation 0 and survives without being loaded
    // again.
    g_texture_generation = 2;
    g_texture_memory = 0;
    EXPECT_EQ(texture_load("@track-a.png"), a);
    // 16 + 4 + 1 = 21 texels for the levels of a 4 x 4 picture, at 3 bytes each.
    EXPECT_EQ(g_texture_memory, 21ul * 3); // the hit's bytes count for the new race
    texture_purge_old();
    EXPECT_TRUE(glIsTexture(keep));
    EXPECT_TRUE(glIsTexture(a));
    EXPECT_FALSE(glIsTexture(b));
    EXPECT_EQ(texture_name_by_id(b), nullptr);
    EXPECT_EQ(image_name_by_pixels(px), nullptr);
    // Covers both purges, so the first one cannot have deleted a texture.
    EXPECT_EQ(msg_count("deleting tid"), 1);
    EXPECT_EQ(msg_count("deleting image @ground.ppm"), 1);
    EXPECT_STREQ(texture_name_by_id(a), "@track-a.png");
}

TEST_F(TextureCache, MissingNamesFail)
{
    EXPECT_EQ(texture_load("@nothing.png"), 0u);
    // A missing file is reported only once g_verbosity is raised, while the load returns 0 either
    // way.
    EXPECT_EQ(msg_count("Can't open texture"), 0);
    g_verbosity = 1;
    EXPECT_EQ(texture_load("@nothing.png"), 0u);
    EXPECT_EQ(msg_count("Can't open texture \"@nothing.png\""), 1);
    write("junk.png", "not a picture at all");
    EXPECT_EQ(texture_load("@junk.png"), 0u);
    uint8_t *px;
    int w, h;
    EXPECT_EQ(image_load("@junk.png", &px, &w, &h), 0);
}

} // namespace

// A track's textures keep within the texture budget: a ".seq" naming one picture 64 times
// decodes it once; one of distinct pictures past the budget, and a picture past it, are
// refused with a message (texture 0, the default) while a small one still loads.
TEST_F(TextureCache, BudgetRefusesWhatPassesItAndSeqFramesShareAPicture)
{
    REQUIRE_CONVERT();
    // The destructor puts the budget back on every way out, including an ASSERT that returns
    // early.
    struct Restore {
        unsigned long budget = g_texture_budget;
        ~Restore() { g_texture_budget = budget; }
    } restore;
    // The red value, 30 * i, differs for each picture, so the eight cannot be taken for one
    // another; p0 has red 0, which is checked after the animation step.
    for (int i = 0; i < 8; i++)
        convert("-size 256x256 xc:'rgb(" + std::to_string(30 * i) + ",9,9)'",
                "p" + std::to_string(i) + ".png", "PNG24:");
    convert("-size 1024x1024 xc:white", "huge.png", "PNG24:");
    convert("-size 4x4 xc:white", "small.png", "PNG24:");
    // "same" has 64 steps and 64 image lines that all name p0.png; "many" has 8 of each, with a
    // different picture on every line.
    std::string same = "ANIM1\n64 64 2 1\n", many = "ANIM1\n8 8 2 1\n";
    for (int i = 0; i < 64; i++)
        same += std::to_string(i) + " ";
    same += "\n";
    for (int i = 0; i < 64; i++)
        same += "PNG @p0.png\n";
    for (int i = 0; i < 8; i++)
        many += std::to_string(i) + " ";
    many += "\n";
    for (int i = 0; i < 8; i++)
        many += "PNG @p" + std::to_string(i) + ".png\n";
    write("same.seq", same);
    write("many.seq", many);
    const unsigned long frame = image_chain_bytes(256, 256, 3);
    g_texture_budget = 2UL << 20; // 2 MB: seven such frames, not eight

    unsigned id = texture_load("@same.seq");
    ASSERT_NE(id, 0u);
    EXPECT_NEAR((double)g_texture_memory, (double)frame, 16); // the shown frame: 64 would not fit
    texture_anim_start(id, 0);
    texture_animate(7); // a later step shows the same picture
    EXPECT_EQ(tex_level(id, 0, 3)[0], 0);

    const char *refused = "refused: past the texture memory budget of 2 MB";
    // Neither refused load may leave bytes counted, so the total has to be the same after both.
    unsigned long before = g_texture_memory;
    EXPECT_EQ(texture_load("@many.seq"), 0u);
    EXPECT_EQ(msg_count("Texture '@many.seq' refused"), 1);
    // Its first level alone takes 1024 * 1024 * 3 bytes, 3 MB against a budget of 2 MB.
    EXPECT_EQ(texture_load("@huge.png"), 0u);
    EXPECT_EQ(msg_count(refused), 2);
    EXPECT_EQ(g_texture_memory, before);
    EXPECT_NE(texture_load("@small.png"), 0u);
    EXPECT_EQ(msg_count(refused), 2);
}
