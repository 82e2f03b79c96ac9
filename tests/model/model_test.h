// model_test.h -- the model tests' fixture: a data folder, an empty cache, the messages shown
#pragma once

#include "foundation/files/files.h"
#include "foundation/gl/gl.h"
#include "foundation/model/model.h"
#include "foundation/util.h"
#include "tests/common/gl_test_context.h"
#include "tests/common/test_env.h"

#include <string.h>

#include <string>
#include <vector>

// A mesh block in the "QM" text layout, built up by the tests.
struct QmBlock {
    float code = 16, alpha = 1, r = 1, g = 1, b = 1;
    std::vector<std::vector<float>> vertices; // 8 floats (+ one weight per bone)
    std::vector<std::vector<int>> triangles;
    int vertex_count = NONE, triangle_count = NONE; // the counts written (NONE: the real ones)
    static const int NONE = -1000000;
    std::string text() const
    {
        std::string s =
            std::to_string(code) + " " + std::to_string(alpha) + " " + std::to_string(r) + " " +
            std::to_string(g) + " " + std::to_string(b) + " " +
            std::to_string(vertex_count != NONE ? vertex_count : (int)vertices.size()) + " " +
            std::to_string(triangle_count != NONE ? triangle_count : (int)triangles.size()) + "\n";
        for (const auto &v : vertices) {
            for (float x : v)
                s += std::to_string(x) + " ";
            s += "\n";
        }
        for (const auto &t : triangles)
            s += std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) +
                 "\n";
        return s;
    }
};

// A unit quad in the z = 0 plane facing +z, corners (0,0) (1,0) (1,1) (0,1).
inline QmBlock qm_quad(float code = 16)
{
    QmBlock b;
    b.code = code;
    b.vertices = {{0, 0, 0, 0, 0, 1, 0, 0},
                  {1, 0, 0, 0, 0, 1, 1, 0},
                  {1, 1, 0, 0, 0, 1, 1, 1},
                  {0, 1, 0, 0, 0, 1, 0, 1}};
    b.triangles = {{0, 1, 2}, {0, 2, 3}};
    return b;
}

class ModelFiles : public ::testing::Test
{
  protected:
    vltest::TestHome test_home{"vl_model"};
    int ring_mark = 0;

    void SetUp() override
    {
        files_shutdown();
        clear_cache();
        g_use_shaders = 0;
        g_lod_scale = 1;
        g_lod_bias = 0;
        memset(&g_listener, 0, sizeof g_listener);
        ring_mark = g_msg_ring.next;
    }
    void TearDown() override
    {
        clear_cache();
        files_shutdown();
    }
    static void clear_cache()
    {
        for (int i = 0; i < g_model_cache.count; i++)
            model_free(*(ModelMesh **)grow_array_at(&g_model_cache, i));
        g_model_cache.count = 0;
        g_model_generation = 0;
    }
    // Writes a file into the game-data folder; the index is rebuilt on next use.
    void put(const std::string &name, const std::string &bytes)
    {
        vltest::write_file(test_home.data + name, bytes);
        files_shutdown();
    }
    // Messages shown since the test began.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (int i = ring_mark; i != g_msg_ring.next; i = (i + 1) % MSG_RING_LINES)
            out.push_back(g_msg_ring.lines[i]);
        return out;
    }
};

// The same with the one OpenGL context (skipped without a display).
class ModelGl : public ModelFiles
{
  protected:
    vltest::GlContext *gl = nullptr;
    void SetUp() override
    {
        ModelFiles::SetUp();
        gl = vltest::gl_test_context();
        if (!gl) GTEST_SKIP() << "no OpenGL context";
        static int detected = 0;
        if (!detected) gl_detect_caps();
        detected = 1;
    }
    void TearDown() override
    {
        if (gl) {
            gl_use_program(0);
            g_use_shaders = 0;
        }
        ModelFiles::TearDown();
    }
};
