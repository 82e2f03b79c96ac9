// model_draw.cpp -- distance levels, materials, the three drawing paths, CPU skinning,
// tangents, reflection coordinates, wireframes and the POV-Ray export
#include "foundation/model/model.h"
#include "foundation/model/model_local.h"

#include "foundation/files/vfile.h"
#include "foundation/gl/gl.h"

#include <math.h>
#include <string.h>

// Draws meshes through OpenGL: picks one distance level per model, sets each mesh's material and
// sends its triangles by display list, vertex arrays or immediate mode. Two passes share the mesh
// chain by material code: -1 is reflective, -2 self-lit, other values are a shininess. Without
// shaders the CPU rewrites the arrays before drawing: skinning poses the drawn half from the rest
// half, and reflection coordinates replace the texture coordinates. With shaders both steps are
// skipped and skinned meshes are sent from their rest arrays. Tangents are computed at load time;
// wireframe and export read the drawn arrays directly.
static const float TINY_TANGENT = 1.0f / 1048576; // 2^-20: a degenerate mapping's weight
static const float MIN_SHININESS = 0.125f, MAX_SHININESS = 128; // what GL accepts
static const float INV_TWO_PI = 0.15915494309189535f;

int g_reflections = 1;
// Multiplies the listener distance, so 2 makes each level take over at half its nominal distance.
float g_lod_scale = 1;
// Subtracted from each level's distance, so a positive value brings the coarser levels closer.
float g_lod_bias = 0;
int g_drawn_vertices;
int g_drawn_triangles;
ModelAmbients g_model_ambients = {{0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}};

// ---- small vector helpers ----

static float dot3(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static void cross3(const float a[3], const float b[3], float out[3])
{
    // The results wait in locals, so out may be the same array as a or b.
    float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}

// Scales v to unit length; 0 (v unchanged) when it has no usable direction.
static int normalize3(float v[3])
{
    float len = sqrtf(dot3(v, v));
    // The negated test also refuses NaN. Tiny components square to 0 and huge ones to infinity
    // (1e20 squared exceeds a float), so those vectors are refused too.
    if (!(len > 1e-30f) || !isfinite(len)) return 0;
    v[0] /= len, v[1] /= len, v[2] /= len;
    return 1;
}

// Leaves v at unit length whatever it held. For example, a zero v with no ref takes r = (0,1,0)
// and axis (1,0,0), and ends as (0,0,-1).
void model_normalize_or_perpendicular(float v[3], const float ref[3])
{
    if (normalize3(v)) return;
    float r[3] = {0, 1, 0};
    if (ref) memcpy(r, ref, sizeof r);
    if (!normalize3(r)) r[0] = 0, r[1] = 1, r[2] = 0;
    // the axis least along r gives a well-conditioned cross product
    float axis[3] = {0, 0, 0};
    // The smallest component of a unit vector is at most 1/sqrt(3), so the cross product is at
    // least about 0.8 long and the last normalize3 has a direction to work with.
    int k = fabsf(r[0]) < fabsf(r[1]) ? 0 : 1;
    if (fabsf(r[2]) < fabsf(r[k])) k = 2;
    axis[k] = 1;
    cross3(r, axis, v);
    normalize3(v);
}

// ---- materials ----

static void set_fv(GLenum face_or_light, GLenum what, float r, float g, float b, float a, int light)
{
    float v[4] = {r, g, b, a};
    if (light)
        glLightfv(face_or_light, what, v);
    else
        glMaterialfv(face_or_light, what, v);
}

// Blacks out the global ambient, diffuse and specular terms and passes the mesh colour in as light
// 0's ambient, so the result does not depend on where the light is. It changes shared GL state, so
// end_self_lit has to follow the draw.
static void begin_self_lit(const ModelMesh *m)
{
    float black[4] = {0, 0, 0, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    glLightfv(GL_LIGHT0, GL_AMBIENT, m->colour);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
    glMaterialfv(GL_FRONT, GL_SPECULAR, black);
    glMaterialf(GL_FRONT, GL_SHININESS, 1);
}

// Restores from g_model_ambients rather than from values read back from GL, so ambient settings
// made elsewhere must also be stored there or they are lost after a self-lit mesh. Specular and
// shininess stay changed; set_lit_material sets both for every lit mesh.
static void end_self_lit(void)
{
    const float *g = g_model_ambients.global_ambient, *a = g_model_ambients.ambient;
    float global[4] = {g[0], g[1], g[2], 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    set_fv(GL_LIGHT0, GL_AMBIENT, a[0], a[1], a[2], 1, 1);
    set_fv(GL_FRONT, GL_DIFFUSE, 1, 1, 1, 1, 0);
}

static void set_lit_material(const ModelMesh *m)
{
    glMaterialfv(GL_FRONT, GL_SPECULAR, m->colour);
    float s = m->material;
    // Written as a negated test so that NaN also becomes the minimum. A code of 0 gives 0.125, and
    // 200 is cut to 128 below.
    if (!(s >= MIN_SHININESS)) s = MIN_SHININESS;
    if (s > MAX_SHININESS) s = MAX_SHININESS;
    glMaterialf(GL_FRONT, GL_SHININESS, s);
}

// ---- reflection coordinates ----

void model_env_coordinate(const float direction[3], float out[2])
{
    float w[3] = {direction[0], direction[1], direction[2]};
    if (!normalize3(w)) w[0] = 0, w[1] = 1, w[2] = 0;
    // Rounding can leave a component slightly outside -1..1, where acosf would return NaN.
    float y = w[1] > 1 ? 1 : w[1] < -1 ? -1 : w[1];
    // The angle from straight up, scaled so that 0..pi becomes 0..0.5, the radius in the map.
    // Direction (1,0,0) gives a = 0.25 and lands on (0.75, 0.5).
    float a = acosf(y) * INV_TWO_PI;
    float h = sqrtf(w[0] * w[0] + w[2] * w[2]);
    if (h > 1e-30f) {
        out[0] = a * w[0] / h + 0.5f;
        out[1] = a * w[2] / h + 0.5f;
    } else {
        out[0] = a + 0.5f; // up: the centre; down: the rim point every direction shares
        out[1] = 0.5f;
    }
}

// Angular map coordinates of the reflected view ray at every vertex (R row-major).
static void reflection_coordinates(ModelMesh *m, const float camera[3], const float position[3],
                                   const float R[9])
{
    float d[3] = {position[0] - camera[0], position[1] - camera[1], position[2] - camera[2]};
    // The transpose of R turns the camera-to-model offset into model space once, so the loop can
    // use the stored positions and normals without rotating each of them.
    float o[3] = {R[0] * d[0] + R[3] * d[1] + R[6] * d[2], R[1] * d[0] + R[4] * d[1] + R[7] * d[2],
                  R[2] * d[0] + R[5] * d[1] + R[8] * d[2]};
    for (int i = 0; i < m->vertex_count; i++) {
        const float *v = m->positions + 3 * (size_t)i, *n = m->normals + 3 * (size_t)i;
        float p[3] = {o[0] + v[0], o[1] + v[1], o[2] + v[2]};
        // Mirrors the view ray p about the normal, r = p - 2(p.n)n, which holds only for unit
        // normals. p itself needs no scaling because model_env_coordinate normalizes.
        float pn = 2 * dot3(p, n);
        float r[3] = {p[0] - pn * n[0], p[1] - pn * n[1], p[2] - pn * n[2]};
        // Back to world space, so the reflection stays fixed to the surroundings while the model
        // turns.
        float w[3] = {R[0] * r[0] + R[1] * r[1] + R[2] * r[2],
                      R[3] * r[0] + R[4] * r[1] + R[5] * r[2],
                      R[6] * r[0] + R[7] * r[1] + R[8] * r[2]};
        // Overwrites the texture coordinates read from the file; they are not kept anywhere else
        // in the mesh.
        model_env_coordinate(w, m->texcoords + 2 * (size_t)i);
    }
}

// ---- public ----

ModelMesh *model_choose_level(ModelMesh *model, const float position[3])
{
    // Distance is measured from g_listener, not from the camera passed to the draw functions.
    float dx = position[0] - g_listener.position[0], dy = position[1] - g_listener.position[1];
    float dz = position[2] - g_listener.position[2];
    float d = sqrtf(dx * dx + dy * dy + dz * dz);
    float reach = g_lod_scale * d;
    ModelMesh *chosen = model;
    for (ModelMesh *level = model->next_level; level; level = level->next_level) {
        float D = level->level_distance - g_lod_bias;
        // Stopping at the first level out of reach relies on insert_level keeping the chain in
        // ascending distance. With levels at 8 and 16, scale 1 and bias 0, a distance of 10 passes
        // 8, fails 16 and picks the first; a bias of 6 lowers 16 to 10 and picks the second.
        if (!(D <= 0 || reach * reach >= D * D)) break;
        chosen = level;
    }
    return chosen;
}

// The arrays the GL is given: a skinned mesh under the programs is posed by them from its rest
// arrays, whatever pose the CPU last left in the drawn ones.
static void source_arrays(const ModelMesh *m, const float **p, const float **n, const float **t)
{
    // Only meshes with bones are allocated a second half, so the bone test also keeps the offset
    // inside the block.
    size_t rest = g_use_shaders && m->bone_count > 0 ? 3 * (size_t)m->vertex_count : 0;
    *p = m->positions + rest, *n = m->normals + rest, *t = m->tangents + rest;
}

// Counts the mesh whichever path draws it. A display_list of 0, from a mesh that was given none or
// a failed glGenLists, falls through to the array or immediate path.
void model_draw_mesh(ModelMesh *mesh)
{
    g_drawn_vertices += mesh->vertex_count;
    g_drawn_triangles += mesh->triangle_count;
    // a list compiled while shaders were on holds a skinned mesh's rest pose and a reflective
    // mesh's first coordinates; without shaders the CPU's pose and coordinates are in the arrays
    int cpu = !g_use_shaders && (mesh->bone_count > 0 || mesh->material == -1);
    int list = mesh->display_list && !cpu;
    if (list)
        glCallList(mesh->display_list);
    else if (g_no_vertex_arrays)
        model_draw_immediate(mesh);
    else
        model_draw_arrays(mesh);
}

void model_draw_ex(ModelMesh *model, const float camera[3], const float position[3],
                   const float rotation[9], const float *pivots, const float *translations,
                   const float *rotations, int bone_count)
{
    (void)camera, (void)rotation;
    if (!model) return;
    ModelMesh *level = model_choose_level(model, position);
    // Set once per model, before any mesh is drawn. The same arrays feed model_skin_mesh below,
    // which does the posing when shaders are off.
    gl_set_bones(bone_count, pivots, translations, rotations);
    for (ModelMesh *m = level; m && m->material != -1; m = m->next) {
        int self_lit = m->material == -2;
        if (self_lit)
            begin_self_lit(m);
        else
            set_lit_material(m);
        // Has to precede the draw, which reads the arrays this rewrites.
        if (m->bone_count > 0) model_skin_mesh(m, pivots, translations, rotations, bone_count);
        model_draw_mesh(m);
        if (self_lit) end_self_lit();
    }
}

void model_draw(ModelMesh *model, const float camera[3], const float position[3],
                const float rotation[9])
{
    model_draw_ex(model, camera, position, rotation, nullptr, nullptr, nullptr, 0);
}

// Draws only the meshes with material -1, which model_draw_ex leaves out. It does not test
// g_reflections itself; model_has_reflective does that for callers.
void model_draw_reflective_ex(ModelMesh *model, const float camera[3], const float position[3],
                              const float rotation[9], const float *pivots,
                              const float *translations, const float *rotations, int bone_count)
{
    if (!model) return;
    ModelMesh *level = model_choose_level(model, position);
    gl_set_bones(bone_count, pivots, translations, rotations);
    for (ModelMesh *m = level; m; m = m->next) {
        if (m->material != -1) continue;
        // With shaders on, the stored texture coordinates are left untouched.
        if (!g_use_shaders) reflection_coordinates(m, camera, position, rotation);
        float a = m->colour[3];
        // The colour is scaled by its alpha and sent with alpha 1: (1, 0.5, 0) at alpha 0.5
        // becomes (0.5, 0.25, 0, 1).
        glColor4f(a * m->colour[0], a * m->colour[1], a * m->colour[2], 1);
        if (m->bone_count > 0) model_skin_mesh(m, pivots, translations, rotations, bone_count);
        model_draw_mesh(m);
    }
}

void model_draw_reflective(ModelMesh *model, const float camera[3], const float position[3],
                           const float rotation[9])
{
    model_draw_reflective_ex(model, camera, position, rotation, nullptr, nullptr, nullptr, 0);
}

int model_has_reflective(const ModelMesh *model)
{
    // The flag is read from the first mesh, where model_load_file gathers it from the whole chain;
    // it describes the full model, not the distance level that will be drawn.
    return g_reflections && model && model->has_reflective;
}

void model_skin_mesh(ModelMesh *mesh, const float *pivots, const float *translations,
                     const float *rotations, int count)
{
    // The counts must match because bone_indices were checked against the mesh's own bone count.
    // On a mismatch, as with model_draw's count of 0, the arrays keep their previous pose.
    if (g_use_shaders || count != mesh->bone_count || count <= 0) return;
    if (!pivots || !translations || !rotations) return;
    size_t n = (size_t)mesh->vertex_count;
    // Each pose starts from the rest half and is written to the drawn half, so rounding does not
    // build up from frame to frame.
    const float *rest_p = mesh->positions + 3 * n, *rest_n = mesh->normals + 3 * n;
    const float *rest_t = mesh->tangents + 3 * n;
    for (size_t i = 0; i < n; i++) {
        float p[3] = {0, 0, 0}, nn[3] = {0, 0, 0}, tt[3] = {0, 0, 0};
        const float *w = mesh->weights + MODEL_INFLUENCES * i;
        const int *b = mesh->bone_indices + MODEL_INFLUENCES * i;
        const float *v = rest_p + 3 * i, *vn = rest_n + 3 * i, *vt = rest_t + 3 * i;
        for (int k = 0; k < MODEL_INFLUENCES; k++) {
            // Unused slots carry weight 0 and are skipped.
            if (!(w[k] > 0)) continue;
            const float *R = rotations + 9 * b[k], *c = pivots + 3 * b[k];
            const float *t = translations + 3 * b[k];
            float d[3] = {v[0] - c[0], v[1] - c[1], v[2] - c[2]};
            for (int j = 0; j < 3; j++) {
                // t is where the pivot ends up, not an offset from it: an unmoved bone has t equal
                // to its pivot. With pivot and t both (0,2,0) and no rotation, (0,3,0) stays
                // (0,3,0). The matrices are indexed column by column, the transpose of the layout
                // reflection_coordinates uses.
                p[j] += w[k] * (R[j] * d[0] + R[3 + j] * d[1] + R[6 + j] * d[2] + t[j]);
                nn[j] += w[k] * (R[j] * vn[0] + R[3 + j] * vn[1] + R[6 + j] * vn[2]);
                tt[j] += w[k] * (R[j] * vt[0] + R[3 + j] * vt[1] + R[6 + j] * vt[2]);
            }
        }
        // Blending differently rotated normals shortens them and can cancel them out. The normal
        // is settled first because it is the reference if the tangent vanishes.
        model_normalize_or_perpendicular(nn, nullptr);
        model_normalize_or_perpendicular(tt, nn);
        memcpy(mesh->positions + 3 * i, p, sizeof p);
        memcpy(mesh->normals + 3 * i, nn, sizeof nn);
        memcpy(mesh->tangents + 3 * i, tt, sizeof tt);
    }
}

// Also called by finish_mesh while a display list is being compiled, so the array choice made here
// is fixed into that list.
void model_draw_arrays(ModelMesh *mesh)
{
    if (mesh->vertex_count == 0 || mesh->triangle_count == 0) return;
    int extra = g_use_shaders && qglClientActiveTextureARB;
    const float *positions, *normals, *tangents;
    source_arrays(mesh, &positions, &normals, &tangents);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, normals);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, mesh->texcoords);
    int skinned = extra && mesh->bone_count > 0;
    // Unit 1 carries tangents; for skinned meshes units 2 and 3 carry weights and bone indices.
    // The literal 4 below has to agree with MODEL_INFLUENCES.
    if (extra) {
        qglClientActiveTextureARB(GL_TEXTURE1_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, tangents);
    }
    if (skinned) {
        qglClientActiveTextureARB(GL_TEXTURE2_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(4, GL_FLOAT, 0, mesh->weights);
        qglClientActiveTextureARB(GL_TEXTURE3_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(4, GL_INT, 0, mesh->bone_indices);
    }
    // Inside glNewList this copies the vertex data into the list, so later changes to the arrays
    // do not reach it, while the client-state calls run at once and are not recorded.
    glDrawElements(GL_TRIANGLES, 3 * mesh->triangle_count, GL_UNSIGNED_INT, mesh->triangles);
    if (skinned) {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY); // unit 3
        qglClientActiveTextureARB(GL_TEXTURE2_ARB);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // Unit 0 must be active again before the shared disables below, or its texture coordinate
    // array would stay enabled.
    if (extra) {
        qglClientActiveTextureARB(GL_TEXTURE1_ARB);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        qglClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void model_draw_immediate(ModelMesh *mesh)
{
    int extra = g_use_shaders && qglMultiTexCoord3fvARB;
    int skinned = extra && mesh->bone_count > 0;
    const float *positions, *normals, *tangents;
    source_arrays(mesh, &positions, &normals, &tangents);
    glBegin(GL_TRIANGLES);
    // Walks the triangle corners, so a vertex shared by several triangles is sent once for each.
    for (size_t t = 0; t < 3 * (size_t)mesh->triangle_count; t++) {
        size_t v = (size_t)mesh->triangles[t];
        if (extra) qglMultiTexCoord3fvARB(GL_TEXTURE1_ARB, tangents + 3 * v);
        if (skinned) {
            qglMultiTexCoord4fvARB(GL_TEXTURE2_ARB, mesh->weights + MODEL_INFLUENCES * v);
            qglMultiTexCoord4ivARB(GL_TEXTURE3_ARB, mesh->bone_indices + MODEL_INFLUENCES * v);
        }
        glNormal3fv(normals + 3 * v);
        glTexCoord2fv(mesh->texcoords + 2 * v);
        // glVertex emits the vertex with the attributes current at that moment, so it comes last.
        glVertex3fv(positions + 3 * v);
    }
    glEnd();
}

// Needs positions, normals, texture coordinates and checked triangle indices in place. Each
// triangle adds its tangent to its three corners, and the sums are then normalized per vertex.
void model_compute_tangents(ModelMesh *mesh)
{
    size_t n = (size_t)mesh->vertex_count;
    float *T = mesh->tangents;
    memset(T, 0, 3 * n * sizeof(float));
    for (int t = 0; t < mesh->triangle_count; t++) {
        const int *c = mesh->triangles + 3 * (size_t)t;
        const float *P0 = mesh->positions + 3 * (size_t)c[0],
                    *P1 = mesh->positions + 3 * (size_t)c[1];
        const float *P2 = mesh->positions + 3 * (size_t)c[2];
        const float *S0 = mesh->texcoords + 2 * (size_t)c[0],
                    *S1 = mesh->texcoords + 2 * (size_t)c[1];
        const float *S2 = mesh->texcoords + 2 * (size_t)c[2];
        float e1[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
        float e2[3] = {P2[0] - P0[0], P2[1] - P0[1], P2[2] - P0[2]};
        float ds1 = S1[0] - S0[0], dt1 = S1[1] - S0[1], ds2 = S2[0] - S0[0], dt2 = S2[1] - S0[1];
        // Twice the signed area in texture space: near 0 means the mapping gives no direction,
        // negative means it is mirrored.
        float det = ds1 * dt2 - ds2 * dt1;
        float tan[3];
        if (fabsf(det) >= TINY_TANGENT) {
            float b[3], tb[3], ee[3];
            for (int k = 0; k < 3; k++) {
                tan[k] = (e1[k] * dt2 - e2[k] * dt1) / det;
                b[k] = (e2[k] * ds1 - e1[k] * ds2) / det;
            }
            cross3(tan, b, tb);
            cross3(e2, e1, ee);
            // Turns the tangent round for a mirrored mapping. With edges (1,0,0) and (0,1,0)
            // mapped to (-1,0) and (0,1), det is -1, tan comes out as (-1,0,0), the dot product is
            // 1, and the flip gives (1,0,0).
            if (dot3(tb, ee) >= 0) tan[0] = -tan[0], tan[1] = -tan[1], tan[2] = -tan[2];
        } else {
            // With no usable mapping the longer edge stands in, scaled so small that it barely
            // affects vertices shared with properly mapped triangles. If both edges have no
            // length, the x axis is used.
            const float *longer = dot3(e2, e2) < dot3(e1, e1) ? e1 : e2;
            memcpy(tan, longer, sizeof tan);
            if (normalize3(tan)) {
                for (float &x : tan)
                    x *= TINY_TANGENT;
            } else {
                tan[0] = TINY_TANGENT, tan[1] = tan[2] = 0;
            }
        }
        for (int k = 0; k < 3; k++)
            for (int j = 0; j < 3; j++)
                T[3 * (size_t)c[k] + j] += tan[j];
    }
    // A vertex used by no triangle, or whose tangents cancel, gets a direction perpendicular to
    // its normal.
    for (size_t i = 0; i < n; i++)
        model_normalize_or_perpendicular(T + 3 * i, mesh->normals + 3 * i);
    if (mesh->bone_count > 0) memcpy(T + 3 * n, T, 3 * n * sizeof(float));
}

// Reads the drawn positions, so with shaders on a skinned mesh shows the pose last left in the
// arrays, not the one the programs compute. Edges shared by two triangles are drawn twice.
void model_draw_wireframe(const ModelMesh *mesh)
{
    for (int t = 0; t < mesh->triangle_count; t++) {
        glBegin(GL_LINE_LOOP);
        for (int k = 0; k < 3; k++)
            glVertex3fv(mesh->positions + 3 * (size_t)mesh->triangles[3 * (size_t)t + k]);
        glEnd();
    }
}

// Writes one counted block; size is 3 or 2 floats per entry. A failed write clears ok but the loop
// carries on.
static int export_vectors(VFile *file, const char *title, const float *v, int count, int size)
{
    int ok = vfile_printf(file, "\t%s {\n\t\t%d\n", title, count) >= 0;
    for (int i = 0; i < count; i++) {
        const float *x = v + (size_t)size * i;
        const char *sep = i + 1 < count ? "," : "";
        if (size == 3)
            ok &= vfile_printf(file, "\t\t<%f,%f,%f>%s\n", x[0], x[1], x[2], sep) >= 0;
        else
            ok &= vfile_printf(file, "\t\t<%f,%f>%s\n", x[0], x[1], sep) >= 0;
    }
    // The single & evaluates both sides, so the closing brace is written even after an earlier
    // failure.
    return ok & (vfile_puts(file, "\t}\n") >= 0);
}

// Exports this one mesh, not the chain behind it, in its current drawn pose. One face index list
// serves positions, normals and texture coordinates, since all three have one entry per vertex.
int model_export_pov_mesh2(const ModelMesh *mesh, VFile *file)
{
    int ok = vfile_puts(file, "mesh2 {\n") >= 0;
    ok &= export_vectors(file, "vertex_vectors", mesh->positions, mesh->vertex_count, 3);
    ok &= export_vectors(file, "normal_vectors", mesh->normals, mesh->vertex_count, 3);
    ok &= export_vectors(file, "uv_vectors", mesh->texcoords, mesh->vertex_count, 2);
    ok &= vfile_printf(file, "\tface_indices {\n\t\t%d\n", mesh->triangle_count) >= 0;
    for (int t = 0; t < mesh->triangle_count; t++) {
        const int *c = mesh->triangles + 3 * (size_t)t;
        ok &= vfile_printf(file, "\t\t<%d,%d,%d>%s\n", c[0], c[1], c[2],
                           t + 1 < mesh->triangle_count ? "," : "") >= 0;
    }
    ok &= vfile_puts(file, "\t}\n}\n") >= 0;
    return ok && !vfile_failed(file);
}
