// test_shape.cpp -- ".shp" files: reading, bounds on what a file may say, the cache and copies
#include "bike/shape.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace
{

// Shape files in a folder of the test's own; the cache lives for the whole run, so every
// file name is used by one test only.
class ShapeFiles : public ::testing::Test
{
  protected:
    // Runs once before the first test of the suite, so the folder and the two environment
    // variables are shared by the tests below.
    static void SetUpTestSuite()
    {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/vl_shape_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        // The last argument 1 replaces a value already set in the environment.
        setenv("VL_HOME", dir.c_str(), 1);
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
    }
    // Opening with "wb" truncates, so writing the same name again replaces the old contents, which
    // the cache tests rely on. The path is returned even if the open fails; the failed EXPECT then
    // marks the test.
    static std::string write(const std::string &file, const std::string &text)
    {
        std::string path = dir + "/" + file;
        FILE *f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            fputs(text.c_str(), f);
            fclose(f);
        }
        return path;
    }
    static std::string dir;
};
std::string ShapeFiles::dir;

TEST_F(ShapeFiles, OneSphere)
{
    // The first number is the sphere count; each sphere then takes seven: centre x, y, z, radius,
    // friction, stiffness and damping.
    std::string path = write("one.shp", "1\n0 0 0\n0.5 1 2500 250\n");
    CollisionShape *s = shape_instance_new(path.c_str());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->sphere_count, 1);
    const ShapeSphere &b = s->spheres[0];
    EXPECT_EQ(b.centre[0], 0.0f);
    EXPECT_EQ(b.centre[1], 0.0f);
    EXPECT_EQ(b.centre[2], 0.0f);
    EXPECT_FLOAT_EQ(b.radius, 0.5f);
    EXPECT_FLOAT_EQ(b.friction, 1);
    EXPECT_FLOAT_EQ(b.stiffness, 2500);
    EXPECT_FLOAT_EQ(b.damping, 250);
    EXPECT_FLOAT_EQ(shape_bounding_radius(s), 0.5f);
    EXPECT_STREQ(shape_name(s), path.c_str());
    // One free is enough, because the spheres and the name lie in the same block as the shape.
    free(s);
}

TEST_F(ShapeFiles, BoundingRadiusReachesTheFarthestSphere)
{
    // The spheres reach 1 + 0.5 = 1.5 and sqrt(9 + 16) + 1 = 6 from the origin, so the second sets
    // the bound. Spaces and a tab stand in for line breaks here.
    std::string path = write("two.shp", "2 0 0 1 0.5 1 2500 250\t3 4 0 1 0.8 100 10");
    const CollisionShape *s = shape_file_load(path.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->bounding_radius, 6);
    EXPECT_FLOAT_EQ(s->spheres[1].friction, 0.8f);
}

TEST_F(ShapeFiles, NoSpheres)
{
    // A count of zero is a valid shape, unlike a file with no text at all, which gives null.
    std::string path = write("empty.shp", "0\n");
    const CollisionShape *s = shape_file_load(path.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sphere_count, 0);
    EXPECT_EQ(s->bounding_radius, 0.0f);
}

TEST_F(ShapeFiles, CopiesShareOneCachedShape)
{
    std::string path = write("copied.shp", "1 1 2 3 0.25 1 2500 250");
    CollisionShape *a = shape_instance_new(path.c_str());
    write("copied.shp", "1 9 9 9 0.75 1 2500 250"); // a second read would see this
    CollisionShape *b = shape_instance_new(path.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->source, b->source);
    EXPECT_EQ(a->source, shape_file_load(path.c_str()));
    // The cached shape is the origin of the copies, so its own source is null.
    EXPECT_EQ(a->source->source, nullptr);
    EXPECT_FLOAT_EQ(b->spheres[0].centre[0], 1);

    // Each copy is one block of its own: writing world positions into one leaves the others.
    const char *block = (const char *)b;
    EXPECT_EQ((const char *)b->spheres, block + sizeof(CollisionShape));
    // The name follows the sphere array directly; with one sphere that is at spheres + 1.
    EXPECT_EQ(b->name, (const char *)(b->spheres + 1));
    a->spheres[0].centre[0] = 100;
    EXPECT_FLOAT_EQ(b->spheres[0].centre[0], 1);
    EXPECT_FLOAT_EQ(a->source->spheres[0].centre[0], 1);
    free(a);
    free(b);
}

TEST_F(ShapeFiles, ShortFileIsNotCached)
{
    // The second sphere has only two of its seven numbers. If the failure were remembered, the
    // completed file below would still give null.
    std::string path = write("short.shp", "2 0 0 0 0.5 1 2500 250 1 1");
    EXPECT_EQ(shape_file_load(path.c_str()), nullptr);
    write("short.shp", "2 0 0 0 0.5 1 2500 250 1 1 1 0.5 1 2500 250");
    const CollisionShape *s = shape_file_load(path.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sphere_count, 2);
}

TEST_F(ShapeFiles, BadFilesGiveNull)
{
    // The limits are those of float, about 3.4e38: 1e39 does not fit, while 2e19 fits but its
    // square, 4e38, does not.
    struct Row {
        const char *file, *text;
    } rows[] = {
        {"bad_count.shp", "x 0 0 0 0.5 1 2500 250"},
        {"negative_count.shp", "-1 0 0 0 0.5 1 2500 250"},
        {"huge_count.shp", "2000000000 0 0 0 0.5 1 2500 250"},
        {"over_max.shp", "4097 0 0 0 0.5 1 2500 250"},
        {"zero_radius.shp", "1 0 0 0 0 1 2500 250"},
        {"negative_radius.shp", "1 0 0 0 -0.5 1 2500 250"},
        {"negative_spring.shp", "1 0 0 0 0.5 1 -2500 250"},
        {"negative_damper.shp", "1 0 0 0 0.5 1 2500 -250"},
        {"overflow.shp", "1 1e39 0 0 0.5 1 2500 250"},
        {"not_a_number.shp", "1 nan 0 0 0.5 1 2500 250"},
        {"infinite_spring.shp", "1 0 0 0 0.5 1 inf 250"},
        {"second_bad.shp", "2 0 0 0 0.5 1 2500 250 0 0 1 0.5 1e40 2500 250"},
        // ODE takes no negative friction for a contact
        {"negative_friction.shp", "1 0 0 0 0.5 -0.1 2500 250"},
        // a finite centre whose reach squares to infinity would touch every cell
        {"far_centre.shp", "1 2e19 0 0 0.5 1 2500 250"},
        {"far_centre_z.shp", "2 0 0 0 0.5 1 2500 250 0 0 -3e30 0.5 1 2500 250"},
        {"huge_radius.shp", "1 3e38 0 0 3e38 1 2500 250"},
        {"empty_file.shp", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        std::string path = write(row.file, row.text);
        EXPECT_EQ(shape_file_load(path.c_str()), nullptr);
        EXPECT_EQ(shape_instance_new(path.c_str()), nullptr);
    }
    EXPECT_EQ(shape_instance_new((dir + "/missing.shp").c_str()), nullptr);
}

// The cache lets go of every shape; the next request reads the file again.
TEST_F(ShapeFiles, CacheFreeRereadsTheFile)
{
    std::string path = write("cache_free.shp", "1 0 0 0 0.5 1 2500 250");
    const CollisionShape *first = shape_file_load(path.c_str());
    ASSERT_NE(first, nullptr);
    // From here first points to released memory, so the test compares the new radius and not the
    // two pointers.
    shape_cache_free();
    write("cache_free.shp", "1 0 0 0 0.75 1 2500 250");
    const CollisionShape *again = shape_file_load(path.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->spheres[0].radius, 0.75f);
}

TEST_F(ShapeFiles, LargestCountIsAccepted)
{
    std::string text = "4096\n";
    // The remainders by 7 and 5 run through all 35 pairs, so x = 6 with z = 4 does occur, first at
    // i = 34.
    for (int i = 0; i < 4096; i++)
        text += std::to_string(i % 7) + " 0 " + std::to_string(i % 5) + " 0.25 1 2500 250\n";
    const CollisionShape *s = shape_file_load(write("max.shp", text).c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sphere_count, 4096);
    EXPECT_FLOAT_EQ(s->spheres[4095].centre[0], 4095 % 7);
    // The farthest centre is (6, 0, 4), giving sqrt(52) + 0.25, about 7.46.
    EXPECT_FLOAT_EQ(s->bounding_radius, sqrtf(36 + 16) + 0.25f);
}

} // namespace
