// gl.h -- OpenGL capabilities, extension entry points, the seven shader programs, the listener
//
// Call order: the window's context exists and is current, then gl_detect_caps once, then (only
// when the shader extensions are present and the settings ask for it) gl_build_shaders once.
// Everything runs on the main thread. The program slots, chosen with gl_use_program:
//   0 fixed function, 1 "lit", 2 "env", 3 "norm_lit", 4 "norm_env", 5 "norm_spec_lit",
//   6 "terrain_normals", 7 "terrain".
// Texture unit 0 holds the colour texture ("tex"), unit 1 the normal map ("nmap", and "base" in
// slot 6), unit 2 the specular map ("smap").
//
// The lit programs fog by gl_Fog.density whether GL_FOG is enabled or not: a frame without fog
// sets the density to 0. The skinned programs (slots 1 to 5) read the tangent from texture
// coordinate set 1, four bone weights from set 2 and four bone indices (as floats) from set 3.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

enum {
    GL_PROGRAM_SLOTS = 8,  // slot 0 is the fixed-function pipeline
    GL_MAX_BONES = 10,     // bones a program poses at most ("#define MAX_BONE 10")
    GL_ENTRY_POINTS = 136, // every function of the five extensions the game looks for
};

// ---- what the driver reports ----

// The driver's strings, each "NULL" when it returns none.
struct GlStrings {
    const char *extensions;
    const char *version;
    const char *renderer;
    const char *vendor;
};
extern GlStrings g_gl_strings;
extern int g_gl_version_major, g_gl_version_minor; // from the version's leading "%d.%d", else 0

// Extension flags (0/1). A flag is cleared again when an entry point it needs is missing, so a
// set flag always means its functions can be called.
extern int g_gl_has_generate_mipmap; // GL_SGIS_generate_mipmap
extern int g_gl_has_fbo;             // GL_EXT_framebuffer_object
extern int g_gl_has_multitexture;    // GL_ARB_multitexture
extern int g_gl_has_fragment_shader; // GL_ARB_fragment_shader
extern int g_gl_has_vertex_shader;   // GL_ARB_vertex_shader
extern int g_gl_texture_units;       // GL_MAX_TEXTURE_UNITS_ARB; 1 without multitexturing

// The entry points the game calls (null until gl_detect_caps found them).
extern PFNGLACTIVETEXTUREARBPROC qglActiveTextureARB;
extern PFNGLCLIENTACTIVETEXTUREARBPROC qglClientActiveTextureARB;
extern PFNGLMULTITEXCOORD3FVARBPROC qglMultiTexCoord3fvARB;
extern PFNGLMULTITEXCOORD4FVARBPROC qglMultiTexCoord4fvARB;
extern PFNGLMULTITEXCOORD4IVARBPROC qglMultiTexCoord4ivARB;
extern PFNGLBINDFRAMEBUFFEREXTPROC qglBindFramebufferEXT;
extern PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC qglCheckFramebufferStatusEXT;
extern PFNGLDELETEFRAMEBUFFERSEXTPROC qglDeleteFramebuffersEXT;
extern PFNGLFRAMEBUFFERTEXTURE2DEXTPROC qglFramebufferTexture2DEXT;
extern PFNGLGENFRAMEBUFFERSEXTPROC qglGenFramebuffersEXT;
extern PFNGLGENERATEMIPMAPEXTPROC qglGenerateMipmapEXT;
extern PFNGLCREATESHADEROBJECTARBPROC qglCreateShaderObjectARB;
extern PFNGLSHADERSOURCEARBPROC qglShaderSourceARB;
extern PFNGLCOMPILESHADERARBPROC qglCompileShaderARB;
extern PFNGLCREATEPROGRAMOBJECTARBPROC qglCreateProgramObjectARB;
extern PFNGLATTACHOBJECTARBPROC qglAttachObjectARB;
extern PFNGLLINKPROGRAMARBPROC qglLinkProgramARB;
extern PFNGLGETOBJECTPARAMETERIVARBPROC qglGetObjectParameterivARB;
extern PFNGLGETINFOLOGARBPROC qglGetInfoLogARB;
extern PFNGLDETACHOBJECTARBPROC qglDetachObjectARB;
extern PFNGLDELETEOBJECTARBPROC qglDeleteObjectARB;
extern PFNGLUSEPROGRAMOBJECTARBPROC qglUseProgramObjectARB;
extern PFNGLGETUNIFORMLOCATIONARBPROC qglGetUniformLocationARB;
extern PFNGLUNIFORM1IARBPROC qglUniform1iARB;
extern PFNGLUNIFORM3FVARBPROC qglUniform3fvARB;
extern PFNGLUNIFORMMATRIX3FVARBPROC qglUniformMatrix3fvARB;

// 1 when name occurs in the space-separated list as a whole word (a longer name that merely
// begins with it does not count). Null list or name: 0.
int gl_has_extension(const char *list, const char *name);

// Reads the strings, the version, the flags and the texture units ("%d texture units" is
// logged), and fetches all GL_ENTRY_POINTS entry points by name, whatever the flags say.
void gl_detect_caps(void);

// The fetched entry point of a function of the five extensions by its name ("glUniform1iARB"),
// null when the driver has none or the name is not one of them.
void *gl_entry_point(const char *name);

// ---- shader programs ----

extern GLhandleARB g_shader_programs[GL_PROGRAM_SLOTS]; // 0 in slot 0 and where none is built
extern int g_shader_current;                            // the slot in use, 0..7
extern int g_shader_switches; // program changes since the world frame last reset it

// Builds the seven programs in slot order and binds their samplers. 1 when all seven were
// built; 0 (everything built so far deleted, the current program back to 0) on the first
// failure, or at once when either shader extension is missing. Compile and link logs that are
// not empty are logged, successful ones too.
int gl_build_shaders(void);

// One program from a vertex and a fragment source: 1 with the three handles written, or 0
// with every object made for it deleted and the handles set to 0. A non-empty compile log is
// logged as "vertex shader status for NAME:" / "fragment shader status for NAME:" with the
// driver's text, the link log as "link status for NAME:".
int gl_build_program(GLhandleARB *program, GLhandleARB *vertex_shader, GLhandleARB *fragment_shader,
                     const char *vertex_source, const char *fragment_source, const char *name);

// Makes a slot's program current and counts the switch. Slots outside 0..7, and the slot
// already current, are ignored.
void gl_use_program(int slot);

// The program handle of a slot, 0 outside 0..7.
GLhandleARB gl_program_handle(int slot);

// Detaches and deletes every program and shader object; the current program becomes 0.
void gl_delete_programs(void);

// Uploads the camera rotation (row-major 3 x 3, columns the camera's right, up and back axes
// in world coordinates) as "envmat" of slots 2 and 4, so the reflection programs turn eye
// directions into world directions. Leaves program 0 current. Needs the programs built.
void gl_set_envmat(const float rotation[9]);

// Uploads a skeleton pose to the current program (slots 1 to 7; nothing for slot 0): "nbones"
// = count (clamped to 0..GL_MAX_BONES) and, when count > 0, count pivots and translations
// (3 floats each) and count rotations (9 floats each, column-major).
void gl_set_bones(int count, const float *pivots, const float *translations,
                  const float *rotations);

// ---- settings and shared view state read by the drawing modules ----

extern int g_use_shaders;      // the shader programs are built and in use
extern int g_no_vertex_arrays; // "--novertexarrays": immediate mode instead of vertex arrays

// The sound listener and viewpoint: written by the world frame and the cameras, read by the
// engine sound and the model distance levels.
struct Listener {
    float position[3];    // ft
    float orientation[9]; // the camera rotation, row-major (columns right, up, back)
    float velocity[3];    // ft/s
};
extern Listener g_listener;
