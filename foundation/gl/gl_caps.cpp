// gl_caps.cpp -- driver strings, extension flags and the extension entry points
#include "foundation/gl/gl.h"

#include "platform/vokl.h"

#include <SDL2/SDL.h>

#include <malloc.h>
#include <stdio.h>
#include <string.h>

// Every function of GL_ARB_multitexture, GL_EXT_framebuffer_object, GL_ARB_shader_objects and
// the vertex-attribute functions of GL_ARB_vertex_shader, in the order of their specifications.
static const char *const ENTRY_NAMES[GL_ENTRY_POINTS] = {
    // GL_ARB_multitexture (34)
    "glActiveTextureARB",
    "glClientActiveTextureARB",
    "glMultiTexCoord1dARB",
    "glMultiTexCoord1dvARB",
    "glMultiTexCoord1fARB",
    "glMultiTexCoord1fvARB",
    "glMultiTexCoord1iARB",
    "glMultiTexCoord1ivARB",
    "glMultiTexCoord1sARB",
    "glMultiTexCoord1svARB",
    "glMultiTexCoord2dARB",
    "glMultiTexCoord2dvARB",
    "glMultiTexCoord2fARB",
    "glMultiTexCoord2fvARB",
    "glMultiTexCoord2iARB",
    "glMultiTexCoord2ivARB",
    "glMultiTexCoord2sARB",
    "glMultiTexCoord2svARB",
    "glMultiTexCoord3dARB",
    "glMultiTexCoord3dvARB",
    "glMultiTexCoord3fARB",
    "glMultiTexCoord3fvARB",
    "glMultiTexCoord3iARB",
    "glMultiTexCoord3ivARB",
    "glMultiTexCoord3sARB",
    "glMultiTexCoord3svARB",
    "glMultiTexCoord4dARB",
    "glMultiTexCoord4dvARB",
    "glMultiTexCoord4fARB",
    "glMultiTexCoord4fvARB",
    "glMultiTexCoord4iARB",
    "glMultiTexCoord4ivARB",
    "glMultiTexCoord4sARB",
    "glMultiTexCoord4svARB",
    // GL_EXT_framebuffer_object (17)
    "glIsRenderbufferEXT",
    "glBindRenderbufferEXT",
    "glDeleteRenderbuffersEXT",
    "glGenRenderbuffersEXT",
    "glRenderbufferStorageEXT",
    "glGetRenderbufferParameterivEXT",
    "glIsFramebufferEXT",
    "glBindFramebufferEXT",
    "glDeleteFramebuffersEXT",
    "glGenFramebuffersEXT",
    "glCheckFramebufferStatusEXT",
    "glFramebufferTexture1DEXT",
    "glFramebufferTexture2DEXT",
    "glFramebufferTexture3DEXT",
    "glFramebufferRenderbufferEXT",
    "glGetFramebufferAttachmentParameterivEXT",
    "glGenerateMipmapEXT",
    // GL_ARB_shader_objects (39)
    "glDeleteObjectARB",
    "glGetHandleARB",
    "glDetachObjectARB",
    "glCreateShaderObjectARB",
    "glShaderSourceARB",
    "glCompileShaderARB",
    "glCreateProgramObjectARB",
    "glAttachObjectARB",
    "glLinkProgramARB",
    "glUseProgramObjectARB",
    "glValidateProgramARB",
    "glUniform1fARB",
    "glUniform2fARB",
    "glUniform3fARB",
    "glUniform4fARB",
    "glUniform1iARB",
    "glUniform2iARB",
    "glUniform3iARB",
    "glUniform4iARB",
    "glUniform1fvARB",
    "glUniform2fvARB",
    "glUniform3fvARB",
    "glUniform4fvARB",
    "glUniform1ivARB",
    "glUniform2ivARB",
    "glUniform3ivARB",
    "glUniform4ivARB",
    "glUniformMatrix2fvARB",
    "glUniformMatrix3fvARB",
    "glUniformMatrix4fvARB",
    "glGetObjectParameterfvARB",
    "glGetObjectParameterivARB",
    "glGetInfoLogARB",
    "glGetAttachedObjectsARB",
    "glGetUniformLocationARB",
    "glGetActiveUniformARB",
    "glGetUniformfvARB",
    "glGetUniformivARB",
    "glGetShaderSourceARB",
    // GL_ARB_vertex_shader, vertex attributes (46)
    "glVertexAttrib1dARB",
    "glVertexAttrib1dvARB",
    "glVertexAttrib1fARB",
    "glVertexAttrib1fvARB",
    "glVertexAttrib1sARB",
    "glVertexAttrib1svARB",
    "glVertexAttrib2dARB",
    "glVertexAttrib2dvARB",
    "glVertexAttrib2fARB",
    "glVertexAttrib2fvARB",
    "glVertexAttrib2sARB",
    "glVertexAttrib2svARB",
    "glVertexAttrib3dARB",
    "glVertexAttrib3dvARB",
    "glVertexAttrib3fARB",
    "glVertexAttrib3fvARB",
    "glVertexAttrib3sARB",
    "glVertexAttrib3svARB",
    "glVertexAttrib4NbvARB",
    "glVertexAttrib4NivARB",
    "glVertexAttrib4NsvARB",
    "glVertexAttrib4NubARB",
    "glVertexAttrib4NubvARB",
    "glVertexAttrib4NuivARB",
    "glVertexAttrib4NusvARB",
    "glVertexAttrib4bvARB",
    "glVertexAttrib4dARB",
    "glVertexAttrib4dvARB",
    "glVertexAttrib4fARB",
    "glVertexAttrib4fvARB",
    "glVertexAttrib4ivARB",
    "glVertexAttrib4sARB",
    "glVertexAttrib4svARB",
    "glVertexAttrib4ubvARB",
    "glVertexAttrib4uivARB",
    "glVertexAttrib4usvARB",
    "glVertexAttribPointerARB",
    "glEnableVertexAttribArrayARB",
    "glDisableVertexAttribArrayARB",
    "glGetVertexAttribdvARB",
    "glGetVertexAttribfvARB",
    "glGetVertexAttribivARB",
    "glGetVertexAttribPointervARB",
    "glBindAttribLocationARB",
    "glGetActiveAttribARB",
    "glGetAttribLocationARB",
};

// The placeholders are real strings, so code that logs or searches them before detection never
// meets a null pointer. Detection later swaps in the driver's own strings; only the pointers are
// stored here, not copies of the text.
GlStrings g_gl_strings = {"NULL", "NULL", "NULL", "NULL"};
int g_gl_version_major, g_gl_version_minor;
int g_gl_has_generate_mipmap, g_gl_has_fbo, g_gl_has_multitexture;
int g_gl_has_fragment_shader, g_gl_has_vertex_shader;
// One unit is the starting value because the fixed-function pipeline has a texture unit even when
// multitexturing is absent.
int g_gl_texture_units = 1;

// These pointers start null as statics and are filled as a group by bind_used_entries. A new one
// needs its name in ENTRY_NAMES and a bind_entry line in the group of the flag that guards it;
// without both it stays null whatever the driver offers.
PFNGLACTIVETEXTUREARBPROC qglActiveTextureARB;
PFNGLCLIENTACTIVETEXTUREARBPROC qglClientActiveTextureARB;
PFNGLMULTITEXCOORD3FVARBPROC qglMultiTexCoord3fvARB;
PFNGLMULTITEXCOORD4FVARBPROC qglMultiTexCoord4fvARB;
PFNGLMULTITEXCOORD4IVARBPROC qglMultiTexCoord4ivARB;
PFNGLBINDFRAMEBUFFEREXTPROC qglBindFramebufferEXT;
PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC qglCheckFramebufferStatusEXT;
PFNGLDELETEFRAMEBUFFERSEXTPROC qglDeleteFramebuffersEXT;
PFNGLFRAMEBUFFERTEXTURE2DEXTPROC qglFramebufferTexture2DEXT;
PFNGLGENFRAMEBUFFERSEXTPROC qglGenFramebuffersEXT;
PFNGLGENERATEMIPMAPEXTPROC qglGenerateMipmapEXT;
PFNGLCREATESHADEROBJECTARBPROC qglCreateShaderObjectARB;
PFNGLSHADERSOURCEARBPROC qglShaderSourceARB;
PFNGLCOMPILESHADERARBPROC qglCompileShaderARB;
PFNGLCREATEPROGRAMOBJECTARBPROC qglCreateProgramObjectARB;
PFNGLATTACHOBJECTARBPROC qglAttachObjectARB;
PFNGLLINKPROGRAMARBPROC qglLinkProgramARB;
PFNGLGETOBJECTPARAMETERIVARBPROC qglGetObjectParameterivARB;
PFNGLGETINFOLOGARBPROC qglGetInfoLogARB;
PFNGLDETACHOBJECTARBPROC qglDetachObjectARB;
PFNGLDELETEOBJECTARBPROC qglDeleteObjectARB;
PFNGLUSEPROGRAMOBJECTARBPROC qglUseProgramObjectARB;
PFNGLGETUNIFORMLOCATIONARBPROC qglGetUniformLocationARB;
PFNGLUNIFORM1IARBPROC qglUniform1iARB;
PFNGLUNIFORM3FVARBPROC qglUniform3fvARB;
PFNGLUNIFORMMATRIX3FVARBPROC qglUniformMatrix3fvARB;

int g_use_shaders;
int g_no_vertex_arrays;
// At rest at the origin with the identity rotation: the columns give right (1, 0, 0), up (0, 1, 0)
// and back (0, 0, 1), so a reader that runs before the first camera update still gets a valid
// orthonormal basis.
Listener g_listener = {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};

// Slot i belongs to ENTRY_NAMES[i], so reordering the names is harmless as long as both are
// indexed alike. Being static it starts zeroed, which makes every lookup before gl_detect_caps
// answer null.
static struct {
    void *entry[GL_ENTRY_POINTS]; // by the index of ENTRY_NAMES, null when missing
} s_caps;                         // the fetched entry points

// glGetString returns null when no context is current or the query fails. Substituting "NULL" lets
// the callers pass the result straight to sscanf and the extension search: it parses as no version
// and contains no extension name.
static const char *driver_string(GLenum which)
{
    const char *s = (const char *)glGetString(which);
    return s ? s : "NULL";
}

// A linear scan with exact comparison, -1 when nothing matches; it runs during detection and for
// lookups by name, not per draw call. The table has to fill all 136 places (34 + 17 + 39 + 46),
// since a place left out would be a null pointer handed to strcmp.
static int entry_index(const char *name)
{
    for (int i = 0; i < GL_ENTRY_POINTS; i++)
        if (strcmp(ENTRY_NAMES[i], name) == 0) return i;
    return -1;
}

// Points a typed pointer at the fetched entry of that name; 1 when it is there.
template <typename F> static int bind_entry(F *slot, const char *name)
{
    *slot = (F)gl_entry_point(name);
    // Exactly 0 or 1, which the caller's &= chains rely on. A name absent from ENTRY_NAMES also
    // gives 0, so a misspelt one looks just like a function the driver lacks.
    return *slot != nullptr;
}

// The typed pointers the game calls; a flag whose functions are not all there is cleared.
static void bind_used_entries(void)
{
    // The results are joined with &= and not &&, so each pointer is still assigned after an
    // earlier one was missing. With && the rest of the group would be skipped and keep whatever an
    // earlier detection had left in them.
    int mt = bind_entry(&qglActiveTextureARB, "glActiveTextureARB");
    mt &= bind_entry(&qglClientActiveTextureARB, "glClientActiveTextureARB");
    mt &= bind_entry(&qglMultiTexCoord3fvARB, "glMultiTexCoord3fvARB");
    mt &= bind_entry(&qglMultiTexCoord4fvARB, "glMultiTexCoord4fvARB");
    mt &= bind_entry(&qglMultiTexCoord4ivARB, "glMultiTexCoord4ivARB");
    if (!mt) g_gl_has_multitexture = 0;

    int fbo = bind_entry(&qglBindFramebufferEXT, "glBindFramebufferEXT");
    fbo &= bind_entry(&qglCheckFramebufferStatusEXT, "glCheckFramebufferStatusEXT");
    fbo &= bind_entry(&qglDeleteFramebuffersEXT, "glDeleteFramebuffersEXT");
    fbo &= bind_entry(&qglFramebufferTexture2DEXT, "glFramebufferTexture2DEXT");
    fbo &= bind_entry(&qglGenFramebuffersEXT, "glGenFramebuffersEXT");
    fbo &= bind_entry(&qglGenerateMipmapEXT, "glGenerateMipmapEXT");
    // One missing function out of the six is enough to give up framebuffer objects,
    // glGenerateMipmapEXT included. The flag is only ever lowered here: functions that are found
    // do not raise it when the extension list lacked the name.
    if (!fbo) g_gl_has_fbo = 0;

    // GL_ARB_shader_objects has no flag of its own and is not looked up in the extension list;
    // finding these fifteen functions stands in for it.
    int so = bind_entry(&qglCreateShaderObjectARB, "glCreateShaderObjectARB");
    so &= bind_entry(&qglShaderSourceARB, "glShaderSourceARB");
    so &= bind_entry(&qglCompileShaderARB, "glCompileShaderARB");
    so &= bind_entry(&qglCreateProgramObjectARB, "glCreateProgramObjectARB");
    so &= bind_entry(&qglAttachObjectARB, "glAttachObjectARB");
    so &= bind_entry(&qglLinkProgramARB, "glLinkProgramARB");
    so &= bind_entry(&qglGetObjectParameterivARB, "glGetObjectParameterivARB");
    so &= bind_entry(&qglGetInfoLogARB, "glGetInfoLogARB");
    so &= bind_entry(&qglDetachObjectARB, "glDetachObjectARB");
    so &= bind_entry(&qglDeleteObjectARB, "glDeleteObjectARB");
    so &= bind_entry(&qglUseProgramObjectARB, "glUseProgramObjectARB");
    so &= bind_entry(&qglGetUniformLocationARB, "glGetUniformLocationARB");
    so &= bind_entry(&qglUniform1iARB, "glUniform1iARB");
    so &= bind_entry(&qglUniform3fvARB, "glUniform3fvARB");
    so &= bind_entry(&qglUniformMatrix3fvARB, "glUniformMatrix3fvARB");
    // the programs are shader objects, and the skinned ones read texture units 1 to 3
    if (!so || !mt) g_gl_has_vertex_shader = g_gl_has_fragment_shader = 0;
}

// The software rasteriser (llvmpipe) bins each frame's triangles into blocks that it frees once
// the frame is drawn. glibc would hand the top of the heap back to the system every time, and
// the next frame would fault the same megabytes in again page by page (half the main thread's
// time on a console page of text). Freed heap up to 64 MB is kept instead.
static void keep_freed_heap(void)
{
    // 64 << 20 is 67108864 bytes. The setting holds for the whole process, and in glibc setting
    // this threshold by hand also stops the allocator from adjusting its mmap threshold by itself.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

// ---- public ----

int gl_has_extension(const char *list, const char *name)
{
    // The empty name is refused because strstr finds it at every position, the terminator too, and
    // the step to at + 1 would then walk past the end of the list.
    if (!list || !name || !name[0]) return 0;
    size_t n = strlen(name);
    // A rejected hit does not end the search. Looking for "GL_EXT_abc" in "GL_EXT_abcd
    // GL_EXT_abc", the first hit is followed by 'd' and fails, the search resumes one character
    // on, and the second hit ends at the terminator and counts.
    for (const char *at = strstr(list, name); at; at = strstr(at + 1, name)) {
        // The test against list comes first so that at[-1] is not read before the start of the
        // string.
        int starts = at == list || at[-1] == ' ';
        int ends = at[n] == '\0' || at[n] == ' ';
        if (starts && ends) return 1;
    }
    return 0;
}

void *gl_entry_point(const char *name)
{
    // Null and unknown names share the index -1, so both end as a null result without touching the
    // table.
    int i = name ? entry_index(name) : -1;
    return i < 0 ? nullptr : s_caps.entry[i];
}

// The order matters: strings first, then flags from the extension list, then the fetched
// addresses, and last the binding that may clear flags again. It can be run again for a new
// context, since each step overwrites the earlier results.
void gl_detect_caps(void)
{
    g_gl_strings.extensions = driver_string(GL_EXTENSIONS);
    g_gl_strings.version = driver_string(GL_VERSION);
    g_gl_strings.renderer = driver_string(GL_RENDERER);
    g_gl_strings.vendor = driver_string(GL_VENDOR);
    g_gl_version_major = g_gl_version_minor = 0;
    // Parsing stops after the second number: "2.1.5 xyz" gives 2 and 1. Text that does not begin
    // with a number leaves both at 0.
    if (sscanf(g_gl_strings.version, "%d.%d", &g_gl_version_major, &g_gl_version_minor) != 2)
        g_gl_version_minor = 0;

    const char *ext = g_gl_strings.extensions;
    // This extension adds no functions, so unlike the other four flags this one rests on the list
    // alone.
    g_gl_has_generate_mipmap = gl_has_extension(ext, "GL_SGIS_generate_mipmap");
    g_gl_has_fbo = gl_has_extension(ext, "GL_EXT_framebuffer_object");
    g_gl_has_multitexture = gl_has_extension(ext, "GL_ARB_multitexture");
    g_gl_has_fragment_shader = gl_has_extension(ext, "GL_ARB_fragment_shader");
    g_gl_has_vertex_shader = gl_has_extension(ext, "GL_ARB_vertex_shader");

    g_gl_texture_units = 1;
    if (g_gl_has_multitexture) {
        // The query is valid only with the extension present, hence the guard. Starting from 1
        // keeps a usable count if the call raises a GL error, as it then leaves the variable
        // unwritten.
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        g_gl_texture_units = units;
        vokl_log("%d texture units\n", g_gl_texture_units);
    }

    // A non-null address is no proof of support: some platforms return a stub for any name. That
    // is why the flags come from the extension list and the addresses can only take them away.
    for (int i = 0; i < GL_ENTRY_POINTS; i++)
        s_caps.entry[i] = SDL_GL_GetProcAddress(ENTRY_NAMES[i]);
    // Has to follow both the flags and the fetch loop. Run before the loop it would find an empty
    // table and clear the flags; run before the flags, its clearing would be overwritten.
    bind_used_entries();
    keep_freed_heap();
}
