// penetrate.cpp -- torus and sphere penetration into a triangle, with the ring distance search
//
// The torus test handles the usual wheel-on-ground situations in closed form: the lowest ring
// point above the face, the ring cutting the face or an edge, the wheel sunk under the face.
// Whatever is left (a wheel beside or over the rim of a triangle) is answered by a Newton
// search for the closest approach of the ring circle to the triangle's edges and vertices.
#include "bike/penetrate.h"

#include "bike/fvec.h"

static const float TOUCH_GAP = 1.0f / 1048576.0f;      // 2^-20 ft: an edge touching the ring
static const float NEWTON_FLAT = 1.0f / 1073741824.0f; // 2^-30: derivative too flat to follow
static const int NEWTON_STEPS = 4;

struct Tri {
    FVec v[3];
    FVec e[3]; // e[i] = v[i+1] - v[i]
    FVec N;    // (v1 - v0) x (v2 - v0), not unit
};

static Tri tri_make(const float t[3][3])
{
    Tri tri;
    for (int i = 0; i < 3; i++)
        tri.v[i] = fv(t[i]);
    for (int i = 0; i < 3; i++)
        tri.e[i] = tri.v[(i + 1) % 3] - tri.v[i];
    tri.N = cross(tri.v[1] - tri.v[0], tri.v[2] - tri.v[0]);
    return tri;
}

// Outside edge i when beyond the edge normal e_i x up.
static int edge_outside(const Tri &tri, int i, FVec X, FVec up)
{
    return dot(X - tri.v[i], cross(tri.e[i], up)) > 0;
}

static int tri_inside(const Tri &tri, FVec X, FVec up)
{
    for (int i = 0; i < 3; i++)
        if (edge_outside(tri, i, X, up)) return 0;
    return 1;
}

static int tri_inside_from_above(const Tri &tri, FVec X)
{
    return tri_inside(tri, X, FVec{0, 1, 0});
}

static FVec reject(FVec g, FVec A)
{
    return g - A * (dot(g, A) / dot(A, A));
}

static FVec ring_point(FVec O, FVec A, float R, FVec X)
{
    FVec g = reject(X - O, A);
    float tiny = 1e-6f * R;
    if (len2(g) < tiny) {
        // X on the axle: every ring point is as near; take the first axis combination that
        // has a usable part in the wheel plane.
        for (int b = 1; b < 8; b++) {
            FVec k = reject(FVec{R * (b & 1), R * ((b >> 1) & 1), R * ((b >> 2) & 1)}, A);
            if (len2(k) >= tiny) {
                g = k;
                break;
            }
        }
    }
    return O + g * (R / len(g));
}

static int plane_cross(FVec *X, FVec p, FVec d, FVec q, FVec m)
{
    float dm = dot(d, m);
    if (dm == 0) {
        *X = p;
        return 0;
    }
    *X = p + d * (dot(q - p, m) / dm);
    return 1;
}

static float plane_distance(FVec q, FVec m, FVec X)
{
    return fabsf(dot(X - q, m)) / len(m);
}

// The squared-distance stationarity quartic of one edge: p(t) = sum c[k] t^k.
struct EdgeQuartic {
    float c[5];
};

static float quartic_value(const EdgeQuartic &p, float t)
{
    return (((p.c[4] * t + p.c[3]) * t + p.c[2]) * t + p.c[1]) * t + p.c[0];
}

static float quartic_slope(const EdgeQuartic &p, float t)
{
    return ((4 * p.c[4] * t + 3 * p.c[3]) * t + 2 * p.c[2]) * t + p.c[1];
}

// With rho(t) the distance of V + t e from the axle line, the ring is nearest where
// (t dd - dq) rho = R L(t); squaring gives R^2 L^2 - M^2 rho^2 = 0 with
// L = t dd - dq - dA (t dA - qA)/AA, M = t dd - dq, rho^2 = t^2 dd - 2 t dq + qq - (t dA -
// qA)^2/AA.
static EdgeQuartic edge_quartic(float dd, float dq, float dA, float qq, float qA, float AA, float R)
{
    float a1 = dd - dA * dA / AA, a0 = dA * qA / AA - dq;
    float m1 = dd, m0 = -dq;
    float r2 = dd - dA * dA / AA, r1 = 2 * dA * qA / AA - 2 * dq, r0 = qq - qA * qA / AA;
    float s2 = m1 * m1, s1 = 2 * m1 * m0, s0 = m0 * m0;
    float RR = R * R;
    EdgeQuartic p;
    p.c[4] = -s2 * r2;
    p.c[3] = -(s2 * r1 + s1 * r2);
    p.c[2] = RR * a1 * a1 - (s2 * r0 + s1 * r1 + s0 * r2);
    p.c[1] = RR * 2 * a1 * a0 - (s1 * r0 + s0 * r1);
    p.c[0] = RR * a0 * a0 - s0 * r0;
    return p;
}

// Newton on p from t; a step that makes |p| larger is refused and ends the run.
static float newton_run(const EdgeQuartic &p, float t)
{
    float pt = quartic_value(p, t);
    for (int accepted = 0; accepted < NEWTON_STEPS; accepted++) {
        float slope = quartic_slope(p, t);
        if (fabsf(slope) < NEWTON_FLAT) break;
        float next = t - pt / slope;
        float pn = quartic_value(p, next);
        if (fabsf(pn) > fabsf(pt)) break;
        t = next;
        pt = pn;
    }
    return t;
}

static float clamp01(float t)
{
    return t < 0 ? 0 : (t > 1 ? 1 : t);
}

// Nearest point of edge i to the ring circle and its distance (from two Newton runs that
// start either side of the foot of O).
static float edge_candidate(FVec *E, const Tri &tri, int i, FVec O, FVec A, float R)
{
    FVec e = tri.e[i], q = O - tri.v[i];
    float dd = dot(e, e), dq = dot(e, q), dA = dot(e, A), qq = dot(q, q), qA = dot(q, A),
          AA = dot(A, A);
    EdgeQuartic p = edge_quartic(dd, dq, dA, qq, qA, AA, R);
    float t0 = dq / dd;
    FVec k = cross(cross(e, A), A);
    float h = len2(k) >= 1e-6f * R ? fabsf(R * dot(k, e) / len(k)) / dd : 0.001f * R;

    float best = 0;
    for (int run = 0; run < 2; run++) {
        float t = clamp01(newton_run(p, run == 0 ? t0 - h : t0 + h));
        FVec X = tri.v[i] + e * t;
        float d = len(X - ring_point(O, A, R, X));
        if (run == 0 || d < best) {
            best = d;
            *E = X;
        }
    }
    return best;
}

// Distance of vertex j to the wheel's disc.
static float vertex_disc_distance(const Tri &tri, int j, FVec O, FVec A, float R)
{
    FVec g = reject(tri.v[j] - O, A);
    float g2 = len2(g);
    if (g2 > R * R) g = g * (R / sqrtf(g2));
    return len(O + g - tri.v[j]);
}

static float ring_search(FVec *P, FVec *n, FVec O, FVec A, float R, float r, const Tri &tri, FVec N)
{
    float dist[6];
    FVec E[3];
    for (int i = 0; i < 3; i++)
        dist[i] = edge_candidate(&E[i], tri, i, O, A, R);
    for (int j = 0; j < 3; j++)
        dist[3 + j] = vertex_disc_distance(tri, j, O, A, R);
    int win = 0;
    for (int k = 1; k < 6; k++)
        if (dist[k] < dist[win]) win = k;

    if (win >= 3) {
        FVec V = tri.v[win - 3];
        *P = V;
        *n = dot(V - O, A) > 0 ? -A : A;
        return dist[win];
    }
    FVec Q = ring_point(O, A, R, E[win]);
    *P = E[win];
    if (dist[win] > TOUCH_GAP) {
        *n = Q - E[win];
        return dist[win];
    }
    // The edge touches the ring: the normal lies across the edge and the ring's tangent.
    FVec g = cross(Q - O, A);
    if (dot(g, N) < 0) g = -g;
    FVec m = cross(tri.e[win], g);
    if (len2(m) < TOUCH_GAP) m = N;
    m = m / len(m);
    *n = m;
    *P = Q - m * r;
    return dist[win];
}

// The closed-form cases; returns 1 with the depth set when one of them applies, 0 when the
// ring search has to answer.
static int torus_cases(float *depth, FVec *P, FVec *n, FVec O, FVec A, float R, float r,
                       const Tri &tri)
{
    FVec N = tri.N;
    float NN = len2(N);
    FVec w = cross(cross(N, A), A);
    if (len2(w) == 0) { // wheel lying flat: every direction in the wheel plane is as low
        w = reject(FVec{1, 0, 0}, A);
        if (len2(w) == 0) w = reject(FVec{0, 0, 1}, A);
    }
    if (dot(w, N) > 0) w = -w;
    FVec wu = w / len(w);
    FVec D = O + wu * R, Dh = O - wu * R;
    FVec V0 = tri.v[0];
    FVec nf = N / sqrtf(NN);

    if (dot(D - V0, N) > 0) { // lowest ring point above the plane
        if (!tri_inside(tri, D, N)) return 0;
        FVec F = D - N * (dot(D - V0, N) / NN);
        FVec Q = ring_point(O, A, R, F);
        *n = nf;
        *P = Q - nf * r;
        *depth = r - len(F - D);
        return 1;
    }
    if (dot(Dh - V0, N) > 0) { // the ring cuts the plane
        FVec X;
        plane_cross(&X, O, wu, V0, N);
        if (tri_inside(tri, X, N)) {
            *n = nf;
            *P = D - nf * r;
            *depth = r + plane_distance(V0, N, D);
            return 1;
        }
        int side[3];
        for (int i = 0; i < 3; i++)
            side[i] = dot(tri.v[i] - O, A) <= 0;
        for (int i = 0; i < 3; i++) {
            if (dot(X - tri.v[i], cross(tri.e[i], N)) <= 0 || side[i] == side[(i + 1) % 3])
                continue;
            FVec Y;
            plane_cross(&Y, tri.v[i], tri.e[i], O, A);
            if (len2(Y - O) >= R * R) continue;
            FVec g = cross(Y - O, A);
            if (dot(g, N) < 0) g = -g;
            FVec m = cross(tri.e[i], g);
            if (len2(m) == 0) m = N;
            m = m / len(m);
            FVec Q = ring_point(O, A, R, Y);
            *n = m;
            *P = Q - m * r;
            *depth = r - TOUCH_GAP;
            return 1;
        }
        return 0;
    }
    // the whole ring is at or below the plane
    if (!tri_inside_from_above(tri, O)) return 0;
    *P = D;
    *n = FVec{0, 1, 0};
    *depth = 2 * R;
    return 1;
}

float torus_triangle_penetration(float P[3], float n[3], const float O[3], const float A[3],
                                 float R, float r, const float tri_in[3][3])
{
    Tri tri = tri_make(tri_in);
    if (len2(tri.N) == 0) return 0;
    FVec p, m;
    float depth;
    if (!torus_cases(&depth, &p, &m, fv(O), fv(A), R, r, tri))
        depth = r - ring_search(&p, &m, fv(O), fv(A), R, r, tri, tri.N);
    fv_store(P, p);
    fv_store(n, m);
    return depth;
}

float torus_triangle_first_hit(float P[3], float n[3], const float O[3], const float A[3], float R,
                               float r, const float tri_in[3][3])
{
    Tri tri = tri_make(tri_in);
    if (len2(tri.N) == 0) return 0;
    FVec p, m;
    float depth;
    if (!torus_cases(&depth, &p, &m, fv(O), fv(A), R, r, tri)) return 0;
    fv_store(P, p);
    fv_store(n, m);
    return depth;
}

float torus_triangle_penetration_iter(float P[3], float n[3], const float O[3], const float A[3],
                                      float R, float r, const float tri_in[3][3], const float N[3])
{
    Tri tri = tri_make(tri_in);
    FVec p, m;
    float d = ring_search(&p, &m, fv(O), fv(A), R, r, tri, fv(N));
    fv_store(P, p);
    fv_store(n, m);
    return d;
}

float sphere_triangle_penetration(float P[3], float n[3], const float c_in[3], float r,
                                  const float tri_in[3][3])
{
    Tri tri = tri_make(tri_in);
    if (len2(tri.N) == 0) return 0;
    FVec c = fv(c_in);
    FVec g;
    if (!tri_inside(tri, c, tri.N)) {
        // Beside the face: the first edge that c lies outside of with its foot on the edge, else
        // the nearest vertex. An edge c lies inside of can also have its foot on it near a
        // corner, but its line is not the rim there: it measured a sphere touching the corner as
        // feet away, and a sphere sunk into bumpy ground across a shared edge touched neither
        // triangle.
        int found = 0;
        for (int j = 0; j < 3 && !found; j++) {
            float t = dot(c - tri.v[j], tri.e[j]) / len2(tri.e[j]);
            if (!edge_outside(tri, j, c, tri.N) || !(t >= 0 && t <= 1)) continue;
            g = c - (tri.v[j] + tri.e[j] * t);
            found = 1;
        }
        for (int j = 0; j < 3 && !found; j++)
            if (j == 0 || len2(c - tri.v[j]) < len2(g)) g = c - tri.v[j];
        float gl = len(g);
        FVec m = gl > 0 ? g / gl : tri.N / len(tri.N); // c on the rim: along the face
        fv_store(n, m);
        fv_store(P, c - m * r);
        return r - gl;
    }
    FVec m = tri.N / len(tri.N);
    float height = dot(m, c - tri.v[0]);
    float depth = r - height;
    fv_store(n, m);
    if (depth <= 2 * r) {
        fv_store(P, c - m * r);
        return depth;
    }
    // centre more than r under the face: report the face and the centre's foot on it
    fv_store(P, c - m * height);
    return tri_inside_from_above(tri, c) ? depth : 0;
}

void torus_nearest_ring_point(float Q[3], const float O[3], const float A[3], float R,
                              const float X[3])
{
    fv_store(Q, ring_point(fv(O), fv(A), R, fv(X)));
}

int line_plane_intersect(float X[3], const float p[3], const float d[3], const float q[3],
                         const float m[3])
{
    FVec x;
    int ok = plane_cross(&x, fv(p), fv(d), fv(q), fv(m));
    fv_store(X, x);
    return ok;
}

float point_line_distance(const float q[3], const float m[3], const float X[3])
{
    return plane_distance(fv(q), fv(m), fv(X));
}
