// bike_build.cpp -- building a bike in the physics world: bodies, masses, joints, assets, pose
//
// A bike is seven bodies and six joints in g_ode_world, made once by bike_create and released
// by bike_destroy; joints live outside any joint group. Every mass is built around the body's
// own origin; sums of rotated parts drift off it by rounding, and the double-precision physics
// library refuses a mass whose centre is not at the origin, so each is moved back before it is
// set. Models and textures come through g_bike_asset_hooks and may all be missing.
#include "bike/bike_dynamics.h"

#include "bike/contact_terrain.h"
#include "bike/shape.h"
#include "foundation/util.h"

#include <assert.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Turns a bike definition into a jointed set of physics bodies with its models and textures, and
// puts it back into its starting state on demand. bike_create loads assets first, copies the
// definition into the Bike, then makes bodies at their rest positions and joints between them; the
// joints take their zero positions from that pose, so this order matters. bike_reset_pose ends
// construction and also serves later resets: it moves the bodies home, clears the run state and
// seats the rider again. The skin helpers choose file names and fall back from a chosen skin to
// the definition's own. Asset hooks are tested before each use, so a bike can be built with no
// graphics at all.
static const double PI = 3.14159265358979323846;
// Goes with the PI / 8 step in bike_wheel_mass: 16 steps of 22.5 degrees make one full turn.
// Change both together or the tyre's mass no longer forms an even ring.
static const int RING_SPHERES = 16;
static const int PLATE_SIZE = 128;                     // texels per side of the number plate
// The base level is 128 * 128 * 4 = 65536 bytes; times 4/3 for the smaller levels, with the
// fraction dropped, gives 87381. It is passed to texture_release when the bike is destroyed and
// has to follow PLATE_SIZE.
static const unsigned long PLATE_BYTES = 87381;        // 128 x 128 RGBA with its mip chain
static const int LINE_POINT_BYTES = sizeof(LinePoint);
// How far fork (ft) and swingarm (rad) may extend past their rest pose. A bike is built fully
// extended; an unloaded joint resting exactly on its stop (airborne, or any bike at start)
// gives the solver a degenerate limit row, and together with the soft rider rows ODE fails its
// LCP ("s <= 0") every step. The suspension forces are zero there anyway (their ramps start
// at 0), so the hair of free play changes nothing else.
static const double FORK_TOP_CLEARANCE = 1e-3, SWINGARM_TOP_CLEARANCE = 1e-3;
static const float RIDER_ANCHOR_Z = -50; // far ahead: the rider moves almost straight

BikeAssetHooks g_bike_asset_hooks;

// ---- masses ----

// Sets m on body after moving its centre onto the body's origin.
static void set_mass_centred(dBodyID body, dMass *m)
{
    // Translating also adjusts the inertia tensor, so what reaches the body is the inertia about
    // the part's own centre of mass, wherever the pieces were put together.
    dMassTranslate(m, -m->c[0], -m->c[1], -m->c[2]);
    dBodySetMass(body, m);
}

// Turns both the centre and the inertia about the origin. A positive angle carries +y towards +z;
// the rake and swingarm angles below depend on that sign.
static void mass_rotate_x(dMass *m, double angle)
{
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, angle);
    dMassRotate(m, r);
}

static void set_frame_mass(dBodyID body, const BikeDef *def)
{
    dMass m;
    // The frame carries two thirds of the rider and the rider body the last third. With a bike of
    // 200 and a rider of 150 the frame weighs 300 and the rider body 50, so the sum is still 350.
    dMassSetBoxTotal(&m, def->bike_mass + def->rider_mass * 2 / 3, def->frame_box[0],
                     def->frame_box[1], def->frame_box[2]);
    set_mass_centred(body, &m);
}

static void set_rider_mass(dBodyID body, const BikeDef *def)
{
    dMass m;
    dMassSetSphereTotal(&m, def->rider_mass / 3, 1);
    set_mass_centred(body, &m);
}

// Two legs along y, spacing apart in x, leaning back with the rake.
static void set_fork_mass(dBodyID body, const BikeDef *def)
{
    dMass sum, leg;
    dMassSetZero(&sum);
    for (int side = -1; side <= 1; side += 2) {
        // Direction 2 lays the cylinder along y. Each leg takes half of fork_mass, and make_bodies
        // calls this for the upper and the lower fork, so each of those two bodies weighs the full
        // fork_mass.
        dMassSetCylinderTotal(&leg, def->fork_mass / 2, 2, def->fork_spacing / 8,
                              def->fork_length * 2 / 3);
        dMassTranslate(&leg, side * def->fork_spacing / 2, 0, 0);
        dMassAdd(&sum, &leg);
    }
    const float *up = def->fork_upper_pos, *lo = def->fork_lower_pos;
    // Forward is -z, so a lower end ahead of the upper one gives a positive angle. With lower
    // minus upper = -2 in y and -0.5 in z, atan(0.25) is about 14 degrees and the tops of the legs
    // tip back towards +z.
    mass_rotate_x(&sum, atan((double)(lo[2] - up[2]) / (lo[1] - up[1])));
    set_mass_centred(body, &sum);
}

// Two side boxes from the pivot to the rear axle; each weighs the definition's swingarm mass.
static void set_swingarm_mass(dBodyID body, const BikeDef *def)
{
    const float *rw = def->rear_wheel, *pv = def->pivot;
    double d[3] = {rw[0] - pv[0], rw[1] - pv[1], rw[2] - pv[2]};
    // The full pivot-to-axle distance becomes the length of the boxes, which start out along z and
    // are tilted afterwards.
    double len = sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    double w = def->frame_box[0];
    dMass sum, side;
    dMassSetZero(&sum);
    for (int s = -1; s <= 1; s += 2) {
        dMassSetBoxTotal(&side, def->swingarm_mass, w / 4, w / 4, len);
        dMassTranslate(&side, s * w / 2, 0, 0);
        dMassAdd(&sum, &side);
    }
    // The minus sign follows from mass_rotate_x, which carries +z towards -y for a positive angle.
    // For an axle 1 below and 2 behind the pivot, -atan(-0.5) is about 26.6 degrees, and the z
    // axis becomes (0, -0.447, 0.894), parallel to the arm.
    mass_rotate_x(&sum, -atan(d[1] / d[2]));
    set_mass_centred(body, &sum);
}

// ---- joints ----

static void joint_stops(dJointID j, int lo_param, double lo, int hi_param, double hi)
{
    dJointSetHingeParam(j, lo_param, lo);
    dJointSetHingeParam(j, hi_param, hi);
}

// Points from the lower fork up to the upper one and is not unit length; the physics library
// normalises joint axes itself. Steering and the fork slider share this line, and its upward
// direction fixes the sign of the slider position.
static void fork_axis(const BikeDef *def, double axis[3])
{
    for (int k = 0; k < 3; k++)
        axis[k] = def->fork_upper_pos[k] - def->fork_lower_pos[k];
}

static dJointID make_hinge(dBodyID b1, dBodyID b2, const float anchor[3], const double axis[3])
{
    dJointID j = dJointCreateHinge(g_ode_world, 0);
    // The bodies must be attached before the anchor and axis are set, because the library converts
    // those world coordinates into each body's frame. Setting the axis also takes the present
    // relative rotation as angle zero, so the bodies have to stand in the rest pose here.
    dJointAttach(j, b1, b2);
    dJointSetHingeAnchor(j, anchor[0], anchor[1], anchor[2]);
    dJointSetHingeAxis(j, axis[0], axis[1], axis[2]);
    return j;
}

// Anchors and axes of the rider's hinge-2, for the bodies as they stand (the rest pose).
static void rider_hinge_setup(Bike *bike)
{
    // The joint is reattached on each call because a crash attaches it to no bodies. The same
    // joint object is kept for the bike's whole life, so its feedback pointer stays valid.
    dJointID j = bike->joint[BIKE_RIDER_HINGE];
    dJointAttach(j, bike->body[BIKE_RIDER], bike->body[BIKE_FRAME]);
    const float *fr = bike->def.frame_pos;
    // The rest anchor, carried along with the frame (the pose may be rotated or moved).
    dVector3 anchor;
    // Takes the rest point (0, rider_rest y, -50) as an offset from the frame and maps it through
    // the frame's present pose. With the frame resting at (0, 3, 0) and the rider at height 5 the
    // offset is (0, 2, -50); if the frame has been shifted by 10 in x, the anchor lands at (10, 5,
    // -50).
    dBodyGetRelPointPos(bike->body[BIKE_FRAME], 0 - (double)fr[0],
                        (double)bike->def.rider_rest[1] - fr[1], RIDER_ANCHOR_Z - (double)fr[2],
                        anchor);
    dVector3 axis1, axis2;
    // The first axis belongs to the rider and the second to the frame. They are perpendicular,
    // since a hinge-2 cannot work with parallel axes.
    dBodyVectorToWorld(bike->body[BIKE_FRAME], 0, 1, 1, axis1);
    dBodyVectorToWorld(bike->body[BIKE_FRAME], 1, 0, 0, axis2);
    dJointSetHinge2Anchor(j, anchor[0], anchor[1], anchor[2]);
    dJointSetHinge2Axes(j, axis1, axis2);
    // Equal stops lock the turn about the first axis and leave the one about the frame's sideways
    // axis. With the anchor some 50 units ahead, a turn of 0.02 rad moves the rider by about 1
    // unit, close to a straight line.
    dJointSetHinge2Param(j, dParamLoStop, 0);
    dJointSetHinge2Param(j, dParamHiStop, 0);
}

static void make_joints(Bike *bike)
{
    // Anchors come from the definition in world coordinates, so this must run while the bodies
    // still stand where make_bodies put them, unrotated.
    const BikeDef *def = &bike->def;
    dBodyID *b = bike->body;
    const double x_axis[3] = {1, 0, 0};
    double rake[3];
    fork_axis(def, rake);

    bike->joint[BIKE_FRONT_AXLE] =
        make_hinge(b[BIKE_FORK_LOWER], b[BIKE_FRONT_WHEEL], def->front_wheel, x_axis);
    bike->joint[BIKE_REAR_AXLE] =
        make_hinge(b[BIKE_SWINGARM], b[BIKE_REAR_WHEEL], def->rear_wheel, x_axis);

    dJointID steer = make_hinge(b[BIKE_FORK_UPPER], b[BIKE_FRAME], def->fork_upper_pos, rake);
    // Steering is limited to 45 degrees either way from straight ahead.
    joint_stops(steer, dParamLoStop, -PI / 4, dParamHiStop, PI / 4);
    bike->joint[BIKE_STEERING] = steer;

    dJointID slider = dJointCreateSlider(g_ode_world, 0);
    dJointAttach(slider, b[BIKE_FORK_UPPER], b[BIKE_FORK_LOWER]);
    // Setting the axis records the present separation of the two fork bodies as position 0. As the
    // fork is built fully extended, its range runs from -fork_travel to the small top clearance.
    dJointSetSliderAxis(slider, rake[0], rake[1], rake[2]);
    // No bounce: a fork that reaches a stop is held there and not thrown back.
    dJointSetSliderParam(slider, dParamBounce, 0);
    // Compression draws the legs up into the upper body: a negative position.
    dJointSetSliderParam(slider, dParamLoStop, -def->fork_travel);
    dJointSetSliderParam(slider, dParamHiStop, FORK_TOP_CLEARANCE);
    bike->joint[BIKE_FORK_SLIDER] = slider;

    dJointID arm = make_hinge(b[BIKE_SWINGARM], b[BIKE_FRAME], def->pivot, x_axis);
    dJointSetHingeParam(arm, dParamBounce, 0);
    // As with the fork, 0 is the extended rest angle and compression is negative. The order of the
    // two bodies in make_hinge decides that sign, so swapping them would turn the stops round.
    joint_stops(arm, dParamLoStop, -def->swingarm_travel, dParamHiStop, SWINGARM_TOP_CLEARANCE);
    bike->joint[BIKE_SWINGARM_PIVOT] = arm;

    bike->joint[BIKE_RIDER_HINGE] = dJointCreateHinge2(g_ode_world, 0);
    rider_hinge_setup(bike);

    // The library keeps these pointers and writes joint forces through them during a world step.
    // The Bike must therefore stay at the same address, and outlive its joints.
    for (int k = 0; k < BIKE_JOINT_COUNT; k++)
        dJointSetFeedback(bike->joint[k], &bike->feedback[k]);
}

static const float *rest_position(const BikeDef *def, int body)
{
    // Returns a pointer into the definition, not a copy. The rider is the default case, so a new
    // body added to the enum without its own case would be placed on the rider's seat.
    switch (body) {
    case BIKE_FRAME:
        return def->frame_pos;
    case BIKE_FRONT_WHEEL:
        return def->front_wheel;
    case BIKE_REAR_WHEEL:
        return def->rear_wheel;
    case BIKE_FORK_UPPER:
        return def->fork_upper_pos;
    case BIKE_FORK_LOWER:
        return def->fork_lower_pos;
    case BIKE_SWINGARM:
        return def->swingarm_pos;
    default:
        return def->rider_rest;
    }
}

static void make_bodies(Bike *bike)
{
    // Reads the copy inside the Bike, so bike->def must be filled before this is called.
    const BikeDef *def = &bike->def;
    dMatrix3 identity;
    dRSetIdentity(identity);
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        dBodyID body = dBodyCreate(g_ode_world);
        const float *p = rest_position(def, k);
        dBodySetPosition(body, p[0], p[1], p[2]);
        dBodySetRotation(body, identity);
        bike->body[k] = body;
    }
    dBodyID *b = bike->body;
    // Finite rotation mode integrates large turns per step more accurately, which fast-spinning
    // wheels need; the slower parts keep the cheaper default.
    dBodySetFiniteRotationMode(b[BIKE_FRONT_WHEEL], 1);
    dBodySetFiniteRotationMode(b[BIKE_REAR_WHEEL], 1);
    set_frame_mass(b[BIKE_FRAME], def);
    bike_wheel_mass(b[BIKE_FRONT_WHEEL], def->front_ring_radius, def->front_tube_radius,
                    def->front_tyre_mass, def->front_hub_radius, def->front_hub_mass);
    bike_wheel_mass(b[BIKE_REAR_WHEEL], def->rear_ring_radius, def->rear_tube_radius,
                    def->rear_tyre_mass, def->rear_hub_radius, def->rear_hub_mass);
    set_fork_mass(b[BIKE_FORK_UPPER], def);
    set_fork_mass(b[BIKE_FORK_LOWER], def);
    set_swingarm_mass(b[BIKE_SWINGARM], def);
    set_rider_mass(b[BIKE_RIDER], def);
}

static void init_wheel(WheelContact *wheel, dBodyID body, float ring, float tube)
{
    // The contact record refers to the wheel body without owning it. Its axle starts as the unit x
    // axis, matching the axle hinges, and everything not set here starts at zero.
    memset(wheel, 0, sizeof *wheel);
    wheel->body = body;
    wheel->axle[0] = 1;
    wheel->ring_radius = ring;
    wheel->tube_radius = tube;
}

// ---- assets ----

static unsigned texture_load(const char *name)
{
    // A null name or an absent hook yields 0, the same value the callers read as a failed load.
    if (!name || !g_bike_asset_hooks.texture_load) return 0;
    return g_bike_asset_hooks.texture_load(name);
}

static const char *file_part(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// One candidate map: name with its extension swapped for tail, loaded; 0 when it does not.
static unsigned try_map(const char *name, const char *tail)
{
    // Without a dot there is no extension to swap, so the name is skipped. For example,
    // skins/red.png with the tail _norm.png asks for skins/red_norm.png. The candidate string is
    // freed here whether or not it loads.
    if (!name) return 0;
    const char *dot = strrchr(name, '.');
    if (!dot) return 0;
    char *candidate = str_replace_suffix(name, dot, tail);
    if (!candidate) return 0;
    unsigned id = texture_load(candidate);
    free(candidate);
    return id;
}

static unsigned load_map(const char *skin, const char *fallback, const char *kind)
{
    // Without shaders the maps have no use, so no file is tried.
    if (!g_bike_asset_hooks.shaders_in_use || !g_bike_asset_hooks.shaders_in_use()) return 0;
    static const char *const exts[3] = {".seq", ".png", ".ppm"};
    const char *names[2] = {skin, fallback};
    // All three extensions of the skin are tried before the fallback's, and the first that loads
    // wins, giving at most six attempts. A .ppm beside the chosen skin therefore beats a .seq
    // beside the fallback.
    for (const char *name : names)
        for (const char *ext : exts) {
            char tail[16];
            snprintf(tail, sizeof tail, "%s%s", kind, ext);
            unsigned id = try_map(name, tail);
            if (id) return id;
        }
    return 0;
}

// The part models of one skin group, loaded with that skin.
struct ModelSlot {
    ModelMesh **slot;
    const char *path;
    int warn;
};

static void load_models(const ModelSlot *slots, int n, const char *skin)
{
    // A failed load stores null over whatever the slot held, so a second pass with another skin
    // replaces the whole group and never mixes models from two skins.
    for (int k = 0; k < n; k++)
        *slots[k].slot = bike_load_model(slots[k].path, skin, slots[k].warn);
}

// One skin group: its texture, its part models and the model whose absence (with the
// texture's) sends the group back to the definition's skin.
struct SkinGroup {
    unsigned *texture;
    const char *skin;
    const char *default_skin;
    const ModelSlot *slots;
    int n;
    ModelMesh *const *key[2]; // null entries are not checked
};

static int group_complete(const SkinGroup *g)
{
    // The texture is always required, but of the models just the key ones. A missing fork model
    // leaves its slot empty without sending the bike group back to the default skin.
    if (!*g->texture) return 0;
    for (ModelMesh *const *key : g->key)
        if (key && !*key) return 0;
    return 1;
}

// Textures of every group first, then every group's models, then each group that came up short
// again with the definition's skin: the caches see the loads in that order.
static void load_skin_groups(SkinGroup *groups, int n)
{
    for (int k = 0; k < n; k++)
        *groups[k].texture = texture_load(groups[k].skin);
    for (int k = 0; k < n; k++)
        load_models(groups[k].slots, groups[k].n, groups[k].skin);
    for (int k = 0; k < n; k++) {
        SkinGroup *g = &groups[k];
        if (group_complete(g)) continue;
        // The new skin is written into the group so that load_assets can see which one was finally
        // used. The retry happens once and its result is not tested: texture and models may still
        // be missing afterwards.
        g->skin = g->default_skin;
        *g->texture = texture_load(g->skin);
        load_models(g->slots, g->n, g->skin);
    }
}

static void load_maps(unsigned tex[3], const char *default_skin, const char *skin)
{
    // The fallback is the default skin's name marked like the chosen skin: bikes/a.png with
    // my-red-1.png gives bikes/a-red.foo. The .foo extension is never opened; it just supplies the
    // dot from which try_map swaps in endings such as _norm.seq.
    char *v = skin && default_skin ? bike_skin_variant(default_skin, skin, ".foo") : nullptr;
    const char *other = v ? v : default_skin;
    // Slot 0 already holds the colour texture loaded with the skin group; this fills the normal
    // and specular maps beside it.
    tex[1] = bike_load_normal_map(skin, other);
    tex[2] = bike_load_specular_map(skin, other);
    free(v);
}

// "[key:" followed by three numbers sets the colour (each clamped to 0..1, times 255).
static void plate_colour(const char *info, const char *key, unsigned char out[3])
{
    const char *at = strstr(info, key);
    // A missing key or fewer than three numbers leaves out untouched, so the caller must store its
    // default colour first. No component is written until all three have been read.
    if (!at) return;
    float v[3];
    if (sscanf(at + strlen(key), "%f,%f,%f", &v[0], &v[1], &v[2]) != 3) return;
    for (int k = 0; k < 3; k++) {
        float c = v[k] > 0 ? (v[k] < 1 ? v[k] : 1) : 0; // nan counts as 0
        // The fraction is cut off, not rounded: 1,0.5,0 becomes 255, 127, 0.
        out[k] = (unsigned char)(c * 255);
    }
}

static void load_assets(Bike *bike, const BikeDef *def, const char *number, const char *rider_skin,
                        const char *head_skin, const char *bike_skin, const char *wheel_skin)
{
    BikeAssets *a = &bike->assets;
    // Listed in body index order, because shape[k] is later paired with body[k] in the contact
    // code. A part without a shape gets null there and is skipped in shape contacts.
    const char *shape_names[BIKE_BODY_COUNT] = {
        def->frame_shape,      def->front_wheel_shape, def->rear_wheel_shape, def->fork_upper_shape,
        def->fork_lower_shape, def->swingarm_shape,    def->rider_shape};
    for (int k = 0; k < BIKE_BODY_COUNT; k++)
        a->shape[k] = shape_names[k] ? shape_instance_new(shape_names[k]) : nullptr;

    // The slot tables live on the stack; the groups borrow them for the load_skin_groups call
    // below and nothing keeps them.
    const ModelSlot bike_models[6] = {{&a->frame_model, def->frame_model, 1},
                                      {&a->side_plates_model, def->side_plates_model, 1},
                                      {&a->fork_upper_model, def->fork_upper_model, 1},
                                      {&a->front_plate_model, def->front_plate_model, 1},
                                      {&a->fork_lower_model, def->fork_lower_model, 1},
                                      {&a->swingarm_model, def->swingarm_model, 1}};
    const ModelSlot wheel_models[2] = {{&a->front_wheel_model, def->front_wheel_model, 1},
                                       {&a->rear_wheel_model, def->rear_wheel_model, 1}};
    // The plate and first rider_fp_model entries are optional and stay silent when absent; the
    // rider model itself warns and is also the key of its group.
    const ModelSlot rider_models[3] = {{&a->rider_plate_model, def->rider_plate_model, 0},
                                       {&a->rider_model, def->rider_model, 1},
                                       {&a->rider_fp_model, def->rider_fp_model, 0}};
    const ModelSlot head_models[1] = {{&a->head_model, def->head_model, 1}};

    SkinGroup groups[4] = {
        {&a->bike_tex[0], bike_skin, def->bike_skin, bike_models, 6, {&a->frame_model, nullptr}},
        {&a->wheel_tex[0],
         wheel_skin,
         def->wheel_skin,
         wheel_models,
         2,
         {&a->front_wheel_model, &a->rear_wheel_model}},
        {&a->rider_tex[0],
         rider_skin,
         def->rider_skin,
         rider_models,
         3,
         {&a->rider_model, nullptr}},
        {&a->head_tex[0], head_skin, def->head_skin, head_models, 1, {&a->head_model, nullptr}},
    };
    load_skin_groups(groups, 4);
    // Picks up the skins in effect after any fallback, so the normal and specular maps match the
    // colour texture that was really loaded.
    bike_skin = groups[0].skin, wheel_skin = groups[1].skin;
    rider_skin = groups[2].skin, head_skin = groups[3].skin;

    static const unsigned char white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
    // Defaults go in before the texture's info text is read, as plate_colour changes a colour only
    // when it finds a complete entry.
    memcpy(a->plate_background, white, 3);
    memcpy(a->plate_foreground, black, 3);
    const char *info = a->bike_tex[0] && g_bike_asset_hooks.texture_info
                           ? g_bike_asset_hooks.texture_info(a->bike_tex[0])
                           : nullptr;
    if (info) {
        plate_colour(info, "[numberbackground:", a->plate_background);
        plate_colour(info, "[numberforeground:", a->plate_foreground);
    }
    // A null number becomes an empty string, and one too long for the field is cut but still
    // terminated.
    snprintf(a->number, sizeof a->number, "%s", number ? number : "");
    if (g_bike_asset_hooks.texture_from_text)
        a->plate_tex = g_bike_asset_hooks.texture_from_text(
            a->number, PLATE_SIZE, PLATE_SIZE, a->plate_background, a->plate_foreground);

    load_maps(a->bike_tex, def->bike_skin, bike_skin);
    load_maps(a->wheel_tex, def->wheel_skin, wheel_skin);
    load_maps(a->rider_tex, def->rider_skin, rider_skin);
    load_maps(a->head_tex, def->head_skin, head_skin);
}

// ---- public: skins and models ----

char *bike_skin_variant(const char *path, const char *skin, const char *suffix)
{
    // Returns a new string the caller must free, or null when there is no variant to name. The
    // skin's file name needs two dashes; the text from the first up to the second is the mark put
    // before the new suffix.
    if (!path || !skin || !suffix) return nullptr;
    const char *dot = strrchr(path, '.');
    // A dot that lies in a folder name, as in a.b/fork, is not an extension, so such a path has no
    // variant.
    if (!dot || dot < file_part(path)) return nullptr;
    const char *first = strchr(file_part(skin), '-');
    const char *second = first ? strchr(first + 1, '-') : nullptr;
    if (!second) return nullptr;
    size_t head = (size_t)(dot - path), mid = (size_t)(second - first), tail = strlen(suffix);
    // For bikes/fork.qm, skin my-red-1.png and suffix .qm the lengths are 10 + 4 + 3, plus 1 for
    // the terminator: 18 bytes holding bikes/fork-red.qm. The last copy brings the terminator
    // along.
    char *out = (char *)xmalloc(head + mid + tail + 1);
    memcpy(out, path, head);
    memcpy(out + head, first, mid);
    memcpy(out + head + mid, suffix, tail + 1);
    return out;
}

ModelMesh *bike_load_model(const char *path, const char *skin, int warn)
{
    if (!path || !g_bike_asset_hooks.model_get) return nullptr;
    // With no mark in the skin the plain path is loaded. With one, the variant is tried beside the
    // original model and then in the skin's own folder, never the plain path; falling back to that
    // is left to load_skin_groups.
    char *v = bike_skin_variant(path, skin, ".qm");
    if (!v) {
        ModelMesh *m = g_bike_asset_hooks.model_get(path);
        if (!m && warn) msg_print("Warning: Can't load %.900s", path);
        return m;
    }
    ModelMesh *m = g_bike_asset_hooks.model_get(v);
    if (!m) {
        const char *slash = strrchr(skin, '/');
        if (slash) {
            // Keeps only the file name of the variant, dropping a leading @ when there is no
            // folder. With skin skins/my-red-1.png, bikes/fork-red.qm is looked for next as
            // skins/fork-red.qm.
            const char *name = strrchr(v, '/') ? strrchr(v, '/') + 1 : (v[0] == '@' ? v + 1 : v);
            size_t folder = (size_t)(slash + 1 - skin);
            char *there = (char *)xmalloc(folder + strlen(name) + 1);
            memcpy(there, skin, folder);
            strcpy(there + folder, name);
            m = g_bike_asset_hooks.model_get(there);
            if (!m && warn) msg_print("Warning: Can't load %.450s or %.450s", v, there);
            free(there);
        } else if (warn) {
            msg_print("Warning: Can't load %.900s", v);
        }
    }
    free(v);
    return m;
}

unsigned bike_load_normal_map(const char *skin, const char *fallback)
{
    return load_map(skin, fallback, "_norm");
}

unsigned bike_load_specular_map(const char *skin, const char *fallback)
{
    return load_map(skin, fallback, "_spec");
}

// ---- public: masses ----

void bike_wheel_mass(dBodyID body, float ring_radius, float tube_radius, float tyre_mass,
                     float hub_radius, float hub_mass)
{
    dMass wheel, ball;
    // The hub is one sphere at the centre and the tyre a ring of small spheres in the y-z plane,
    // around the x axle. Total weight is hub_mass + tyre_mass. The tyre's spin inertia is
    // tyre_mass * (ring^2 + 0.4 * tube^2): about 8.03 for mass 8, ring 1 and tube 0.1.
    dMassSetSphereTotal(&wheel, hub_mass, hub_radius);
    dMassSetSphereTotal(&ball, tyre_mass / RING_SPHERES, tube_radius);
    dMassTranslate(&ball, 0, ring_radius, 0);
    for (int k = 0; k < RING_SPHERES; k++) {
        dMassAdd(&wheel, &ball);
        // Turns the same ball on to its next place after it has been added, so the first one sits
        // at +y.
        mass_rotate_x(&ball, PI / 8);
    }
    set_mass_centred(body, &wheel);
}

// ---- public: life cycle ----

// Construction in its numbered order: definition, shapes, textures and models with their
// fallbacks, plate, maps, the definition copy, bodies and joints, arrays, settings, mass, pose.
Bike *bike_create(const char *definition, int rider_slot, const char *number,
                  const char *rider_skin, const char *head_skin, const char *bike_skin,
                  const char *wheel_skin)
{
    assert(g_ode_world);
    const BikeDef *def = bikedef_choose(definition);
    Bike *bike = (Bike *)xmalloc(sizeof(Bike));
    // Zeroing makes every handle and pointer null, which the asset loading and bike_destroy rely
    // on to tell what exists.
    memset(bike, 0, sizeof *bike);
    load_assets(bike, def, number, rider_skin, head_skin, bike_skin, wheel_skin);

    // make_bodies, make_joints and bike_reset_pose all read this copy, so it must be in place
    // before any of them runs.
    bike->def = *def;
    bike->engine_inertia = def->engine_inertia;
    make_bodies(bike);
    make_joints(bike);
    init_wheel(&bike->wheel[BIKE_FRONT], bike->body[BIKE_FRONT_WHEEL], def->front_ring_radius,
               def->front_tube_radius);
    init_wheel(&bike->wheel[BIKE_REAR], bike->body[BIKE_REAR_WHEEL], def->rear_ring_radius,
               def->rear_tube_radius);

    // These must be initialised before bike_reset_pose at the end, which clears them.
    grow_array_init(&bike->gate_ticks, sizeof(int));
    grow_array_init(&bike->line_record[0], LINE_POINT_BYTES);
    grow_array_init(&bike->line_record[1], LINE_POINT_BYTES);
    grow_array_init(&bike->robot_line, LINE_POINT_BYTES);

    bike_init_settings(bike);
    // Summed from the bodies themselves, so it includes both fork bodies and both swingarm sides
    // at the weights they were really given.
    double total = 0;
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        dMass m;
        dBodyGetMass(bike->body[k], &m);
        total += m.mass;
    }
    bike->total_mass = (float)total;
    bike_reset_pose(bike);
    bike->slot = rider_slot;
    return bike;
}

void bike_destroy(Bike *bike)
{
    if (!bike) return;
    // Destroying a body detaches its joints but does not free them, so the joint handles are still
    // good for the next loop. The joints must go before the Bike is freed because they point at
    // its feedback records.
    for (int k = 0; k < BIKE_BODY_COUNT; k++)
        if (bike->body[k]) dBodyDestroy(bike->body[k]);
    for (int k = 0; k < BIKE_JOINT_COUNT; k++)
        if (bike->joint[k]) dJointDestroy(bike->joint[k]);
    grow_array_free(&bike->gate_ticks);
    grow_array_free(&bike->line_record[0]);
    grow_array_free(&bike->line_record[1]);
    grow_array_free(&bike->robot_line);
    // Of the textures, just the plate is handed back here; skins, maps and models are not released
    // with the bike.
    if (bike->assets.plate_tex && g_bike_asset_hooks.texture_release)
        g_bike_asset_hooks.texture_release(bike->assets.plate_tex, PLATE_BYTES);
    // Each bike has its own shape instances, and a null entry passes harmlessly through free.
    for (int k = 0; k < BIKE_BODY_COUNT; k++)
        free(bike->assets.shape[k]);
    free(bike);
}

static void clear_run_state(Bike *bike)
{
    // Brings the bike back to the start of a run: records, line following, controls, engine and
    // timers. Arrays are emptied but stay usable, and settings such as the assists are not
    // touched.
    bike->gates_passed = 0;
    grow_array_clear(&bike->gate_ticks);
    grow_array_clear(&bike->line_record[0]);
    grow_array_clear(&bike->line_record[1]);
    grow_array_clear(&bike->robot_line);
    bike->spoiled_bits = 0;
    memset(bike->followed_line_ids, 0, sizeof bike->followed_line_ids);
    bike->personality = 0;
    bike->look_ahead = 0;
    bike->next_pick_segment = 0;
    bike->last_advance_tick = 0;
    bike->recovery = 0;
    bike->start_timer = 0;
    bike->throttle_state = 0;
    bike->lean_limit_tick = 0;

    bike->throttle = bike->clutch = bike->front_brake = bike->rear_brake = 0;
    bike->steer = bike->dab = bike->dab_blend = bike->back_up = bike->lean = 0;
    bike->gear = 0;
    bike->last_shift = 0;
    bike->drive_angle = 0;
    bike->engine_speed = 0;
    bike->mishap = 0;
    bike->finished = 0;
    // Zero also switches crash detection back on, since the impact test returns early for any
    // other value.
    bike->crash_timer = 0;
    bike->landing_damping = 1;
    bike->bump_timer = 0;
    // -1 rather than 0, because bike_collide_bikes compares this with g_tick and a 0 would count
    // as a contact already made at tick 0.
    bike->last_bike_contact_tick = -1;
    // Matches the zero velocities set in bike_reset_pose. A leftover speed from before the reset
    // would look like a huge jolt to the impact test and throw the rider off at once.
    memset(bike->rider_vel_history, 0, sizeof bike->rider_vel_history);
}

void bike_reset_pose(Bike *bike)
{
    static const int order[BIKE_BODY_COUNT] = {BIKE_FORK_UPPER, BIKE_FORK_LOWER,  BIKE_SWINGARM,
                                               BIKE_FRAME,      BIKE_FRONT_WHEEL, BIKE_REAR_WHEEL,
                                               BIKE_RIDER};
    dMatrix3 identity;
    dRSetIdentity(identity);
    for (int body : order) {
        dBodyID b = bike->body[body];
        const float *p = rest_position(&bike->def, body);
        dBodySetPosition(b, p[0], p[1], p[2]);
        dBodySetRotation(b, identity);
        dBodySetLinearVel(b, 0, 0, 0);
        dBodySetAngularVel(b, 0, 0, 0);
        // Forces added since the last step would otherwise still act on the fresh pose in the next
        // one.
        dBodySetForce(b, 0, 0, 0);
        dBodySetTorque(b, 0, 0, 0);
    }
    clear_run_state(bike);

    // A crash detaches the rider; seat him on the frame again.
    dBodyID frame = bike->body[BIKE_FRAME], rider = bike->body[BIKE_RIDER];
    const float *rr = bike->def.rider_rest, *fr = bike->def.frame_pos;
    dVector3 seat;
    // Places the rider by his rest offset from the frame, so he sits right for whatever pose the
    // frame has. With the frame at (0, 3, 0) and rider_rest (0, 5, 1) the offset is (0, 2, 1).
    dBodyGetRelPointPos(frame, rr[0] - fr[0], rr[1] - fr[1], rr[2] - fr[2], seat);
    dBodySetPosition(rider, seat[0], seat[1], seat[2]);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    // Has to follow the placing of both bodies, as the joint takes its anchor and axes from where
    // they stand now.
    rider_hinge_setup(bike);

    // Previous positions are set equal to the present ones, so the jump back to the start does not
    // read as movement.
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        const dReal *p = dBodyGetPosition(bike->body[k]);
        for (int c = 0; c < 3; c++)
            bike->last_pos[k][c] = (float)p[c];
    }
    memset(bike->feedback, 0, sizeof bike->feedback);
    memset(bike->ruts, 0, sizeof bike->ruts);
    bike->rut_read = bike->rut_write = 0;
}

void bike_translate(Bike *bike, float dx, float dy, float dz)
{
    // All bodies shift by the same vector, so the joints stay satisfied. Velocities and last_pos
    // keep their values.
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        const dReal *p = dBodyGetPosition(bike->body[k]);
        dBodySetPosition(bike->body[k], p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

void bike_rotate(Bike *bike, float ax, float ay, float az, float angle)
{
    dMatrix3 r;
    // The turn is about the world origin, not the bike's centre. Each body's rotation is replaced
    // by r and not combined with its old one, so the bodies should still be unrotated, as after
    // bike_reset_pose; translate afterwards to keep the origin as pivot.
    dRFromAxisAndAngle(r, ax, ay, az, angle);
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        dBodyID b = bike->body[k];
        const dReal *p = dBodyGetPosition(b);
        dVector3 q;
        // p points at the body's live position, so the product goes into a separate vector. A
        // quarter turn about y takes (0, 3, -2) to (-2, 3, 0).
        dMultiply0_331(q, r, p);
        dBodySetRotation(b, r);
        dBodySetPosition(b, q[0], q[1], q[2]);
    }
}

void bike_disable(Bike *bike)
{
    // All bodies are switched off together, because the library wakes a disabled body that is
    // joined to an enabled one.
    for (int k = 0; k < BIKE_BODY_COUNT; k++)
        dBodyDisable(bike->body[k]);
}

void bike_enable(Bike *bike)
{
    for (int k = 0; k < BIKE_BODY_COUNT; k++)
        dBodyEnable(bike->body[k]);
}
