// game_fonts.h -- the generated fonts loaded into a GL test context, for the text and widget tests
//
// Header-only. The data folder is the build's own (VL_BINARY_DIR/bin, where the generator wrote
// "fonts.saf"); the home folder is a throw-away one. The fonts are loaded once per process.
#pragma once

#include <gtest/gtest.h>

#include "foundation/files/files.h"
#include "foundation/font/font.h"
#include "foundation/gl/gl.h"
#include "foundation/texture/texture.h"
#include "foundation/util.h"
#include "tests/common/gl_test_context.h"
#include "tests/common/test_env.h"

#include <GL/gl.h>

#include <string>
#include <vector>

namespace vltest
{

// A frame buffer object of w x h RGBA pixels, bound while the record lives, with the viewport
// over it, so a test can draw at a window size of its choosing.
struct GlFrame {
    GLuint fbo = 0, colour = 0, depth = 0;
    int w, h;
    GlFrame(int width, int height) : w(width), h(height)
    {
        if (!qglGenFramebuffersEXT) return; // no framebuffer objects: complete() says so
        qglGenFramebuffersEXT(1, &fbo);
        qglBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        qglFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                   colour, 0);
        glViewport(0, 0, w, h);
    }
    ~GlFrame()
    {
        if (!fbo) return;
        qglBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        qglDeleteFramebuffersEXT(1, &fbo);
        glDeleteTextures(1, &colour);
    }
    bool complete() const
    {
        return fbo &&
               qglCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    }
    std::vector<unsigned char> pixels() const { return gl_read_pixels(w, h); }
};

// Writes what was drawn as a PNG (ImageMagick converts the PPM) under the build's test folder,
// for a person to look at; returns the PNG's path.
inline std::string save_screenshot(const std::string &name, const std::vector<unsigned char> &px,
                                   int w, int h)
{
    std::string base = std::string(VL_BINARY_DIR) + "/tests/screenshots/";
    if (system(("mkdir -p '" + base + "'").c_str()) != 0) return "";
    std::string ppm = base + name + ".ppm", png = base + name + ".png";
    if (!gl_write_ppm(ppm, px, w, h)) return "";
    if (system(
            ("convert '" + ppm + "' '" + png + "' 2>/dev/null && rm -f '" + ppm + "'").c_str()) !=
        0)
        return ppm;
    return png;
}

// The GL context, the generated data folder and the three fonts.
class FontTest : public GlTest
{
  protected:
    TempDir home_dir{"vl_font_home"};
    ScopedEnv xdg{"XDG_DATA_HOME", home_dir.path.c_str()};
    ScopedEnv vl_home{"VL_HOME", VL_BINARY_DIR "/bin"};

    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped()) return;
        static bool loaded = false;
        files_shutdown();
        msg_ring_clear();
        if (!loaded) {
            gl_detect_caps();
            fonts_load();
            loaded = true;
        }
        if (!g_font.texture)
            GTEST_SKIP() << "no fonts.saf in " VL_BINARY_DIR "/bin (build gamedata)";
    }
    void TearDown() override { files_shutdown(); }
};

} // namespace vltest
