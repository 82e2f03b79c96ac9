// test_tileinfo.cpp -- "tileinfo" statements, "texturelist" lines, curves and transition codes

#include "tests/terrain/terrain_test.h"

#include <math.h>

#include "foundation/files/vfile.h"

namespace
{

class Tileinfo : public TerrainFolder
{
  protected:
    TerrainField *t = nullptr;

    void SetUp() override
    {
        TerrainFolder::SetUp();
        // The memory has to be zeroed first, because terrain_free is called on it to bring the
        // field to its starting state.
        t = (TerrainField *)calloc(1, sizeof(TerrainField));
        terrain_free(t);
    }
    void TearDown() override
    {
        // terrain_free lets go of what the field holds; the struct itself came from calloc and is
        // released separately.
        terrain_free(t);
        free(t);
        TerrainFolder::TearDown();
    }

    // The ASSERT inside needs a void function and leaves just this helper, so the calling test
    // goes on after a failed open. Both readers must return 1 even for text that causes warnings.
    void read(const char *format_name, const std::string &text)
    {
        write(format_name, text);
        VFile *f = vfile_open(path(format_name).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        if (strcmp(format_name, "tileinfo") == 0)
            EXPECT_EQ(terrain_read_tileinfo(t, f), 1);
        else
            EXPECT_EQ(terrain_read_texturelist(t, f), 1);
        vfile_close(f);
    }
};

// An abscissa of 0 marks an unused curve point, so a point given at 0 is stored at this tiny value
// instead.
const float TINY = 1.0f / 1048576.0f;

} // namespace

TEST_F(Tileinfo, EveryStatementFillsTheTileItIsCommittedAs)
{
    read("tileinfo", "# comment lines are unknown identifiers\n"
                     "texture @tiles/dirt.png\n"
                     "  friction 0.9 20\r\n"
                     "friction 1.2 5\n"
                     "roll_resist 4 12 30\n"
                     "roll_resist -1 2 0\n"
                     "erode_depth 3\n"
                     "erode_on_speed 22\n"
                     "erode_radius x\n"
                     "roost count=20 splash=1\n"
                     "roost count=\"20\" colour=3 fade_a=-256 r=300 g=1e30 \"size=0.5\"\n"
                     "\n"
                     "addtile\n"
                     "addtile\n"
                     "friction 2 2\n");
    ASSERT_EQ(t->tile_count, 2);
    // Sorted by abscissa; the unused points keep the defaults.
    EXPECT_EQ(t->friction_at[0][0], 5.0f);
    // The point at 5 was given second but comes first after sorting, and its value moves with it.
    EXPECT_EQ(t->friction[0][0], 1.2f);
    EXPECT_EQ(t->friction_at[0][1], 20.0f);
    EXPECT_EQ(t->friction_at[0][2], 0.0f);
    // Friction is interpolated over the square of the abscissa: (100 - 25) / (400 - 25) = 0.2, and
    // 1.2 - 0.2 * 0.3 = 1.14. Outside the points the nearest value holds, as the next two lines
    // check.
    EXPECT_NEAR(terrain_friction_eval(t, 0, 10), 1.14f, 1e-5);
    EXPECT_EQ(terrain_friction_eval(t, 0, 1), 1.2f);
    EXPECT_EQ(terrain_friction_eval(t, 0, 99), 0.9f);
    // From the statement "roll_resist -1 2 0": the abscissa 0 becomes TINY and the negative first
    // value becomes 0.
    EXPECT_EQ(t->roll_resist_at[0][0], TINY);
    EXPECT_EQ(t->roll_resist[0][0][0], 0.0f);
    EXPECT_EQ(t->roll_resist[0][1][1], 12.0f);
    float rr[2];
    terrain_roll_resist_eval(t, 0, 15, rr);
    // Rolling resistance is interpolated linearly, unlike friction: 15 is halfway between 0 and
    // 30, giving 2 between 0 and 4, and 7 between 2 and 12.
    EXPECT_NEAR(rr[0], 2.0f, 1e-4);
    EXPECT_NEAR(rr[1], 2 + 10 * 0.5f, 1e-4);
    EXPECT_EQ(t->erode[0][ERODE_DEPTH], 3.0f);
    EXPECT_EQ(t->erode[0][ERODE_ON_SPEED], 22.0f);
    // The value "x" is not a number, so the default of 4 stays and a warning is shown.
    EXPECT_EQ(t->erode[0][ERODE_RADIUS], 4.0f);
    EXPECT_TRUE(shown("tileinfo warning: bad erode_radius"));
    EXPECT_TRUE(shown("tileinfo warning: Unknown identifier '#'"));
    EXPECT_EQ(t->roost[0][0].kind, ROOST_SPLASH);
    EXPECT_EQ(t->roost[0][0].count, 20.0f);
    EXPECT_EQ(t->roost[0][1].kind, ROOST_DIRT);
    EXPECT_EQ(t->roost[0][1].count, 20.0f);
    // The size comes from a parameter quoted as a whole, while count="20" has quotes around its
    // value alone; both forms are accepted.
    EXPECT_EQ(t->roost[0][1].size, 0.5f);
    EXPECT_EQ(t->roost[0][1].fade_a, 254);
    EXPECT_EQ(t->roost[0][1].r, 44); // low 8 bits of 300
    EXPECT_EQ(t->roost[0][2].kind, ROOST_NONE);
    EXPECT_TRUE(shown("tileinfo warning: unknown roost parameter 'colour=3'"));
    EXPECT_STREQ(t->tile_names[0], "@tiles/dirt.png");
    EXPECT_STREQ(t->roost_names[0][0], "@roost.png");

    // addtile reset everything; the statement after the last addtile was dropped.
    EXPECT_EQ(t->tile_names[1], nullptr);
    EXPECT_EQ(t->friction[1][0], 1.0f);
    EXPECT_EQ(t->friction_at[1][0], 1.0f);
    EXPECT_EQ(t->roll_resist[1][3][0], 5.0f);
    EXPECT_EQ(t->roll_resist[1][3][1], 15.0f);
    EXPECT_EQ(t->roost[1][0].kind, ROOST_NONE);
    EXPECT_EQ(t->erode[1][ERODE_DEPTH], 1.0f);
    EXPECT_EQ(terrain_friction_eval(t, 1, 50), 1.0f);
}

TEST_F(Tileinfo, CurvesWithOneAndEightPoints)
{
    std::string text = "friction 1.0 0\naddtile\n";
    // Runs from "friction 8 9" down to "friction 0 1". Eight points fit, so the last one given is
    // refused although it has the lowest abscissa, and slot 0 ends up with value 1 at 2.
    for (int k = 8; k >= 0; k--) // nine points, given out of order
        text += "friction " + std::to_string(k) + " " + std::to_string(k + 1) + "\n";
    text += "addtile\n";
    read("tileinfo", text);
    ASSERT_EQ(t->tile_count, 2);
    EXPECT_EQ(t->friction_at[0][0], TINY);
    EXPECT_EQ(t->friction_at[0][1], 0.0f);
    // A single point makes the curve constant, on both sides of its abscissa.
    EXPECT_EQ(terrain_friction_eval(t, 0, 0), 1.0f);
    EXPECT_EQ(terrain_friction_eval(t, 0, 30), 1.0f);
    EXPECT_TRUE(shown("tileinfo warning: too many friction points"));
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(t->friction_at[1][k], (float)(k + 2));
        EXPECT_EQ(t->friction[1][k], (float)(k + 1));
    }
    EXPECT_EQ(terrain_friction_eval(t, 1, 0.5f), 1.0f);
    EXPECT_EQ(terrain_friction_eval(t, 1, 100), 8.0f);
    // Between abscissae 2 and 3: t = (2.5^2 - 4) / (9 - 4) = 0.45.
    EXPECT_NEAR(terrain_friction_eval(t, 1, 2.5f), 1.45f, 1e-6);
}

TEST_F(Tileinfo, EqualErodeBoundsKeepTheDefaults)
{
    read("tileinfo", "erode_lower 70\nerode_upper 70\naddtile\n");
    ASSERT_EQ(t->tile_count, 1);
    // Equal bounds leave a range of zero width, so both values are discarded, not just the second.
    EXPECT_EQ(t->erode[0][ERODE_LOWER], 50.0f);
    EXPECT_EQ(t->erode[0][ERODE_UPPER], 150.0f);
    EXPECT_TRUE(shown("erode_lower"));
}

TEST_F(Tileinfo, ReadingStopsAtTheLastTileType)
{
    std::string text;
    for (int k = 0; k < 300; k++)
        text += "addtile\n";
    read("tileinfo", text);
    // The 44 surplus statements are not an error: read still expects a result of 1.
    EXPECT_EQ(t->tile_count, 256);
}

TEST_F(Tileinfo, TexturelistLines)
{
    // The numbers are friction, the two rolling resistances and then the picture. The second line
    // has the name alone, with leading spaces and a carriage return that must not end up in it.
    read("texturelist", "0.8 4 12 tiles/mud.png\n\n   tiles/grass.png\r\n");
    ASSERT_EQ(t->tile_count, 2);
    EXPECT_STREQ(t->tile_names[0], "@tiles/mud.png");
    // A line gives one value for the whole curve, so a late point such as 7 must hold it too.
    EXPECT_EQ(t->friction[0][7], 0.8f);
    EXPECT_EQ(t->friction_at[0][0], 1.0f);
    EXPECT_EQ(t->roll_resist[0][5][0], 4.0f);
    EXPECT_EQ(t->roll_resist[0][5][1], 12.0f);
    EXPECT_EQ(t->roost[0][0].kind, ROOST_DIRT);
    EXPECT_EQ(t->roost[0][1].kind, ROOST_NONE);
    EXPECT_STREQ(t->tile_names[1], "@tiles/grass.png");
    // Without numbers the tile gets the same defaults as an addtile with no statements before it:
    // 1, and 5 and 15.
    EXPECT_EQ(t->friction[1][0], 1.0f);
    EXPECT_EQ(t->roll_resist[1][0][1], 15.0f);
    EXPECT_EQ(t->erode[1][ERODE_MAX_SLOPE], 0.25f);
}

// Negative grip or rolling resistance is clamped to 0 as "tileinfo" clamps it: in both files
// "1 -200 -200" would drive a bike left alone.
TEST_F(Tileinfo, NegativeGripAndRollingResistanceAreClamped)
{
    struct Case {
        const char *format, *text;
    } cases[] = {
        {"texturelist", "-1 -200 -200 tiles/mud.png\n1 -200 3 tiles/a.png\n"},
        {"tileinfo", "texture @tiles/mud.png\nfriction -1 6\nroll_resist -200 -200 1\naddtile\n"
                     "texture @tiles/a.png\nfriction 1 6\nroll_resist -200 3 1\naddtile\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        // Empties the field between formats, so the second one starts again at tile 0.
        terrain_free(t);
        read(c.format, c.text);
        ASSERT_EQ(t->tile_count, 2);
        for (int tile = 0; tile < 2; tile++)
            for (int k = 0; k < TERRAIN_CURVE_POINTS; k++) {
                EXPECT_GE(t->friction[tile][k], 0.0f);
                EXPECT_GE(t->roll_resist[tile][k][0], 0.0f);
                EXPECT_GE(t->roll_resist[tile][k][1], 0.0f);
            }
        EXPECT_EQ(t->friction[0][0], 0.0f);
        EXPECT_EQ(t->roll_resist[0][0][0], 0.0f);
        EXPECT_EQ(t->roll_resist[0][0][1], 0.0f);
        EXPECT_EQ(t->roll_resist[1][0][0], 0.0f);
        // The two values of a pair are clamped separately: -200 becomes 0 while its partner 3 is
        // kept.
        EXPECT_EQ(t->roll_resist[1][0][1], 3.0f);
    }
}

TEST(TileTransitions, CodesFromPictureNames)
{
    const char *names[] = {"dirt.png", "x.png", "y.png", "grass.png", "dirt-grass-0011.png"};
    struct Case {
        const char *name;
        int code;
    };
    // A code is first tile << 16 | second tile << 8 | mask, with the leftmost digit worth 8. Dirt
    // is index 0 and grass 3, so "dirt-grass-0011" gives 0, 3 and 3. An "alt" picture pairs a tile
    // with itself. -1 means that no known tile name stands before a dash, -256 that one does but
    // the rest is not understood.
    const Case cases[] = {
        {"dirt-grass-0011.png", 0 << 16 | 3 << 8 | 3},
        {"dirt-grass-1000.png", 0 << 16 | 3 << 8 | 8},
        {"grass-alt2.png", 3 << 16 | 3 << 8},
        {"grass-altx.png", -256},
        {"dirt-grass-01", 0 << 16 | 3 << 8}, // short mask: 0, nothing read past the end
        {"dirt-grass-01x1.png", 0 << 16 | 3 << 8},
        {"dirt-sand-0011.png", -256},
        {"sand-dirt-0011.png", -1},
        {"dirt.png", -1},
        {"dirt-", -256},
    };
    for (const Case &c : cases)
        EXPECT_EQ(terrain_tile_transition_code(c.name, names, 5), c.code) << c.name;
    EXPECT_STREQ(terrain_picture_base_name("@tiles/a/b-c.png"), "b-c.png");
}

TEST_F(Tileinfo, PlainTilesGetTheirOwnCode)
{
    read("tileinfo", "texture @t/dirt.png\naddtile\ntexture @t/grass.png\naddtile\n"
                     "texture @t/dirt-grass-0110.png\naddtile\naddtile\n");
    ASSERT_EQ(t->tile_count, 4);
    EXPECT_EQ(t->tile_transitions[0], 0);
    // A plain picture yields no transition code, so the tile is paired with itself: tile 1 gets
    // 65536 + 256 = 65792. The last tile has no picture at all and is treated the same way.
    EXPECT_EQ(t->tile_transitions[1], 1 << 16 | 1 << 8);
    EXPECT_EQ(t->tile_transitions[2], 0 << 16 | 1 << 8 | 6);
    EXPECT_EQ(t->tile_transitions[3], 3 << 16 | 3 << 8);
}
