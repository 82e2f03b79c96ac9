// model_load.cpp -- "QM" model files, mesh blocks, bone weights and the model cache
//
// A file is "QM1" (no bones), "QM2" (a bone count and one unused word), or the older headerless
// layout of one mesh. Every count and index is checked before it sizes or indexes anything: a
// bad one fails its mesh exactly like a block that ends early, so the meshes before it still
// form the model.
#include "foundation/model/model.h"
#include "foundation/model/model_local.h"

#include "foundation/files/files.h"
#include "foundation/files/vfile.h"
#include "foundation/gl/gl.h"
#include "foundation/util.h"

#include <GL/gl.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

enum { MODEL_CACHE_START = 16, BONE_WORD_BYTES = 1024 };
static const float HEADERLESS_MATERIAL = 32; // shininess of a headerless file's one mesh

GrowArray g_model_cache;
int g_model_generation;

// ---- one mesh block ----

static size_t align8(size_t n)
{
    return (n + 7) & ~(size_t)7;
}

// A zeroed mesh with its arrays laid out in one block: positions, normals, tangents (doubled
// when skinned), texture coordinates, weights, indices, triangles, then the name.
ModelMesh *model_mesh_alloc(const char *name, int vertices, int triangles, int bones)
{
    size_t v = (size_t)vertices, copies = bones > 0 ? 2 : 1;
    size_t name_bytes = strlen(name) + 1;
    size_t at = align8(sizeof(ModelMesh));
    size_t pos = at;
    at += 3 * v * copies * sizeof(float);
    size_t nor = at;
    at += 3 * v * copies * sizeof(float);
    size_t tan = at;
    at += 3 * v * copies * sizeof(float);
    size_t tex = at;
    at += 2 * v * sizeof(float);
    size_t wei = at;
    if (bones > 0) at += MODEL_INFLUENCES * v * sizeof(float);
    size_t idx = at;
    if (bones > 0) at += MODEL_INFLUENCES * v * sizeof(int);
    size_t tri = at;
    at += 3 * (size_t)triangles * sizeof(int);
    size_t nam = at;
    at += name_bytes;

    char *block = (char *)xmalloc(at);
    memset(block, 0, at);
    ModelMesh *m = (ModelMesh *)block;
    m->positions = (float *)(block + pos);
    m->normals = (float *)(block + nor);
    m->tangents = (float *)(block + tan);
    m->texcoords = (float *)(block + tex);
    m->weights = bones > 0 ? (float *)(block + wei) : nullptr;
    m->bone_indices = bones > 0 ? (int *)(block + idx) : nullptr;
    m->triangles = (int *)(block + tri);
    memcpy(block + nam, name, name_bytes);
    m->name = block + nam;
    m->vertex_count = vertices;
    m->triangle_count = triangles;
    m->bone_count = bones;
    return m;
}

// Reads position, normal and texture coordinate of vertex i (v stored as 1 - v).
static int read_vertex(VFile *file, ModelMesh *m, int i)
{
    float *p = m->positions + 3 * (size_t)i, *n = m->normals + 3 * (size_t)i;
    float *t = m->texcoords + 2 * (size_t)i;
    float s, v;
    if (vfile_scanf(file, " %f %f %f %f %f %f %f %f", &p[0], &p[1], &p[2], &n[0], &n[1], &n[2], &s,
                    &v) != 8)
        return 0;
    t[0] = s;
    t[1] = 1 - v;
    return 1;
}

// One weight per bone of the file into the vertex's four slots: each weight above 0 takes the
// slot holding the smallest weight (the first on ties). *crowded is set when a used slot was
// taken over. Weights are then made to sum to 1; none at all binds the vertex to bone 0.
static int read_weights(VFile *file, ModelMesh *m, int i, int *crowded)
{
    float *w = m->weights + MODEL_INFLUENCES * (size_t)i;
    int *b = m->bone_indices + MODEL_INFLUENCES * (size_t)i;
    for (int bone = 0; bone < m->bone_count; bone++) {
        float weight;
        if (vfile_scanf(file, " %f", &weight) != 1) return 0;
        if (!(weight > 0)) continue;
        int slot = 0;
        for (int k = 1; k < MODEL_INFLUENCES; k++)
            if (w[k] < w[slot]) slot = k;
        if (w[slot] > 0) *crowded = 1;
        w[slot] = weight;
        b[slot] = bone;
    }
    float sum = w[0] + w[1] + w[2] + w[3];
    for (int k = 0; k < MODEL_INFLUENCES; k++) {
        if (sum > 0) {
            w[k] /= sum;
        } else {
            w[k] = 0.25f;
            b[k] = 0;
        }
    }
    return 1;
}

static int read_triangles(VFile *file, ModelMesh *m)
{
    for (int t = 0; t < m->triangle_count; t++) {
        int *c = m->triangles + 3 * (size_t)t;
        if (vfile_scanf(file, " %d %d %d", &c[0], &c[1], &c[2]) != 3) return 0;
        for (int k = 0; k < 3; k++)
            if (c[k] < 0 || c[k] >= m->vertex_count) return 0;
    }
    return 1;
}

static int counts_ok(int vertices, int triangles)
{
    return vertices >= 0 && vertices <= MODEL_MAX_VERTICES && triangles >= 0 &&
           triangles <= MODEL_MAX_TRIANGLES;
}

// Tangents, rest copies and the display list of a mesh that has been read.
static void finish_mesh(ModelMesh *m, int always_list)
{
    model_compute_tangents(m);
    size_t n = 3 * (size_t)m->vertex_count;
    if (m->bone_count > 0) {
        memcpy(m->positions + n, m->positions, n * sizeof(float));
        memcpy(m->normals + n, m->normals, n * sizeof(float));
        memcpy(m->tangents + n, m->tangents, n * sizeof(float));
    }
    if (always_list || g_use_shaders || (m->bone_count == 0 && m->material >= 0)) {
        m->display_list = glGenLists(1);
        if (m->display_list) {
            glNewList(m->display_list, GL_COMPILE);
            model_draw_arrays(m);
            glEndList();
        }
    }
}

// The colour as the material code wants it: a lit mesh's alpha is 1.
static void set_material(ModelMesh *m, float code, float alpha, float r, float g, float b)
{
    m->material = code;
    m->colour[0] = r;
    m->colour[1] = g;
    m->colour[2] = b;
    m->colour[3] = code >= 0 ? 1 : alpha;
    m->has_reflective = code == -1;
}

// The headerless layout: one mesh, material 32, white, no bones, always in a display list.
static ModelMesh *read_headerless(VFile *file, const char *name)
{
    int vertices, triangles;
    if (vfile_scanf(file, " %d %d", &vertices, &triangles) != 2) return nullptr;
    if (!counts_ok(vertices, triangles)) return nullptr;
    ModelMesh *m = model_mesh_alloc(name, vertices, triangles, 0);
    for (int i = 0; i < vertices; i++)
        if (!read_vertex(file, m, i)) {
            free(m);
            return nullptr;
        }
    if (!read_triangles(file, m)) {
        free(m);
        return nullptr;
    }
    set_material(m, HEADERLESS_MATERIAL, 1, 1, 1, 1);
    finish_mesh(m, 1);
    return m;
}

// "QM%d" (and for version 2 the bone count and its word): the file's bone count, or -1 when
// the header is not one of ours.
static int read_header(VFile *file)
{
    int version;
    if (vfile_scanf(file, "QM%d", &version) != 1) return -1;
    if (version == 1) return 0;
    if (version != 2) return -1;
    int bones;
    char word[BONE_WORD_BYTES];
    if (vfile_scanf(file, " %d %1023s", &bones, word) != 2) return -1;
    if (bones < 0 || bones > MODEL_MAX_BONES) return -1;
    return bones;
}

// ---- distance levels ----

// 2^n for the level number n (a float power of two, saturating far beyond any use).
static float level_distance(long n)
{
    if (n > 126) n = 126;
    if (n < -126) n = -126;
    float d = 1;
    for (long k = 0; k < n; k++)
        d *= 2;
    for (long k = 0; k > n; k--)
        d /= 2;
    return d;
}

static void insert_level(ModelMesh *model, ModelMesh *level)
{
    ModelMesh **at = &model->next_level;
    while (*at && (*at)->level_distance < level->level_distance)
        at = &(*at)->next_level;
    level->next_level = *at;
    *at = level;
}

// The "_lod" levels among the data names for an "@" name with an extension.
static void attach_levels(ModelMesh *model, const char *name)
{
    if (name[0] != '@') return;
    const char *dot = strrchr(name, '.'), *slash = strrchr(name, '/');
    if (!dot || (slash && slash > dot)) return; // no extension: no levels
    std::string stem(name + 1, dot);
    std::string prefix = stem + "_lod";
    char **names = files_list_names();
    for (int i = 0; names && names[i]; i++) {
        const char *data = names[i];
        if (strncmp(data, prefix.c_str(), prefix.size()) != 0) continue;
        const char *number = data + prefix.size();
        char *end = nullptr;
        long n = strtol(number, &end, 10);
        if (end == number) continue;
        std::string level_name = std::string("@") + data;
        size_t len = level_name.size();
        if (len > 3 && level_name.compare(len - 3, 3, ".gz") == 0) level_name.resize(len - 3);
        ModelMesh *level = model_load_file(level_name.c_str());
        if (!level) continue;
        level->level_distance = level_distance(n);
        insert_level(model, level);
    }
}

static void cache_append(ModelMesh *model)
{
    if (!g_model_cache.data) grow_array_init(&g_model_cache, (int)sizeof(ModelMesh *));
    grow_array_append(&g_model_cache, &model);
}

// ---- public ----

ModelMesh *model_read_mesh(VFile *file, const char *name, int bone_count)
{
    if (bone_count < 0 || bone_count > MODEL_MAX_BONES) return nullptr;
    float code, alpha, r, g, b;
    int vertices, triangles;
    if (vfile_scanf(file, " %f %f %f %f %f %d %d", &code, &alpha, &r, &g, &b, &vertices,
                    &triangles) != 7)
        return nullptr;
    if (!counts_ok(vertices, triangles)) return nullptr;
    ModelMesh *m = model_mesh_alloc(name, vertices, triangles, bone_count);
    int crowded = 0;
    for (int i = 0; i < vertices; i++) {
        if (!read_vertex(file, m, i) || (bone_count > 0 && !read_weights(file, m, i, &crowded))) {
            free(m);
            return nullptr;
        }
    }
    if (!read_triangles(file, m)) {
        free(m);
        return nullptr;
    }
    if (crowded) msg_print("Warning: vertex with more than 4 bone influences in '%.900s'", name);
    set_material(m, code, alpha, r, g, b);
    finish_mesh(m, 0);
    return m;
}

ModelMesh *model_load_file(const char *name)
{
    if (!name) return nullptr;
    VFile *file = vfile_open(name, "rb");
    if (!file) return nullptr;
    ModelMesh *model = nullptr;
    vfile_scanf(file, " "); // white space before the header or the counts
    if (vfile_peek(file) != 'Q') {
        model = read_headerless(file, name);
    } else {
        int bones = read_header(file);
        ModelMesh **tail = &model;
        for (ModelMesh *m; bones >= 0 && (m = model_read_mesh(file, name, bones));) {
            *tail = m;
            tail = &m->next;
            if (m->has_reflective) model->has_reflective = 1;
        }
    }
    vfile_close(file);
    return model;
}

ModelMesh *model_get(const char *name)
{
    if (!name) return nullptr;
    for (int i = 0; i < g_model_cache.count; i++) {
        ModelMesh *m = *(ModelMesh **)grow_array_at(&g_model_cache, i);
        if (strcmp(m->name, name) == 0 || strcasecmp(m->name, name) == 0) {
            if (strcmp(m->name, name) != 0) msg_print("Warning: case mismatch on '%.900s'", name);
            m->generation = g_model_generation;
            return m;
        }
    }
    ModelMesh *model = model_load_file(name);
    if (!model) return nullptr;
    model->generation = g_model_generation;
    model->level_distance = 0;
    model->next_level = nullptr;
    cache_append(model);
    attach_levels(model, name);
    return model;
}

void model_free_meshes(ModelMesh *mesh)
{
    while (mesh) {
        ModelMesh *next = mesh->next;
        if (mesh->display_list) glDeleteLists(mesh->display_list, 1);
        free(mesh);
        mesh = next;
    }
}

void model_free(ModelMesh *model)
{
    if (!model) return;
    ModelMesh *level = model->next_level;
    model_free_meshes(model);
    while (level) {
        ModelMesh *next = level->next_level;
        model_free_meshes(level);
        level = next;
    }
}

void model_evict_unused(void)
{
    ModelMesh **list = (ModelMesh **)g_model_cache.data;
    for (int i = g_model_cache.count - 1; i >= 0; i--) {
        ModelMesh *m = list[i];
        if (m->generation == 0 || m->generation == g_model_generation) continue;
        if (g_verbosity) msg_print("deleting model %.900s", m->name);
        model_free(m);
        memmove(&list[i], &list[i + 1], sizeof *list * (size_t)(g_model_cache.count - 1 - i));
        g_model_cache.count--;
    }
}

const char *model_mesh_name(const ModelMesh *model)
{
    return model ? model->name : nullptr;
}
