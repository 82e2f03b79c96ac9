// test_track_lighting.cpp -- the "lighting" file: values, clamps, flares, sky, fog, line ends

#include "tests/common/world_test_home.h"

#include <math.h>

#include <string>
#include <vector>

// Writes small "lighting" files into a test home, has them parsed and checks the global lighting,
// fog, sky and flare state that results. A fake texture loader replaces the real one through the
// track hooks, so no pictures or GL are needed and the names asked for can be compared in order.
// The recorded names and the parsed state are global: each reading replaces the parsed state,
// while the names pile up until a test or the set-up clears them.
static std::vector<std::string> s_loaded;
// Returns 101 for the first name, 102 for the second and so on. The ids are never 0, which the
// tests take as "no texture", and they depend only on how many names are in the list.
static int fake_texture_load(const char *name)
{
    s_loaded.push_back(name);
    return 100 + (int)s_loaded.size();
}

class Lighting : public TrackHome
{
  protected:
    void SetUp() override
    {
        TrackHome::SetUp();
        s_loaded.clear();
        // Installed after the base set-up, so that nothing done there can replace it.
        g_track_hooks.texture_load = fake_texture_load;
    }
    void read(const std::string &text)
    {
        put("lighting", text);
        lighting_read(data_name("lighting").c_str());
    }
};

TEST_F(Lighting, ClipPlaneClamps)
{
    // The near plane is kept within 1/1024 and 0.875, and the far plane between the near plane and
    // 1048576. In the third case a far plane of 0.5 is therefore raised to the near plane's 0.875.
    // Planes that are not given are 0.25 and 5000.
    struct Case {
        const char *text;
        float near_plane, far_plane;
    } cases[] = {
        {"near_plane 0\n", 1.0f / 1024, 5000},
        {"near_plane 2\n", 0.875f, 5000},
        {"near_plane 0.875\nfar_plane 0.5\n", 0.875f, 0.875f},
        {"far_plane 2000000\n", 0.25f, 1048576},
        {"near_plane 0.5\nfar_plane 100\n", 0.5f, 100},
    };
    for (const Case &c : cases) {
        read(c.text);
        EXPECT_FLOAT_EQ(g_lighting.near_plane, c.near_plane) << c.text;
        EXPECT_FLOAT_EQ(g_lighting.far_plane, c.far_plane) << c.text;
    }
}

// An unknown keyword ends the reading, but what came before stays and the sky defaults and
// the clamps still apply.
TEST_F(Lighting, UnknownKeywordKeepsEarlierLines)
{
    // "sunshine" is the unknown word. The ambient line after it must have no effect, so ambient is
    // still its default 0.5 and not 0.9.
    read("sun_color [ 0.5 0.25 1 ]\n"
         "fog [ 0.1 0.2 0.3 ] 0.002\n"
         "sunshine 4\n"
         "ambient [ 0.9 0.9 0.9 ]\n");
    EXPECT_FLOAT_EQ(g_lighting.sun_color[1], 0.25f);
    EXPECT_FLOAT_EQ(g_fog_density, 0.002f);
    EXPECT_FLOAT_EQ(g_fog_color[2], 0.3f);
    EXPECT_FLOAT_EQ(g_lighting.ambient[0], 0.5f);
    for (int face = 0; face < SKY_TEXTURES; face++)
        EXPECT_NE(g_sky_textures[face], 0);
    // Without any sky line all six default names are loaded, in this order and with nothing else
    // between them.
    const std::vector<std::string> defaults = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm",
                                               "@sky-w.ppm", "@sky-u.ppm", "@sky-env.ppm"};
    EXPECT_EQ(s_loaded, defaults);
}

TEST_F(Lighting, MissingFileKeepsDefaults)
{
    // Sets values that differ from the defaults first, so the checks below prove that a missing
    // file resets the state and does not just leave it alone.
    read("fog [ 1 1 1 ] 0.5\nsun_vector [ 0 1 0 ]\n");
    lighting_read(data_name("absent").c_str());
    EXPECT_FLOAT_EQ(g_fog_density, 0);
    // The default vector stays (1, 1, 1) here: it is normalised only when a file was read.
    // Likewise no default sky is loaded, so the sky ids are 0.
    for (int i = 0; i < 3; i++)
        EXPECT_FLOAT_EQ(g_lighting.sun_vector[i], 1);
    for (int face = 0; face < SKY_TEXTURES; face++)
        EXPECT_EQ(g_sky_textures[face], 0);
    EXPECT_EQ(g_lens_flares.count, 0);
}

TEST_F(Lighting, SunVectorNormalised)
{
    // (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). In the last case no vector is given and
    // the default (1, 1, 1) is divided by the square root of 3.
    struct Case {
        const char *text;
        float x, y, z;
    } cases[] = {
        {"sun_vector [ 3 0 4 ]\n", 0.6f, 0, 0.8f},
        // A zero vector would shade NaN: it falls back to (1, 1, 1) normalised.
        {"sun_vector [ 0 0 0 ]\n", 0.57735026f, 0.57735026f, 0.57735026f},
        {"dynamic_lighting 1\n", 0.57735026f, 0.57735026f, 0.57735026f},
    };
    for (const Case &c : cases) {
        read(c.text);
        EXPECT_FLOAT_EQ(g_lighting.sun_vector[0], c.x) << c.text;
        EXPECT_FLOAT_EQ(g_lighting.sun_vector[1], c.y) << c.text;
        EXPECT_FLOAT_EQ(g_lighting.sun_vector[2], c.z) << c.text;
    }
}

// Lines ended by CR LF read as the same lines ended by LF.
TEST_F(Lighting, CarriageReturnEndsLine)
{
    const char *text = "sky_n @north.ppm\n"
                       "  \tdynamic_lighting 3\n"
                       "\n"
                       "flare_element [ 0.1 0.2 ] [ 1 0.5 0.25 ] 2 @flare.png\n"
                       "flare_vector [ 0 1 0 ]\n"
                       "near_plane 0.5\n";
    std::string crlf;
    for (const char *p = text; *p; p++)
        crlf += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
    read(text);
    std::vector<std::string> lf_loaded = s_loaded;
    // Copied by value, because the second reading fills the same array again.
    LensFlare lf_flare = *(const LensFlare *)grow_array_at(&g_lens_flares, 0);
    // Clearing the list also restarts the fake ids at 101. Without that the flare's texture id
    // would differ between the two readings and the byte comparison at the end would fail.
    s_loaded.clear();
    read(crlf);
    EXPECT_EQ(s_loaded, lf_loaded);
    // A carriage return left at the end of a line would show up here as part of the name.
    EXPECT_EQ(s_loaded.front(), "@north.ppm");
    // The file says 3: any non-zero number tried here is stored as 1.
    EXPECT_EQ(g_lighting.dynamic_lighting, 1);
    EXPECT_FLOAT_EQ(g_lighting.near_plane, 0.5f);
    ASSERT_EQ(g_lens_flares.count, 1);
    EXPECT_EQ(memcmp(grow_array_at(&g_lens_flares, 0), &lf_flare, sizeof lf_flare), 0);
}

TEST_F(Lighting, FlaresCollectElements)
{
    std::string text;
    // An element array holds 8 entries; a ninth must neither be counted nor written past the end.
    for (int i = 0; i < 9; i++) // the ninth element is ignored
        text += "flare_element [ 0.5 -0.5 ] [ 1 1 0 ] 1.5 @e.png\n";
    // Elements gather until a flare_point or flare_vector line closes the flare. The next element
    // then belongs to a new flare that starts with none.
    text += "flare_point [ 10 20 30 ]\n"
            "flare_element [ 0 0 ] [ 1 1 1 ]\n" // incomplete: not counted
            "flare_vector [ 0 1 0 ]\n";
    read(text);
    ASSERT_EQ(g_lens_flares.count, 2);
    const LensFlare *a = (const LensFlare *)grow_array_at(&g_lens_flares, 0);
    const LensFlare *b = (const LensFlare *)grow_array_at(&g_lens_flares, 1);
    EXPECT_EQ(a->element_count, 8);
    EXPECT_EQ(a->is_direction, 0);
    EXPECT_FLOAT_EQ(a->point[2], 30);
    EXPECT_FLOAT_EQ(a->colours[7][2], 0);
    EXPECT_FLOAT_EQ(a->sizes[3], 1.5f);
    EXPECT_NE(a->textures[0], 0);
    EXPECT_EQ(b->element_count, 0);
    EXPECT_EQ(b->is_direction, 1);
    EXPECT_FLOAT_EQ(b->colours[0][0], 1);
    // The incomplete line gave no size, so this 1 is the value an unfilled slot starts with.
    EXPECT_FLOAT_EQ(b->sizes[0], 1);
}

// Colours must be numbers the ground shading can use: "nan", "inf" and overflowing values
// leave the colour as it was (the defaults here), also inside flares and fog.
TEST_F(Lighting, NonFiniteColoursAreRefused)
{
    read("sun_color [ 0.5 0.25 0.125 ]\n");
    // A copy, since each reading below overwrites the global that it is compared with.
    const TrackLighting defaults_plus_sun = g_lighting;
    // 1e39 fits a double but not a float, whose largest value is about 3.4e38; -1e999 overflows
    // even a double.
    const char *bad[] = {"nan", "inf", "-inf", "1e39", "-1e999"};
    for (const char *b : bad) {
        SCOPED_TRACE(b);
        // The bad number stands between two good ones, so a colour must be checked whole before
        // any of it is stored.
        std::string v = std::string("[ 0.5 ") + b + " 0.125 ]";
        // A good sun colour comes first, so the refused line must leave that value and not fall
        // back to the default. The closing flare_point shows that reading goes on after the
        // refusals: the flare is recorded, but without its refused element.
        read("sun_color [ 0.5 0.25 0.125 ]\nsun_color " + v + "\nambient " + v +
             "\nglobal_ambient " + v + "\nfog " + v + " 0.5\nflare_element [ 0 0 ] " + v +
             " 1 @f.png\nflare_point [ 1 2 3 ]\n");
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(g_lighting.sun_color[k], defaults_plus_sun.sun_color[k]);
            EXPECT_EQ(g_lighting.ambient[k], defaults_plus_sun.ambient[k]);
            EXPECT_EQ(g_lighting.global_ambient[k], defaults_plus_sun.global_ambient[k]);
            EXPECT_TRUE(std::isfinite(g_fog_color[k]));
        }
        EXPECT_TRUE(std::isfinite(g_fog_density));
        ASSERT_EQ(g_lens_flares.count, 1);
        EXPECT_EQ(((const LensFlare *)grow_array_at(&g_lens_flares, 0))->element_count, 0);
    }
}
