// test_gl.cpp -- capabilities under Mesa, the extension search, building the programs, and the
// "lit" program against the fixed-function pipeline with pixels read back
#include "foundation/gl/gl.h"

#include "tests/common/gl_test_context.h"
#include "tests/common/test_env.h"

#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{

// The log file of this test process, chosen before anything is logged.
std::string log_path()
{
    // Built on the first call and kept, so every later call returns the same name. The process id
    // keeps test programs that run at the same time out of each other's log.
    static std::string path;
    if (path.empty()) {
        path = "/tmp/vl_test_gl_" + std::to_string(getpid()) + ".log";
        setenv("VOKL_LOGFILE", path.c_str(), 1);
    }
    return path;
}

std::string log_text()
{
    // Opened afresh on each call, so the text holds whatever has reached the file by then. A file
    // that cannot be opened gives an empty string.
    std::ifstream in(log_path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(GlExtensionSearch, WholeWordsOnly)
{
    // A hit counts only with a space or an end of the list on both sides, and a failed hit must
    // not stop the search: in the "_x" row the first hit runs on into "_x", yet the second one
    // stands alone. In the row with two names run together neither copy is bounded on both sides.
    // An empty name and a null list both give 0.
    struct Case {
        const char *list, *name;
        int found;
    } cases[] = {
        {"GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"GL_A GL_ARB_multitexture GL_B", "GL_ARB_multitexture", 1},
        {"GL_A GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"GL_ARB_multitexture_x GL_Y", "GL_ARB_multitexture", 0}, // only a longer name
        {"XGL_ARB_multitexture", "GL_ARB_multitexture", 0},       // ends a longer name
        {"GL_EXT_framebuffer_object_x GL_EXT_framebuffer_object", "GL_EXT_framebuffer_object", 1},
        {"GL_EXT_framebuffer_objectGL_EXT_framebuffer_object ", "GL_EXT_framebuffer_object", 0},
        {"", "GL_ARB_fragment_shader", 0},
        {nullptr, "GL_ARB_fragment_shader", 0},
        {"GL_ARB_vertex_shader", "", 0},
    };
    // Streaming a null char pointer is undefined, so the null list is printed as text.
    for (const Case &c : cases)
        EXPECT_EQ(gl_has_extension(c.list, c.name), c.found)
            << (c.list ? c.list : "(null)") << " / " << c.name;
}

class GlCaps : public vltest::GlTest
{
  protected:
    void SetUp() override
    {
        // Sets VOKL_LOGFILE before the context setup or gl_detect_caps can log, otherwise
        // log_text() would look in a file that nothing was written to.
        log_path();
        vltest::GlTest::SetUp();
        if (!gl) return;
        gl_detect_caps();
    }
};

TEST_F(GlCaps, MesaCompatibilityProfileHasEverything)
{
    EXPECT_GE(g_gl_version_major, 4) << g_gl_strings.version;
    EXPECT_EQ(g_gl_has_generate_mipmap, 1);
    EXPECT_EQ(g_gl_has_fbo, 1);
    EXPECT_EQ(g_gl_has_multitexture, 1);
    EXPECT_EQ(g_gl_has_fragment_shader, 1);
    EXPECT_EQ(g_gl_has_vertex_shader, 1);
    EXPECT_GE(g_gl_texture_units, 4);
    EXPECT_NE(std::string(g_gl_strings.renderer), "NULL");
    EXPECT_NE(log_text().find(std::to_string(g_gl_texture_units) + " texture units\n"),
              std::string::npos);
    // The entry points are checked apart from the flags, because a flag that is set is of no use
    // when its function pointer stayed null.
    EXPECT_NE(qglUniformMatrix3fvARB, nullptr);
    EXPECT_NE(qglGenerateMipmapEXT, nullptr);
    EXPECT_NE(gl_entry_point("glVertexAttrib4NubARB"), nullptr);
    EXPECT_EQ(gl_entry_point("glNotAFunctionARB"), nullptr);
}

TEST_F(GlCaps, SevenProgramsBuildAndSwitch)
{
    ASSERT_EQ(gl_build_shaders(), 1) << log_text();
    // Slot 0 stands for the fixed-function pipeline and has no program, so its handle is 0 and the
    // built ones start at slot 1.
    for (int s = 1; s < GL_PROGRAM_SLOTS; s++)
        EXPECT_NE(gl_program_handle(s), 0u) << s;
    EXPECT_EQ(gl_program_handle(0), 0u);
    EXPECT_EQ(g_shader_current, 0);

    // Zeroed so that only the calls below count. The first gl_use_program(3) switches, the second
    // finds 3 current, and -1 and 8 are ignored, which leaves one switch and slot 3.
    g_shader_switches = 0;
    gl_use_program(3);
    gl_use_program(3); // already current
    gl_use_program(-1);
    gl_use_program(8);
    EXPECT_EQ(g_shader_current, 3);
    EXPECT_EQ(g_shader_switches, 1);
    // Asks the driver too, since g_shader_current is only the game's own record and could differ
    // from what is really bound.
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ((GLhandleARB)current, gl_program_handle(3));

    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Called while slot 3 is current, and expected to leave the fixed-function slot current. A
    // caller that wants its program back must select it again.
    gl_set_envmat(rotation);
    EXPECT_EQ(g_shader_current, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    gl_delete_programs();
    for (int s = 0; s < GL_PROGRAM_SLOTS; s++)
        EXPECT_EQ(gl_program_handle(s), 0u);
}

TEST_F(GlCaps, BrokenFragmentSourceFailsWithTheDriversText)
{
    // Starting at 1 shows that the zeros checked below were written by the failed build and were
    // not there before.
    GLhandleARB p = 1, v = 1, f = 1;
    // The vertex source is valid, so the failure can only come from the fragment source.
    const char *vs = "#define MAX_BONE 10\nvoid main() { gl_Position = ftransform(); }\n";
    const char *fs = "#define MAX_BONE 10\nvoid main() { gl_FragColor = undeclared_thing; }\n";
    EXPECT_EQ(gl_build_program(&p, &v, &f, vs, fs, "broken"), 0);
    EXPECT_EQ(p, 0u);
    EXPECT_EQ(f, 0u);
    std::string log = log_text();
    size_t at = log.find("fragment shader status for broken:\n");
    ASSERT_NE(at, std::string::npos) << log;
    // Searching from the heading onward ties the driver's message to this program and not to
    // something logged earlier.
    EXPECT_NE(log.find("undeclared_thing", at), std::string::npos) << log;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// ---- "lit" against the fixed-function pipeline ----

const int W = 64, H = 64;

class GlLit : public GlCaps
{
  protected:
    // Stays 0 when SetUp stops early. glDeleteTextures ignores 0, so TearDown can run regardless.
    GLuint texture = 0;
    void SetUp() override
    {
        GlCaps::SetUp();
        if (!gl) return;
        // A failure here leaves SetUp, and googletest then skips the test body but still runs
        // TearDown.
        ASSERT_EQ(gl_build_shaders(), 1);
        // a 2 x 2 texture of four colours, nearest, so each quadrant has one texel
        const unsigned char texels[16] = {255, 255, 255, 255, 200, 120, 60,  255,
                                          90,  180, 230, 255, 160, 160, 160, 255};
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The default minifying filter needs mipmaps. With only level 0 loaded the texture would
        // be incomplete and not be applied.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glViewport(0, 0, W, H);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-0.5, 0.5, -0.5, 0.5, 1, 100);
        glMatrixMode(GL_MODELVIEW);
        // glLightfv transforms a position by the modelview matrix of that moment, so the identity
        // has to be loaded before the sun is set. Its w of 0 makes it a direction without
        // distance.
        glLoadIdentity();
        // a sun from the upper right, in eye space
        float sun[4] = {0.5f, 0.6f, 0.62f, 0};
        float amb[4] = {0.3f, 0.25f, 0.2f, 1}, dif[4] = {0.7f, 0.7f, 0.6f, 1};
        float global[4] = {0.1f, 0.1f, 0.15f, 1}, black[4] = {0, 0, 0, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, sun);
        glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, dif);
        // Black here and in the material keeps highlights out, so only ambient and diffuse light
        // are compared.
        glLightfv(GL_LIGHT0, GL_SPECULAR, black);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
        float mat[4] = {0.9f, 0.8f, 1.0f, 1};
        glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, mat);
        glMaterialfv(GL_FRONT, GL_SPECULAR, black);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_DEPTH_TEST);
        // Disabling GL_FOG affects only the fixed-function pipeline. The lit program still follows
        // the density, as the fog test shows, so that is set to 0 as well.
        glDisable(GL_FOG);
        glFogf(GL_FOG_DENSITY, 0);
    }
    void TearDown() override
    {
        if (!gl) return;
        // A program in use is only marked for deletion, so it is switched off first.
        gl_use_program(0);
        gl_delete_programs();
        glDeleteTextures(1, &texture);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
    }
    // A flat quad 5 ft away filling the view, its normal tilted so the light falls at an angle.
    std::vector<unsigned char> draw(int slot)
    {
        // Slot 0 draws with the fixed-function pipeline. The frustum reaches 0.5 at distance 1,
        // hence 2.5 at distance 5, so the quad's 3 covers every pixel.
        gl_use_program(slot);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glBegin(GL_QUADS);
        glNormal3f(0.2f, 0.1f, 0.97f);
        glTexCoord2f(0, 0), glVertex3f(-3, -3, -5);
        glTexCoord2f(1, 0), glVertex3f(3, -3, -5);
        glTexCoord2f(1, 1), glVertex3f(3, 3, -5);
        glTexCoord2f(0, 1), glVertex3f(-3, 3, -5);
        glEnd();
        gl_use_program(0);
        // The depth buffer is left as drawn, and the fog test reads it after its last call.
        return vltest::gl_read_pixels(W, H);
    }
};

int max_difference(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b)
{
    int worst = 0;
    // Every fourth byte is alpha and is passed over. Both pictures must have the same size, since
    // the length of the first one bounds the loop.
    for (size_t i = 0; i < a.size(); i++)
        if (i % 4 != 3) worst = std::max(worst, abs((int)a[i] - (int)b[i]));
    return worst;
}

TEST_F(GlLit, MatchesFixedFunctionAmbientAndDiffuse)
{
    std::vector<unsigned char> fixed = draw(0), lit = draw(1);
    // Written before the comparison, so a failing run leaves both pictures to look at.
    vltest::gl_write_ppm("gl_lit_fixed.ppm", fixed, W, H);
    vltest::gl_write_ppm("gl_lit_program.ppm", lit, W, H);
    EXPECT_LE(max_difference(fixed, lit), 2);
    // the quadrants differ (the texture modulates), so the comparison saw more than one colour
    EXPECT_NE(lit[(8 * W + 8) * 4], lit[(56 * W + 56) * 4]);
}

TEST_F(GlLit, FogFollowsTheFormulaFromTheDepth)
{
    const float density = 0.09f, colour[4] = {0.2f, 0.5f, 0.9f, 1};
    glFogf(GL_FOG_DENSITY, density);
    glFogfv(GL_FOG_COLOR, colour);
    std::vector<unsigned char> clear = draw(1);
    glFogf(GL_FOG_DENSITY, 0);
    // The unfogged picture is the input to the formula, so it has to come from the same program
    // and the same quad as the fogged one.
    std::vector<unsigned char> lit = draw(1);
    glFogf(GL_FOG_DENSITY, density);
    std::vector<unsigned char> fogged = draw(1);
    glFogf(GL_FOG_DENSITY, 0);
    (void)clear;
    std::vector<float> depth((size_t)W * H);
    glReadPixels(0, 0, W, H, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    int worst = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // window depth times the clip w, which is the eye distance 5 for this plane
            float z = depth[(size_t)y * W + x] * 5.0f;
            // 2 to the power 1.4427 is e, so f is exp(-density * z). At distance 5 the window
            // depth is 100/99 * (1 - 1/5) = 0.808, z is 4.04 and f = exp(-0.364), about 0.695:
            // some 30% of the colour is fog.
            float f = (float)exp2(-1.4426950408889634 * density * z);
            for (int k = 0; k < 3; k++) {
                size_t i = ((size_t)y * W + x) * 4 + k;
                float want = colour[k] * 255 * (1 - f) + lit[i] * f;
                worst = std::max(worst, abs((int)lrintf(want) - (int)fogged[i]));
            }
        }
    EXPECT_LE(worst, 2);
    EXPECT_GT(max_difference(lit, fogged), 20); // the fog really showed
}

} // namespace

namespace
{

// Leaves the new texture bound on the active unit, and the caller has to delete it. With a single
// texel every texture coordinate reads the same value.
GLuint one_texel(const unsigned char rgba[4])
{
    GLuint id;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return id;
}

// A steep quantised normal (x and z near 1) has 1 - z^2 - x^2 below 0: the terrain program must
// light it as lying in the ground plane, not turn it into NaN.
TEST_F(GlLit, TerrainProgramLightsSteepQuantisedNormals)
{
    const unsigned char white[4] = {255, 255, 255, 255}, steep[4] = {250, 200, 250, 255};
    const unsigned char dull[4] = {0, 0, 0, 255};
    GLuint tex = one_texel(white), nmap = one_texel(steep), smap = one_texel(dull);
    // Each one_texel call above bound its texture to the same unit, so all three are now bound
    // again where they belong. Unit 0 comes last because later texture calls act on the active
    // unit.
    qglActiveTextureARB(GL_TEXTURE2_ARB);
    glBindTexture(GL_TEXTURE_2D, smap);
    qglActiveTextureARB(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, nmap);
    qglActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, tex);
    // a sun from the side the steep normal leans to (eye space = world here)
    float sun[4] = {1, 0, 0, 0}; // lights the steep normal, not the view axis
    // Along x the sun barely reaches the quad's own normal (0.2, 0.1, 0.97), so a bright pixel
    // must owe its light to the normal map.
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    std::vector<unsigned char> px = draw(7);
    const unsigned char *mid = &px[(32 * W + 32) * 4];
    // ambient alone gives about 0.36 * 0.9 ~ 90; the sun adds its diffuse times L = 200/255
    EXPECT_GT(mid[0], 150) << (int)mid[0];
    // Ambient light alone would give green (0.1 + 0.25) * 0.8 = 0.28, about 71, so this check
    // needs the sun as well.
    EXPECT_GT(mid[1], 150) << (int)mid[1];
    GLuint ids[3] = {tex, nmap, smap};
    glDeleteTextures(3, ids);
    // Units 1 and 2 are emptied and unit 0 made active again, because TearDown's
    // glDisable(GL_TEXTURE_2D) acts only on the active unit.
    qglActiveTextureARB(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, 0);
    qglActiveTextureARB(GL_TEXTURE2_ARB);
    glBindTexture(GL_TEXTURE_2D, 0);
    qglActiveTextureARB(GL_TEXTURE0_ARB);
}

} // namespace
