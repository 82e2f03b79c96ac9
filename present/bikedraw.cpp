// bikedraw.cpp -- one bike and rider: parts on their bodies, the posed rider, plates, reflections
//
// The rider's frame for drawing is the physics rider body's pose, leaned back toward the grips
// when they come near the shoulders (a drawing-only frame: the body is never re-posed). The
// skeleton is posed on it by rider_pose_build each call; nothing persists between calls.
#include "present/bikedraw.h"

#include "bike/bike.h"
#include "bike/rider_slots.h"
#include "foundation/gl/gl.h"
#include "foundation/model/model.h"
#include "present/render.h"
#include "robot/autopilot.h"
#include "world/track/track.h"

#include <math.h>
#include <string.h>

#include <algorithm>

// Midpoint of the two points with x = 0 (centre lines of shoulders and grips).
static PVec centre_line(const float a[3], const float b[3])
{
    // The cast widens a before the sum, so the midpoint is worked out in double; both x values are
    // ignored, which puts the point on the bike's centre plane.
    return pv(0, 0.5 * ((double)a[1] + b[1]), 0.5 * ((double)a[2] + b[2]));
}

// ---- frames ----

PFrame bikedraw_rider_frame(const Bike *bike)
{
    // Shoulders come from the rider's body and grips from the fork's upper body, so both must be
    // taken to world space before their distance means anything; steering therefore moves the
    // grips too.
    PFrame f = pframe_of_body(bike->body[BIKE_RIDER]);
    PFrame steer = pframe_of_body(bike->body[BIKE_FORK_UPPER]);
    const BikeDef *d = &bike->def;
    PVec shoulders = pframe_point(f, centre_line(d->shoulder[0], d->shoulder[1]));
    PVec grips = pframe_point(steer, centre_line(d->grip[0], d->grip[1]));
    // The lean starts once shoulders and grips are closer than 1.25 and is full at 0.25 or less: a
    // distance of 0.75 gives a blend of 0.5.
    double blend = 1.25 - plen(shoulders - grips);
    // Written as a negated test so that a NaN distance also returns the plain body frame instead
    // of spreading into the drawing.
    if (!(blend > 0)) return f;
    if (blend > 1) blend = 1;
    PVec x = f.axis[0];
    // Tips the up axis toward the rider's z axis. At full blend the vector is y + 0.375 z, about
    // 20.6 degrees; at half blend it is about 10.6 degrees.
    PVec y1 = pnorm(f.axis[1] + f.axis[2] * (0.375 * blend), f.axis[1]);
    // The turn is about the rider's own x axis, which stays as it was; the two cross products
    // rebuild the other axes so that the frame stays right-angled.
    PVec z1 = pcross(x, y1), y2 = pcross(z1, x);
    PVec hip = pv(d->hip[0]);
    // Taken with the untilted frame, because the new position is solved backwards from it: turning
    // about the body's origin alone would swing the hip off its place.
    PVec hip_world = pframe_point(f, hip);
    PFrame g;
    g.axis[0] = x, g.axis[1] = y2, g.axis[2] = z1;
    g.pos = hip_world - pframe_vector(g, hip); // the left hip keeps its place
    return g;
}

// Leaves a matrix pushed on the GL stack, so the caller must pop it after drawing. The same pose
// also comes back as floats, position and row-wise rotation, for the model calls that need it
// besides the matrix.
void bikedraw_push_body_transform(dBodyID body, float position[3], float rotation[9])
{
    PFrame f = pframe_of_body(body);
    pstore(f.pos, position);
    pframe_rows(f, rotation);
    // OpenGL reads the array column by column: each axis fills one column and the position takes
    // elements 12 to 14.
    double m[16] = {
        f.axis[0].x, f.axis[0].y, f.axis[0].z, 0, f.axis[1].x, f.axis[1].y, f.axis[1].z, 0,
        f.axis[2].x, f.axis[2].y, f.axis[2].z, 0, f.pos.x,     f.pos.y,     f.pos.z,     1};
    glPushMatrix();
    glMultMatrixd(m);
}

// ---- textures ----

static void unit_texture(int unit, unsigned texture)
{
    // Texture 0 switches texturing off on the unit rather than binding anything. Unit 0 is made
    // active again at the end, and the plain glBindTexture calls in the binding functions depend
    // on that.
    qglActiveTextureARB(GL_TEXTURE0_ARB + unit);
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    qglActiveTextureARB(GL_TEXTURE0_ARB);
}

// Without shaders just the colour texture is bound. With them, program 5 goes with normal and
// specular maps, 3 with a normal map alone and 1 with neither. A specular map without a normal map
// is dropped: normal 0 with specular 7 turns unit 2 off and picks program 1.
void bikedraw_bind_material_textures(unsigned colour, unsigned normal, unsigned specular)
{
    if (g_use_shaders) {
        unit_texture(2, normal && specular ? specular : 0);
        unit_texture(1, normal);
        gl_use_program(normal && specular ? 5 : normal ? 3 : 1);
    }
    glBindTexture(GL_TEXTURE_2D, colour);
}

// The reflection pass's counterpart to the material binding: program 4 with a normal map, 2
// without. It leaves unit 0's binding alone, so the environment picture bound there once serves
// part after part.
void bikedraw_bind_second_texture(unsigned normal)
{
    if (!g_use_shaders) return;
    unit_texture(1, normal);
    gl_use_program(normal ? 4 : 2);
}

// ---- poses ----

void bikedraw_rider_pose(const Bike *bike, const PFrame &F, RiderPose *pose)
{
    // F may be the leaned drawing frame while the steering frame is the fork's real pose, so the
    // pose is built from where the grips really are.
    RiderPoseInput in;
    in.rider = F;
    in.steer = pframe_of_body(bike->body[BIKE_FORK_UPPER]);
    bike_feet_positions(bike, in.feet[0], &in.foot_weight[0], in.feet[1], &in.foot_weight[1]);
    in.throttle = bike->throttle;
    rider_pose_build(&bike->def, in, pose);
}

// The head is placed by the rider's frame but turned by his velocity: a direction D is built from
// the motion, given a pitch, held within limits around the torso, and then made the head's z axis.
// Velocity along the rider's negative z lengthens D, so z points backwards for a rider moving
// ahead.
void bikedraw_head_pose(const Bike *bike, const PFrame &F, float position[3], float rotation[9])
{
    pstore(pframe_point(F, pv(bike->def.head_point)), position);
    PVec x = F.axis[0], y = F.axis[1], z = F.axis[2];
    const dReal *v = dBodyGetLinearVel(bike->body[BIKE_RIDER]);
    PVec V = pv(v[0], v[1], v[2]);
    // Motion along positive z is taken out, or it could turn the head right round: a velocity of 3
    // z would make D equal to -2 z, whereas without that part D stays z.
    if (pdot(V, z) >= 0) V = V - z * pdot(V, z);
    PVec D = z - V;
    double dl = plen(D);
    // At low speed the sideways turn is faded toward the rider's own z axis; a length of 16 keeps
    // half of it. D.y is left as it is because it is not read again after the length.
    if (dl < 32) {
        D.x = z.x + (dl / 32) * (D.x - z.x);
        D.z = z.z + (dl / 32) * (D.z - z.z);
    }
    double L = sqrt(D.x * D.x + D.z * D.z);
    // A parabola that is zero at 0 and 60 and peaks at 5.25 for L = 30; past 60 it would go
    // negative and is cut to 0. With L / 4 added, the slope of b falls from about 0.6 when slow to
    // 0.25 from 60 on: at L = 30 it is 12.75 / 30 = 0.425.
    double lift = L * (60 - L) * 7 / 1200;
    PVec b = pnorm(pv(D.x, (lift > 0 ? lift : 0) + L / 4, D.z), z);
    static const double R = 1.8027756377319946; // sqrt(3.25)
    // Two unit vectors in the rider's y-z plane, each about 34 degrees from his y axis, one to
    // either side. r1 anchors the head's up direction and r2 its z direction.
    PVec r1 = (y * 1.5 - z) * (1 / R), r2 = (y * 1.5 + z) * (1 / R);
    // The head tries to stay level with the world, but up may differ from r1 by at most 0.5, so a
    // rider lying over or upside down takes his head along. The clamped vector need not have unit
    // length, since it serves only as a direction in the cross product below.
    PVec up = pv(0, 1, 0), off = up - r1;
    if (plen(off) > 0.5) up = r1 + off * (0.5 / plen(off));
    // Triples the part of b along r1 before the distance check. The step after the check takes two
    // thirds of that part away again, so an unclamped b comes back unchanged, while the limit
    // around r2 works out three times tighter along r1 (0.25) than across it (0.75).
    PVec b1 = b + r1 * (2 * pdot(b, r1));
    PVec pull = b1 - r2;
    if (plen(pull) > 0.75) b1 = r2 + pull * (0.75 / plen(pull));
    PVec b2 = b1 - r1 * ((2.0 / 3.0) * pdot(b1, r1));
    // The z axis is settled first and kept; up merely decides the roll about it through the cross
    // products.
    PVec hz = pnorm(b2, z);
    PVec hx = pnorm(pcross(up, hz), x);
    PVec hy = pnorm(pcross(hz, hx), y);
    PFrame h;
    h.axis[0] = hx, h.axis[1] = hy, h.axis[2] = hz;
    pframe_rows(h, rotation);
}

// ---- drawing ----

static void draw_on_body(ModelMesh *model, dBodyID body, const float camera[3], int reflective)
{
    // Optional parts may be null, so callers pass them unchecked. The test comes before the push
    // to keep the matrix stack balanced.
    if (!model) return;
    float pos[3], rot[9];
    bikedraw_push_body_transform(body, pos, rot);
    if (reflective)
        model_draw_reflective(model, camera, pos, rot);
    else
        model_draw(model, camera, pos, rot);
    glPopMatrix();
}

// Pushes no matrix here, unlike the rigid parts: the frame goes to the model as position and
// rotation together with the bone arrays. The pose must have been built for this same frame.
static void draw_skinned(ModelMesh *model, const PFrame &F, const RiderPose *pose,
                         const float camera[3], int reflective)
{
    if (!model) return;
    float pos[3], rot[9];
    pstore(F.pos, pos);
    pframe_rows(F, rot);
    if (reflective)
        model_draw_reflective_ex(model, camera, pos, rot, pose->pivots, pose->translations,
                                 pose->rotations, RIDER_POSE_BONES);
    else
        model_draw_ex(model, camera, pos, rot, pose->pivots, pose->translations, pose->rotations,
                      RIDER_POSE_BONES);
}

static void draw_head(ModelMesh *model, const float pos[3], const float rot[9],
                      const float camera[3], int reflective)
{
    // rot holds rows and OpenGL wants columns, hence the 0, 3, 6 order; taking the elements
    // straight through would apply the inverse rotation.
    float m[16] = {rot[0], rot[3], rot[6], 0, rot[1], rot[4], rot[7], 0,
                   rot[2], rot[5], rot[8], 0, pos[0], pos[1], pos[2], 1};
    glPushMatrix();
    glMultMatrixf(m);
    if (reflective)
        model_draw_reflective(model, camera, pos, rot);
    else
        model_draw(model, camera, pos, rot);
    glPopMatrix();
}

static int reflects(const ModelMesh *m)
{
    // Accepts null, so parts left out of a view can be set to null and tested the same way as the
    // others.
    return m && model_has_reflective(m);
}

// Step 8: the additive reflection pass. A fading rider's reflections fade with him: added at
// full strength, the chrome of a ghost that has faded away (or of a hidden online rider) would
// hang in the air on its own. Opaque riders add it whole, as before.
static void reflection_pass(Bike *bike, int mode, int cockpit, const PFrame &F,
                            const RiderPose *pose, const float head_pos[3], const float head_rot[9],
                            const float camera[3])
{
    const BikeAssets *a = &bike->assets;
    glDisable(GL_LIGHTING);
    if (g_rider_alpha < 1) {
        // The constant alpha scales what is added: at 0.25 a quarter of the reflection reaches the
        // picture. Negative alpha counts as 0.
        glBlendColor(0, 0, 0, g_rider_alpha > 0 ? g_rider_alpha : 0);
        glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE);
    } else {
        glBlendFunc(GL_ONE, GL_ONE);
    }
    // The lit pass may have left a specular map on unit 2, and the reflection bindings below touch
    // unit 1 alone.
    if (g_use_shaders) unit_texture(2, 0);
    glBindTexture(GL_TEXTURE_2D, (GLuint)g_sky_textures[SKY_ENV]);
    // In the cockpit view the lower fork and the swingarm are set to null and so add no
    // reflection, although the lower fork is still drawn in the lit pass.
    ModelMesh *frame_parts[4] = {a->frame_model, a->fork_upper_model,
                                 cockpit ? nullptr : a->fork_lower_model,
                                 cockpit ? nullptr : a->swingarm_model};
    static const int BODIES[4] = {BIKE_FRAME, BIKE_FORK_UPPER, BIKE_FORK_LOWER, BIKE_SWINGARM};
    int bound = 0;
    for (int k = 0; k < 4; k++)
        if (reflects(frame_parts[k])) {
            // The four parts share one normal map, so it is bound at the first reflective part,
            // and not at all when none reflects.
            if (!bound) bikedraw_bind_second_texture(a->bike_tex[1]), bound = 1;
            draw_on_body(frame_parts[k], bike->body[BODIES[k]], camera, 1);
        }
    if (!cockpit && (reflects(a->front_wheel_model) || reflects(a->rear_wheel_model))) {
        bikedraw_bind_second_texture(a->wheel_tex[1]);
        if (reflects(a->front_wheel_model))
            draw_on_body(a->front_wheel_model, bike->body[BIKE_FRONT_WHEEL], camera, 1);
        if (reflects(a->rear_wheel_model))
            draw_on_body(a->rear_wheel_model, bike->body[BIKE_REAR_WHEEL], camera, 1);
    }
    // The pose is filled in only under this same condition, so the test also guards against
    // reading an unset pose.
    if (mode != BIKEDRAW_MODE_HIDDEN_RIDER && a->rider_model) {
        ModelMesh *body = mode == BIKEDRAW_MODE_FIRST_PERSON && a->rider_fp_model
                              ? a->rider_fp_model
                              : a->rider_model;
        if (reflects(body)) {
            bikedraw_bind_second_texture(a->rider_tex[1]);
            draw_skinned(body, F, pose, camera, 1);
        }
    }
    if (mode == BIKEDRAW_MODE_OUTSIDE && reflects(a->head_model)) {
        bikedraw_bind_second_texture(a->head_tex[1]);
        draw_head(a->head_model, head_pos, head_rot, camera, 1);
    }
    // Plates have no normal map; this also clears the one left by the previous part.
    bikedraw_bind_second_texture(0);
    if (reflects(a->front_plate_model))
        draw_on_body(a->front_plate_model, bike->body[BIKE_FORK_UPPER], camera, 1);
    if (reflects(a->side_plates_model))
        draw_on_body(a->side_plates_model, bike->body[BIKE_FRAME], camera, 1);
    if (mode == BIKEDRAW_MODE_OUTSIDE && a->rider_model && reflects(a->rider_plate_model))
        draw_skinned(a->rider_plate_model, F, pose, camera, 1);
}

static void draw_line_markers(const Bike *bike)
{
    if (bike->robot_line.count <= 0) return;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    // The markers share one glBegin block, which works because bikedraw_line_marker issues just
    // colours and vertices.
    glBegin(GL_QUADS);
    for (int i = 0; i < bike->robot_line.count; i++) {
        const LinePoint *p = (const LinePoint *)grow_array_at((GrowArray *)&bike->robot_line, i);
        float at[3] = {p->x, p->y, p->z};
        static const float WHITE[3] = {1, 1, 1}, GREY[3] = {0.5f, 0.5f, 0.5f},
                           AIR[3] = {0.5f, 0.5f, 1};
        // The look-ahead point is white and its squares stand further apart, 0.25 against 0.125;
        // elsewhere a negative speed picks the bluish colour.
        if (i == bike->look_ahead)
            bikedraw_line_marker(at, WHITE, 0.25f);
        else
            bikedraw_line_marker(at, p->speed >= 0 ? GREY : AIR, 0.125f);
    }
    glEnd();
}

void bikedraw_bike(Bike *bike, int mode, const float camera[3])
{
    const BikeAssets *a = &bike->assets;
    // A crash ends the cockpit view's savings: once crash_timer is not 0 the swingarm and rear
    // wheel are drawn in the inside modes too.
    int cockpit = mode != BIKEDRAW_MODE_OUTSIDE && bike->crash_timer == 0;
    PFrame F = bikedraw_rider_frame(bike); // 1. lean-back, for drawing only
    // 2. first pass
    render_lit_pass_state();
    glColor4f(1, 1, 1, g_rider_alpha);
    // 3-4. bike parts and wheels
    bikedraw_bind_material_textures(a->bike_tex[0], a->bike_tex[1], a->bike_tex[2]);
    draw_on_body(a->frame_model, bike->body[BIKE_FRAME], camera, 0);
    draw_on_body(a->fork_upper_model, bike->body[BIKE_FORK_UPPER], camera, 0);
    draw_on_body(a->fork_lower_model, bike->body[BIKE_FORK_LOWER], camera, 0);
    if (!cockpit) draw_on_body(a->swingarm_model, bike->body[BIKE_SWINGARM], camera, 0);
    bikedraw_bind_material_textures(a->wheel_tex[0], a->wheel_tex[1], a->wheel_tex[2]);
    draw_on_body(a->front_wheel_model, bike->body[BIKE_FRONT_WHEEL], camera, 0);
    if (!cockpit) draw_on_body(a->rear_wheel_model, bike->body[BIKE_REAR_WHEEL], camera, 0);
    // 5. the rider
    RiderPose pose;
    // pose stays unset when this is 0, so later uses must repeat the test, as the plate below
    // does.
    int rider = mode != BIKEDRAW_MODE_HIDDEN_RIDER && a->rider_model;
    if (rider) {
        bikedraw_rider_pose(bike, F, &pose);
        bikedraw_bind_material_textures(a->rider_tex[0], a->rider_tex[1], a->rider_tex[2]);
        ModelMesh *body = mode == BIKEDRAW_MODE_FIRST_PERSON && a->rider_fp_model
                              ? a->rider_fp_model
                              : a->rider_model;
        draw_skinned(body, F, &pose, camera, 0);
    }
    // 6. head
    float head_pos[3] = {0, 0, 0}, head_rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (mode == BIKEDRAW_MODE_OUTSIDE && a->head_model) {
        bikedraw_bind_material_textures(a->head_tex[0], a->head_tex[1], a->head_tex[2]);
        bikedraw_head_pose(bike, F, head_pos, head_rot);
        draw_head(a->head_model, head_pos, head_rot, camera, 0);
    }
    // 7. plates
    bikedraw_bind_material_textures(a->plate_tex, 0, 0);
    draw_on_body(a->front_plate_model, bike->body[BIKE_FORK_UPPER], camera, 0);
    draw_on_body(a->side_plates_model, bike->body[BIKE_FRAME], camera, 0);
    if (mode == BIKEDRAW_MODE_OUTSIDE && rider)
        draw_skinned(a->rider_plate_model, F, &pose, camera, 0);
    // 8. reflections
    reflection_pass(bike, mode, cockpit, F, &pose, head_pos, head_rot, camera);
    // 9. units and program back to the plain state
    if (g_use_shaders) {
        // Unit 2 needs no reset here, since the reflection pass has already turned it off.
        unit_texture(1, 0);
        gl_use_program(0);
    }
    // The reflection pass leaves an additive blend function behind; ordinary alpha blending is put
    // back for whoever enables blending next.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    // 10. the robot's line
    if (g_verbosity == 2) draw_line_markers(bike);
}

// ---- the opaque riders in one pass ----
//
// Opaque riders (alpha 1) can be drawn in any order without changing the picture: the lit pass
// is depth-tested with its blend a plain copy at alpha 1, and the reflections add, which
// commutes. So the parts of every opaque rider are drawn together, in the groups of one
// rider's order (bike parts, wheels, body, head, plates), and inside a group sorted by their
// textures so that riders sharing a skin share its binding and program. The reflection pass
// follows for all of them, grouped by normal map the same way.

enum { GROUP_BIKE, GROUP_WHEELS, GROUP_BODY, GROUP_HEAD, GROUP_PLATES };
enum { ON_BODY, SKINNED, HEAD };

// Worked out once per call, so the lit and reflective passes place a rider identically; a
// difference between them would shift the reflections off the surfaces. The pose is valid only for
// a rider whose body is drawn, and the bike is borrowed.
struct BatchRider {
    Bike *bike;
    int mode, cockpit;
    PFrame frame;
    RiderPose pose;
    float head_pos[3], head_rot[9];
};

// Sorting moves these records about, so each one carries all it needs to be drawn on its own and
// refers to its rider by index.
struct BatchPart {
    ModelMesh *model;
    int group, order; // order: the part's place in one rider's drawing
    int rider;        // index into the batch's riders
    int how, body;    // ON_BODY (with the body index), SKINNED or HEAD
    unsigned tex[3];  // colour, normal map, specular map
};

// One rider lists at most 11 parts: four of the bike, two wheels, body, head and three plates. The
// lit and reflective lists use the array in turn, so it need not hold both.
enum { BATCH_PARTS = 12 * RIDER_SLOTS };

// Shared static state, so bikedraw_riders must not be nested or run on two threads at once.
static struct {
    BatchRider riders[RIDER_SLOTS];
    BatchPart parts[BATCH_PARTS];
    int rider_count, part_count;
    unsigned unit[3]; // textures bound on units 0..2 during the pass; ~0 = not known
} s_batch;            // the riders of the current bikedraw_riders call

static void add_part(int group, int order, int rider, ModelMesh *model, int how, int body,
                     const unsigned tex[3])
{
    // A null model is skipped as in the single-rider path, and a part beyond the array's end is
    // dropped without notice.
    if (!model || s_batch.part_count >= BATCH_PARTS) return;
    BatchPart *p = &s_batch.parts[s_batch.part_count++];
    p->model = model, p->group = group, p->order = order, p->rider = rider;
    p->how = how, p->body = body;
    // Copied because callers pass arrays from their own stack, which are gone by the time the
    // parts are drawn.
    memcpy(p->tex, tex, sizeof p->tex);
}

// Falls back to the full rider model when there is no first-person one. The result can be null, so
// callers check rider_model first.
static ModelMesh *body_model(const BatchRider *r)
{
    const BikeAssets *a = &r->bike->assets;
    return r->mode == BIKEDRAW_MODE_FIRST_PERSON && a->rider_fp_model ? a->rider_fp_model
                                                                      : a->rider_model;
}

// The lit parts of one rider, as steps 3 to 7 list them.
static void add_lit_parts(int i)
{
    // Must list the same parts under the same conditions as bikedraw_bike, or a rider would look
    // different depending on which path draws him.
    BatchRider *r = &s_batch.riders[i];
    const BikeAssets *a = &r->bike->assets;
    const unsigned plate[3] = {a->plate_tex, 0, 0};
    add_part(GROUP_BIKE, 0, i, a->frame_model, ON_BODY, BIKE_FRAME, a->bike_tex);
    add_part(GROUP_BIKE, 1, i, a->fork_upper_model, ON_BODY, BIKE_FORK_UPPER, a->bike_tex);
    add_part(GROUP_BIKE, 2, i, a->fork_lower_model, ON_BODY, BIKE_FORK_LOWER, a->bike_tex);
    if (!r->cockpit)
        add_part(GROUP_BIKE, 3, i, a->swingarm_model, ON_BODY, BIKE_SWINGARM, a->bike_tex);
    add_part(GROUP_WHEELS, 0, i, a->front_wheel_model, ON_BODY, BIKE_FRONT_WHEEL, a->wheel_tex);
    if (!r->cockpit)
        add_part(GROUP_WHEELS, 1, i, a->rear_wheel_model, ON_BODY, BIKE_REAR_WHEEL, a->wheel_tex);
    int rider = r->mode != BIKEDRAW_MODE_HIDDEN_RIDER && a->rider_model;
    if (rider) add_part(GROUP_BODY, 0, i, body_model(r), SKINNED, 0, a->rider_tex);
    if (r->mode == BIKEDRAW_MODE_OUTSIDE && a->head_model)
        add_part(GROUP_HEAD, 0, i, a->head_model, HEAD, 0, a->head_tex);
    add_part(GROUP_PLATES, 0, i, a->front_plate_model, ON_BODY, BIKE_FORK_UPPER, plate);
    add_part(GROUP_PLATES, 1, i, a->side_plates_model, ON_BODY, BIKE_FRAME, plate);
    if (r->mode == BIKEDRAW_MODE_OUTSIDE && rider)
        add_part(GROUP_PLATES, 2, i, a->rider_plate_model, SKINNED, 0, plate);
}

// The reflective parts of one rider, as step 8 lists them; only the normal map is kept.
static void add_reflective_parts(int i)
{
    // Colour stays 0 because unit 0 holds the environment picture throughout this pass; that
    // leaves the normal map as the one texture that affects the sort.
    BatchRider *r = &s_batch.riders[i];
    const BikeAssets *a = &r->bike->assets;
    const unsigned bike[3] = {0, a->bike_tex[1], 0}, wheels[3] = {0, a->wheel_tex[1], 0};
    const unsigned body[3] = {0, a->rider_tex[1], 0}, head[3] = {0, a->head_tex[1], 0};
    const unsigned none[3] = {0, 0, 0};
    ModelMesh *frame_parts[4] = {a->frame_model, a->fork_upper_model,
                                 r->cockpit ? nullptr : a->fork_lower_model,
                                 r->cockpit ? nullptr : a->swingarm_model};
    static const int BODIES[4] = {BIKE_FRAME, BIKE_FORK_UPPER, BIKE_FORK_LOWER, BIKE_SWINGARM};
    for (int k = 0; k < 4; k++)
        if (reflects(frame_parts[k]))
            add_part(GROUP_BIKE, k, i, frame_parts[k], ON_BODY, BODIES[k], bike);
    // The front wheel is left out along with the rear one in the cockpit view, unlike in the lit
    // list, which keeps it.
    if (!r->cockpit) {
        if (reflects(a->front_wheel_model))
            add_part(GROUP_WHEELS, 0, i, a->front_wheel_model, ON_BODY, BIKE_FRONT_WHEEL, wheels);
        if (reflects(a->rear_wheel_model))
            add_part(GROUP_WHEELS, 1, i, a->rear_wheel_model, ON_BODY, BIKE_REAR_WHEEL, wheels);
    }
    if (r->mode != BIKEDRAW_MODE_HIDDEN_RIDER && a->rider_model && reflects(body_model(r)))
        add_part(GROUP_BODY, 0, i, body_model(r), SKINNED, 0, body);
    if (r->mode == BIKEDRAW_MODE_OUTSIDE && reflects(a->head_model))
        add_part(GROUP_HEAD, 0, i, a->head_model, HEAD, 0, head);
    if (reflects(a->front_plate_model))
        add_part(GROUP_PLATES, 0, i, a->front_plate_model, ON_BODY, BIKE_FORK_UPPER, none);
    if (reflects(a->side_plates_model))
        add_part(GROUP_PLATES, 1, i, a->side_plates_model, ON_BODY, BIKE_FRAME, none);
    if (r->mode == BIKEDRAW_MODE_OUTSIDE && a->rider_model && reflects(a->rider_plate_model))
        add_part(GROUP_PLATES, 2, i, a->rider_plate_model, SKINNED, 0, none);
}

// Group comes first, then the textures, so parts with the same skin lie side by side even when
// their riders do not. Rider and order settle the remaining ties; no two parts of a group share
// both, so the result is fixed even though std::sort is not stable.
static bool part_before(const BatchPart &x, const BatchPart &y)
{
    if (x.group != y.group) return x.group < y.group;
    for (int k = 0; k < 3; k++)
        if (x.tex[k] != y.tex[k]) return x.tex[k] < y.tex[k];
    if (x.rider != y.rider) return x.rider < y.rider;
    return x.order < y.order;
}

static void sort_parts(void)
{
    std::sort(s_batch.parts, s_batch.parts + s_batch.part_count, part_before);
}

static void bind_unit(int unit, unsigned texture)
{
    // The remembered value is right only while texture changes during the pass go through this
    // function; a direct bind in between would make a needed one be skipped.
    if (s_batch.unit[unit] == texture) return;
    s_batch.unit[unit] = texture;
    if (unit == 0) {
        glBindTexture(GL_TEXTURE_2D, texture);
        return;
    }
    unit_texture(unit, texture);
}

static void draw_part(const BatchPart *p, const float camera[3], int reflective)
{
    // Rigid parts read the body's pose at drawing time, while skinned parts and the head use what
    // bikedraw_riders stored beforehand.
    const BatchRider *r = &s_batch.riders[p->rider];
    if (p->how == ON_BODY)
        draw_on_body(p->model, r->bike->body[p->body], camera, reflective);
    else if (p->how == SKINNED)
        draw_skinned(p->model, r->frame, &r->pose, camera, reflective);
    else
        draw_head(p->model, r->head_pos, r->head_rot, camera, reflective);
}

// Steps 3 to 7 for every rider: the colour on unit 0; with shaders the maps on units 1 and 2
// and the program that uses them, each changed only when the next part needs another.
static void lit_parts(const float camera[3])
{
    s_batch.part_count = 0;
    for (int i = 0; i < s_batch.rider_count; i++)
        add_lit_parts(i);
    sort_parts();
    for (int k = 0; k < s_batch.part_count; k++) {
        const BatchPart *p = &s_batch.parts[k];
        unsigned normal = p->tex[1], spec = p->tex[2];
        if (g_use_shaders) {
            // The same choice of maps and program as in bikedraw_bind_material_textures; the two
            // must stay in step.
            bind_unit(2, normal && spec ? spec : 0);
            bind_unit(1, normal);
            gl_use_program(normal && spec ? 5 : normal ? 3 : 1);
        }
        bind_unit(0, p->tex[0]);
        draw_part(p, camera, 0);
    }
}

// Step 8 for every rider: added at full strength (these riders are opaque), the sky's
// environment picture on unit 0, the normal map of each group on unit 1.
static void reflective_parts(const float camera[3])
{
    // The lit parts are finished with by now, so the list is started afresh in the same array.
    s_batch.part_count = 0;
    for (int i = 0; i < s_batch.rider_count; i++)
        add_reflective_parts(i);
    // Leaves before lighting and blending are touched when nothing reflects.
    if (s_batch.part_count == 0) return;
    sort_parts();
    glDisable(GL_LIGHTING);
    glBlendFunc(GL_ONE, GL_ONE);
    if (g_use_shaders) bind_unit(2, 0);
    // Goes through bind_unit because the record still names the last colour texture of the lit
    // pass.
    bind_unit(0, (unsigned)g_sky_textures[SKY_ENV]);
    for (int k = 0; k < s_batch.part_count; k++) {
        const BatchPart *p = &s_batch.parts[k];
        if (g_use_shaders) {
            bind_unit(1, p->tex[1]);
            gl_use_program(p->tex[1] ? 4 : 2);
        }
        draw_part(p, camera, 1);
    }
}

// Meant for opaque riders: the reflections are added at full strength whatever g_rider_alpha is.
// modes runs parallel to bikes, and riders beyond RIDER_SLOTS are not drawn.
void bikedraw_riders(Bike *const *bikes, const int *modes, int count, const float camera[3])
{
    if (count > RIDER_SLOTS) count = RIDER_SLOTS;
    if (count <= 0) return;
    s_batch.rider_count = count;
    for (int i = 0; i < count; i++) {
        BatchRider *r = &s_batch.riders[i];
        Bike *bike = bikes[i];
        const BikeAssets *a = &bike->assets;
        r->bike = bike, r->mode = modes[i];
        r->cockpit = r->mode != BIKEDRAW_MODE_OUTSIDE && bike->crash_timer == 0;
        r->frame = bikedraw_rider_frame(bike); // 1. lean-back, for drawing only
        // When skipped, the slot keeps a pose from an earlier call; the part lists apply the same
        // test, so that old pose is not drawn.
        if (r->mode != BIKEDRAW_MODE_HIDDEN_RIDER && a->rider_model)
            bikedraw_rider_pose(bike, r->frame, &r->pose);
        float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        memset(r->head_pos, 0, sizeof r->head_pos);
        memcpy(r->head_rot, id, sizeof r->head_rot);
        if (r->mode == BIKEDRAW_MODE_OUTSIDE && a->head_model)
            bikedraw_head_pose(bike, r->frame, r->head_pos, r->head_rot);
    }
    // Other drawing may have changed the bindings since the last call, so they start as unknown
    // and the first bind on each unit goes through.
    for (unsigned &u : s_batch.unit)
        u = ~0u;
    render_lit_pass_state(); // 2
    glColor4f(1, 1, 1, g_rider_alpha);
    lit_parts(camera);        // 3-7
    reflective_parts(camera); // 8
    if (g_use_shaders) {      // 9
        unit_texture(1, 0);
        gl_use_program(0);
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    // Drawn after the state is reset, so no shader program is active for these plain coloured
    // quads.
    if (g_verbosity == 2) // 10
        for (int i = 0; i < count; i++)
            draw_line_markers(bikes[i]);
}

// Two windings of one square at height y.
static void marker_square(const float p[3], float y, float half)
{
    // half is half the side, so 1.5 gives a square 3 wide. The second four vertices run the other
    // way round, which keeps the square visible from above and below even with face culling on.
    float x0 = p[0] - half, x1 = p[0] + half, z0 = p[2] - half, z1 = p[2] + half;
    glVertex3f(x0, y, z0), glVertex3f(x0, y, z1), glVertex3f(x1, y, z1), glVertex3f(x1, y, z0);
    glVertex3f(x0, y, z0), glVertex3f(x1, y, z0), glVertex3f(x1, y, z1), glVertex3f(x0, y, z1);
}

// Must be called between glBegin(GL_QUADS) and glEnd. size is the height gap, not the width: a
// black square lies at the point itself and smaller coloured ones lie size above and below it, so
// from either side the colour shows with a black rim 0.5 wide.
void bikedraw_line_marker(const float point[3], const float colour[3], float size)
{
    glColor3f(0, 0, 0);
    marker_square(point, point[1], 1.5f);
    glColor3fv(colour);
    marker_square(point, point[1] + size, 1);
    marker_square(point, point[1] - size, 1);
}
