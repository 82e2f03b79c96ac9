// texture_test.h -- a GL context plus a throw-away home for the texture tests
#pragma once

#include <gtest/gtest.h>

#include "foundation/files/files.h"
#include "foundation/gl/gl.h"
#include "foundation/image/image.h"
#include "foundation/texture/texture.h"
#include "foundation/util.h"
#include "tests/common/gl_test_context.h"
#include "tests/common/test_env.h"

#include <GL/gl.h>

#include <string.h>

#include <string>
#include <vector>

// Runs a command the test built itself; true when it exited 0.
inline bool sh(const std::string &command)
{
    return system(command.c_str()) == 0;
}

inline bool have_convert()
{
    static int have = -1;
    if (have < 0) have = sh("convert -version 2>/dev/null | grep -q ImageMagick");
    return have == 1;
}

// How many lines of the message ring contain the text.
inline int msg_count(const char *text)
{
    int n = 0;
    for (auto &line : g_msg_ring.lines)
        if (strstr(line, text)) n++;
    return n;
}

// RGBA or RGB texels of a level of a texture.
inline std::vector<uint8_t> tex_level(unsigned id, int level, int depth, int *w = nullptr,
                                      int *h = nullptr)
{
    GLint lw = 0, lh = 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &lw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &lh);
    std::vector<uint8_t> px((size_t)lw * lh * depth);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!px.empty())
        glGetTexImage(GL_TEXTURE_2D, level, depth == 3 ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE,
                      px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    if (w) *w = lw;
    if (h) *h = lh;
    return px;
}

// The GL context, a fresh home whose folder 0 takes the test's files, and empty caches.
class TextureTest : public vltest::GlTest
{
  protected:
    vltest::TestHome test_home{"vl_texture"};

    void SetUp() override
    {
        vltest::GlTest::SetUp();
        if (IsSkipped()) return;
        static bool caps = false;
        if (!caps) gl_detect_caps();
        caps = true;
        files_shutdown();
        msg_ring_clear();
        g_texture_generation = 0;
        g_texture_memory = 0;
        g_model_texture_skip = 0;
        g_texture_compress = 1;
        g_verbosity = 0;
    }
    void TearDown() override
    {
        texture_cache_shutdown();
        files_shutdown();
        g_verbosity = 0;
    }
    // Path in the home folder for a data name without its "@".
    std::string path(const std::string &name) const { return test_home.home + name; }
    void write(const std::string &name, const std::string &bytes) const
    {
        vltest::write_file(path(name), bytes);
    }
    // ImageMagick makes a picture in the home folder; format is a prefix such as "PNG24:".
    void convert(const std::string &args, const std::string &name,
                 const std::string &format = "") const
    {
        std::string p = path(name);
        std::string dir = p.substr(0, p.rfind('/'));
        ASSERT_TRUE(sh("mkdir -p '" + dir + "' && convert " + args + " " + format + "'" + p + "'"))
            << args;
    }
    // The raw RGB or RGBA pixels ImageMagick reads from a picture of the home folder.
    std::vector<uint8_t> raw(const std::string &name, int depth) const
    {
        std::string out = path(name) + ".raw";
        std::string cmd = "convert '" + path(name) + "' -depth 8 " +
                          (depth == 3 ? "rgb:'" : "rgba:'") + out + "'";
        EXPECT_TRUE(sh(cmd));
        std::string bytes = vltest::read_file(out);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    void make_white() const { convert("-size 8x8 xc:white", "colors/white.png", "PNG24:"); }
};

#define REQUIRE_CONVERT()                                                                          \
    do {                                                                                           \
        if (!have_convert())                                                                       \
            GTEST_FAIL() << "ImageMagick's convert is missing (install imagemagick)";              \
    } while (0)
