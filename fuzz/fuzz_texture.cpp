// fuzz_texture.cpp -- textures by name: PPM, Q6/Q7, PNG, LINK aliases and ".seq" animations
// through texture_load and image_load, on a real OpenGL context without a window
//
// Input: a bundle (fuzz_common.h) whose files land in the home's "tx/" folder; the first file is
// loaded as "@tx/" + its name, once as asked and once with a leading "!", and as an image. The
// animation steps through a few ticks; then a new generation purges everything again, as a race
// reset does. The context is Mesa's surfaceless EGL one (llvmpipe), so no display is needed.
#include "fuzz/fuzz_common.h"

#include "foundation/files/files.h"
#include "foundation/gl/gl.h"
#include "foundation/texture/texture.h"
#include "foundation/util.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

// An OpenGL compatibility context current on this thread, with no surface; aborts without one.
static void make_context(void)
{
    auto get_display =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    EGLDisplay dpy = get_display
                         ? get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                         : EGL_NO_DISPLAY;
    if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr))
        fuzz_fail("no surfaceless EGL display");
    if (!eglBindAPI(EGL_OPENGL_API)) fuzz_fail("no desktop OpenGL through EGL");
    const EGLint config_attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config;
    EGLint n = 0;
    if (!eglChooseConfig(dpy, config_attribs, &config, 1, &n) || n < 1)
        fuzz_fail("no EGL configuration for OpenGL");
    const EGLint context_attribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, context_attribs);
    if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx))
        fuzz_fail("no current OpenGL context");
    gl_detect_caps();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int ready;
    if (!ready) {
        fuzz_root();
        make_context();
        ready = 1;
    }
    std::vector<FuzzFile> files = fuzz_bundle_split(data, size);
    if (files.empty()) return 0;
    fuzz_remove("xdg/Velloran/tx");
    for (const FuzzFile &f : files)
        fuzz_put("xdg/Velloran/tx/" + f.name, f.bytes);
    // the white texture a broken LINK ends at
    static const char WHITE[] = "P6\n1 1\n255\n\xff\xff\xff";
    fuzz_put("xdg/Velloran/colors/white.png", (const uint8_t *)WHITE, sizeof WHITE - 1);

    g_texture_generation++;
    g_texture_memory = 0;
    g_model_texture_skip = files[0].bytes.size() % 3;
    std::string name = "@tx/" + files[0].name;
    unsigned id = texture_load(name.c_str());
    if (id) {
        fuzz_check(glIsTexture(id));
        fuzz_check(texture_name_by_id(id) != nullptr);
        fuzz_check(texture_load(name.c_str()) == id); // one texture per name
    }
    texture_load(("!" + name).c_str());
    uint8_t *pixels = nullptr;
    int w = 0, h = 0;
    if (image_load(name.c_str(), &pixels, &w, &h)) fuzz_check(pixels && w >= 1 && h >= 1);
    if (id) texture_anim_start(id, 0);
    for (int tick = 0; tick < 64; tick += 7)
        texture_animate(tick);
    fuzz_check(glGetError() == GL_NO_ERROR);

    // the next race's generation: whatever this input loaded goes
    g_texture_generation++;
    texture_purge_old();
    if (id) fuzz_check(texture_name_by_id(id) == nullptr);
    return 0;
}
