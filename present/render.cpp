// render.cpp -- the world frame: projection, cameras, the rider's eye, flaggers, the frame itself
//
// render_world runs its steps in a fixed order (numbered below); the statues live in
// render_statues.cpp, the sprites and flares in billboards.cpp, the riders in bikedraw.cpp.
#include "present/render.h"

#include "bike/bike.h"
#include "bike/lap_progress.h"
#include "bike/rider_slots.h"
#include "foundation/font/font.h"
#include "foundation/gl/gl.h"
#include "foundation/model/model.h"
#include "foundation/texture/texture.h"
#include "foundation/util.h"
#include "present/billboards.h"
#include "present/bikedraw.h"
#include "present/engsnd.h"
#include "present/present_local.h"
#include "race/net_state.h"
#include "race/race.h"
#include "race/race_world.h"
#include "race/standings.h"
#include "robot/autopilot.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <math.h>
#include <string.h>

// Draws one frame of the 3D world, and the loading screen that stands in for it while the program
// is busy. A camera (eye point plus row-major rotation with columns right, up, back) comes from
// angles, a quaternion or the rider's bike body and goes to render_world. That function first
// updates the board and flag sprites from the race state, then draws from the sky forward, leaving
// blended things until after the solid ones. render_set_projection publishes g_view_half_extent,
// which the flat layers drawn at z = -1 depend on, so it has to run before them. The install
// functions at the end hand the loading screen and the fog setup to the track and race code.
static const char *const NO_YES[2] = {"No", "Yes"};

static UiSlider s_fov = {"Field Of View", 110, 1, 10, 170, {-1, -1, -1, -1}, 0, 0};
// A fraction, not a length: render_first_person_camera uses it to blend between its low and high
// eye points.
static UiSlider s_first_person_height = {"1st Person Height", 0, 0.03125, 0, 1,
                                         {-1, -1, -1, -1},    0, 0};
// Degrees by which the first-person view is tilted down from the bike's own forward direction.
static UiSlider s_first_person_angle = {"1st Person Angle", 0, 1, 0, 40, {-1, -1, -1, -1}, 0, 0};
static UiChoice s_hide_rider = {"Hide 1st Person Rider", NO_YES, 2, 0, {-1, -1, -1, -1}};
// Feet at which an offline ghost is fully opaque; it is invisible at half of this and nearer. 0
// turns the fading off.
static UiSlider s_ghost_fade = {"Ghost Fade Distance", 10, 1, 0, 40, {-1, -1, -1, -1}, 0, 0};
static UiSlider s_model_detail = {"Model Geometric Detail", 50, 1, 0, 100, {-1, -1, -1, -1}, 0, 0};
static UiChoice s_lens_flares = {"Enable Lens Flares", NO_YES, 2, 1, {-1, -1, -1, -1}};
static UiChoice s_lean_indicator = {"Lean Indicator", NO_YES, 2, 1, {-1, -1, -1, -1}};
// Filled by position, so the order here must follow the member order of RenderSettings. It holds
// pointers, so a slider moved in a menu takes effect the next time the value is read.
RenderSettings g_render_settings = {&s_fov,         &s_first_person_height, &s_first_person_angle,
                                    &s_hide_rider,  &s_ghost_fade,          &s_model_detail,
                                    &s_lens_flares, &s_lean_indicator};

// Nonzero replaces the sky with a plain colour clear.
int g_flat_shading;
int g_print_orientation;
// Below 1 only while render_world draws a fading rider; it is put back to 1 straight after each
// one.
float g_rider_alpha = 1;
unsigned g_title_texture;
int g_stat_billboards;
int g_stat_texture_changes;
// Empty until the window code fills it; without begin_frame no loading screen is shown.
RenderWindowHooks g_render_window_hooks;

// The corner distance is 2886 * sqrt(3), about 4998.7, so raising this even slightly lets the far
// plane clip the corners.
static const float SKY_SCALE = 2886; // ft: the sky cube's corners stay inside a far plane of 5000
static const float SKY_T0 = 1.0f / 128, SKY_T1 = 127.0f / 128; // skip the outer half texel

// Faces in the order of g_sky_textures: -z, +x, +z, -x and the top; there is no bottom. Each lists
// its corners as top left, bottom left, bottom right, top right seen from inside, matching the
// texture coordinates in draw_sky.
static const float SKY_CORNERS[5][4][3] = {
    {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
    {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
    {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
    {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
    {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
};

// ---- projection and cameras ----

void render_set_projection(float width, float height, float fov)
{
    // Written as a negated comparison so that a NaN is caught along with zero and negative sizes,
    // as in a minimised window.
    if (!(width > 0)) width = 1;
    if (!(height > 0)) height = 1;
    // fov is the full horizontal angle in degrees at 4:3, so t is the tangent of half of it. Wider
    // windows keep the 4:3 height and gain at the sides; narrower ones keep the width and gain
    // height. With fov 90, t is 1: 800 x 600 gives hw 1, hh 0.75, and 1600 x 900 gives hw 1.333,
    // hh 0.75. Both branches agree at exactly 4:3, so resizing causes no jump.
    float a = width / height, t = tanf(fov * (float)M_PI / 360.0f);
    float hw, hh;
    if (a > 4.0f / 3.0f) {
        hh = 0.75f * t;
        hw = a * hh;
    } else {
        hw = t;
        hh = hw * height / width;
    }
    // Half extents at distance 1 from the eye; a rectangle of this size at z = -1 fills the window
    // exactly.
    g_view_half_extent[0] = hw;
    g_view_half_extent[1] = hh;
    double n = g_lighting.near_plane, f = g_lighting.far_plane;
    if (!(n > 0)) n = 0.25;
    if (!(f > n)) f = n + 1; // a far plane at the near one would divide by zero
    glViewport(0, 0, (GLsizei)width, (GLsizei)height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // glFrustum wants the extents on the near plane, hence the factor n.
    glFrustum(-hw * n, hw * n, -hh * n, hh * n, n, f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Angles are in radians. With both at 0 the camera looks along +z with right at -x; heading pi/2
// looks along +x, and a positive pitch looks up.
void render_camera_from_angles(float out[9], float pitch, float heading)
{
    float sp = sinf(pitch), cp = cosf(pitch), sh = sinf(heading), ch = cosf(heading);
    // columns: right, up, back
    float right[3] = {-ch, 0, sh}, up[3] = {-sp * sh, cp, -sp * ch},
          back[3] = {-sh * cp, -sp, -ch * cp};
    for (int r = 0; r < 3; r++) {
        out[r * 3 + 0] = right[r];
        out[r * 3 + 1] = up[r];
        out[r * 3 + 2] = back[r];
    }
}

// Expects a unit quaternion, since nothing is normalised here; any other length gives a matrix
// that is no longer a pure rotation. The result is row-major like the other cameras, and (1, 0, 0,
// 0) gives the identity.
void render_matrix_from_quaternion(float out[9], float w, float x, float y, float z)
{
    out[0] = 1 - 2 * y * y - 2 * z * z;
    out[1] = 2 * x * y - 2 * w * z;
    out[2] = 2 * x * z + 2 * w * y;
    out[3] = 2 * x * y + 2 * w * z;
    out[4] = 1 - 2 * x * x - 2 * z * z;
    out[5] = 2 * y * z - 2 * w * x;
    out[6] = 2 * x * z - 2 * w * y;
    out[7] = 2 * y * z + 2 * w * x;
    out[8] = 1 - 2 * x * x - 2 * y * y;
}

void render_first_person_camera(dBodyID body, float eye[3], float rotation[9])
{
    // Eye points in the bike body's frame, where -z is forward: raising the eye also moves it
    // forward. A slider value of 0.5 gives about (0, 0.779, -0.797).
    static const PVec LOW = {0, 0.5, -0.4}, HIGH = {0, 1.0583830, -1.1933695};
    double k = g_render_settings.first_person_height->value;
    PFrame f = pframe_of_body(body);
    pstore(pframe_point(f, LOW + (HIGH - LOW) * k), eye);
    double a = g_render_settings.first_person_angle->value * M_PI / 180.0, c = cos(a), s = sin(a);
    // Turns the up and back axes about the body's x axis. At 30 degrees back becomes 0.5 up +
    // 0.866 back, so the view direction, its opposite, dips below the bike's forward.
    PVec up = f.axis[1] * c - f.axis[2] * s, back = f.axis[1] * s + f.axis[2] * c;
    PVec cols[3] = {f.axis[0], up, back};
    for (int col = 0; col < 3; col++) {
        rotation[col] = (float)cols[col].x;
        rotation[3 + col] = (float)cols[col].y;
        rotation[6 + col] = (float)cols[col].z;
    }
}

void render_world_first_person(dBodyID body, int viewed_slot)
{
    float eye[3], rot[9];
    render_first_person_camera(body, eye, rot);
    if (g_print_orientation) {
        // ODE stores a 3 x 4 row-major matrix with a padding column, so steps of 4 read the body's
        // x and z axes.
        const dReal *r = dBodyGetRotation(body);
        printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", g_tick * g_timestep,
               eye[0], eye[1], eye[2], r[0], r[4], r[8], r[2], r[6], r[10]);
    }
    // Only the velocity is set here; render_world fills in the listener's position and orientation
    // but has no body to take a speed from.
    const dReal *v = dBodyGetLinearVel(body);
    for (int k = 0; k < 3; k++)
        g_listener.velocity[k] = (float)v[k];
    render_world(eye, rot, (float)g_render_settings.fov->value, viewed_slot);
}

// ---- start board, flaggers and yellow flags (step 2) ----

static TrackBillboard *billboard_at(int index)
{
    // An index outside the array means there is no such sprite, and callers skip their work on the
    // null result.
    if (index < 0 || index >= g_billboards.count) return nullptr;
    return (TrackBillboard *)grow_array_at(&g_billboards, index);
}

// A sprite's texture changes: the old animation pauses, the new one starts now.
static void billboard_retexture(TrackBillboard *b, int texture)
{
    // Callers run this every frame; without the early return the animation would be restarted on
    // each of them.
    if (b->texture == texture) return;
    texture_anim_pause((unsigned)b->texture);
    texture_anim_start((unsigned)texture, g_tick);
    b->texture = texture;
}

static void update_start_board(void)
{
    TrackBillboard *b = billboard_at(g_start_board.billboard);
    if (!b) return;
    // The time line starts at the whole second in which g_start_board_tick falls. For 30.4 s, t0
    // is 30: picture 0 shows until 30.1, 1 until 30.4, 2 until 31, 3 while the board moves, and 4
    // from then on.
    double t = g_tick * g_timestep, t0 = floor(g_start_board_tick * g_timestep);
    double move = g_start_board.move_time, f;
    if (move > 0)
        f = (t - (t0 + 1)) / move;
    else
        f = t >= t0 + 1 ? 1 : 0; // a move time of 0 jumps at t0 + 1
    // Keeps the board at a before the move and at b after it.
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    const float *A = g_start_board.a, *B = g_start_board.b;
    b->x = (float)(A[0] + f * (B[0] - A[0]));
    b->z = (float)(A[2] + f * (B[2] - A[2]));
    // The heights in a and b are offsets above the ground, so the board follows the terrain under
    // its path instead of cutting straight through it.
    float ground = g_terrain ? race_terrain_height_at(g_terrain, b->x, b->z) : 0;
    b->y = (float)(ground + A[1] + f * (B[1] - A[1]));
    int k = t < t0 + 0.1 ? 0 : t < t0 + 0.4 ? 1 : t < t0 + 1 ? 2 : t < t0 + 1 + move ? 3 : 4;
    billboard_retexture(b, g_start_board.textures[k]);
}

// The lap of a rider who has passed n gates (0 before the first lap closes).
static int lap_of_gates(int n)
{
    // With 12 first-lap gates and 10 per normal lap, 11 gates give lap 0, 12 to 21 give lap 1 and
    // 22 gives lap 2. The caller must make sure that g_normal_lap_gates is not 0.
    if (n < g_first_lap_gates) return 0;
    return (n - g_first_lap_gates) / g_normal_lap_gates + 1;
}

static void update_global_flagger(void)
{
    TrackBillboard *b = billboard_at(g_global_flagger.billboard);
    if (!b || g_standing_count < 1 || g_normal_lap_gates <= 0) return;
    // The extra gate makes the sprite change when the leader still has one gate to go before
    // closing the lap.
    int lap = lap_of_gates(g_standings[0].gates + 1);
    // With 12 and 10 gates, finish lap 4 and halfway lap 2, picture 1 shows from 21 gates, 2 from
    // 31 and 3 from 41. The finish tests come first, so in a short race they win over the halfway
    // picture.
    int k = lap >= g_finish_lap ? 3 : lap == g_finish_lap - 1 ? 2 : lap == g_halfway_lap ? 1 : 0;
    billboard_retexture(b, g_global_flagger.textures[k]);
}

// A remote rider whose newest state is a second or more old is not trusted online.
static int remote_state_stale(int slot)
{
    // The player's own server slot is exempt, whatever the age of its last state.
    return g_bike_kinds[slot] == RIDER_REMOTE && slot != g_net_slot &&
           (g_tick - g_net_newest_state_tick[slot]) * g_timestep >= 1;
}

static void update_yellow_flags(void)
{
    // Flags are rebuilt from nothing each frame, so one clears as soon as no rider in trouble is
    // heading for that checkpoint.
    for (int c = 0; c < g_checkpoint_count; c++)
        g_checkpoints[c].yellow_flag = 0;
    if (g_normal_lap_gates <= 0 || !g_lap_gates) return;
    for (int i = 0; i < g_standing_count; i++) {
        int slot = g_standings[i].slot;
        if (slot < 0 || slot >= RIDER_SLOTS || !g_bikes[slot]) continue;
        if (net_online() && remote_state_stale(slot)) continue;
        if (!bike_had_mishap(g_bikes[slot])) continue;
        // g_lap_gates holds the first lap followed by a single normal lap, which repeats. After n
        // gates, entry n is the next one ahead; with 12 and 10 gates, n = 35 wraps to 12 + 23 % 10
        // = 15.
        int n = g_standings[i].gates, entry;
        if (n < g_first_lap_gates)
            entry = n;
        else
            entry = g_first_lap_gates + (n - g_first_lap_gates) % g_normal_lap_gates;
        if (entry < 0 || entry >= g_first_lap_gates + g_normal_lap_gates) continue;
        int c = g_lap_gates[entry];
        // An untimed gate is stored as its checkpoint index plus LAP_GATE_UNTIMED; taking that off
        // gives the index back.
        if (c >= LAP_GATE_UNTIMED) c -= LAP_GATE_UNTIMED;
        if (c >= 0 && c < g_checkpoint_count) g_checkpoints[c].yellow_flag = 1;
    }
    for (int k = 0; k < g_flaggers.count; k++) {
        TrackFlagger *f = (TrackFlagger *)grow_array_at(&g_flaggers, k);
        TrackBillboard *b = billboard_at(f->billboard);
        if (!b) continue;
        int yellow = 0;
        for (int j = 0; j < 4; j++) {
            int c = f->checkpoints[j];
            // One flagged checkpoint among the four is enough; entries outside the checkpoint
            // range are ignored.
            if (c >= 0 && c < g_checkpoint_count && g_checkpoints[c].yellow_flag) yellow = 1;
        }
        b->texture = yellow ? f->yellow_texture : f->texture;
    }
}

void render_update_flaggers(void)
{
    // No gates at all means there is no lap layout to work from.
    if (g_first_lap_gates + g_normal_lap_gates == 0) return;
    update_start_board();
    update_global_flagger();
    update_yellow_flags();
}

// ---- rider fades (step 11) ----

static int local_rider_slot(void)
{
    for (int s = 0; s < RIDER_SLOTS; s++)
        if (g_bike_kinds[s] == RIDER_LOCAL && g_bikes[s]) return s;
    return -1;
}

// Fills in one opacity per slot: 1 is opaque and 0 is hidden. Only remote riders can get less than
// 1. Offline it depends on their distance from the local bike; online it is either 0 or 1.
void render_rider_fades(float fade[RIDER_SLOTS])
{
    int local = local_rider_slot();
    double F = g_render_settings.ghost_fade->value;
    PVec here = {0, 0, 0};
    if (local >= 0) here = pframe_of_body(bike_get_frame_body(g_bikes[local])).pos;
    // -1 when there is no valid server slot; in that case nobody is hidden online.
    int me = g_net_slot >= 0 && g_net_slot < RIDER_SLOTS ? g_net_slot : -1;
    for (int s = 0; s < RIDER_SLOTS; s++) {
        fade[s] = 1;
        if (!g_bikes[s] || g_bike_kinds[s] != RIDER_REMOTE) continue;
        if (!net_online()) {
            if (local < 0 || !(F > 0)) continue; // no fade distance: ghosts stay opaque
            double d = plen(pframe_of_body(bike_get_frame_body(g_bikes[s])).pos - here);
            // Ramps from 0 at half the distance to 1 at the full one: with F = 10, a ghost 5 ft
            // away is invisible, at 7.5 ft half opaque and from 10 ft solid.
            double v = (d - F / 2) / (F - F / 2);
            fade[s] = (float)(v < 0 ? 0 : v > 1 ? 1 : v);
        } else if (me >= 0 && g_bikes[me]) {
            // Overdue riders are hidden only from a player who is not overdue himself.
            if ((s != me && remote_state_stale(s)) ||
                (race_bike_is_overdue(g_bikes[s]) && !race_bike_is_overdue(g_bikes[me])))
                fade[s] = 0;
        }
    }
}

// ---- sky, light, lines ----

static void draw_sky(void)
{
    // Runs while the view matrix holds only the rotation, so the cube stays centred on the eye and
    // can never be approached.
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    static const float TC[4][2] = {
        {SKY_T0, SKY_T0}, {SKY_T0, SKY_T1}, {SKY_T1, SKY_T1}, {SKY_T1, SKY_T0}};
    glPushMatrix();
    glScalef(SKY_SCALE, SKY_SCALE, SKY_SCALE);
    for (int f = 0; f < 5; f++) {
        glBindTexture(GL_TEXTURE_2D, (GLuint)g_sky_textures[f]);
        glBegin(GL_QUADS);
        for (int c = 0; c < 4; c++) {
            glTexCoord2fv(TC[c]);
            glVertex3fv(SKY_CORNERS[f][c]);
        }
        glEnd();
    }
    glPopMatrix();
    // Back to modulate, so that textures drawn later take on vertex colour and lighting again.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

static void set_sun_light(void)
{
    const TrackLighting *l = &g_lighting;
    float global[4] = {l->global_ambient[0], l->global_ambient[1], l->global_ambient[2], 1};
    // w = 0 makes this a direction rather than a place. OpenGL transforms it by the modelview
    // matrix current at the call, so the view must be loaded first.
    float pos[4] = {l->sun_vector[0], l->sun_vector[1], l->sun_vector[2], 0};
    float amb[4] = {l->ambient[0], l->ambient[1], l->ambient[2], 1};
    float sun[4] = {l->sun_color[0], l->sun_color[1], l->sun_color[2], 1};
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
}

// Step 16: the learned lines of the first-lap segments, fading with distance.
static void draw_racing_lines(const float camera[3])
{
    if (!g_line_slots) return;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Lines are still hidden by what is in front of them but write no depth of their own.
    glDepthMask(GL_FALSE);
    // Limited to the segments that were actually allocated, in case the first lap counts more.
    int slots = g_first_lap_timed * LINE_SLOTS_PER_SEGMENT;
    if (slots > g_line_segments * LINE_SLOTS_PER_SEGMENT)
        slots = g_line_segments * LINE_SLOTS_PER_SEGMENT;
    for (int i = 0; i < slots; i++) {
        const LineSlot *slot = &g_line_slots[i];
        if (!slot->points) continue;
        glBegin(GL_LINE_STRIP);
        for (int k = 0; k < slot->point_count; k++) {
            const LinePoint *p = &slot->points[k];
            float dx = p->x - camera[0], dy = p->y - camera[1], dz = p->z - camera[2];
            // Opacity falls with the square of the distance: 0.9 at 10 ft, 0.6 at 20 ft, and the
            // floor of 1/16 from about 30.6 ft.
            float a = 1 - 0.001f * (dx * dx + dy * dy + dz * dz);
            a = a < 1.0f / 16 ? 1.0f / 16 : a > 1 ? 1 : a;
            glColor4f(1, 1, 1, a);
            glVertex3f(p->x, p->y, p->z);
        }
        glEnd();
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

// ---- the world frame ----

void render_world(const float position[3], const float rotation[9], float fov, int viewed_slot)
{
    // 1. statistics
    g_drawn_vertices = g_drawn_triangles = 0;
    g_stat_billboards = g_stat_texture_changes = 0;
    g_shader_switches = 0;
    // 2-3. start board, flaggers, yellow flags; animations
    render_update_flaggers();
    // Comes after the flagger update, so an animation started there is already advanced for this
    // tick.
    texture_animate(g_tick);
    // 4. listener and the ground textures' camera
    memcpy(g_listener.position, position, sizeof g_listener.position);
    memcpy(g_listener.orientation, rotation, sizeof g_listener.orientation);
    if (g_terrain) {
        memcpy(g_terrain->camera_pos, position, sizeof g_terrain->camera_pos);
        // The third column points backwards, so its negative is the direction of view. Both camera
        // fields are set before the ground textures are updated.
        for (int k = 0; k < 3; k++)
            g_terrain->view_dir[k] = -rotation[k * 3 + 2];
        terrain_update_ground_textures(g_terrain);
    }
    // 5. projection and the view rotation (the transpose of the camera rotation)
    render_set_projection((float)g_screen_size[0], (float)g_screen_size[1], fov);
    // OpenGL reads the array column by column, so writing the rows out in order yields the
    // transpose, which for a rotation is the inverse: world to eye.
    float view[16] = {
        rotation[0], rotation[1], rotation[2], 0, rotation[3], rotation[4], rotation[5], 0,
        rotation[6], rotation[7], rotation[8], 0, 0,           0,           0,           1};
    glLoadMatrixf(view);
    if (g_use_shaders) gl_set_envmat(rotation);
    // 6. sky
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    // Without a sky the old picture has to be wiped; otherwise sky and ground are painted over it
    // and clearing depth is enough.
    if (g_flat_shading) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        glClear(GL_DEPTH_BUFFER_BIT);
        draw_sky();
    }
    // 7. fog, then the camera translation
    int fog = g_fog_density > 0;
    // Enabled only after the sky, which would otherwise vanish in fog at its distance.
    if (fog) glEnable(GL_FOG);
    glTranslatef(-position[0], -position[1], -position[2]);
    // 8. the sun
    set_sun_light();
    // 9. ground
    if (g_terrain) terrain_draw(g_terrain);
    // From here on depth decides what is visible, and equal depth passes.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    // Texels with alpha of 0.75 or less are dropped entirely and write no depth, so cut-out
    // textures need no sorting.
    glAlphaFunc(GL_GREATER, 0.75f);
    // 10-11. opaque riders
    float fade[RIDER_SLOTS];
    render_rider_fades(fade);
    // Applies only to the viewed slot; every other rider is drawn in the outside mode.
    int hidden_mode = g_render_settings.hide_rider->current == 1 ? BIKEDRAW_MODE_HIDDEN_RIDER
                                                                 : BIKEDRAW_MODE_FIRST_PERSON;
    Bike *opaque[RIDER_SLOTS];
    int modes[RIDER_SLOTS], opaque_count = 0;
    for (int s = 0; s < RIDER_SLOTS; s++)
        if (g_bikes[s] && fade[s] >= 1) {
            // The two arrays are packed in step, so modes[i] belongs to opaque[i] and not to slot
            // i.
            modes[opaque_count] = s == viewed_slot ? hidden_mode : BIKEDRAW_MODE_OUTSIDE;
            opaque[opaque_count++] = g_bikes[s];
        }
    bikedraw_riders(opaque, modes, opaque_count, position);
    // 12. statues
    render_statues(position);
    glDisable(GL_ALPHA_TEST);
    // 13. billboards
    billboards_draw(position, rotation);
    // 14. fading riders
    for (int s = 0; s < RIDER_SLOTS; s++)
        if (g_bikes[s] && fade[s] < 1) {
            // These riders are blended, so they come after the solid scene and the sprites that
            // should show through them.
            g_rider_alpha = fade[s];
            bikedraw_bike(g_bikes[s], s == viewed_slot ? hidden_mode : BIKEDRAW_MODE_OUTSIDE,
                          position);
            g_rider_alpha = 1;
        }
    // 15-16
    if (g_use_shaders) gl_use_program(0);
    if (g_verbosity == 2) draw_racing_lines(position);
    // 17. flares over the finished picture
    if (fog) glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    // Drops the view matrix: from here coordinates are relative to the eye, and nothing drawn
    // earlier can hide them.
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    lens_flares_draw(position, rotation);
}

// ---- loading screen and the hooks ----

void render_loading_screen(const char *message)
{
    // Relies on the extents of the last render_set_projection; loading_frame calls it just before.
    float hw = g_view_half_extent[0], hh = g_view_half_extent[1];
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glPushMatrix();
    glTranslatef(0, 0, -1);
    ui_fill_rect(0, 0, 0, 1, -hw, -hh, hw, hh);
    // The title is a square half as high as the window, centred.
    float s = hh / 2;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, g_title_texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(-s, s);
    glTexCoord2f(0, 1), glVertex2f(-s, -s);
    glTexCoord2f(1, 1), glVertex2f(s, -s);
    glTexCoord2f(1, 0), glVertex2f(s, s);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glPopMatrix();
    if (message && message[0]) {
        vokl_log("%s\n", message);
        ui_begin_overlay(25);
        text_draw(1, 1, 1, 1, message);
        ui_end();
    }
    glPushMatrix();
    // Puts the origin in the bottom right corner; one text unit is then 1/32 of the window height.
    glTranslatef(hw, -hh, -1);
    glScalef(hh / 16, hh / 16, 1);
    text_draw_right_shadow(0.75f, 0.75f, 0.75f, 1, 0, "2012-11-15 snapshot");
    glPopMatrix();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

// One frame of its own: begin, the loading screen over the projection of the window, swap.
static int loading_frame(const char *text)
{
    // Returns 0 without drawing when there is no window hook or the frame cannot begin, and 1 once
    // the frame is finished.
    if (!g_render_window_hooks.begin_frame || !g_render_window_hooks.begin_frame()) return 0;
    render_set_projection((float)g_screen_size[0], (float)g_screen_size[1],
                          (float)g_render_settings.fov->value);
    render_loading_screen(text);
    if (g_render_window_hooks.end_frame) g_render_window_hooks.end_frame();
    return 1;
}

// Drops the result, because the race hook's function type returns nothing while the track hook's
// returns int.
static void race_loading_frame(const char *text)
{
    loading_frame(text);
}

// Sets only the fog parameters; render_world switches fog on and off within each frame. Call it
// again after changing the colour or density, or OpenGL keeps the old values.
void render_fog_apply(void)
{
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogfv(GL_FOG_COLOR, g_fog_color);
    // OpenGL rejects a negative density and would keep the previous one, so it is raised to 0.
    glFogf(GL_FOG_DENSITY, g_fog_density > 0 ? g_fog_density : 0);
}

// Has to run before a track or race load that should show progress or set up its fog through these
// hooks.
void render_install_hooks(void)
{
    g_track_hooks.loading_screen = loading_frame;
    g_track_hooks.fog_apply = render_fog_apply;
    g_race_hooks.loading_screen = race_loading_frame;
}

void present_install(void)
{
    render_install_hooks();
    engsnd_install_race_hooks();
}
