// model.h -- 3-D model files ("QM"), the model cache with distance levels, drawing and skinning
//
// A model is a chain of ModelMesh blocks (next), each one allocation holding its header, its
// arrays and a copy of its name, so freeing a mesh is one free plus its display list. The first
// mesh of a model, and of each of its distance levels, starts the level chain (next_level),
// ordered by increasing switch distance. Models live in the cache (model_get) until a race reset
// evicts them (model_evict_unused) or the program ends; callers keep plain pointers only until
// then. Loading and drawing need the OpenGL context current (display lists).
//
// Material codes: 0 or more a lit mesh (the code its shininess, the colour its specular colour);
// -1 a reflective mesh, drawn only by the additive reflection pass (colour x alpha its
// strength); -2 a self-lit mesh (lit only by its own colour); any other negative code is lit
// with shininess 0.125 and keeps the file's alpha.
//
// Skinning: per bone a rest pivot c, a translation t and a rotation R (9 floats, column-major);
// a vertex v bound to bone b goes to R_b (v - c_b) + t_b. At most 4 bones per vertex and
// MODEL_MAX_BONES per file. With shaders the vertex program poses the mesh; without, the CPU
// does (model_skin_mesh) before each draw. Posed vertices are in world coordinates.
#pragma once

#include "platform/vokl.h"

struct VFile;

enum {
    MODEL_MAX_BONES = 10,         // bones of one file at most (the programs pose 10)
    MODEL_MAX_VERTICES = 1 << 18, // per mesh; a larger count fails the mesh
    MODEL_MAX_TRIANGLES = 1 << 19,
    MODEL_INFLUENCES = 4, // bone slots per vertex
};

struct ModelMesh {
    const char *name;      // the name the model was loaded by (copy at the end of the block)
    ModelMesh *next;       // next mesh of the same model, null at the end
    int generation;        // cache generation of the last lookup (first mesh only)
    int has_reflective;    // material -1 here; on the first mesh: in any mesh of the model
    unsigned display_list; // GL list id, 0 = none
    int vertex_count;      // 0..MODEL_MAX_VERTICES
    int triangle_count;    // 0..MODEL_MAX_TRIANGLES
    int bone_count;        // 0 = not skinned; every mesh of a file has the file's count
    float colour[4];       // r, g, b, a
    float material;        // material code (above)
    float *positions;      // 3 per vertex; skinned: followed by the rest positions
    float *normals;        // 3 per vertex; skinned: followed by the rest normals
    float *tangents;       // 3 per vertex; skinned: followed by the rest tangents
    float *texcoords;      // 2 per vertex, the second stored as 1 - v
    float *weights;        // 4 per vertex, summing to 1; null when not skinned
    int *bone_indices;     // 4 per vertex, each below bone_count; null when not skinned
    int *triangles;        // 3 vertex indices each, each below vertex_count
    float level_distance;  // switch distance of this level (first mesh of a level)
    ModelMesh *next_level; // next distance level (first mesh of the model and of a level)
};

// ---- the cache ----

extern GrowArray g_model_cache; // ModelMesh *, in order of loading
extern int g_model_generation;  // raised by the race reset before model_evict_unused

// The named model: from the cache (stamped with the current generation; a name that differs
// only in letter case is accepted with "Warning: case mismatch on '...'"), else loaded and
// cached. For "@" names the data names stem + "_lod" + N (+ extension, maybe ".gz") become its
// distance levels at 2^N ft. Null when the file cannot be loaded (no message: callers report).
ModelMesh *model_get(const char *name);

// Loads a model file without caching it or looking for levels: "QM1", "QM2" or the headerless
// layout. Null (nothing kept) when it cannot be opened or its first mesh does not read.
ModelMesh *model_load_file(const char *name);

// Reads one "QM" mesh block of a file with bone_count bones (0..MODEL_MAX_BONES). Null when the
// block ends early, a count is out of range or a triangle names a vertex the block lacks.
ModelMesh *model_read_mesh(VFile *file, const char *name, int bone_count);

// Frees every cached model whose stamp is neither 0 (permanent) nor g_model_generation, with
// "deleting model ..." in the log at verbosity 1 or more. The rest keep their order.
void model_evict_unused(void);

// Frees a model with its distance levels, meshes and display lists (not for cached models).
void model_free(ModelMesh *model);
// Frees a chain of meshes (next) and their display lists.
void model_free_meshes(ModelMesh *mesh);

// The name a model was loaded by.
const char *model_mesh_name(const ModelMesh *model);

// ---- drawing settings and statistics ----

extern int g_reflections;     // "Enable Reflections"
extern float g_lod_scale;     // distance factor of the level choice
extern float g_lod_bias;      // ft taken off each level's switch distance
extern int g_drawn_vertices;  // drawn mesh vertices since the world frame reset it
extern int g_drawn_triangles; // drawn mesh triangles since the world frame reset it

// The ambient light put back after a self-lit mesh: the track's lighting, copied here by the
// code that loads or applies it (rgb; alpha is 1).
struct ModelAmbients {
    float ambient[3];        // light 0 ambient
    float global_ambient[3]; // light-model ambient
};
extern ModelAmbients g_model_ambients;

// ---- drawing ----
//
// The caller has put the model transform on the matrix stack (skinned meshes: the pose is in
// world coordinates already). Positions are ft; rotations row-major 3 x 3 unless noted. The
// model position picks the distance level (against g_listener) and, with the rotation, the
// reflection coordinates.

// The lit meshes of the chosen level in chain order, up to the first reflective mesh.
void model_draw_ex(ModelMesh *model, const float camera[3], const float position[3],
                   const float rotation[9], const float *pivots, const float *translations,
                   const float *rotations, int bone_count);
void model_draw(ModelMesh *model, const float camera[3], const float position[3],
                const float rotation[9]);
// The reflective meshes of the chosen level, coloured by their colour x alpha, with angular
// environment coordinates (computed here on the CPU when shaders are off).
void model_draw_reflective_ex(ModelMesh *model, const float camera[3], const float position[3],
                              const float rotation[9], const float *pivots,
                              const float *translations, const float *rotations, int bone_count);
void model_draw_reflective(ModelMesh *model, const float camera[3], const float position[3],
                           const float rotation[9]);
// Reflections are enabled and the model has a reflective mesh.
int model_has_reflective(const ModelMesh *model);

// The distance level of a model seen from g_listener when it stands at position.
ModelMesh *model_choose_level(ModelMesh *model, const float position[3]);

// One mesh through its display list, else immediate mode (g_no_vertex_arrays) or the arrays;
// counted in the statistics.
void model_draw_mesh(ModelMesh *mesh);
void model_draw_arrays(ModelMesh *mesh);
void model_draw_immediate(ModelMesh *mesh);
// Poses a skinned mesh on the CPU from its rest arrays; nothing with shaders in use or when
// count differs from the mesh's bone count. Rotations column-major.
void model_skin_mesh(ModelMesh *mesh, const float *pivots, const float *translations,
                     const float *rotations, int count);
// Per-vertex tangents from the texture mapping (load time); unit length, perpendicular to
// nothing in particular when a vertex has no usable triangle.
void model_compute_tangents(ModelMesh *mesh);
// Every triangle as a line loop of its positions.
void model_draw_wireframe(const ModelMesh *mesh);
// The mesh as a POV-Ray "mesh2" block (positions, normals, stored texture coordinates,
// triangles). Returns 1 when every write succeeded.
int model_export_pov_mesh2(const ModelMesh *mesh, VFile *file);

// The angular environment coordinate of a world direction (need not be unit length): straight
// up maps to (0.5, 0.5), the horizon to the circle of radius 1/4, straight down to (1, 0.5).
void model_env_coordinate(const float direction[3], float out[2]);
