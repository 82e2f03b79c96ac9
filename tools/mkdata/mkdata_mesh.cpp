// mkdata_mesh.cpp -- the generator's mesh kit: circles, primitives, winding and the writer
#include "tools/mkdata/mkdata_mesh.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

// Builds triangle meshes from tubes, ellipsoids, boxes, bars, quads and lathes and prints them as
// model text. The shapes end in mk_vertex, which gives the normal unit length and asks the mesh's
// weigh for skin weights, and mk_triangle, which turns a triangle by its vertex normals. Curved
// shapes get there through mk_grid with directions from mk_circle, solid bars and boxes through
// mk_quad and then face_out. A triangle holds indices into its own mesh, so meshes can't be joined
// without shifting them. Weights come from the position a vertex is made at and stay as they are
// when it is moved later.
V3 unit(V3 v)
{
    float len = sqrtf(pdot(v, v));
    if (!(len > 0)) return {0, 1, 0};
    return v * (1.0f / len);
}

void mk_circle(int n, std::vector<float> *c, std::vector<float> *s)
{
    // the first step: a quarter or a third of a turn, halved until it is 1/n of a turn
    float cs, sn;
    // n = 12 starts at 120 degrees with steps = 4 and is halved twice to 30; n = 8 starts at 90
    // with steps = 2 and is halved once to 45. An n such as 20 would stop at 22.5 degrees instead
    // of 18, and the ring wouldn't close.
    int steps = n % 3 == 0 ? n / 3 : n / 4;
    if (n % 3 == 0)
        cs = -0.5f, sn = sqrtf(3.0f) / 2;
    else
        cs = 0, sn = 1;
    for (; steps > 1; steps /= 2) {
        // Half-angle formulas: cos(a/2) = sqrt((1 + cos a) / 2) and sin(a/2) = sin a / (2
        // cos(a/2)).
        float half = sqrtf((1 + cs) / 2);
        sn = sn / (2 * half);
        cs = half;
    }
    c->assign((size_t)n, 0);
    s->assign((size_t)n, 0);
    float x = 1, y = 0;
    for (int k = 0; k < n; k++) {
        (*c)[(size_t)k] = x;
        (*s)[(size_t)k] = y;
        // Each point is the last one turned by one step, so rounding adds up and a point n need
        // not equal point 0 exactly. Callers that close a ring therefore wrap the index with % n.
        float nx = x * cs - y * sn, ny = x * sn + y * cs;
        x = nx, y = ny;
    }
}

int mk_vertex(MkMesh *m, V3 p, V3 n, float u, float v)
{
    MkVertex vx;
    // Clears the weights too: without a weigh function they stay 0.
    memset(&vx, 0, sizeof vx);
    vx.p = p;
    vx.n = unit(n);
    vx.u = u;
    vx.v = v;
    if (m->weigh) m->weigh(p, vx.w);
    m->vertices.push_back(vx);
    return (int)m->vertices.size() - 1;
}

void mk_triangle(MkMesh *m, int a, int b, int c)
{
    const MkVertex &A = m->vertices[(size_t)a], &B = m->vertices[(size_t)b];
    const MkVertex &C = m->vertices[(size_t)c];
    // The cross product's length is twice the area, so equal corners give zero and the triangle is
    // dropped; rows that shrink to a point rely on this.
    V3 face = pcross(B.p - A.p, C.p - A.p);
    if (pdot(face, face) == 0) return; // no area: nothing to see
    V3 normals = A.n + B.n + C.n;
    // Callers may pass corners in either order, but the normals must already point outward.
    if (pdot(face, normals) < 0) std::swap(b, c);
    m->triangles.push_back(a);
    m->triangles.push_back(b);
    m->triangles.push_back(c);
}

void mk_grid(MkMesh *m, int rows, int cols, UvRect uv,
             const std::function<void(int i, int j, V3 *p, V3 *n)> &at)
{
    // The mesh may already hold other shapes, so indices start at its current size.
    int base = (int)m->vertices.size();
    for (int j = 0; j <= rows; j++)
        for (int i = 0; i <= cols; i++) {
            V3 p, n;
            at(i, j, &p, &n);
            float u = uv.u0 + (uv.u1 - uv.u0) * (float)i / (float)cols;
            float v = uv.v0 + (uv.v1 - uv.v0) * (float)j / (float)rows;
            mk_vertex(m, p, n, u, v);
        }
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < cols; i++) {
            // With cols = 12 and base = 0, the quad at j = 1, i = 2 has a = 15, b = 16, c = 28, d
            // = 29. A closed shape still has cols + 1 columns: the last repeats the first one's
            // position but carries u1 where the first has u0.
            int a = base + j * (cols + 1) + i, b = a + 1, c = a + cols + 1, d = c + 1;
            mk_triangle(m, a, b, d);
            mk_triangle(m, a, d, c);
        }
}

// The radius that gives an n-sided section the area of a 12-sided one of radius 1: coarse
// sections are widened so that a part keeps its bulk from one distance level to the next (the
// finest sections, 12 sides and more, are left as they are).
static float area_keeping(int n)
{
    if (n >= 12) return 1;
    std::vector<float> c, s;
    mk_circle(n, &c, &s);
    // A regular n-gon of radius 1 has the area n/2 * sin(2 pi / n), and s[1] is that sine. Four
    // sides give sqrt(6 / 4) = 1.22, three sides about 1.52.
    return sqrtf(12 * 0.5f / ((float)n * s[1])); // sin(2 pi / 12) = 1/2
}

// Two unit vectors across the axis d, e1 as close to hint as the axis allows.
static void side_frame(V3 d, V3 hint, V3 *e1, V3 *e2)
{
    V3 a = unit(d);
    // Takes the part of hint along the axis away. If almost nothing is left, hint was parallel to
    // it: a tube along x with the default hint then takes y as its side.
    V3 h = hint - a * pdot(hint, a);
    if (pdot(h, h) < 1e-6f) h = fabsf(a.y) < 0.9f ? V3{0, 1, 0} - a * a.y : V3{1, 0, 0} - a * a.x;
    *e1 = unit(h);
    *e2 = pcross(a, *e1);
}

// r is used as given: mk_tube has widened it already, so the cap meets the tube's end.
static void disc(MkMesh *m, V3 centre, V3 e1, V3 e2, V3 normal, float r, int segs, UvRect uv)
{
    std::vector<float> c, s;
    mk_circle(segs, &c, &s);
    float cu = (uv.u0 + uv.u1) / 2, cv = (uv.v0 + uv.v1) / 2;
    float hu = (uv.u1 - uv.u0) / 2, hv = (uv.v1 - uv.v0) / 2;
    int mid = mk_vertex(m, centre, normal, cu, cv);
    int first = (int)m->vertices.size();
    for (int k = 0; k < segs; k++)
        mk_vertex(m, centre + e1 * (r * c[(size_t)k]) + e2 * (r * s[(size_t)k]), normal,
                  cu + hu * c[(size_t)k], cv + hv * s[(size_t)k]);
    for (int k = 0; k < segs; k++)
        mk_triangle(m, mid, first + k, first + (k + 1) % segs);
}

void mk_tube(MkMesh *m, V3 a, V3 b, float ra, float rb, int segs, int rings, UvRect uv, bool caps,
             V3 side_hint)
{
    std::vector<float> c, s;
    mk_circle(segs, &c, &s);
    ra *= area_keeping(segs), rb *= area_keeping(segs);
    V3 d = b - a, e1, e2;
    side_frame(d, side_hint, &e1, &e2);
    float len = sqrtf(pdot(d, d));
    V3 axis = unit(d);
    // The normal is across the slope of a cone: radial * len + axis * (ra - rb) has a zero dot
    // product with the line from one end's edge to the other's. Equal radii leave it purely
    // radial.
    mk_grid(m, rings, segs, uv, [&](int i, int j, V3 *p, V3 *n) {
        float t = (float)j / (float)rings;
        float r = ra + (rb - ra) * t;
        size_t k = (size_t)(i % segs);
        V3 radial = e1 * c[k] + e2 * s[k];
        *p = a + d * t + radial * r;
        *n = radial * len + axis * (ra - rb);
    });
    if (caps) {
        // Both caps share the lower left quarter by quarter of the rectangle.
        UvRect cap = {uv.u0, uv.v0, uv.u0 + (uv.u1 - uv.u0) * 0.25f,
                      uv.v0 + (uv.v1 - uv.v0) * 0.25f};
        disc(m, a, e1, e2, axis * -1, ra, segs, cap);
        disc(m, b, e1, e2, axis, rb, segs, cap);
    }
}

void mk_ellipsoid(MkMesh *m, V3 c, V3 radii, int slices, int stacks, UvRect uv)
{
    std::vector<float> ca, sa, cb, sb;
    mk_circle(slices, &ca, &sa);
    // Only half of this circle is used, from pole to pole, so 2 * stacks must suit mk_circle: 2,
    // 3, 4, 6 or 8 stacks do.
    mk_circle(2 * stacks, &cb, &sb);
    float around = area_keeping(slices), up = area_keeping(2 * stacks);
    // A horizontal section loses area both to few slices and to few stacks, so x and z take both
    // factors, while the height takes only the second.
    radii = {radii.x * around * up, radii.y * up, radii.z * around * up};
    mk_grid(m, stacks, slices, uv, [&](int i, int j, V3 *p, V3 *n) {
        size_t k = (size_t)(i % slices);
        float sp = sb[(size_t)(stacks - j)], cp = cb[(size_t)(stacks - j)]; // j = 0 the bottom
        V3 dir = {sp * ca[k], cp, -sp * sa[k]};
        *p = c + V3{dir.x * radii.x, dir.y * radii.y, dir.z * radii.z};
        *n = V3{dir.x / radii.x, dir.y / radii.y, dir.z / radii.z};
    });
}

void mk_quad(MkMesh *m, V3 a, V3 b, V3 c, V3 d, UvRect uv)
{
    // One normal from three corners serves all four vertices, so the corners should lie in one
    // plane.
    V3 n = pcross(b - a, c - a);
    int ia = mk_vertex(m, a, n, uv.u0, uv.v0), ib = mk_vertex(m, b, n, uv.u1, uv.v0);
    int ic = mk_vertex(m, c, n, uv.u1, uv.v1), id = mk_vertex(m, d, n, uv.u0, uv.v1);
    mk_triangle(m, ia, ib, ic);
    mk_triangle(m, ia, ic, id);
}

// Turns the triangles from `first` on to face away from centre (a convex solid) and gives
// their vertices the face normals (every face has vertices of its own).
static void face_out(MkMesh *m, size_t first, V3 centre)
{
    for (size_t q = first; q < m->triangles.size(); q += 3) {
        int *t = &m->triangles[q];
        V3 A = m->vertices[(size_t)t[0]].p, B = m->vertices[(size_t)t[1]].p;
        V3 C = m->vertices[(size_t)t[2]].p;
        V3 f = pcross(B - A, C - A);
        // The centre of the face, seen from the solid's centre, tells which way is out. The normal
        // must flip along with the winding or the two would disagree.
        if (pdot(f, (A + B + C) * (1.0f / 3) - centre) < 0) std::swap(t[1], t[2]), f = f * -1;
        for (int k = 0; k < 3; k++)
            m->vertices[(size_t)t[k]].n = unit(f);
    }
}

void mk_bar(MkMesh *m, V3 a, V3 b, float w, float h, V3 across, UvRect uv, bool ends)
{
    V3 d = b - a, e1, e2;
    side_frame(d, across, &e1, &e2);
    // The corners run round the section, so neighbours k and k + 1 share a side. Each side shows
    // the full rectangle, with v running from a to b.
    V3 c[4] = {e1 * -w + e2 * -h, e1 * w + e2 * -h, e1 * w + e2 * h, e1 * -w + e2 * h};
    size_t first = m->triangles.size();
    for (int k = 0; k < 4; k++)
        mk_quad(m, a + c[k], a + c[(k + 1) % 4], b + c[(k + 1) % 4], b + c[k], uv);
    if (ends) {
        mk_quad(m, a + c[0], a + c[3], a + c[2], a + c[1], uv);
        mk_quad(m, b + c[0], b + c[1], b + c[2], b + c[3], uv);
    }
    face_out(m, first, (a + b) * 0.5f);
}

void mk_box(MkMesh *m, V3 lo, V3 hi, UvRect uv)
{
    V3 p[8];
    // Bit 0 of k picks x, bit 1 y and bit 2 z: p[5] is (hi.x, lo.y, hi.z).
    for (int k = 0; k < 8; k++)
        p[k] = {k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z};
    size_t first = m->triangles.size();
    mk_quad(m, p[1], p[3], p[7], p[5], uv); // +x
    mk_quad(m, p[0], p[4], p[6], p[2], uv); // -x
    mk_quad(m, p[2], p[6], p[7], p[3], uv); // +y
    mk_quad(m, p[0], p[1], p[5], p[4], uv); // -y
    mk_quad(m, p[4], p[5], p[7], p[6], uv); // +z
    mk_quad(m, p[0], p[2], p[3], p[1], uv); // -z
    face_out(m, first, (lo + hi) * 0.5f);
}

void mk_lathe(MkMesh *m, const std::vector<MkProfile> &profile, int segs, UvRect uv,
              const std::function<float(int seg, int k)> &bump)
{
    std::vector<float> c, s;
    mk_circle(segs, &c, &s);
    float keep = area_keeping(segs);
    // The profile needs at least two points. Points share vertices with their neighbours, so a
    // sharp edge takes the same point twice with different normals.
    int rows = (int)profile.size() - 1;
    mk_grid(m, rows, segs, uv, [&](int i, int j, V3 *p, V3 *n) {
        size_t k = (size_t)(i % segs);
        const MkProfile &q = profile[(size_t)j];
        // The bump moves the surface but leaves the normal alone; i % segs gives the seam's two
        // columns the same bump.
        float r = (q.r + (bump ? bump(i % segs, j) : 0)) * keep;
        *p = {q.x, r * c[k], r * s[k]};
        *n = {q.nx, q.nr * c[k], q.nr * s[k]};
    });
}

void mk_swap_xy(MkMesh *m)
{
    for (MkVertex &v : m->vertices) {
        std::swap(v.p.x, v.p.y);
        std::swap(v.n.x, v.n.y);
    }
    // Swapping two axes is a reflection, which turns each triangle inside out; exchanging two
    // corners turns it back.
    for (size_t t = 0; t < m->triangles.size(); t += 3)
        std::swap(m->triangles[t + 1], m->triangles[t + 2]);
}

void mk_translate(MkModel *model, V3 origin)
{
    for (MkMesh &m : model->meshes)
        for (MkVertex &v : m.vertices)
            v.p = v.p - origin;
}

int mk_triangle_count(const MkModel &model)
{
    int n = 0;
    for (const MkMesh &m : model.meshes)
        n += (int)m.triangles.size() / 3;
    return n;
}

// A number with `decimals` places (3 or 4).
static void append(std::string *out, int decimals, float v)
{
    char b[32];
    if (decimals == 3)
        snprintf(b, sizeof b, "%.3f", v);
    else
        snprintf(b, sizeof b, "%.4f", v);
    // "-0.0000" and "0.0000" are the same number: one spelling
    if (strcmp(b, "-0.0000") == 0 || strcmp(b, "-0.000") == 0) memmove(b, b + 1, strlen(b));
    *out += b;
}

std::string mk_qm_text(const MkModel &model)
{
    std::string out = model.bones > 0 ? "QM2 " + std::to_string(model.bones) + " bones\n" : "QM1\n";
    for (const MkMesh &m : model.meshes) {
        // A level may leave a mesh empty, as the wheel's reflective one far away; it gets no
        // header at all.
        if (m.triangles.empty()) continue;
        char head[160];
        snprintf(head, sizeof head, "%.4f %.4f %.4f %.4f %.4f %d %d\n", m.code, m.alpha, m.r, m.g,
                 m.b, (int)m.vertices.size(), (int)m.triangles.size() / 3);
        out += head;
        for (const MkVertex &v : m.vertices) {
            const float f[8] = {v.p.x, v.p.y, v.p.z, v.n.x, v.n.y, v.n.z, v.u, v.v};
            for (int k = 0; k < 8; k++) {
                append(&out, 4, f[k]);
                out += k < 7 ? " " : "";
            }
            // Weights follow the eight numbers, one per bone, so bones must not exceed
            // MK_MAX_BONES.
            for (int b = 0; b < model.bones; b++) {
                out += " ";
                append(&out, 3, v.w[b]);
            }
            out += "\n";
        }
        for (size_t t = 0; t < m.triangles.size(); t += 3)
            out += std::to_string(m.triangles[t]) + " " + std::to_string(m.triangles[t + 1]) + " " +
                   std::to_string(m.triangles[t + 2]) + "\n";
    }
    return out;
}

const int MK_LEVEL_LOG2_FT[MK_LEVELS] = {0, 4, 5, 6, 7}; // 16, 32, 64 and 128 ft

void mk_add_levels(std::vector<ModelFile> *out, const std::string &stem, const char *ext,
                   const std::function<MkModel(int level)> &build)
{
    // "crf450_frame" with ".qm" gives "crf450_frame.qm" and then "crf450_frame_lod4.qm" up to
    // "crf450_frame_lod7.qm".
    out->push_back({stem + ext, mk_qm_text(build(0))});
    for (int k = 1; k < MK_LEVELS; k++)
        out->push_back(
            {stem + "_lod" + std::to_string(MK_LEVEL_LOG2_FT[k]) + ext, mk_qm_text(build(k))});
}
