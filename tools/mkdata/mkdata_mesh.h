// mkdata_mesh.h -- the generator's mesh kit: primitives, skin weights and the "QM" writer
//
// Everything is built with + - * / and sqrt only (circles come from half-angle formulas), so the
// bytes of the model files do not depend on the machine's trigonometry. Every triangle is
// turned so that it runs counter-clockwise seen from outside (the side its vertex normals face).
#pragma once

#include "foundation/vec3.h"
#include "tools/mkdata/mkdata_local.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

typedef Vec3<float> V3; // float: the model files are made in float
V3 unit(V3 v);          // v / |v|, or (0, 1, 0) for a zero vector

// A rectangle of a picture in texture coordinates, v measured from the picture's bottom.
struct UvRect {
    float u0, v0, u1, v1;
};

enum { MK_MAX_BONES = 10 };

struct MkVertex {
    V3 p, n;
    float u, v;
    float w[MK_MAX_BONES];
};

struct MkMesh {
    float code = 24, alpha = 1, r = 0.35f, g = 0.35f, b = 0.35f; // material, specular colour
    std::vector<MkVertex> vertices;
    std::vector<int> triangles;
    // Skin weights of a new vertex from its position (rest pose); null: no bones.
    std::function<void(V3 p, float w[MK_MAX_BONES])> weigh;
};

struct MkModel {
    int bones = 0;
    std::vector<MkMesh> meshes; // reflective ones last
};

// cos and sin of 2 pi k / n for k = 0..n-1; n is 3 or 4 times a power of two.
void mk_circle(int n, std::vector<float> *c, std::vector<float> *s);

int mk_vertex(MkMesh *m, V3 p, V3 n, float u, float v);
// A triangle of three vertices, turned to face the way their normals point.
void mk_triangle(MkMesh *m, int a, int b, int c);

// A (rows + 1) x (cols + 1) grid of vertices from at(i, j, &p, &n, &u, &v), u and v in 0..1
// mapped into the rectangle, joined by quads.
void mk_grid(MkMesh *m, int rows, int cols, UvRect uv,
             const std::function<void(int i, int j, V3 *p, V3 *n)> &at);

// A tube from a to b with radii ra and rb, segs around (3 or 4 times a power of two), rings
// along, its texture seam on the side_hint side; capped ends optional.
void mk_tube(MkMesh *m, V3 a, V3 b, float ra, float rb, int segs, int rings, UvRect uv, bool caps,
             V3 side_hint = {1, 0, 0});
// An ellipsoid: centre, radii, slices around y, stacks from top to bottom.
void mk_ellipsoid(MkMesh *m, V3 c, V3 radii, int slices, int stacks, UvRect uv);
// An axis-aligned box.
void mk_box(MkMesh *m, V3 lo, V3 hi, UvRect uv);
// A box along the edge a..b with half sizes w (across, along `across`) and h (the rest); without
// ends it is only the four sides (a bar too thin for its ends to show).
void mk_bar(MkMesh *m, V3 a, V3 b, float w, float h, V3 across, UvRect uv, bool ends = true);
// A surface of revolution about the x axis: profile points (x, radius) with outward normals
// (nx, nr) in the profile plane, segs around.
struct MkProfile {
    float x, r, nx, nr;
};
void mk_lathe(MkMesh *m, const std::vector<MkProfile> &profile, int segs, UvRect uv,
              const std::function<float(int seg, int k)> &bump = nullptr);
// A flat quad with corners in counter-clockwise order seen from the side it faces.
void mk_quad(MkMesh *m, V3 a, V3 b, V3 c, V3 d, UvRect uv);

// Mirrors a mesh's x and y (a lathe about x becomes one about y), keeping it outward-facing.
void mk_swap_xy(MkMesh *m);
// Moves every vertex of the model by -origin (into a body's frame).
void mk_translate(MkModel *model, V3 origin);
int mk_triangle_count(const MkModel &model);
// The "QM1" text (or "QM2" with the bone count and the word "bones" when skinned).
std::string mk_qm_text(const MkModel &model);

// ---- distance levels ----
//
// Every part is written at MK_LEVELS levels of detail: the model file itself (level 0, drawn up
// close) and "<stem>_lod<N><ext>" for the others, which the game switches to from 2^N ft on.
// Each level has about half the triangles of the one before.
enum { MK_LEVELS = 5 };
extern const int MK_LEVEL_LOG2_FT[MK_LEVELS]; // N of each level; level 0 has none

// The value for level `level` from one per level (the last one repeats past the end).
inline int mk_pick(int level, std::initializer_list<int> per_level)
{
    int k = 0, last = 0;
    for (int v : per_level) {
        last = v;
        if (k++ == level) break;
    }
    return last;
}

// ---- the generated models (mkdata_models.cpp, mkdata_rider.cpp) ----

struct ModelFile {
    std::string name; // data name without "@"
    std::string bytes;
};
// Every level of a model: "<stem><ext>" from build(0), then "<stem>_lod<N><ext>" from build(k).
void mk_add_levels(std::vector<ModelFile> *out, const std::string &stem, const char *ext,
                   const std::function<MkModel(int level)> &build);
// The rider's body, first-person body, plate and head with their pictures.
void rider_files(std::vector<ModelFile> *out);
// Every model, picture, ".info" text and statue shape of "models.saf".
std::vector<ModelFile> models_build(void);

struct StatuePlace {
    float x, z, heading;
    const char *model, *texture, *shape;
};
// Hay bales and tyre stacks beside the course, clear of its riding surface.
std::vector<StatuePlace> statues_place(const Course &course);
