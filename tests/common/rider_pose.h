// rider_pose.h -- the rider posed on a bike at rest, as the bike drawing poses it (hands on the
// grips, feet on the pegs), for tests and benchmarks that draw a rider without the drawing code
#pragma once

#include "bike/bike.h"

#include <math.h>
#include <string.h>

namespace vltest
{

// Limb ends come from the bike's rest positions, each elbow and knee is solved from two bone
// lengths and a pole point, and cross products turn those points into bone axes. The results go
// into the caller's three arrays and nothing is kept between calls. Vec must stay three packed
// floats, since joints are copied out 12 bytes at a time.
struct Vec {
    float x, y, z;
};
inline Vec operator+(Vec a, Vec b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec operator-(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec operator*(Vec a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
inline float dotv(Vec a, Vec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec crossv(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec norm(Vec a)
{
    return a * (1 / sqrtf(dotv(a, a)));
}
inline Vec V(const float *p)
{
    return {p[0], p[1], p[2]};
}

// The two-bone joint of the bike drawing.
inline Vec ik_joint(Vec root, float first, Vec target, float second, Vec pole)
{
    Vec D = target - root;
    float d = sqrtf(dotv(D, D));
    Vec u = D * (1 / d);
    // Capping the reach at 95% leaves a bend when the target is too far: bones of 1 and 1 with a
    // target 3 away give d = 1.9, a = 0.95 and a joint about 0.31 off the line.
    d = fminf(d, 0.95f * (first + second));
    float a = (first * first + d * d - second * second) / (2 * d);
    Vec p = pole - root;
    // Only the part of the pole square to the root-target line counts, so the pole must not lie on
    // that line.
    p = norm(p - u * dotv(p, u));
    return root + u * a + p * sqrtf(fmaxf(first * first - a * a, 0));
}

inline void set_bone(float *rot, Vec c0, Vec c1, Vec c2)
{
    const float v[9] = {c0.x, c0.y, c0.z, c1.x, c1.y, c1.z, c2.x, c2.y, c2.z};
    memcpy(rot, v, sizeof v);
}

// The 9-bone pose (pivots, translations, column-major rotations) of the rider at the bike's
// rest pose: bodies unturned at their rest positions, hands on the
// grips, feet on the pegs.
inline void rider_rest_pose(const BikeDef *d, float piv[27], float tr[27], float rot[81])
{
    // Bone slots: 0-1 forearms, 2-3 upper arms, 4-5 shins, 6-7 thighs, 8 torso; side s is added to
    // the first of each pair.
    for (int b = 0; b < 9; b++)
        memcpy(piv + 3 * b, d->rest_skeleton[b], 12);
    Vec body = V(d->rider_rest), fork = V(d->fork_upper_pos), frame = V(d->frame_pos);
    Vec sh[2], hip[2], grip[2], foot[2];
    for (int s = 0; s < 2; s++) {
        sh[s] = body + V(d->shoulder[s]);
        hip[s] = body + V(d->hip[s]);
        grip[s] = fork + V(d->grip[s]);
        foot[s] = frame + V(d->peg[s]);
    }
    Vec spine = (sh[0] + sh[1]) * 0.5f - (hip[0] + hip[1]) * 0.5f;
    Vec g = grip[1] - grip[0], H = hip[1] - hip[0];
    float h = sh[1].y - sh[0].y;
    // The elbow pole on the lower shoulder's side drops further: h = 0.2 lowers this one by 1.3
    // and the other by 0.9.
    Vec pole_l = body +
                 Vec{d->shoulder[0][0] - 0.5f, d->shoulder[0][1] - (1.5f * fmaxf(0, h) + 1),
                     d->shoulder[0][2] + 2} -
                 g;
    Vec pole_r = body +
                 Vec{d->shoulder[1][0] + 0.5f, d->shoulder[1][1] - (1.5f * fmaxf(0, -h) + 0.9f),
                     d->shoulder[1][2] + 2} +
                 g;
    Vec el[2] = {ik_joint(sh[0], d->upper_arm, grip[0], d->forearm, pole_l),
                 ik_joint(sh[1], d->upper_arm, grip[1], d->forearm, pole_r)};
    for (int s = 0; s < 2; s++) {
        memcpy(tr + 3 * s, &el[s], 12);
        memcpy(tr + 3 * (2 + s), &sh[s], 12);
    }
    // Arm bones run along their x axis, from grip 0 through the shoulders to grip 1, hence the
    // swapped subtractions on side 1.
    Vec c0 = norm(sh[0] - el[0]), c2 = norm(crossv(c0, spine));
    set_bone(rot + 9 * 2, c0, crossv(c2, c0), c2);
    c0 = norm(el[0] - grip[0]);
    Vec c1 = norm(crossv(g * -1, c0));
    set_bone(rot + 9 * 0, c0, c1, crossv(c0, c1));
    c0 = norm(el[1] - sh[1]), c2 = norm(crossv(c0, spine));
    set_bone(rot + 9 * 3, c0, crossv(c2, c0), c2);
    c0 = norm(grip[1] - el[1]), c1 = norm(crossv(g, c0));
    set_bone(rot + 9 * 1, c0, c1, crossv(c0, c1));
    for (int s = 0; s < 2; s++) {
        Vec pole = body + Vec{d->hip[s][0] + (s ? 0.5f : -0.5f), d->hip[s][1], d->hip[s][2] - 2};
        Vec knee = ik_joint(hip[s], d->thigh, foot[s], d->shin, pole);
        memcpy(tr + 3 * (6 + s), &hip[s], 12);
        memcpy(tr + 3 * (4 + s), &knee, 12);
        // Leg bones run along y instead, pointing up the limb, with the hip line fixing their
        // twist.
        Vec t1 = norm(hip[s] - knee), t2 = norm(crossv(H, t1));
        set_bone(rot + 9 * (6 + s), crossv(t1, t2), t1, t2);
        Vec s1 = norm(knee - foot[s]), s2 = norm(crossv(H, s1));
        set_bone(rot + 9 * (4 + s), crossv(s1, s2), s1, s2);
    }
    Vec centre = (hip[0] + hip[1]) * 0.5f;
    memcpy(tr + 24, &centre, 12);
    Vec t1 = norm(spine);
    // With x fixed, the axes are square only while the spine has no sideways lean.
    set_bone(rot + 72, {1, 0, 0}, t1, crossv({1, 0, 0}, t1));
}

} // namespace vltest
