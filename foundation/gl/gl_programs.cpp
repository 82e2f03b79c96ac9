// gl_programs.cpp -- the seven GLSL 1.10 programs, their samplers, switching and uniforms
//
// Sources are put together from shared stages: the skinned vertex stage (slots 1 to 5), the
// lighting varyings (slots 1, 3, 5, 7), the lit and the environment fragments. Every source
// begins with "#define MAX_BONE 10". A normalisation that could meet a zero vector (a vertex in
// no triangle, tangents cancelling at a mirrored seam, a straight-up reflection) keeps a unit
// vector instead of producing NaN.
#include "foundation/gl/gl.h"

#include "platform/vokl.h"

#include <stdlib.h>
#include <string.h>

#include <string>

// Builds and switches the GLSL programs of slots 1 to 7; slot 0 keeps the handle 0 and means no
// program. gl_build_shaders glues a vertex and a fragment source together for each slot, compiles
// and links them, then points the extra samplers at their texture units; one failure drops every
// slot. Afterwards gl_use_program selects a slot and gl_set_bones uploads to whichever slot is
// selected, so that order matters. gl_set_envmat selects its own two slots and leaves slot 0
// selected. Handles, shader objects and bone uniform locations are all indexed by slot.
enum { UNIFORM_NBONES, UNIFORM_BONE_C, UNIFORM_BONE_T, UNIFORM_BONE_R, UNIFORMS };
// Must stay in the order of the enum above, which indexes both this table and the cached
// locations.
static const char *const UNIFORM_NAMES[UNIFORMS] = {"nbones", "bone_c", "bone_t", "bone_r"};
// Indexed by slot and used for log messages. Building starts at slot 1, so the first name is never
// passed on.
static const char *const PROGRAM_NAMES[GL_PROGRAM_SLOTS] = {
    "fixed", "lit", "env", "norm_lit", "norm_env", "norm_spec_lit", "terrain_normals", "terrain"};

// Entry 0 is never built and stays 0, so selecting slot 0 hands the driver a zero handle and
// returns to fixed-function drawing.
GLhandleARB g_shader_programs[GL_PROGRAM_SLOTS];
// The selected slot, not a GL handle. It mirrors the driver's state only while programs are
// switched through gl_use_program, which skips the call when the slot already matches.
int g_shader_current;
// Counts real changes of slot; selecting the current slot again does not add to it.
int g_shader_switches;

static struct {
    GLhandleARB vertex[GL_PROGRAM_SLOTS], fragment[GL_PROGRAM_SLOTS];
    GLint uniform[GL_PROGRAM_SLOTS][UNIFORMS]; // -1 until looked up (and when absent)
    // A separate flag is needed because a location of -1 may also mean that the program has no
    // such uniform; without it such a slot would be asked again on each upload.
    int looked_up[GL_PROGRAM_SLOTS];           // the four bone uniforms were looked up
    GLint envmat[2];                           // slot 2, slot 4; -1 until looked up
} s_prog = {{}, {}, {}, {}, {-1, -1}};         // the programs' objects and uniform caches

// ---- sources ----

static const char HEADER[] = "#define MAX_BONE 10\n";

// Safe normalisation: a vector too short to have a direction becomes the fallback.
static const char SAFE_NORMALIZE[] = R"(
vec3 safe_normalize(vec3 v, vec3 fallback)
{
    float len = length(v);
    return len > 1e-20 ? v / len : fallback;
}
// Any unit vector perpendicular to the unit vector n.
vec3 perpendicular(vec3 n)
{
    vec3 axis = abs(n.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
    return normalize(cross(n, axis));
}
)";

// The skinned vertex stage; TANGENT, LIGHTING and COLOR are defined before it as needed.
static const char SKINNED_VERTEX[] = R"(
uniform int nbones;
uniform vec3 bone_c[MAX_BONE];
uniform vec3 bone_t[MAX_BONE];
uniform mat3 bone_r[MAX_BONE];
varying vec3 normal;
varying vec3 viewer;
#ifdef TANGENT
varying vec3 tangent;
#endif
#ifdef LIGHTING
varying vec3 light;
varying vec4 diffuse;
varying vec4 ambient;
#endif
#ifdef COLOR
varying vec4 color;
#endif

vec3 skin_p;
vec3 skin_n;
vec3 skin_t;

void influence(float w, float b)
{
    if (w <= 0.0) return;
    int i = int(clamp(b, 0.0, float(MAX_BONE - 1)));
    mat3 r = bone_r[i];
    skin_p += w * (r * (gl_Vertex.xyz - bone_c[i]) + bone_t[i]);
    skin_n += w * (r * gl_Normal);
    skin_t += w * (r * gl_MultiTexCoord1.xyz);
}

void main()
{
    vec3 t = gl_MultiTexCoord1.xyz;
    vec3 n;
    if (nbones == 0) {
        n = safe_normalize(gl_NormalMatrix * gl_Normal, vec3(0.0, 0.0, 1.0));
        vec4 e = gl_ModelViewMatrix * gl_Vertex;
        viewer = e.xyz / e.w;
        gl_Position = ftransform();
    } else {
        skin_p = vec3(0.0);
        skin_n = vec3(0.0);
        skin_t = vec3(0.0);
        vec4 w = gl_MultiTexCoord2;
        vec4 b = gl_MultiTexCoord3;
        influence(w.x, b.x);
        influence(w.y, b.y);
        influence(w.z, b.z);
        influence(w.w, b.w);
        vec4 e = gl_ModelViewMatrix * vec4(skin_p, 1.0);
        viewer = e.xyz / e.w;
        n = safe_normalize(gl_NormalMatrix * skin_n, vec3(0.0, 0.0, 1.0));
        t = skin_t;
        gl_Position = gl_ModelViewProjectionMatrix * vec4(skin_p, 1.0);
    }
    normal = n;
#ifdef TANGENT
    tangent = safe_normalize(gl_NormalMatrix * t, perpendicular(n));
#endif
#ifdef LIGHTING
    light = safe_normalize(gl_LightSource[0].position.xyz, vec3(0.0, 0.0, 1.0));
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient +
              gl_LightModel.ambient * gl_FrontMaterial.ambient;
    ambient.a = min(ambient.a, 1.0);
#endif
#ifdef COLOR
    color = gl_Color;
#endif
    gl_TexCoord[0] = gl_MultiTexCoord0;
}
)";

// The shading normal from the normal map "nmap" in the frame of normal and tangent.
static const char NORMAL_MAP_FRAME[] = R"(
uniform sampler2D nmap;
vec3 mapped_normal(vec3 normal_in, vec3 tangent_in)
{
    vec3 n = safe_normalize(normal_in, vec3(0.0, 0.0, 1.0));
    vec3 t = safe_normalize(tangent_in - n * dot(n, tangent_in), perpendicular(n));
    vec3 b = cross(n, t);
    vec3 d = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;
    return safe_normalize(mat3(t, b, n) * d, n);
}
)";

// ndl and rdl of the lit fragments; both 0 on the side turned away from the light.
static const char LIGHT_TERMS[] = R"(
varying vec3 viewer;
varying vec3 light;
varying vec4 diffuse;
varying vec4 ambient;
void light_terms(vec3 n, out float ndl, out float rdl)
{
    ndl = dot(n, light);
    rdl = max(dot(reflect(safe_normalize(viewer, vec3(0.0, 0.0, -1.0)), n), light), 0.0);
    if (ndl < 0.0) {
        ndl = 0.0;
        rdl = 0.0;
    }
}
vec3 fogged(vec3 rgb)
{
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
    return mix(gl_Fog.color.rgb, rgb, f);
}
)";

// The lit fragment; SHADING_NORMAL and SPECULAR are defined by each program.
static const char LIT_FRAGMENT[] = R"(
uniform sampler2D tex;
void main()
{
    vec3 n = SHADING_NORMAL;
    float ndl, rdl;
    light_terms(n, ndl, rdl);
    vec4 texel = texture2D(tex, gl_TexCoord[0].st);
    vec4 c = ambient;
    c.rgb += diffuse.rgb * ndl;
    c *= texel;
    c.rgb += SPECULAR;
    gl_FragColor = vec4(fogged(c.rgb), ambient.a * texel.a);
}
)";

// The angular environment map: straight up in the centre, the horizon on the circle of
// radius 1/4, straight down on the rim (the point to +x, where every direction meets).
static const char ENV_FRAGMENT[] = R"(
uniform sampler2D tex;
uniform mat3 envmat;
varying vec3 viewer;
varying vec4 color;
void main()
{
    vec3 n = SHADING_NORMAL;
    vec3 v = safe_normalize(envmat * reflect(viewer, n), vec3(0.0, 1.0, 0.0));
    float h = length(v.xz);
    vec2 dir = h > 1e-20 ? v.xz / h : vec2(1.0, 0.0);
    vec2 st = dir * acos(clamp(v.y, -1.0, 1.0)) * 0.15915494309189535 + 0.5;
    gl_FragColor = texture2D(tex, st) * color;
}
)";

// Finds the place in the base map from the vertex position through texture matrix 1, while the
// detail map uses the ordinary coordinates. It calls no helper function, so slot 6 adds none to
// its vertex source.
static const char TERRAIN_NORMALS_VERTEX[] = R"(
varying vec2 tc;
void main()
{
    vec4 p = gl_TextureMatrix[1] * gl_Vertex;
    tc = p.xy / p.w;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
)";

// Tilts a detail normal into the frame of the base normal and writes the result as a texel: x in
// red, z in blue, the base map's green in green and the detail alpha in alpha. The swizzle makes y
// the up axis, so a flat detail texel (0.5, 0.5, 1) becomes (0, 1, 0). As y is not stored, a
// reader must rebuild it from x and z. Steep normals are therefore held to a horizontal length of
// 126/128, which leaves a rebuilt y of about 0.176 instead of 0.
static const char TERRAIN_NORMALS_FRAGMENT[] = R"(
uniform sampler2D tex;
uniform sampler2D base;
varying vec2 tc;
void main()
{
    float s = gl_TexCoord[0].s;
    vec2 m0 = vec2(dFdx(s), -dFdy(s));
    float ml = length(m0);
    m0 = ml > 1e-20 ? m0 / ml : vec2(1.0, 0.0);
    vec4 detail = texture2D(tex, gl_TexCoord[0].st);
    vec3 d = detail.xzy * 2.0 - 1.0;
    d.x = -d.x;
    d.xz = vec2(m0.x * d.x + m0.y * d.z, -m0.y * d.x + m0.x * d.z);
    vec4 b = texture2D(base, tc);
    float L = b.g;
    vec3 r1 = b.xyz * 2.0 - 1.0;
    r1.y = sqrt(max(1.0 - r1.z * r1.z - r1.x * r1.x, 0.0));
    r1 = safe_normalize(r1, vec3(0.0, 1.0, 0.0));
    vec3 r2 = safe_normalize(cross(vec3(1.0, 0.0, 0.0), r1), vec3(0.0, 0.0, 1.0));
    vec3 r0 = safe_normalize(cross(r1, r2), vec3(1.0, 0.0, 0.0));
    vec3 n = safe_normalize(mat3(r0, r1, r2) * d, r1);
    if (n.x * n.x + n.z * n.z > (126.0 / 128.0) * (126.0 / 128.0)) {
        n.y = 0.0;
        n = safe_normalize(n, vec3(1.0, 0.0, 0.0)) * (126.0 / 128.0);
    }
    vec3 rgb = (n + 1.0) * 0.5;
    rgb.g = L;
    gl_FragColor = vec4(rgb, detail.a);
}
)";

// Writes the four varyings that LIGHT_TERMS declares, so names and types must match on both sides.
// No normal is passed on, because the fragment stage takes it from the normal map.
static const char TERRAIN_VERTEX[] = R"(
varying vec3 viewer;
varying vec3 light;
varying vec4 diffuse;
varying vec4 ambient;
void main()
{
    vec4 e = gl_ModelViewMatrix * gl_Vertex;
    viewer = e.xyz / e.w;
    light = safe_normalize(gl_LightSource[0].position.xyz, vec3(0.0, 0.0, 1.0));
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient +
              gl_LightModel.ambient * gl_FrontMaterial.ambient;
    ambient.a = min(ambient.a, 1.0);
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
)";

// Reads the layout that the slot 6 fragment writes: x and z of the normal in red and blue, a light
// factor in green. y is rebuilt as the positive root, so a normal always points to the upper side
// before it is turned into eye space. The factor L dims the diffuse and specular parts but leaves
// the ambient part alone. The 0.125 added to the exponent keeps it above zero, since pow(0, 0) is
// undefined in GLSL and rdl is often 0.
static const char TERRAIN_FRAGMENT[] = R"(
uniform sampler2D tex;
uniform sampler2D nmap;
uniform sampler2D smap;
void main()
{
    vec4 nm = texture2D(nmap, gl_TexCoord[0].st);
    float L = nm.g;
    vec3 n = nm.rgb * 2.0 - 1.0;
    n.y = sqrt(max(1.0 - n.z * n.z - n.x * n.x, 0.0));
    n = safe_normalize(gl_NormalMatrix * n, vec3(0.0, 0.0, 1.0));
    float ndl, rdl;
    light_terms(n, ndl, rdl);
    vec4 texel = texture2D(tex, gl_TexCoord[0].st);
    vec4 c = ambient;
    c.rgb += diffuse.rgb * ndl * L;
    c *= texel;
    vec4 s = texture2D(smap, gl_TexCoord[0].st);
    if (s.r > 0.0) // bare ground has no shine: its power is the costliest term
        c.rgb += s.r * gl_LightSource[0].specular.rgb * pow(rdl, s.g * 128.0 + 0.125) * L;
    gl_FragColor = vec4(fogged(c.rgb), ambient.a * texel.a);
}
)";

// Becomes the value of a #define, so it must stay on one line; the adjoining literals join without
// a newline. It reads rdl, a local variable of the main() it is expanded in.
static const char MATERIAL_SPECULAR[] =
    "(gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb * "
    "pow(rdl, gl_FrontMaterial.shininess))";

// Takes the shine's colour from the map and its exponent from the map's alpha. An alpha of 255
// gives 128.125, which passes the 127.875 limit and selects the material's shininess instead; 254
// gives about 127.62 and is used as it is. This is a function and not a macro body because it
// needs a uniform and a branch.
static const char MAP_SPECULAR[] = R"(
uniform sampler2D smap;
vec3 map_specular(float rdl)
{
    vec4 s = texture2D(smap, gl_TexCoord[0].st);
    float e = s.a * 128.0 + 0.125;
    if (e >= 127.875) e = gl_FrontMaterial.shininess;
    return s.rgb * gl_LightSource[0].specular.rgb * pow(rdl, e);
}
)";

// Owns the joined text. The c_str() pointers given to gl_build_program are good only while this
// object lives, which covers the whole call.
struct ProgramSources {
    std::string vertex, fragment;
};

// Makes one preprocessor line. The closing newline matters, as the next piece of source is
// appended directly after it; the value itself must not contain a newline.
static std::string define(const char *name, const char *value = "1")
{
    // For example define("TANGENT") yields "#define TANGENT 1".
    return std::string("#define ") + name + " " + value + "\n";
}

// The two sources of a slot 1..7.
static ProgramSources program_sources(int slot)
{
    // Both stages start with the header because MAX_BONE must be defined before the bone arrays
    // are declared.
    std::string v = HEADER, f = HEADER;
    // Slots 3, 4 and 5 use a normal map and so need a tangent from the vertex stage.
    int tangent = slot >= 3 && slot <= 5;
    int lit = slot == 1 || slot == 3 || slot == 5;
    int env = slot == 2 || slot == 4;
    // Slots 1 to 5 share one vertex stage and differ by these switches. Slot 4, for instance, gets
    // TANGENT and COLOR but not LIGHTING.
    if (slot <= 5) {
        // The defines must come before SKINNED_VERTEX, whose #ifdef blocks test them. Each one has
        // to agree with the varyings the fragment source declares below.
        if (tangent) v += define("TANGENT");
        if (lit) v += define("LIGHTING");
        if (env) v += define("COLOR");
        // The helpers go first, since GLSL needs a function to be declared before it is called.
        v += std::string(SAFE_NORMALIZE) + SKINNED_VERTEX;
        f += SAFE_NORMALIZE;
        f += "varying vec3 normal;\n";
        if (tangent) f += std::string("varying vec3 tangent;\n") + NORMAL_MAP_FRAME;
        // An expression, not a value: it is expanded inside main() of the lit or environment
        // fragment. It is normalised again there because interpolation across a triangle shortens
        // the vector.
        const char *normal = tangent ? "mapped_normal(normal, tangent)"
                                     : "safe_normalize(normal, vec3(0.0, 0.0, 1.0))";
        f += define("SHADING_NORMAL", normal);
        if (lit) {
            f += LIGHT_TERMS;
            // Has to precede the fragment body, where SPECULAR expands to a call of map_specular.
            if (slot == 5) f += MAP_SPECULAR;
            f += define("SPECULAR", slot == 5 ? "map_specular(rdl)" : MATERIAL_SPECULAR);
            f += LIT_FRAGMENT;
        } else {
            f += ENV_FRAGMENT;
        }
    } else if (slot == 6) {
        v += TERRAIN_NORMALS_VERTEX;
        // Needs the helpers for its fallbacks but no LIGHT_TERMS, as it computes a normal and no
        // lighting.
        f += std::string(SAFE_NORMALIZE) + TERRAIN_NORMALS_FRAGMENT;
    } else {
        v += std::string(SAFE_NORMALIZE) + TERRAIN_VERTEX;
        // LIGHT_TERMS calls safe_normalize and TERRAIN_FRAGMENT calls light_terms and fogged,
        // which fixes the order of the three pieces.
        f += std::string(SAFE_NORMALIZE) + LIGHT_TERMS + TERRAIN_FRAGMENT;
    }
    return {v, f};
}

// ---- building ----

// Logs an object's info log when it is not empty.
static void log_info(GLhandleARB object, const char *what, const char *name)
{
    GLint length = 0;
    // The reported length includes the terminating zero, so 0 and 1 both mean there is no text.
    qglGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    if (length <= 1) return;
    char *text = (char *)malloc((size_t)length + 1);
    if (!text) return;
    GLsizei got = 0;
    qglGetInfoLogARB(object, length, &got, text);
    // The buffer has one byte more than length, so index length is still inside it even if the
    // driver reports that many characters.
    text[got < length ? got : length] = '\0';
    if (text[0]) vokl_log("%s for %s:\n%s\n", what, name, text);
    free(text);
}

// Returns 1 when the shader compiled. The log is written before the status is read, so warnings of
// a successful compile show up too.
static int compile(GLhandleARB shader, const char *source, const char *what, const char *name)
{
    // A null length array tells GL that the source ends at its zero byte.
    qglShaderSourceARB(shader, 1, &source, nullptr);
    qglCompileShaderARB(shader);
    log_info(shader, what, name);
    GLint ok = 0;
    qglGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
    return ok != 0;
}

// Detach, then delete the shader objects, then the program; zeros are skipped.
static void delete_objects(GLhandleARB program, GLhandleARB vertex, GLhandleARB fragment)
{
    if (program && vertex) qglDetachObjectARB(program, vertex);
    if (program && fragment) qglDetachObjectARB(program, fragment);
    if (vertex) qglDeleteObjectARB(vertex);
    if (fragment) qglDeleteObjectARB(fragment);
    if (program) qglDeleteObjectARB(program);
}

// The slot must be the program in use, because qglUniform1iARB writes to the current program and
// not to the one the location was asked from. A sampler the linker dropped gives -1 and is
// skipped.
static void bind_sampler(int slot, const char *sampler, int unit)
{
    GLint at = qglGetUniformLocationARB(g_shader_programs[slot], sampler);
    if (at != -1) qglUniform1iARB(at, unit);
}

// Sets the samplers that need a unit other than 0. "tex" is not listed because linking sets
// uniforms to 0, which already means texture unit 0. The values stay with each program, so once
// after linking is enough.
static void bind_samplers(void)
{
    static const struct {
        int slot;
        const char *sampler;
        int unit;
    } BINDINGS[] = {{3, "nmap", 1}, {4, "nmap", 1}, {5, "nmap", 1}, {5, "smap", 2},
                    {6, "base", 1}, {7, "nmap", 1}, {7, "smap", 2}};
    // Entries of one slot stand together, so the seven entries cause only five program switches,
    // plus one back to slot 0 at the end.
    for (const auto &b : BINDINGS) {
        gl_use_program(b.slot);
        bind_sampler(b.slot, b.sampler, b.unit);
    }
    gl_use_program(0);
}

// Forgets the handles without deleting anything, so the objects have to be deleted first or they
// leak.
static void clear_slots(void)
{
    for (int s = 0; s < GL_PROGRAM_SLOTS; s++) {
        g_shader_programs[s] = s_prog.vertex[s] = s_prog.fragment[s] = 0;
        // Locations belong to one linked program; clearing the flag makes a rebuilt slot look its
        // bone uniforms up again.
        s_prog.looked_up[s] = 0;
        for (int u = 0; u < UNIFORMS; u++)
            s_prog.uniform[s][u] = -1;
    }
}

// Needs a linked program in the slot, but it does not have to be the one in use. The name of an
// array gives the location of its first element.
static void look_up_bone_uniforms(int slot)
{
    for (int u = 0; u < UNIFORMS; u++)
        s_prog.uniform[slot][u] =
            qglGetUniformLocationARB(g_shader_programs[slot], UNIFORM_NAMES[u]);
    s_prog.looked_up[slot] = 1;
}

// ---- public ----

int gl_build_program(GLhandleARB *program, GLhandleARB *vertex_shader, GLhandleARB *fragment_shader,
                     const char *vertex_source, const char *fragment_source, const char *name)
{
    *program = *vertex_shader = *fragment_shader = 0;
    GLhandleARB v = qglCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    GLhandleARB f = qglCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    // The zero checks come first, so compile never receives a missing object; a failed vertex
    // shader also skips compiling the fragment shader.
    if (!v || !f || !compile(v, vertex_source, "vertex shader status", name) ||
        !compile(f, fragment_source, "fragment shader status", name)) {
        delete_objects(0, v, f);
        return 0;
    }
    GLhandleARB p = qglCreateProgramObjectARB();
    if (!p) {
        delete_objects(0, v, f);
        return 0;
    }
    qglAttachObjectARB(p, v);
    qglAttachObjectARB(p, f);
    // Both shaders must be attached by now, since linking joins what is attached at that moment.
    qglLinkProgramARB(p);
    // Logged before the status check, because on failure the program and its log are deleted.
    log_info(p, "link status", name);
    GLint linked = 0;
    qglGetObjectParameterivARB(p, GL_OBJECT_LINK_STATUS_ARB, &linked);
    if (!linked) {
        // The three outputs are still 0 here, so a caller that cleans up its slots will not delete
        // these objects a second time.
        delete_objects(p, v, f);
        return 0;
    }
    *program = p;
    *vertex_shader = v;
    *fragment_shader = f;
    return 1;
}

int gl_build_shaders(void)
{
    // Leaves existing programs alone when either shader stage is unsupported.
    if (!g_gl_has_vertex_shader || !g_gl_has_fragment_shader) return 0;
    gl_delete_programs(); // a second build replaces the first instead of leaking it
    for (int slot = 1; slot < GL_PROGRAM_SLOTS; slot++) {
        ProgramSources src = program_sources(slot);
        if (!gl_build_program(&g_shader_programs[slot], &s_prog.vertex[slot],
                              &s_prog.fragment[slot], src.vertex.c_str(), src.fragment.c_str(),
                              PROGRAM_NAMES[slot])) {
            // All or nothing: if slot 4 fails, the finished slots 1 to 3 are deleted too.
            gl_delete_programs();
            return 0;
        }
    }
    bind_samplers();
    return 1;
}

// A slot outside the table is ignored and the current program stays. A slot in range that was not
// built has the handle 0 and so selects fixed-function drawing, yet it still becomes the current
// slot.
void gl_use_program(int slot)
{
    if (slot < 0 || slot >= GL_PROGRAM_SLOTS || slot == g_shader_current) return;
    // Without the entry point the driver is left alone, but the slot is still recorded.
    if (qglUseProgramObjectARB) qglUseProgramObjectARB(g_shader_programs[slot]);
    g_shader_current = slot;
    g_shader_switches++;
}

// Gives 0 for a slot out of range, the same answer as for one that is not built.
GLhandleARB gl_program_handle(int slot)
{
    return slot < 0 || slot >= GL_PROGRAM_SLOTS ? 0 : g_shader_programs[slot];
}

void gl_delete_programs(void)
{
    // Unbinds first, because GL only marks a program that is in use and frees it later.
    if (qglUseProgramObjectARB && g_shader_current != 0) qglUseProgramObjectARB(0);
    g_shader_current = 0;
    for (int s = 1; s < GL_PROGRAM_SLOTS; s++)
        if (qglDeleteObjectARB)
            delete_objects(g_shader_programs[s], s_prog.vertex[s], s_prog.fragment[s]);
    // Runs after the loop, which still needs the handles; with them zeroed, a second call finds
    // nothing to delete.
    clear_slots();
}

// Loads the 3 x 3 rotation, given row by row, into both environment programs. It ends with slot 0
// selected whatever was selected before, so a caller must choose its program after this call.
void gl_set_envmat(const float rotation[9])
{
    // column-major: column j of the uniform is column j of the row-major rotation
    float m[9];
    // Transposes by hand, since the upload passes GL_FALSE: rotation[1], row 0 and column 1, lands
    // in m[3].
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++)
            m[c * 3 + r] = rotation[r * 3 + c];
    static const int SLOTS[2] = {2, 4};
    for (int k = 0; k < 2; k++) {
        int slot = SLOTS[k];
        // Skips slots that are not built, so the call does nothing before a successful build.
        if (!g_shader_programs[slot]) continue;
        gl_use_program(slot);
        if (s_prog.envmat[k] == -1)
            s_prog.envmat[k] = qglGetUniformLocationARB(g_shader_programs[slot], "envmat");
        if (s_prog.envmat[k] != -1) qglUniformMatrix3fvARB(s_prog.envmat[k], 1, GL_FALSE, m);
    }
    gl_use_program(0);
}

// Uploads the bones of the next draw to the selected program. With count bones it reads 3 floats
// each from pivots and translations and 9 from rotations, so two bones take 6, 6 and 18.
void gl_set_bones(int count, const float *pivots, const float *translations, const float *rotations)
{
    int slot = g_shader_current;
    // Slots 6 and 7 pass this test, but their sources declare no bone uniforms, so each location
    // is -1 and nothing is uploaded.
    if (slot < 1 || slot >= GL_PROGRAM_SLOTS || !g_shader_programs[slot]) return;
    if (!s_prog.looked_up[slot]) look_up_bone_uniforms(slot);
    if (count < 0) count = 0;
    if (count > GL_MAX_BONES) count = GL_MAX_BONES;
    // One missing array turns skinning off altogether, as the shader needs all three for a bone.
    if (!pivots || !translations || !rotations) count = 0;
    const GLint *u = s_prog.uniform[slot];
    // Sent even when it is 0: a uniform keeps its last value, so an unskinned mesh would otherwise
    // be drawn with the previous mesh's bones.
    if (u[UNIFORM_NBONES] != -1) qglUniform1iARB(u[UNIFORM_NBONES], count);
    if (count == 0) return;
    if (u[UNIFORM_BONE_C] != -1) qglUniform3fvARB(u[UNIFORM_BONE_C], count, pivots);
    if (u[UNIFORM_BONE_T] != -1) qglUniform3fvARB(u[UNIFORM_BONE_T], count, translations);
    // GL_FALSE means each matrix must already be column by column, unlike the row-major input of
    // gl_set_envmat.
    if (u[UNIFORM_BONE_R] != -1)
        qglUniformMatrix3fvARB(u[UNIFORM_BONE_R], count, GL_FALSE, rotations);
}
