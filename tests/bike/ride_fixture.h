// ride_fixture.h -- test fields, shape files and the physics world for the contact and ride tests
#pragma once

#include "bike/contact_terrain.h"
#include "bike/shape.h"
#include "world/terrain/terrain.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ridefx
{

// A square field of 2^n tiles per side, S ft between samples, heights from a function of the
// sample's world (x, z). One tile type: grip mu at every speed, a light rolling resistance.
struct TestField {
    std::unique_ptr<TerrainField> t{new TerrainField()};
    std::vector<float> heights;
    std::vector<uint8_t> tiles;

    TestField(int n, float S, const std::function<float(float, float)> &height, float mu = 1.0f)
    {
        const int W = 1 << n, N = 2 * W + 1;
        t->log2_tiles = n;
        t->samples_per_side = N;
        t->spacing = S;
        t->tile_size = 2 * S;
        t->world_size = 2 * S * W;
        t->tile_count = 1;
        heights.resize((size_t)N * N);
        float lo = 1e30f, hi = -1e30f;
        for (int j = 0; j < N; j++)
            for (int i = 0; i < N; i++) {
                float h = height(i * S, j * S);
                heights[(size_t)j * N + i] = h;
                lo = h < lo ? h : lo;
                hi = h > hi ? h : hi;
            }
        t->min_height = lo;
        t->max_height = hi;
        tiles.assign((size_t)W * W, 0);
        t->heights = heights.data();
        t->tile_map = tiles.data();
        t->friction[0][0] = mu;
        t->roll_resist[0][0][0] = 2;
        t->roll_resist[0][0][1] = 6;
    }
};

inline TestField *flat_field(float y = 0)
{
    return new TestField(6, 2, [y](float, float) { return y; });
}

// Rolling hills: a few crossing sine waves, about +-4 ft, slopes up to about 20 degrees.
inline TestField *hill_field()
{
    return new TestField(7, 2, [](float x, float z) {
        return 2.5f * sinf(x * 0.045f) * cosf(z * 0.038f) + 1.5f * sinf((x + z) * 0.07f) +
               0.6f * cosf(x * 0.13f - z * 0.11f);
    });
}

// A temp folder for shape files; every test names its files uniquely (the cache is per run).
struct ShapeDir {
    std::string dir;
    ShapeDir()
    {
        char name[] = "/tmp/vl_ride_XXXXXX";
        if (mkdtemp(name)) dir = name;
        setenv("VL_HOME", dir.c_str(), 1);
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    ~ShapeDir()
    {
        if (dir.empty()) return;
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
    // Spheres as {x, y, z, radius, friction, stiffness, damping}.
    CollisionShape *shape(const std::string &file, const std::vector<std::vector<float>> &spheres)
    {
        std::string path = dir + "/" + file;
        FILE *f = fopen(path.c_str(), "wb");
        if (!f) return nullptr;
        fprintf(f, "%d\n", (int)spheres.size());
        for (const auto &s : spheres)
            fprintf(f, "%.9g %.9g %.9g\n%.9g %.9g %.9g %.9g\n", s[0], s[1], s[2], s[3], s[4], s[5],
                    s[6]);
        fclose(f);
        return shape_instance_new(path.c_str());
    }
};

inline void body_pose(dBodyID body, float pos[3], float rot[9])
{
    const dReal *p = dBodyGetPosition(body), *r = dBodyGetRotation(body);
    for (int k = 0; k < 3; k++)
        pos[k] = (float)p[k];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            rot[3 * i + j] = (float)r[4 * i + j];
}

} // namespace ridefx
